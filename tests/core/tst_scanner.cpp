// The walk: what it takes, what it skips, its order, its conditions, and how it copes with a file
// system that fails or holds oddities.
#include "scanfixture.h"

#include "findingsstream.h"
#include "safetylist.h"
#include "scanner.h"

#include <QTest>

#include <fnmatch.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

using namespace quill;
using fixture::Tree;

namespace {

// Turns a rule kind's text into its Match::Kind by dereferencing the optional from
// matchKindFromString, so the text must name a known kind; "structure" is one, and the unknown
// part of "structure nope" is only the value.
Match::Kind kindOf(const QString &text)
{
    return *matchKindFromString(text.toStdString());
}

// Rules written as "kind value" lines; their ids are r0, r1, ...
std::vector<Rule> parseRules(const QStringList &lines)
{
    std::vector<Rule> rules;
    for (const QString &line : lines) {
        const qsizetype space = line.indexOf(' ');
        // Splits each line at its first space into kind and value, and numbers the ids by how many
        // rules come before it: the third line becomes "r2" because rules.size() is 2 at that
        // point.
        rules.push_back(fixture::rule("r" + std::to_string(rules.size()), kindOf(line.left(space)),
                                      line.mid(space + 1).toStdString()));
    }
    return rules;
}

// Layout lines: "d path" (folder), "f path" (file), "j path" (a file holding "{}"),
// "l path=target" (link).
void build(Tree &tree, const QStringList &layout)
{
    for (const QString &line : layout) {
        // Drops the two-character tag such as "d " so that only the path, or the "path=target"
        // pair for links, stays.
        const std::string rest = line.mid(2).toStdString();
        if (line.startsWith("d "))
            tree.dir(rest);
        else if (line.startsWith("f "))
            tree.file(rest, 3);
        else if (line.startsWith("j "))
            tree.file(rest, 0, "{}");
        else if (line.startsWith("l ")) {
            const std::size_t eq = rest.find('=');
            // The text before '=' is where the link is created and the text after it is the
            // target, so "p/node_modules=../real" makes p/node_modules point at ../real.
            tree.link(rest.substr(0, eq), rest.substr(eq + 1));
        }
    }
}

// Renders findings in the order the scanner returned them, so a QCOMPARE against a list also
// checks that order.
QStringList describe(const std::vector<Finding> &findings, const Tree &tree)
{
    QStringList out;
    for (const Finding &f : findings) {
        // Uses paths relative to the tree root so that the expected lines do not depend on the
        // temporary folder, e.g. "r0 p/node_modules", with " [alpha:latest]" appended when the
        // finding has a display name.
        QString line = QString::fromStdString(f.rule.id) + " " +
                       QString::fromStdString(f.url.lexically_relative(tree.path()).native());
        if (f.displayName)
            line += " [" + QString::fromStdString(*f.displayName) + "]";
        out << line;
    }
    return out;
}

// Both the home folder and the default root are the tree root, so "~/..." rules resolve inside the
// tree. The default now is the same instant that conditions() uses as its "now".
ScanOptions optionsFor(const Tree &tree, const std::string &root = {},
                       Date now = fixture::at(2000000000))
{
    ScanOptions options;
    // An empty root walks the whole tree. Otherwise the root is a subfolder, e.g. "p/node_modules"
    // becomes tree / "p/node_modules".
    options.roots = {root.empty() ? tree.path() : tree / root};
    options.home = tree.path();
    options.now = now;
    return options;
}

// An empty stub, so no application counts as installed and an app-not-installed condition never
// stops a finding in the tests that use it.
std::shared_ptr<StubInstalledApps> noApps()
{
    return std::make_shared<StubInstalledApps>();
}

} // namespace

// Qt Test slots; each slot whose name ends in _data fills the table rows that the slot of the same
// name without the suffix reads with QFETCH.
class TestScanner : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void matching_data()
    {
        // layout lines for build(), rules lines for parseRules(), a root relative to the tree (""
        // for the whole tree), and the described findings in the order they are expected.
        QTest::addColumn<QStringList>("layout");
        QTest::addColumn<QStringList>("rules");
        QTest::addColumn<QString>("root");
        QTest::addColumn<QStringList>("expected");

        // node_modules directly in home is not taken, while p/node_modules one level down is; the
        // expected list holds only the deeper one.
        QTest::newRow("dirName in home is not taken, one level deeper is")
            << QStringList{"d node_modules", "d p/node_modules"}
            << QStringList{"dirName node_modules"} << "" << QStringList{"r0 p/node_modules"};
        // With the root set to p/node_modules, the root itself matches dirName but is not
        // reported; only the nested x/node_modules below it is.
        QTest::newRow("the root itself is never tested")
            << QStringList{"d p/node_modules/x/node_modules"} << QStringList{"dirName node_modules"}
            << "p/node_modules" << QStringList{"r0 p/node_modules/x/node_modules"};
        QTest::newRow("fileName never takes a folder, dirName never a file")
            << QStringList{"d p/target/x", "f q/node_modules"}
            << QStringList{"fileName target", "dirName node_modules"} << "" << QStringList{};
        QTest::newRow("fileName takes a file")
            << QStringList{"f p/.DS_Store"} << QStringList{"fileName .DS_Store"} << ""
            << QStringList{"r0 p/.DS_Store"};
        // Both links point at folders holding matches. Each match shows up only at its real
        // location, once, so neither link was reported as node_modules nor entered.
        QTest::newRow("a link is never taken nor followed")
            << QStringList{"d real/x", "d q/y/node_modules", "l p/node_modules=../real",
                           "l p/into=../q"}
            << QStringList{"dirName node_modules", "dirName x"} << ""
            << QStringList{"r0 q/y/node_modules", "r1 real/x"};
        // The star matches "b" in a/b/cache but cannot stand for "b/c", so a/b/c/cache is left
        // out.
        QTest::newRow("a glob star does not span a slash")
            << QStringList{"d a/b/cache", "d a/b/c/cache"} << QStringList{"glob ~/a/*/cache"} << ""
            << QStringList{"r0 a/b/cache"};
        // *.log takes a.log, skips b.txt because of its extension, and skips sub/c.log because the
        // star stays within one folder.
        QTest::newRow("a glob over names")
            << QStringList{"f logs/a.log", "f logs/b.txt", "f logs/sub/c.log"}
            << QStringList{"glob ~/logs/*.log"} << "" << QStringList{"r0 logs/a.log"};
        QTest::newRow("a glob with brackets")
            << QStringList{"f logs/a1", "f logs/a2", "f logs/ab"}
            << QStringList{"glob ~/logs/a[0-9]"} << "" << QStringList{"r0 logs/a1", "r0 logs/a2"};
        QTest::newRow("a path is exact")
            << QStringList{"d .cache/pip/http", "d other/.cache/pip"}
            << QStringList{"path ~/.cache/pip"} << "" << QStringList{"r0 .cache/pip"};
        // The item path has no trailing slash, so a value ending in "/" is never textually equal
        // to it.
        QTest::newRow("a path with a trailing slash matches nothing")
            << QStringList{"d .cache/pip"} << QStringList{"path ~/.cache/pip/"} << ""
            << QStringList{};
        // Both rules match p/a.log; only one finding comes out, and it carries r0, the earlier
        // rule.
        QTest::newRow("the first rule in file order wins")
            << QStringList{"f p/a.log"} << QStringList{"fileName a.log", "glob ~/p/*"} << ""
            << QStringList{"r0 p/a.log"};
        // p/build is taken by r0, and neither build/node_modules nor build/x/build shows up, so
        // the walk does not descend into a folder it took.
        QTest::newRow("nothing inside a taken folder")
            << QStringList{"d p/build/node_modules", "d p/build/x/build"}
            << QStringList{"dirName build", "dirName node_modules"} << ""
            << QStringList{"r0 p/build"};
        // Names starting with a dot and the inside of a .app folder are walked like any other
        // folder.
        QTest::newRow("hidden items and bundle insides are walked")
            << QStringList{"d .h/p/node_modules", "d Tool.app/Contents/p/node_modules"}
            << QStringList{"dirName node_modules"} << ""
            << QStringList{"r0 .h/p/node_modules", "r0 Tool.app/Contents/p/node_modules"};
        // Desktop, .git and com.apple.x hide everything below them, and the file q/.git is not
        // taken either. Desktop2 and com.applex, which only share a prefix with those names, are
        // still walked. The expected order follows name bytes, so "D" comes before "L".
        QTest::newRow("protected items are neither taken nor entered")
            << QStringList{"d Desktop/p/node_modules",
                           "d p/.git/node_modules",
                           "d Library/Containers/com.apple.x/node_modules",
                           "d Library/Containers/com.applex/node_modules",
                           "d Desktop2/node_modules",
                           "f q/.git"}
            << QStringList{"dirName node_modules", "fileName .git"} << ""
            << QStringList{"r0 Desktop2/node_modules",
                           "r0 Library/Containers/com.applex/node_modules"};
        QTest::newRow("a root inside a protected folder yields nothing")
            << QStringList{"d Desktop/p/node_modules"} << QStringList{"dirName node_modules"}
            << "Desktop" << QStringList{};
        // Two manifest files give two findings, listed alpha before zeta in byte order even though
        // zeta was created first. Each display name is the manifest's last two path parts joined
        // by ':'. The node_modules inside blobs is not reported, so the store is not walked for
        // other rules.
        QTest::newRow("an Ollama store: one finding per model, by name")
            << QStringList{"d o/models/blobs",
                           "j o/models/manifests/registry.ollama.ai/library/zeta/7b",
                           "j o/models/manifests/registry.ollama.ai/library/alpha/latest",
                           "d o/models/blobs/node_modules"}
            << QStringList{"structure ollamaStore", "dirName node_modules"} << ""
            << QStringList{
                   "r0 o/models/manifests/registry.ollama.ai/library/alpha/latest [alpha:latest]",
                   "r0 o/models/manifests/registry.ollama.ai/library/zeta/7b [zeta:7b]"};
        // The same manifests/blobs shape under a folder named "store" is not taken by r0, so the
        // walk goes on and r1 finds the node_modules inside it.
        QTest::newRow("a store layout under another name is no store")
            << QStringList{"d o/store/manifests", "d o/store/blobs/node_modules"}
            << QStringList{"structure ollamaStore", "dirName node_modules"} << ""
            << QStringList{"r1 o/store/blobs/node_modules"};
        // A models folder with an empty manifests folder gives no finding, and the node_modules
        // below blobs is missing too, so the walk did not enter it.
        QTest::newRow("a store without models yields nothing and is not walked")
            << QStringList{"d o/models/manifests", "d o/models/blobs/x/node_modules"}
            << QStringList{"structure ollamaStore", "dirName node_modules"} << "" << QStringList{};
        // Only model files are taken: A.CKPT shows that the extension match ignores case,
        // loras/x/l.pt shows depth inside models, and .hidden.bin is included. notes.txt, a bare
        // ".safetensors" and the link are left out. Display names are relative to models/, and
        // ".hidden.bin" sorts first by its leading dot byte.
        QTest::newRow("ComfyUI models: one finding per model file")
            << QStringList{"d c/custom_nodes",
                           "f c/models/checkpoints/b.safetensors",
                           "f c/models/checkpoints/A.CKPT",
                           "f c/models/loras/x/l.pt",
                           "f c/models/notes.txt",
                           "f c/models/.hidden.bin",
                           "f c/models/.safetensors",
                           "l c/models/linked.safetensors=checkpoints/b.safetensors"}
            << QStringList{"structure diffusionModels"} << ""
            << QStringList{"r0 c/models/.hidden.bin [.hidden.bin]",
                           "r0 c/models/checkpoints/A.CKPT [checkpoints/A.CKPT]",
                           "r0 c/models/checkpoints/b.safetensors [checkpoints/b.safetensors]",
                           "r0 c/models/loras/x/l.pt [loras/x/l.pt]"};
        // custom_nodes exists only as a file here, and that does not count as the folder this
        // layout needs.
        QTest::newRow("checkpoints need a custom_nodes folder beside")
            << QStringList{"f c/custom_nodes", "f c/models/checkpoints/b.safetensors"}
            << QStringList{"structure diffusionModels"} << "" << QStringList{};
        // w qualifies through its launcher file. v has webui.sh only as a folder, so its model
        // file is not taken.
        QTest::newRow("WebUI models need a launcher file beside")
            << QStringList{"f w/webui-user.bat", "f w/models/Stable-diffusion/m.safetensors",
                           "d v/webui.sh", "f v/models/Stable-diffusion/m.safetensors"}
            << QStringList{"structure diffusionModels"} << ""
            << QStringList{
                   "r0 w/models/Stable-diffusion/m.safetensors [Stable-diffusion/m.safetensors]"};
        // w has checkpoints without custom_nodes but qualifies through webui.sh and
        // Stable-diffusion. c lacks a launcher but qualifies through custom_nodes and checkpoints.
        // Each gives the finding of the layout it satisfies.
        QTest::newRow("either diffusion layout suffices when a folder has both")
            << QStringList{"d w/models/checkpoints",
                           "f w/models/Stable-diffusion/m.safetensors",
                           "f w/webui.sh",
                           "d c/custom_nodes",
                           "d c/models/Stable-diffusion",
                           "f c/models/checkpoints/b.safetensors"}
            << QStringList{"structure diffusionModels"} << ""
            << QStringList{
                   "r0 c/models/checkpoints/b.safetensors [checkpoints/b.safetensors]",
                   "r0 w/models/Stable-diffusion/m.safetensors [Stable-diffusion/m.safetensors]"};
        QTest::newRow("diffusion folder without model files: nothing, not walked")
            << QStringList{"d c/custom_nodes", "d c/models/checkpoints",
                           "d c/models/x/node_modules"}
            << QStringList{"structure diffusionModels", "dirName node_modules"} << ""
            << QStringList{};
        // Taken: folders with a lowercase models--, datasets-- or spaces-- prefix that hold blobs
        // together with snapshots or refs. Not taken: Models--x--y because of its capital letter,
        // and models--only--blobs because it has blobs alone. The display name turns "--" into "/"
        // and marks datasets and spaces.
        QTest::newRow("Hugging Face repositories")
            << QStringList{"d hub/models--org--name/blobs",  "d hub/models--org--name/snapshots",
                           "d hub/datasets--set/blobs",      "d hub/datasets--set/refs",
                           "d hub/spaces--a--b/blobs",       "d hub/spaces--a--b/refs",
                           "d hub/Models--x--y/blobs",       "d hub/Models--x--y/refs",
                           "d hub/models--only--blobs/blobs"}
            << QStringList{"structure huggingFaceRepo"} << ""
            << QStringList{"r0 hub/datasets--set [set (dataset)]",
                           "r0 hub/models--org--name [org/name]",
                           "r0 hub/spaces--a--b [a/b (space)]"};
        QTest::newRow("an unknown structure takes nothing")
            << QStringList{"d p/models/manifests", "d p/models/blobs"}
            << QStringList{"structure nope"} << "" << QStringList{};
    }

    // Each row builds a fresh tree, scans it from the row's root with home at the tree root, and
    // compares the described findings line by line, order included.
    void matching()
    {
        QFETCH(QStringList, layout);
        QFETCH(QStringList, rules);
        QFETCH(QString, root);
        QFETCH(QStringList, expected);
        Tree tree;
        build(tree, layout);
        Scanner scanner(parseRules(rules), noApps());
        QCOMPARE(describe(scanner.collect(optionsFor(tree, root.toStdString())), tree), expected);
    }

    // Names, paths and globs of rules meet names from disk as text: canonically equivalent
    // forms are equal, compatibility forms and other letters are not, and bytes that are not
    // UTF-8 compare as bytes. A finding keeps the bytes found on disk.
    void canonicallyEquivalentNames_data()
    {
        QTest::addColumn<QByteArray>("layout"); // "d path" or "f path", the item first
        QTest::addColumn<QByteArray>("rule");   // "kind value"
        QTest::addColumn<QByteArray>("marker"); // a project marker, or empty
        QTest::addColumn<bool>("taken");

        // The two byte strings are the composed and decomposed forms of the same word. The rows
        // put one form on disk and the other in the rule.
        const QByteArray nfc = "caf\xc3\xa9";  // é as one code point
        const QByteArray nfd = "cafe\xcc\x81"; // e and a combining acute accent
        QTest::newRow("folder name decomposed on disk")
            << "d p/" + nfd << "dirName " + nfc << QByteArray() << true;
        QTest::newRow("folder name composed on disk")
            << "d p/" + nfc << "dirName " + nfd << QByteArray() << true;
        QTest::newRow("file name") << "f p/" + nfd + ".txt"
                                   << "fileName " + nfc + ".txt" << QByteArray() << true;
        QTest::newRow("path through a decomposed folder")
            << "d Docs/" + nfd + "/cache"
            << "path ~/Docs/" + nfc + "/cache" << QByteArray() << true;
        QTest::newRow("glob through a decomposed folder")
            << "f Docs/" + nfd + "/x.log"
            << "glob ~/Docs/" + nfc + "/*.log" << QByteArray() << true;
        QTest::newRow("glob over a decomposed name")
            << "f logs/" + nfd + ".log"
            << "glob ~/logs/" + nfc + "*" << QByteArray() << true;
        // The layout has two lines, the item first. The marker file on disk is decomposed while
        // the rule's marker is composed, and the marker still counts.
        QTest::newRow("project marker decomposed on disk")
            << "d p/node_modules\nf p/" + nfd + ".lock" << QByteArray("dirName node_modules")
            << nfc + ".lock" << true;
        QTest::newRow("a canonical singleton: the Kelvin sign is K")
            << QByteArray("d p/\xe2\x84\xaa") << QByteArray("dirName K") << QByteArray() << true;
        // A compatibility form is unchanged by canonical normalization, so it stays a different
        // name from "file".
        QTest::newRow("a compatibility form is another name")
            << QByteArray("d p/\xef\xac\x81le") << QByteArray("dirName file") << QByteArray()
            << false;
        QTest::newRow("a letter without its accent is another name")
            << QByteArray("d p/cafe") << "dirName " + nfc << QByteArray() << false;
        // The byte 0xe9 on its own is not valid UTF-8, so the name cannot be normalized and is
        // compared byte for byte.
        QTest::newRow("bytes that are not UTF-8 equal themselves")
            << QByteArray("d p/caf\xe9") << QByteArray("dirName caf\xe9") << QByteArray() << true;
        QTest::newRow("bytes that are not UTF-8 are not their look-alike in UTF-8")
            << QByteArray("d p/caf\xe9") << "dirName " + nfc << QByteArray() << false;
    }
    void canonicallyEquivalentNames()
    {
        QFETCH(QByteArray, layout);
        QFETCH(QByteArray, rule);
        QFETCH(QByteArray, marker);
        QFETCH(bool, taken);
        Tree tree;
        // The first layout line is the item under test; any further line, such as a marker file,
        // only adds to the tree.
        const QList<QByteArray> lines = layout.split('\n');
        for (const QByteArray &line : lines) {
            if (line.startsWith("d "))
                tree.dir(line.mid(2).toStdString());
            else
                tree.file(line.mid(2).toStdString(), 3);
        }
        // The kind is ASCII, so reading it as Latin-1 is exact. The value goes through toStdString
        // on the QByteArray, which keeps raw bytes such as 0xe9 unchanged.
        const int space = rule.indexOf(' ');
        Rule r = fixture::rule("r0", kindOf(QString::fromLatin1(rule.left(space))),
                               rule.mid(space + 1).toStdString());
        if (!marker.isEmpty())
            r.projectMarkers = std::vector<std::string>{marker.toStdString()};
        Scanner scanner({r}, noApps());
        const std::vector<Finding> findings = scanner.collect(optionsFor(tree));
        // The expected finding's path is built from the layout's bytes, which are the form on
        // disk, not the rule's form.
        const fs::path item = tree / lines.front().mid(2).toStdString();
        if (!taken) {
            QCOMPARE(findings.size(), std::size_t(0));
            // When nothing is taken, the per-item test must reject the item too, so the walk and
            // firstMatch agree in both directions.
            QVERIFY(!scanner.firstMatch(item, tree.path(), fixture::at(2000000000)));
            return;
        }
        QCOMPARE(findings.size(), std::size_t(1));
        // Compares bytes: the finding's url must be the disk's own spelling, e.g. the decomposed
        // name even when the rule was written composed.
        QCOMPARE(QByteArray::fromStdString(findings[0].url.native()),
                 QByteArray::fromStdString(item.native()));
        // The per-item test agrees with the walk.
        QVERIFY(scanner.firstMatch(item, tree.path(), fixture::at(2000000000)));
    }

    // The home folder given in one form and walked in another is still the home folder: a
    // folder name directly in it is not taken, and its protected folders are not entered.
    void homeInAnotherForm()
    {
        Tree tree;
        // The same name in decomposed (walked) and composed (given) form, so home and root differ
        // only by normalization.
        const std::string walked = "jose\xcc\x81"; // as on disk
        const std::string given = "jos\xc3\xa9";   // as the settings hold it
        tree.dir(walked + "/node_modules");
        tree.dir(walked + "/Desktop/p/node_modules");
        tree.dir(walked + "/p/node_modules");
        Scanner scanner({fixture::rule("r0", Match::Kind::dirName, "node_modules"),
                         fixture::rule("r1", Match::Kind::path, "~/p")},
                        noApps());
        // The walk starts at the decomposed folder while home is the composed one. Expected
        // results: node_modules directly in home is skipped, Desktop is protected, and r1 takes p
        // before anything inside it, which hides p/node_modules.
        ScanOptions options = optionsFor(tree, walked);
        options.home = tree / given;
        QCOMPARE(describe(scanner.collect(options), tree),
                 QStringList{"r1 " + QString::fromStdString(walked) + "/p"});
    }

    // Entries come depth first, each folder's in name-byte order, whatever order the file system
    // lists them in; several threads give the same sequence as one.
    void orderIsDeterministic()
    {
        Tree tree;
        // Names chosen to make byte order differ from case-insensitive or locale order: upper and
        // lower case, punctuation, a two-byte letter, a lone 0xff byte and a leading dot.
        const char *names[] = {"b", "a", "B", "a.b", "_", "a-b", "\xc3\xa9", "\xff", "Z9", ".h"};
        for (const char *outer : names) {
            for (const char *inner : names)
                tree.file(std::string(outer) + "/" + inner);
            tree.dir(std::string(outer) + "/sub/node_modules");
        }
        std::vector<std::string> expected;
        std::vector<std::string> sorted(std::begin(names), std::end(names));
        // std::string compares characters as unsigned char, so this sort is name-byte order and
        // "\xff" ends up last.
        std::sort(sorted.begin(), sorted.end());
        // Builds the expected depth-first sequence: each outer folder, then its sorted entries
        // with "sub" merged in, and "sub/node_modules" right after "sub" because the walk descends
        // before moving to the next sibling. The root itself is not visited.
        for (const std::string &outer : sorted) {
            expected.push_back(outer);
            std::vector<std::string> inside(sorted);
            inside.push_back("sub");
            std::sort(inside.begin(), inside.end());
            for (const std::string &inner : inside) {
                expected.push_back(outer + "/" + inner);
                if (inner == "sub")
                    expected.push_back(outer + "/sub/node_modules");
            }
        }
        // The same tree is walked with 1, 3 and 8 worker threads, and each run must produce the
        // identical visit and finding sequences.
        for (unsigned threads : {1u, 3u, 8u}) {
            Scanner scanner({fixture::rule("r0", Match::Kind::dirName, "node_modules")}, noApps());
            scanner.setWorkerThreads(threads);
            std::vector<std::string> visits;
            std::vector<std::string> findings;
            // The arguments are a cancel check that never cancels, a callback for each visited
            // path, and a callback for each finding.
            scanner.walk(
                optionsFor(tree), [] { return false; },
                [&](std::string_view path) {
                    visits.push_back(fs::path(std::string(path)).lexically_relative(tree.path()));
                },
                [&](Finding &&f) { findings.push_back(f.url.lexically_relative(tree.path())); });
            QCOMPARE(visits, expected);
            std::vector<std::string> expectedFindings;
            for (const std::string &outer : sorted)
                expectedFindings.push_back(outer + "/sub/node_modules");
            QCOMPARE(findings, expectedFindings);
        }
    }

    // The walk's own reading of the safety list agrees with SafetyList::isProtected for items at
    // every depth and for roots inside and outside protected folders.
    void protectionAgreesWithSafetyList_data()
    {
        QTest::addColumn<QString>("root");
        QTest::newRow("home") << "";
        QTest::newRow("Library") << "Library";
        QTest::newRow("inside a protected folder") << "Library/Mail";
        QTest::newRow("containers") << "Library/Containers";
        QTest::newRow("an apple container") << "Library/Containers/com.apple.x";
        QTest::newRow(".local") << ".local";
    }
    void protectionAgreesWithSafetyList()
    {
        QFETCH(QString, root);
        Tree tree;
        std::vector<std::string> folders;
        // Every entry of both protected lists becomes a folder with p/node_modules inside, so each
        // entry is tested at least one level deep.
        for (const std::string_view entry : SafetyList::protectedPaths)
            folders.emplace_back(entry);
        for (const std::string_view entry : SafetyList::linuxProtectedPaths)
            folders.emplace_back(entry);
        // Extra folders probe the edges: nested protected paths, names that only share a prefix, a
        // lowercase spelling, and protected names below an unprotected folder such as x/Desktop.
        for (const char *extra :
             {"Library/Containers/com.apple.x", "Library/Containers/com.applex",
              "Library/Containers", "Desktop2", "library/mail", ".local/share/other",
              "Library/Mail/inner", "x/Desktop", "x/.git", "Library/Application Support/y",
              "Library/Containers/com.apple.x/Data"})
            folders.emplace_back(extra);
        std::vector<std::string> wanted;
        for (const std::string &folder : folders) {
            tree.dir(folder + "/p/node_modules");
            const fs::path rootPath = standardized(tree / root.toStdString());
            const fs::path item = tree / (folder + "/p/node_modules");
            // Items outside the chosen root cannot be found by the walk, so they are left out of
            // the expected set.
            if (!isInside(item, rootPath))
                continue;
            bool hidden = false;
            // Climbs from the item towards the root, stopping before the root itself; if any
            // folder on the way counts as protected, the item is expected to be hidden.
            for (fs::path p = item; p != rootPath && !hidden; p = p.parent_path())
                hidden = SafetyList::isProtected(p, tree.path());
            if (!hidden)
                wanted.push_back(folder + "/p/node_modules");
        }
        // Both lists are sorted, so this test compares the sets only; order is covered by
        // orderIsDeterministic.
        std::sort(wanted.begin(), wanted.end());
        Scanner scanner({fixture::rule("r0", Match::Kind::dirName, "node_modules")}, noApps());
        std::vector<std::string> got;
        for (const Finding &f : scanner.collect(optionsFor(tree, root.toStdString())))
            got.push_back(f.url.lexically_relative(tree.path()));
        std::sort(got.begin(), got.end());
        QCOMPARE(got, wanted);
    }

    void conditions_data()
    {
        QTest::addColumn<QString>("condition");
        QTest::addColumn<QString>("item");
        QTest::addColumn<bool>("taken");
        // now = 2,000,000,000; the item r/p/x and its folder r/p are 100 days old unless a row
        // says otherwise; the marker r/p/marker is 100 days old.
        QTest::newRow("item idle exactly 10 days") << "item 10 age=864000"
                                                   << "r/p/x" << true;
        QTest::newRow("item idle one second less") << "item 10 age=863999"
                                                   << "r/p/x" << false;
        // An age of -5 puts the item 5 seconds in the future, and it fails even with a requirement
        // of 0 days.
        QTest::newRow("item dated in the future, 0 days") << "item 0 age=-5"
                                                          << "r/p/x" << false;
        QTest::newRow("project idle") << "project 90"
                                      << "r/p/x" << true;
        // The marker changed 86,400 seconds (one day) ago, so the project is not idle for 90 days
        // even though the item is.
        QTest::newRow("project idle, marker changed lately")
            << "project 90 marker=marker markerAge=86400"
            << "r/p/x" << false;
        QTest::newRow("project idle, marker old") << "project 90 marker=mark*"
                                                  << "r/p/x" << true;
        QTest::newRow("markers without a hit") << "markers none.txt"
                                               << "r/p/x" << false;
        QTest::newRow("a star marker matches a leading dot") << "markers * hidden"
                                                             << "r/p/x" << true;
        QTest::newRow("empty markers behave as absent") << "markers"
                                                        << "r/p/x" << true;
        QTest::newRow("project idle inside an .app") << "project 1"
                                                     << "r/Tool.app/p/x" << false;
        QTest::newRow("project idle below home's Library") << "project 1"
                                                           << "Library/p/x" << false;
        QTest::newRow("project idle below home's .config") << "project 1"
                                                           << "r/.config/p/x" << false;
        QTest::newRow("the same place without the day requirement") << "markers marker"
                                                                    << "r/.config/p/x" << true;
        QTest::newRow("app installed") << "app com.example.editor"
                                       << "r/p/x" << false;
        QTest::newRow("app of another case not installed") << "app com.example.Editor"
                                                           << "r/p/x" << true;
    }

    void conditions()
    {
        QFETCH(QString, condition);
        QFETCH(QString, item);
        QFETCH(bool, taken);
        const std::int64_t now = 2000000000;
        const QStringList words = condition.split(' ');
        Rule rule = fixture::rule("r0", Match::Kind::fileName, "x");
        // 100 days is 8,640,000 seconds. With now at 2,000,000,000, both the item and the marker
        // are dated 1,991,360,000 unless a row overrides them.
        std::int64_t itemAge = 100 * 86400, markerAge = 100 * 86400;
        std::string marker = "marker";
        bool hiddenMarker = false;
        // Words after the kind and its number are options. In "markers * hidden" the second word
        // is the marker pattern itself, so only "hidden" is read here.
        for (const QString &word : words.mid(2)) {
            if (word.startsWith("age="))
                itemAge = word.mid(4).toLongLong();
            else if (word.startsWith("marker="))
                rule.projectMarkers = std::vector<std::string>{word.mid(7).toStdString()};
            else if (word.startsWith("markerAge="))
                markerAge = word.mid(10).toLongLong();
            else if (word == "hidden")
                hiddenMarker = true;
        }
        if (words[0] == "item")
            rule.requireItemIdleDays = words[1].toLongLong();
        else if (words[0] == "project")
            rule.requireProjectIdleDays = words[1].toLongLong();
        else if (words[0] == "markers")
            rule.projectMarkers = words.size() > 1
                                      ? std::vector<std::string>{words[1].toStdString()}
                                      : std::vector<std::string>{};
        else if (words[0] == "app")
            rule.requireAppNotInstalled = words[1].toStdString();

        Tree tree;
        const std::string itemPath = item.toStdString();
        const std::string folder = fs::path(itemPath).parent_path();
        // A file named .hidden lets the "*" marker show that a pattern can match a name beginning
        // with a dot.
        if (hiddenMarker)
            marker = ".hidden";
        tree.file(folder + "/" + marker);
        tree.file(itemPath);
        // Dates are set after all files exist because creating an entry changes its folder's
        // modification time. The folder is touched last for that reason.
        tree.touch(folder + "/" + marker, now - markerAge);
        tree.touch(itemPath, now - itemAge);
        tree.touch(folder, now - 100 * 86400);
        // Only "com.example.editor" is installed, so the row using the other spelling shows that
        // app ids are compared with case.
        Scanner scanner({rule}, std::make_shared<StubInstalledApps>(
                                    std::set<std::string>{"com.example.editor"}));
        const auto findings = scanner.collect(optionsFor(tree, {}, fixture::at(now)));
        QCOMPARE(findings.size(), std::size_t(taken ? 1 : 0));
        // firstMatch on the same item must reach the same verdict as the walk.
        QCOMPARE(bool(scanner.firstMatch(tree / itemPath, tree.path(), fixture::at(now))), taken);
    }

    void laterRuleTriedWhenConditionsFail()
    {
        Tree tree;
        tree.dir("p/node_modules");
        Rule first = fixture::rule("r0", Match::Kind::dirName, "node_modules");
        // r0 requires a package.json marker that does not exist, so its conditions fail and r1,
        // which has none, is tried next.
        first.projectMarkers = std::vector<std::string>{"package.json"};
        Scanner scanner({first, fixture::rule("r1", Match::Kind::dirName, "node_modules")},
                        noApps());
        QCOMPARE(describe(scanner.collect(optionsFor(tree)), tree),
                 QStringList{"r1 p/node_modules"});
        // At time 0 the per-item test returns the second rule together with its own reason text.
        const auto match = scanner.firstMatch(tree / "p/node_modules", tree.path(), fixture::at(0));
        QVERIFY(match);
        QCOMPARE(match->rule->id, std::string("r1"));
        QCOMPARE(match->reason, std::string("reason of r1"));
    }

    void disabledRulesAreDropped()
    {
        Rule off = fixture::rule("r0", Match::Kind::dirName, "x");
        off.enabled = false;
        Scanner scanner({off, fixture::rule("r1", Match::Kind::dirName, "y")}, noApps());
        // The constructor keeps only enabled rules, so rules() holds just r1.
        QCOMPARE(scanner.rules().size(), std::size_t(1));
        QCOMPARE(scanner.rules()[0].id, std::string("r1"));
    }

    void homeExpansion_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("item"); // "~" is the home folder
        QTest::addColumn<bool>("matches");
        QTest::newRow("~ alone") << "~"
                                 << "~" << true;
        QTest::newRow("~/rest") << "~/a/b"
                                << "~/a/b" << true;
        // The tilde is replaced as plain text: "~x/b" becomes "/home/someonex/b" both in the rule
        // value and in the item.
        QTest::newRow("~ followed by characters") << "~x/b"
                                                  << "~x/b" << true;
        QTest::newRow("no ~") << "/srv/a"
                              << "/srv/a" << true;
        // A tilde after the first character is left unchanged in both the value and the item.
        QTest::newRow("~ only at the start") << "/srv/~/a"
                                             << "/srv/~/a" << true;
    }
    void homeExpansion()
    {
        QFETCH(QString, value);
        QFETCH(QString, item);
        QFETCH(bool, matches);
        const std::string home = "/home/someone";
        std::string path = item.toStdString();
        // Turns the row's item into an absolute path the same way, so both sides compare in the
        // same form.
        if (path.front() == '~')
            path = home + path.substr(1);
        // Each row is checked with both a path rule and a glob rule.
        for (const auto kind : {Match::Kind::path, Match::Kind::glob}) {
            Scanner scanner({fixture::rule("r0", kind, value.toStdString())}, noApps());
            QCOMPARE(bool(scanner.firstMatch(path, home, fixture::at(0))), matches);
        }
    }

    void cancellationStopsEverything()
    {
        Tree tree;
        // Root a holds 40 items (p100 to p119, each with node_modules), so even the largest stopAt
        // of 30 runs out inside a.
        for (int i = 0; i < 20; ++i)
            tree.dir("a/p" + std::to_string(100 + i) + "/node_modules");
        tree.dir("b/p/node_modules");
        ScanOptions options = optionsFor(tree, "a");
        options.roots.push_back(tree / "b");
        Scanner scanner({fixture::rule("r0", Match::Kind::dirName, "node_modules")}, noApps());
        for (int stopAt : {1, 2, 7, 30}) {
            int asked = 0;
            int visits = 0;
            std::vector<std::string> findings;
            // The cancel check counts its calls and answers true on call stopAt. For stopAt 7 that
            // means six visits and three findings (p100 to p102 node_modules).
            scanner.walk(
                options, [&] { return ++asked >= stopAt; },
                [&](std::string_view path) {
                    ++visits;
                    // Root b must never be visited, because cancellation inside root a also stops
                    // the roots after it.
                    QVERIFY(!std::string(path).starts_with((tree / "b").native()));
                },
                [&](Finding &&f) { findings.push_back(f.url); });
            QCOMPARE(asked, stopAt);
            QCOMPARE(visits, stopAt - 1); // asked before anything else is done with the item
            // Items alternate p1xx, p1xx/node_modules: every second visit is a finding.
            QCOMPARE(int(findings.size()), (stopAt - 1) / 2);
        }
    }

    void failures_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QStringList>("expected");
        // Each row breaks the folder "locked". The failure is skipped quietly, and the ok folder
        // still gives its node_modules and x, listed in name-byte order.
        QTest::newRow("a folder that cannot be opened is passed over")
            << "open locked" << QStringList{"r0 ok/node_modules", "r1 ok/x"};
        QTest::newRow("a folder whose listing fails is passed over")
            << "list locked" << QStringList{"r0 ok/node_modules", "r1 ok/x"};
        QTest::newRow("a folder that vanished before it was opened")
            << "vanish locked" << QStringList{"r0 ok/node_modules", "r1 ok/x"};
        QTest::newRow("the root cannot be opened: nothing, and no error")
            << "open root" << QStringList{};
        // When the file system reports no entry types, the walk still tells folders from files,
        // enters locked, and still does not take the link l as a file.
        QTest::newRow("file system without entry types")
            << "unknown" << QStringList{"r0 locked/node_modules", "r0 ok/node_modules", "r1 ok/x"};
    }
    void failures()
    {
        QFETCH(QString, failure);
        QFETCH(QStringList, expected);
        Tree tree;
        tree.dir("root/locked/node_modules");
        tree.dir("root/ok/node_modules");
        tree.file("root/ok/x");
        tree.link("root/ok/l", "x");
        fixture::FaultyFileSystem faulty;
        const QStringList words = failure.split(' ');
        // Maps each failure kind to the errno the faulty file system returns for that name: EACCES
        // on open, EIO on listing, ENOENT on open for a folder that vanished.
        if (words[0] == "open")
            faulty.openFailures[words[1].toStdString()] = EACCES;
        else if (words[0] == "list")
            faulty.listFailures[words[1].toStdString()] = EIO;
        else if (words[0] == "vanish")
            faulty.openFailures[words[1].toStdString()] = ENOENT;
        else if (words[0] == "unknown")
            faulty.unknownTypes = true;
        Scanner scanner({fixture::rule("r0", Match::Kind::dirName, "node_modules"),
                         fixture::rule("r1", Match::Kind::fileName, "x"),
                         fixture::rule("r2", Match::Kind::fileName, "l")},
                        noApps(), faulty);
        // The root is the "root" folder, so "open root" makes opening the root itself fail.
        ScanOptions options = optionsFor(tree, "root");
        QStringList got;
        for (const Finding &f : scanner.collect(options))
            got << QString::fromStdString(f.rule.id + " " +
                                          f.url.lexically_relative(tree / "root").native());
        QCOMPARE(got, expected);
    }

    // An item whose attributes cannot be read is still matched, with the distant past as its date;
    // an age condition that needs that date fails.
    void unreadableAttributes()
    {
        Tree tree;
        tree.dir("p/node_modules");
        tree.file("p/x");
        fixture::FaultyFileSystem faulty;
        // Reading attributes fails for both items, with different errors, to show that either
        // error leaves the item matchable.
        faulty.statFailures["node_modules"] = EIO;
        faulty.statFailures["x"] = ENOENT;
        Rule aged = fixture::rule("r2", Match::Kind::dirName, "node_modules");
        aged.requireItemIdleDays = 0;
        for (const bool withAge : {false, true}) {
            std::vector<Rule> rules{fixture::rule("r1", Match::Kind::fileName, "x")};
            // The dirName rule is either plain r0 or r2, which needs an item idle for at least 0
            // days. Only the plain one still yields a finding, so expect 2 findings without the
            // age rule and 1 with it.
            rules.push_back(withAge ? aged
                                    : fixture::rule("r0", Match::Kind::dirName, "node_modules"));
            Scanner scanner(rules, noApps(), faulty);
            const auto findings = scanner.collect(optionsFor(tree));
            QCOMPARE(findings.size(), std::size_t(withAge ? 1 : 2));
            for (const Finding &f : findings)
                QCOMPARE(f.modified, kDistantPast);
        }
        // A date that can be read is the item's modification date.
        Tree dated;
        dated.dir("p/node_modules");
        dated.touch("p/node_modules", 1234567890);
        Scanner scanner({fixture::rule("r0", Match::Kind::dirName, "node_modules")}, noApps());
        QCOMPARE(scanner.collect(optionsFor(dated)).at(0).modified, fixture::at(1234567890));
    }

    // FIFOs, sockets and link loops neither hang nor mislead the walk.
    void oddities()
    {
        Tree tree;
        tree.dir("p");
        // Opening a FIFO for reading waits for a writer, so a walk that returns at all shows it
        // did not get stuck on the pipe.
        QCOMPARE(::mkfifo((tree / "p/pipe").c_str(), 0644), 0);
        const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string socketPath = tree / "p/sock";
        // A socket path must fit in sun_path with its terminator. Only then is the socket created
        // and expected as a finding.
        if (socketPath.size() < sizeof address.sun_path) {
            std::strcpy(address.sun_path, socketPath.c_str());
            QCOMPARE(::bind(sock, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        }
        ::close(sock);
        // The loop, up and self links point at the folder itself, its parent and the link itself.
        // Following any of them would revisit or fail, and r3 shows that a link named loop is not
        // taken.
        tree.link("p/loop", ".");
        tree.link("p/up", "..");
        tree.link("p/self", "self");
        tree.dir("p/q/node_modules");
        Scanner scanner({fixture::rule("r0", Match::Kind::fileName, "pipe"),
                         fixture::rule("r1", Match::Kind::fileName, "sock"),
                         fixture::rule("r2", Match::Kind::dirName, "node_modules"),
                         fixture::rule("r3", Match::Kind::dirName, "loop")},
                        noApps());
        // Findings come in name-byte order: pipe, q, then sock.
        QStringList expected{"r0 p/pipe", "r2 p/q/node_modules"};
        if (socketPath.size() < sizeof address.sun_path)
            expected << "r1 p/sock";
        QCOMPARE(describe(scanner.collect(optionsFor(tree)), tree), expected);
    }

    // Paths longer than PATH_MAX and names that are not UTF-8 come through byte for byte.
    void longAndForeignPaths()
    {
        Tree tree;
        const std::string longName(200, 'd');
        int fd = ::open(tree.path().c_str(), O_RDONLY | O_DIRECTORY);
        std::string relative;
        // 25 nested names of 200 bytes give a path of more than 5,000 bytes. Each level is created
        // with mkdirat and openat relative to the previous folder, so no single call takes the
        // full path.
        for (int i = 0; i < 25; ++i) {
            QCOMPARE(::mkdirat(fd, longName.c_str(), 0755), 0);
            const int next = ::openat(fd, longName.c_str(), O_RDONLY | O_DIRECTORY);
            ::close(fd);
            fd = next;
            relative += longName + "/";
        }
        QCOMPARE(::mkdirat(fd, "p", 0755), 0);
        QCOMPARE(::mkdirat(fd, "p/node_modules", 0755), 0);
        ::close(fd);
        tree.dir("\xff\xfe/p/node_modules");
        Scanner scanner({fixture::rule("r0", Match::Kind::dirName, "node_modules")}, noApps());
        const auto findings = scanner.collect(optionsFor(tree));
        QCOMPARE(findings.size(), std::size_t(2));
        QCOMPARE(findings[0].url.native(), (tree / (relative + "p/node_modules")).native());
        // The found path really is longer than PATH_MAX, so the walk did not build it through one
        // path-based call.
        QVERIFY(findings[0].url.native().size() > PATH_MAX);
        // The foreign-byte folder sorts after the 'd' names, so it is the second finding; its
        // bytes must come back unchanged.
        QCOMPARE(findings[1].url.native(), (tree / "\xff\xfe/p/node_modules").native());
        // The per-item test reaches the long path too.
        QVERIFY(scanner.firstMatch(findings[0].url, tree.path(), fixture::at(0)));
    }

    // exFAT (like NTFS and FUSE volumes) allows names of 255 UTF-16 units, up to 765 bytes of
    // UTF-8. Such a name comes through whole: findings below it, found by name and by path, carry
    // it, and a sibling named by its first 255 bytes is not confused with it.
    void namesLongerThan255Bytes()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to attach a loop device and mount a volume");
        // Looks for the formatter on PATH and in the two usual sbin folders, and skips the test
        // when it is absent.
        if (::system("command -v mkfs.exfat >/dev/null 2>&1 || "
                     "test -x /sbin/mkfs.exfat || test -x /usr/sbin/mkfs.exfat") != 0)
            QSKIP("mkfs.exfat (exfatprogs) is not installed");
        Tree tree;
        const std::string image = tree / "volume.img";
        const std::string mountPoint = tree / "mnt";
        const std::string results = tree / "results";
        // A 16 MiB file becomes the exFAT image that is formatted and mounted below.
        tree.file("volume.img", 16 * 1024 * 1024);
        tree.dir("mnt");
        QCOMPARE(
            ::system(
                ("PATH=$PATH:/sbin:/usr/sbin mkfs.exfat '" + image + "' >/dev/null 2>&1").c_str()),
            0);
        std::string sibling;
        for (int i = 0; i < 127; ++i)
            sibling += "\xc3\xa9";                           // é, two bytes
        sibling += "x";                                      // 255 bytes
        const std::string longName = sibling + "\xc3\xa9yz"; // 259 bytes, 130 UTF-16 units
        // The child does all the mounting and scanning and reports through the results file and
        // its exit code. Exit code 77 tells the parent to skip with the child's text as the
        // reason.
        const pid_t pid = ::fork();
        if (pid == 0) {
            // A child of its own: the parent has threads, and a process with threads cannot
            // enter a new mount namespace.
            const auto give = [&](int code, const std::string &text) {
                // Called on every exit path of the child: it writes the text, detaches the mount,
                // and leaves with _exit so that no atexit handlers or stdio buffers inherited from
                // the parent run in the child.
                const int fd = ::open(results.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (fd >= 0) {
                    [[maybe_unused]] const ssize_t written = ::write(fd, text.data(), text.size());
                    ::close(fd);
                }
                ::umount2(mountPoint.c_str(), MNT_DETACH); // not mounted: nothing to undo
                ::_exit(code);
            };
            // A private, recursively unshared mount namespace keeps the exFAT mount from
            // propagating to the rest of the system, and it goes away when the child exits.
            if (::unshare(CLONE_NEWNS) != 0 ||
                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                give(77, "cannot make a private mount namespace here");
            // The kernel's exFAT driver, else the FUSE one on a loop device (the loop device is
            // detached by itself once the volume is unmounted).
            const std::string kernel =
                "mount -t exfat -o loop '" + image + "' '" + mountPoint + "' >/dev/null 2>&1";
            const std::string fuse = "PATH=$PATH:/sbin:/usr/sbin; dev=$(losetup -f --show '" +
                                     image + "' 2>/dev/null) && { mount.exfat-fuse $dev '" +
                                     mountPoint + "' >/dev/null 2>&1; ok=$?; losetup -d $dev; " +
                                     "exit $ok; }";
            // Tries the kernel driver first and the FUSE driver only if that fails; if both fail,
            // the test is skipped, not failed.
            if (::system(kernel.c_str()) != 0 && ::system(fuse.c_str()) != 0)
                give(77, "neither the kernel nor FUSE (exfat-fuse) can mount an exFAT image here");
            const fs::path volume = mountPoint;
            std::error_code error;
            fs::create_directories(volume / longName / "node_modules", error);
            fs::create_directories(volume / longName / "build", error);
            fs::create_directories(volume / sibling / "keep", error);
            // Five bytes are written into node_modules/a so that the node_modules finding reports
            // a size of 5.
            const int file =
                ::open((volume / longName / "node_modules/a").c_str(), O_WRONLY | O_CREAT, 0644);
            if (error || file < 0 || ::write(file, "12345", 5) != 5)
                give(77, "the exFAT volume refuses a name of 259 bytes");
            ::close(file);
            // r1 names the long build folder by absolute path, so the path match must also handle
            // the 259-byte component.
            Scanner scanner(
                {fixture::rule("r0", Match::Kind::dirName, "node_modules"),
                 fixture::rule("r1", Match::Kind::path, (volume / longName / "build").native())},
                noApps());
            ScanOptions options = optionsFor(tree, "mnt");
            // Findings are pulled one at a time from the stream until next returns an empty
            // optional.
            FindingsStream stream = scanner.scan(options);
            std::string lines;
            while (const std::optional<Finding> finding = stream.next()) {
                // Each line is the rule id, the path relative to the volume and the size, or -1
                // when there is none.
                lines += finding->rule.id + " " + finding->url.lexically_relative(volume).native() +
                         " " + std::to_string(finding->size.value_or(-1)) + "\n";
            }
            give(0, lines);
        }
        int status = 0;
        // The parent waits for the child and reads its text whether the child succeeded or asked
        // for a skip.
        QCOMPARE(::waitpid(pid, &status, 0), pid);
        QVERIFY(WIFEXITED(status));
        std::string text;
        if (const int fd = ::open(results.c_str(), O_RDONLY); fd >= 0) {
            char buffer[4096];
            for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
                text.append(buffer, std::size_t(n));
            ::close(fd);
        }
        if (WEXITSTATUS(status) == 77)
            QSKIP(text.c_str());
        QCOMPARE(WEXITSTATUS(status), 0);
        // Written short, so that a failure reads well: the long name first, its prefix after.
        const QString found = QString::fromStdString(text)
                                  .replace(QString::fromStdString(longName), "LONG")
                                  .replace(QString::fromStdString(sibling), "SIBLING");
        // build (empty, size 0) comes before node_modules (5 bytes) in byte order. sibling/keep
        // matches no rule, so SIBLING must not appear at all.
        QCOMPARE(found, QString("r1 LONG/build 0\nr0 LONG/node_modules 5\n"));
    }

    void excludedProjectLocation_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<bool>("excluded");
        QTest::newRow("plain project") << "/home/u/code/p/node_modules" << false;
        // .npm is the item's parent; a listed name there is enough for the location to be
        // excluded.
        QTest::newRow("the parent's own name counts") << "/home/u/.npm/node_modules" << true;
        QTest::newRow("any folder between home and the item") << "/home/u/.config/a/b/x" << true;
        // The components of /home/u itself are not checked against the table, even if one of them
        // is a listed name.
        QTest::newRow("home's own components never count") << "/home/u/p/x" << false;
        QTest::newRow("outside home the table does not apply") << "/srv/Library/p/x" << false;
        QTest::newRow(".app anywhere") << "/srv/Tool.app/Contents/x" << true;
        QTest::newRow(".app is case-sensitive") << "/srv/Tool.APP/x" << false;
        QTest::newRow("the item's own name does not count") << "/home/u/p/Library" << false;
    }
    void excludedProjectLocation()
    {
        QFETCH(QString, item);
        QFETCH(bool, excluded);
        // A static test on path text alone, given an item path and a home folder.
        QCOMPARE(Scanner::isExcludedProjectLocation(item.toStdString(), "/home/u"), excluded);
        // Pins the size of the non-project folder table at 31 entries, so any change to the table
        // shows up here.
        QCOMPARE(Scanner::nonProjectFolders().size(), std::size_t(31));
    }

    void helpers()
    {
        // An empty list has no newest date; otherwise the result is the latest date, e.g. 9 out of
        // 5, 9 and 7.
        QCOMPARE(Scanner::newestDate({}), std::optional<Date>());
        QCOMPARE(Scanner::newestDate({fixture::at(5), fixture::at(9), fixture::at(7)}),
                 std::optional<Date>(fixture::at(9)));
        // With FNM_PATHNAME a star cannot match a slash. With flags 0, which lacks FNM_PERIOD, it
        // can match a leading dot.
        QCOMPARE(Scanner::globMatches("*", "a/b", FNM_PATHNAME), FNM_NOMATCH);
        QCOMPARE(Scanner::globMatches("*", ".a", 0), 0);
        // Each "--" becomes "/", the models prefix disappears, and datasets and spaces get their
        // kind in parentheses. A name without a known prefix comes back unchanged.
        QCOMPARE(Scanner::huggingFaceDisplayName("models--org--name"), std::string("org/name"));
        QCOMPARE(Scanner::huggingFaceDisplayName("datasets--set"), std::string("set (dataset)"));
        QCOMPARE(Scanner::huggingFaceDisplayName("spaces--a--b--c"), std::string("a/b/c (space)"));
        QCOMPARE(Scanner::huggingFaceDisplayName("plain"), std::string("plain"));
        // Pins the number of model file extensions at 8.
        QCOMPARE(Scanner::modelFileExtensions().size(), std::size_t(8));
        Tree tree;
        tree.dir("f/sub");
        tree.file("f/file");
        tree.link("f/tosub", "sub");
        Scanner scanner({}, noApps());
        QVERIFY(scanner.directoryExists("sub", tree / "f"));
        // Unlike the walk, directoryExists follows a link, so tosub counts as a folder.
        QVERIFY(scanner.directoryExists("tosub", tree / "f"));
        QVERIFY(!scanner.directoryExists("file", tree / "f"));
        QVERIFY(scanner.fileExists("file", tree / "f"));
        QVERIFY(!scanner.fileExists("missing", tree / "f"));
        // A plain folder with no manifests or blobs does not match the ollamaStore structure.
        QVERIFY(!scanner.structureMatches("ollamaStore", tree / "f", "f"));
    }
};

// Runs the tests without creating a Qt application object. The .moc include supplies the
// meta-object code that Q_OBJECT needs for a class declared in a .cpp file.
QTEST_APPLESS_MAIN(TestScanner)
#include "tst_scanner.moc"
