// The Ollama model index: exclusive blobs, incomplete stores, hostile manifests and digests,
// model names, and the models as the walk reports them.
#include "scanfixture.h"

#include "ollamamodels.h"
#include "scanner.h"

#include <QTest>

using namespace quill;
using fixture::Tree;

namespace {

// "sha256:" followed by 64 copies of the character.
std::string digest(char c)
{
    return "sha256:" + std::string(64, c);
}
std::string blobName(char c)
{
    // Blob files are named like the digest with a dash in place of the colon, so blobName('3') is
    // the file that digest('3') refers to in a manifest.
    return "sha256-" + std::string(64, c);
}

// A manifest naming its config and layers by digest character ('-' for none).
std::string manifest(char config, const std::string &layers)
{
    // Starting with schemaVersion lets each later field begin with a comma. For manifest('1',
    // "23") the config digest uses '1' and the layers use '2' and then '3'.
    std::string text = "{\"schemaVersion\":2";
    if (config != '-')
        text += ",\"config\":{\"digest\":\"" + digest(config) + "\",\"size\":1}";
    text += ",\"layers\":[";
    // A comma is written before every layer except the first, so an empty layer string still gives
    // a valid "layers":[].
    for (std::size_t i = 0; i < layers.size(); ++i)
        text += std::string(i ? "," : "") + "{\"mediaType\":\"m\",\"digest\":\"" +
                digest(layers[i]) + "\"}";
    return text + "]}";
}

// The default registry folder; the modelNames rows show that paths under it lose the registry part
// in the model name.
const std::string R = "registry.ollama.ai";

// Store lines: "m relative-path=content" (manifest below manifests/), "b c=size" (blob of digest
// character c), "bl c" (blob as a link), "bd c" (blob as a folder), "x path" (any other file).
void buildStore(Tree &tree, const QStringList &lines)
{
    tree.dir("models/manifests");
    tree.dir("models/blobs");
    for (const QString &line : lines) {
        // Everything after the first space is the payload. For "b 1=10", rest is "1=10" and eq is
        // 1, so the digest character is rest[0] and the size comes from "10".
        const std::string rest = line.mid(line.indexOf(' ') + 1).toStdString();
        const std::size_t eq = rest.find('=');
        // For "m" lines, the path before '=' goes under models/manifests and the text after it
        // becomes the file's content.
        if (line.startsWith("m "))
            tree.file("models/manifests/" + rest.substr(0, eq), 0, rest.substr(eq + 1));
        else if (line.startsWith("b "))
            tree.file("models/blobs/" + blobName(rest[0]), std::stoul(rest.substr(eq + 1)));
        else if (line.startsWith("bl "))
            tree.link("models/blobs/" + blobName(rest[0]), "/dev/null");
        else if (line.startsWith("bd "))
            tree.dir("models/blobs/" + blobName(rest[0]));
        else if (line.startsWith("x "))
            tree.file(rest, 5);
    }
}

// "name: blob-characters size" per model, in index order.
QStringList describe(const std::vector<OllamaModel> &models)
{
    QStringList out;
    for (const OllamaModel &model : models) {
        std::string blobs;
        for (const fs::path &blob : model.exclusiveBlobs)
            blobs += blob.filename().native().substr(7, 1);
        out << QString::fromStdString(model.name + ": " + blobs + " " +
                                      std::to_string(model.exclusiveSize));
    }
    return out;
}

} // namespace

// Each test builds a throwaway store in a Tree and runs the index over either the real file system
// or a faulty one.
class TestOllamaModels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void index_data()
    {
        QTest::addColumn<QStringList>("store");
        QTest::addColumn<QStringList>("expected");
        const std::string a = "m " + R + "/library/alpha/7b=";
        const std::string b = "m " + R + "/library/beta/latest=";
        // Alpha uses blobs 1, 2 and 3, and beta uses 4 and 3. Blob 3 is shared, so alpha keeps 1
        // and 2 (10 + 20 = 30) and beta keeps 4 (40). A config blob counts just like a layer.
        QTest::newRow("a shared layer belongs to neither")
            << QStringList{QString::fromStdString(a + manifest('1', "23")),
                           QString::fromStdString(b + manifest('4', "3")),
                           "b 1=10",
                           "b 2=20",
                           "b 3=30",
                           "b 4=40"}
            << QStringList{"alpha:7b: 12 30", "beta:latest: 4 40"};
        QTest::newRow("two tags with the same blobs: nothing exclusive")
            << QStringList{QString::fromStdString(a + manifest('1', "2")),
                           QString::fromStdString("m " + R +
                                                  "/library/alpha/latest=" + manifest('1', "2")),
                           "b 1=10", "b 2=20"}
            << QStringList{"alpha:7b:  0", "alpha:latest:  0"};
        // Blob 1 is the config and is also listed as a layer twice, yet it is counted once, giving
        // 10 rather than 20 or 30.
        QTest::newRow("a digest listed twice counts once")
            << QStringList{QString::fromStdString(a + manifest('1', "11")), "b 1=10"}
            << QStringList{"alpha:7b: 1 10"};
        QTest::newRow("neither config nor layers")
            << QStringList{QString::fromStdString(a + "{}"),
                           QString::fromStdString(b + "{\"config\":null,\"layers\":null}")}
            << QStringList{"alpha:7b:  0", "beta:latest:  0"};
        // The undecodable model is not listed, and every other model reports nothing exclusive,
        // because the blobs the broken manifest references are unknown.
        QTest::newRow("one undecodable manifest: nothing exclusive anywhere")
            << QStringList{QString::fromStdString(a + manifest('1', "2")),
                           QString::fromStdString(b + "not json"), "b 1=10", "b 2=20"}
            << QStringList{"alpha:7b:  0"};
        QTest::newRow("a config of the wrong type is undecodable")
            << QStringList{QString::fromStdString(a + manifest('1', "")),
                           QString::fromStdString(b + "{\"config\":\"x\"}"), "b 1=10"}
            << QStringList{"alpha:7b:  0"};
        QTest::newRow("a layer without a digest is undecodable")
            << QStringList{QString::fromStdString(a + manifest('1', "")),
                           QString::fromStdString(b + "{\"layers\":[{\"size\":3}]}"), "b 1=10"}
            << QStringList{"alpha:7b:  0"};
        QTest::newRow("a top-level array is undecodable")
            << QStringList{QString::fromStdString(a + manifest('1', "")),
                           QString::fromStdString(b + "[]"), "b 1=10"}
            << QStringList{"alpha:7b:  0"};
        QTest::newRow("deep nesting is undecodable, not a crash")
            << QStringList{QString::fromStdString(a + manifest('1', "")),
                           QString::fromStdString(b + std::string(100000, '[')), "b 1=10"}
            << QStringList{"alpha:7b:  0"};
        // The .DS_Store file holds garbage and the hidden folder nests a manifest; the expected
        // output shows neither listed and alpha still holding blob 1.
        QTest::newRow("hidden entries, folders and links are passed over without a trace")
            << QStringList{QString::fromStdString(a + manifest('1', "")), "m .DS_Store=garbage",
                           QString::fromStdString("m .hidden/x/y/z=" + manifest('1', "")), "b 1=10"}
            << QStringList{"alpha:7b: 1 10"};
        // Each digest is malformed in a different way: traversal, upper-case hex, 63 digits, or a
        // trailing newline. Files are planted at names some of them would map to, and none may be
        // counted.
        QTest::newRow("digests that do not fit the pattern are never blobs")
            << QStringList{QString::fromStdString(
                               a +
                               "{\"layers\":[{\"digest\":\"sha256:../../"
                               "x\"},{\"digest\":\"sha256:" +
                               std::string(64, 'A') +
                               "\"},{\"digest\":\"sha256:" + std::string(63, 'a') +
                               "\"},{\"digest\":\"sha256:" + std::string(64, 'a') + "\\n\"}]}"),
                           "x models/x", "x models/blobs/sha256-" + QString(64, 'A'),
                           "x models/blobs/sha256-" + QString(63, 'a')}
            << QStringList{"alpha:7b:  0"};
        QTest::newRow("a blob that is a link, a folder or missing is left out")
            << QStringList{QString::fromStdString(a + manifest('1', "234")), "bl 2", "bd 3",
                           "b 1=10"}
            << QStringList{"alpha:7b: 1 10"};
        // The expected models are sorted by name, not by the order of lines. The zeta manifest
        // lists config 9 before layer 1, but its blobs read "19", in path order, totalling 9 + 1 =
        // 10. Alpha has no config and no layers.
        QTest::newRow("models by name, blobs by path")
            << QStringList{QString::fromStdString("m " + R +
                                                  "/library/zeta/1=" + manifest('9', "1")),
                           QString::fromStdString("m " + R +
                                                  "/team/beta/latest=" + manifest('5', "")),
                           QString::fromStdString(a + manifest('-', "")),
                           "b 9=9",
                           "b 1=1",
                           "b 5=5"}
            << QStringList{"alpha:7b:  0", "team/beta:latest: 5 5", "zeta:1: 19 10"};
    }
    void index()
    {
        QFETCH(QStringList, store);
        QFETCH(QStringList, expected);
        Tree tree;
        buildStore(tree, store);
        // The index is given the store root, which holds both manifests and blobs.
        const auto models = OllamaModels::index(tree / "models", FileSystem::system());
        QCOMPARE(describe(models), expected);
        for (const OllamaModel &model : models) {
            // Every reported manifest must lie under the manifests folder, and every blob directly
            // in the blobs folder, whatever the digests or paths in the store said.
            QVERIFY(isInside(model.manifestURL, tree / "models/manifests"));
            for (const fs::path &blob : model.exclusiveBlobs)
                QCOMPARE(blob.parent_path(), tree / "models/blobs");
        }
    }

    void manifestSizeLimit_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("999,999 bytes is read")
            << 999999 << QStringList{"alpha:7b: 1 10", "big:1: 2 20"};
        // Refusing the large manifest drops the big model and leaves alpha with nothing exclusive,
        // as with an undecodable one.
        QTest::newRow("1,000,000 bytes is not: the index is incomplete")
            << 1000000 << QStringList{"alpha:7b:  0"};
    }
    void manifestSizeLimit()
    {
        QFETCH(int, size);
        QFETCH(QStringList, expected);
        Tree tree;
        std::string big = manifest('2', "");
        // The manifest is padded with trailing spaces up to exactly size bytes, so the JSON stays
        // valid and only its length decides; the limit falls between 999,999 and 1,000,000.
        big += std::string(std::size_t(size) - big.size(), ' ');
        buildStore(tree,
                   {QString::fromStdString("m " + R + "/library/alpha/7b=" + manifest('1', "")),
                    "b 1=10", "b 2=20"});
        tree.file("models/manifests/" + R + "/library/big/1", 0, big);
        QCOMPARE(describe(OllamaModels::index(tree / "models", FileSystem::system())), expected);
    }

    void unreadableManifestOrBlob()
    {
        Tree tree;
        buildStore(tree,
                   {QString::fromStdString("m " + R + "/library/alpha/7b=" + manifest('1', "")),
                    QString::fromStdString("m " + R + "/library/beta/1=" + manifest('2', "")),
                    "b 1=10", "b 2=20"});
        // A manifest that cannot be read makes the index incomplete.
        fixture::FaultyFileSystem faulty;
        faulty.openFailures["1"] = EACCES;
        // The expected list has no beta, and alpha has nothing exclusive, the same outcome as an
        // undecodable manifest.
        QCOMPARE(describe(OllamaModels::index(tree / "models", faulty)),
                 QStringList{"alpha:7b:  0"});
        // A blob whose size cannot be read stays the model's and adds 0.
        fixture::FaultyFileSystem sizeless;
        sizeless.statFailsAfterFirst.insert(blobName('1'));
        QCOMPARE(describe(OllamaModels::index(tree / "models", sizeless)),
                 (QStringList{"alpha:7b: 1 0", "beta:1: 2 20"}));
        // No store, no manifests folder: no models.
        QVERIFY(OllamaModels::index(tree / "none", FileSystem::system()).empty());
    }

    void modelNames_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<QString>("name");
        const QString r = QString::fromStdString(R);
        QTest::newRow("default registry and namespace") << r + "/library/alpha/7b"
                                                        << "alpha:7b";
        QTest::newRow("another namespace") << r + "/team/beta/latest"
                                           << "team/beta:latest";
        // Only the default registry and the library namespace are dropped; another registry keeps
        // every part. In every row the last component follows the colon as the tag.
        QTest::newRow("another registry") << "mirror-registry/org/gamma/q4"
                                          << "mirror-registry/org/gamma:q4";
        QTest::newRow("library without registry") << "library/delta/latest"
                                                  << "delta:latest";
        QTest::newRow("a single component") << "solo"
                                            << "solo";
        // With only a registry and a tag, the name part is empty and the result starts with the
        // colon.
        QTest::newRow("registry and tag only") << r + "/latest"
                                               << ":latest";
    }
    void modelNames()
    {
        QFETCH(QString, relative);
        QFETCH(QString, name);
        QCOMPARE(OllamaModels::modelName("/data/models/manifests/" + relative.toStdString(),
                                         "/data/models/manifests"),
                 name.toStdString());
        QCOMPARE(OllamaModels::defaultRegistryFolder, std::string_view("registry.ollama.ai"));
    }

    void storeRoot()
    {
        // The root is the folder that holds the manifests folder on the path. A path with no
        // manifests folder gives nothing, and a manifests folder directly under / gives /.
        QCOMPARE(OllamaModels::storeRoot("/data/models/manifests/" + R + "/library/alpha/7b"),
                 std::optional<fs::path>("/data/models"));
        QCOMPARE(OllamaModels::storeRoot("/data/models/x/7b"), std::optional<fs::path>());
        QCOMPARE(OllamaModels::storeRoot("/manifests/x"), std::optional<fs::path>("/"));
        QCOMPARE(OllamaModels::storeRoot("/7b"), std::optional<fs::path>());
    }

    void digestPattern_data()
    {
        QTest::addColumn<QString>("digest");
        QTest::addColumn<bool>("matches");
        // A match needs "sha256:" followed by exactly 64 lower-case hex digits and nothing more;
        // each refused row breaks one of these conditions.
        QTest::newRow("lower-case hex") << QString::fromStdString(digest('a')) << true;
        QTest::newRow("upper-case hex") << QString::fromStdString(digest('A')) << false;
        QTest::newRow("63 digits") << "sha256:" + QString(63, 'a') << false;
        QTest::newRow("65 digits") << "sha256:" + QString(65, 'a') << false;
        QTest::newRow("traversal") << "sha256:../../x" << false;
        QTest::newRow("slash inside")
            << "sha256:" + QString(31, 'a') + "/" + QString(32, 'a') << false;
        QTest::newRow("other algorithm") << "sha512:" + QString(64, 'a') << false;
        QTest::newRow("trailing newline") << QString::fromStdString(digest('a')) + "\n" << false;
    }
    void digestPattern()
    {
        QFETCH(QString, digest);
        QFETCH(bool, matches);
        QCOMPARE(OllamaModels::matchesDigestPattern(digest.toStdString()), matches);
    }

    // The removal re-checks exclusivity against the store as it is now.
    void stillExclusiveBlobs()
    {
        Tree tree;
        const std::string alpha = R + "/library/alpha/7b";
        buildStore(tree,
                   {QString::fromStdString("m " + alpha + "=" + manifest('1', "2")),
                    QString::fromStdString("m " + R + "/library/beta/1=" + manifest('3', "2")),
                    "b 1=10", "b 2=20", "b 3=30"});
        const fs::path manifestPath = tree / ("models/manifests/" + alpha);
        const fs::path b1 = tree / ("models/blobs/" + blobName('1'));
        const fs::path b2 = tree / ("models/blobs/" + blobName('2'));
        FileSystem &fs = FileSystem::system();
        // Blob 2 is also referenced by beta's manifest, so of the two candidates only b1 is still
        // exclusive to alpha.
        QCOMPARE(OllamaModels::stillExclusiveBlobs({b2, b1}, manifestPath, fs),
                 std::vector<fs::path>{b1});
        // Another manifest now references both: nothing is exclusive any more.
        tree.file("models/manifests/" + R + "/library/gamma/1", 0, manifest('1', "2"));
        // The new gamma manifest references blobs 1 and 2, so neither candidate is exclusive any
        // more.
        QVERIFY(OllamaModels::stillExclusiveBlobs({b2, b1}, manifestPath, fs).empty());
        // The manifest is gone.
        QCOMPARE(::unlink((tree / ("models/manifests/" + R + "/library/gamma/1")).c_str()), 0);
        QCOMPARE(::unlink(manifestPath.c_str()), 0);
        // With alpha's manifest deleted, nothing is returned even for b1, although no manifest
        // references it now.
        QVERIFY(OllamaModels::stillExclusiveBlobs({b1}, manifestPath, fs).empty());
        // A manifest path outside any store also yields nothing.
        QVERIFY(OllamaModels::stillExclusiveBlobs({b1}, "/no/store/here", fs).empty());
    }

    // As the walk reports them: a model with exclusive blobs has their size and removes them with
    // the manifest; one without has its manifest's size.
    void walkFindings()
    {
        Tree tree;
        const std::string alpha = manifest('1', "2");
        const std::string beta = manifest('3', "");
        buildStore(tree, {QString::fromStdString("m " + R + "/library/alpha/7b=" + alpha),
                          QString::fromStdString("m " + R + "/library/beta/1=" + beta),
                          QString::fromStdString("m " + R + "/library/beta/2=" + beta), "b 1=10",
                          "b 2=20", "b 3=30"});
        // Sets the manifest's modification time, which findings[0].modified must report.
        tree.touch("models/manifests/" + R + "/library/alpha/7b", 1700000000);
        Rule rule = fixture::rule("ai.ollama", Match::Kind::structure, "ollamaStore");
        Scanner scanner({rule}, std::make_shared<StubInstalledApps>());
        ScanOptions options{{tree.path()}, tree.path(), fixture::at(2000000000)};
        const auto findings = scanner.collect(options);
        // Three findings, one per manifest, with alpha first and beta:1 second.
        QCOMPARE(findings.size(), std::size_t(3));
        QCOMPARE(findings[0].displayName, std::optional<std::string>("alpha:7b"));
        // Alpha's exclusive blobs are 1 and 2 (10 + 20 = 30), and the two extra URLs are those
        // blobs.
        QCOMPARE(findings[0].size, std::optional<std::int64_t>(30));
        QCOMPARE(findings[0].extraURLs.size(), std::size_t(2));
        QCOMPARE(findings[0].modified, fixture::at(1700000000));
        QCOMPARE(findings[0].url, tree / ("models/manifests/" + R + "/library/alpha/7b"));
        QCOMPARE(findings[1].displayName, std::optional<std::string>("beta:1"));
        // Beta's two tags share blob 3, so beta:1 has nothing exclusive, and its size is the byte
        // count of its own manifest text.
        QCOMPARE(findings[1].size, std::optional<std::int64_t>(std::int64_t(beta.size())));
        QVERIFY(findings[1].extraURLs.empty());
        QCOMPARE(findings[0].reason, rule.description);
    }
};

QTEST_APPLESS_MAIN(TestOllamaModels)
#include "tst_ollamamodels.moc"
