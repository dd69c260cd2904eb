// Checks of the shipped rule file: it decodes, and no rule can take what the application must
// never touch.
#include "fileio.h"
#include "installedapps.h"
#include "knownapps.h"
#include "rulejson.h"
#include "rulestore.h"
#include "safetylist.h"

#include <QRegularExpression>
#include <QTest>

#include <fnmatch.h>
#include <map>
#include <set>

using namespace quill;

namespace {

const std::string kHome = "/home/tester";

std::vector<Rule> shippedRules()
{
    const FileReadResult file =
        readFile(FileSystem::system(), AT_FDCWD, QUILLMORE_SOURCE_DIR "/resources/rules.json");
    if (!file.ok())
        throw std::runtime_error("cannot read the shipped rule file");
    return decodeRules(file.bytes);
}

// "~" expansion as the walk does it: only a leading "~" is replaced.
std::string expanded(const std::string &value)
{
    return value.starts_with("~") ? kHome + value.substr(1) : value;
}

// Whether `rule` takes the item at `path` (a folder when `isFolder`), by the walk's match test.
// Structure matches depend on folder contents and are judged by their own tests.
bool takes(const Rule &rule, const std::string &path, bool isFolder)
{
    const std::string name = path.substr(path.rfind('/') + 1);
    const std::string parent = path.substr(0, path.rfind('/'));
    switch (rule.match.kind) {
    case Match::Kind::dirName:
        return isFolder && name == rule.match.value && parent != kHome;
    case Match::Kind::fileName:
        return !isFolder && name == rule.match.value;
    case Match::Kind::glob:
        return ::fnmatch(expanded(rule.match.value).c_str(), path.c_str(), FNM_PATHNAME) == 0;
    case Match::Kind::path:
        return expanded(rule.match.value) == path;
    case Match::Kind::structure:
        return false;
    }
    return false;
}

// The home-relative path and every folder above it inside the home folder, outermost first.
std::vector<std::string> selfAndAncestors(const std::string &relative)
{
    std::vector<std::string> paths;
    for (std::size_t slash = relative.find('/'); slash != std::string::npos;
         slash = relative.find('/', slash + 1))
        paths.push_back(kHome + "/" + relative.substr(0, slash));
    paths.push_back(kHome + "/" + relative);
    return paths;
}

// The literal folder a glob starts in: everything before the "/" that precedes its first
// wildcard.
std::string literalFolder(const std::string &glob)
{
    const std::size_t wildcard = glob.find_first_of("*?[");
    const std::string head = glob.substr(0, wildcard);
    return head.substr(0, head.rfind('/'));
}

// Protected locations as home-relative paths: the tables, and an item under the prefix.
std::vector<std::string> protectedLocations()
{
    std::vector<std::string> locations;
    for (const auto entry : SafetyList::protectedPaths)
        locations.emplace_back(entry);
    for (const auto entry : SafetyList::linuxProtectedPaths)
        locations.emplace_back(entry);
    locations.emplace_back("Library/Containers/com.apple.mail");
    return locations;
}

} // namespace

class TestBuiltInRules : public QObject
{
    Q_OBJECT

    std::vector<Rule> m_rules;

private Q_SLOTS:
    void initTestCase()
    {
        try {
            m_rules = shippedRules();
        } catch (const DecodingError &error) {
            QFAIL(qPrintable(
                QString::fromStdString(error.codingPathText() + ": " + error.debugDescription())));
        }
        QVERIFY(!m_rules.empty());
    }

    void theStoreFindsTheShippedFile()
    {
        // The build tree's copy, which the program built there reads (laid out as installed:
        // bin/quillmore beside share/quillmore), is the shipped file.
        const RuleStore store(ResourceBundle({QUILLMORE_BINARY_DIR "/share/quillmore"}),
                              QUILLMORE_BINARY_DIR "/test-scratch/none.json");
        QVERIFY(store.builtInRules() == m_rules);
    }

    void roundTrips() { QVERIFY(decodeRules(encodeRules(m_rules)) == m_rules); }

    void identifiers()
    {
        const QRegularExpression form("^[a-z0-9]+(\\.[a-z0-9]+)+$");
        std::set<std::string> seen;
        for (const Rule &rule : m_rules) {
            const QString id = QString::fromStdString(rule.id);
            QVERIFY2(form.match(id).hasMatch(), qPrintable(id + " is not dotted lower-case words"));
            QVERIFY2(seen.insert(rule.id).second, qPrintable(id + " is not unique"));
        }
    }

    // The known applications tie rule-id prefixes to applications with a plain prefix test, so
    // an id must not start with a family's prefix unless it belongs to that family.
    void badgeFamiliesAreWholeWords()
    {
        for (const Rule &rule : m_rules) {
            for (const KnownApp &app : knownApps()) {
                for (const std::string_view prefix : app.rulePrefixes) {
                    if (std::string_view(rule.id).starts_with(prefix)) {
                        QVERIFY2(rule.id.size() == prefix.size() || rule.id[prefix.size()] == '.',
                                 rule.id.c_str());
                    }
                }
            }
        }
    }

    void everyRuleIsUsable()
    {
        std::map<Category, int> perCategory;
        std::set<std::string> structures;
        for (const Rule &rule : m_rules) {
            const char *id = rule.id.c_str();
            ++perCategory[rule.category];
            QVERIFY2(rule.enabled, id);
            QVERIFY2(!rule.description.empty() && rule.description.back() == '.', id);
            QVERIFY2(!rule.match.value.empty(), id);
            switch (rule.match.kind) {
            case Match::Kind::path:
            case Match::Kind::glob:
                // Only "~/" and absolute values can match a walked path.
                QVERIFY2(rule.match.value.starts_with("~/") || rule.match.value.starts_with("/"),
                         id);
                break;
            case Match::Kind::dirName:
            case Match::Kind::fileName:
                QVERIFY2(rule.match.value.find('/') == std::string::npos, id);
                QVERIFY2(!SafetyList::isProtectedName(rule.match.value), id);
                break;
            case Match::Kind::structure:
                structures.insert(rule.match.value);
                break;
            }
            if (rule.projectMarkers)
                QVERIFY2(rule.requireProjectIdleDays || !rule.projectMarkers->empty(), id);
            if (rule.requireProjectIdleDays)
                QVERIFY2(*rule.requireProjectIdleDays > 0, id);
            if (rule.requireItemIdleDays)
                QVERIFY2(*rule.requireItemIdleDays > 0, id);
            // A risky rule never takes anything that is merely old: it needs an age or an
            // absent application.
            if (rule.riskLevel == RiskLevel::risky)
                QVERIFY2(rule.requireItemIdleDays || rule.requireAppNotInstalled, id);
        }
        for (const Category category : kAllCategories)
            QVERIFY(perCategory[category] > 0);
        QCOMPARE(structures,
                 (std::set<std::string>{std::string(kOllamaStore), std::string(kDiffusionModels),
                                        std::string(kHuggingFaceRepo)}));
    }

    void applicationsAreKnown()
    {
        for (const Rule &rule : m_rules) {
            if (!rule.requireAppNotInstalled)
                continue;
            const std::string &app = *rule.requireAppNotInstalled;
            QVERIFY2(knownApp(app) || InstalledApps::isDesktopEntryID(app), rule.id.c_str());
        }
    }

    // No rule lies inside a protected location, and none takes a folder that holds one.
    void safetyListRespected()
    {
        for (const Rule &rule : m_rules) {
            const char *id = rule.id.c_str();
            if (rule.match.kind == Match::Kind::path) {
                QVERIFY2(!SafetyList::isProtected(expanded(rule.match.value), kHome), id);
            } else if (rule.match.kind == Match::Kind::glob) {
                const std::string folder = literalFolder(expanded(rule.match.value));
                QVERIFY2(!SafetyList::isProtected(folder, kHome), id);
            }
            for (const std::string &location : protectedLocations()) {
                for (const std::string &path : selfAndAncestors(location)) {
                    QVERIFY2(!takes(rule, path, true),
                             qPrintable(QString("%1 takes %2").arg(id, path.c_str())));
                }
            }
            // The home folder itself is never taken whole.
            QVERIFY2(!takes(rule, kHome, true), id);
        }
    }

    // Credentials are never taken, not even with a removed application's data; configuration
    // of installed tools is never taken either.
    void neverTaken_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<bool>("remnantsMayTake"); // configuration of an app that is gone
        for (const char *credential : {".claude/.credentials.json",
                                       ".claude.json",
                                       ".codex/auth.json",
                                       ".gemini/oauth_creds.json",
                                       ".gemini/.env",
                                       ".cache/huggingface/token",
                                       ".cache/huggingface/stored_tokens",
                                       ".cargo/credentials.toml",
                                       ".m2/settings-security.xml",
                                       ".gradle/gradle.properties",
                                       ".ollama/id_ed25519",
                                       ".ollama/id_ed25519.pub",
                                       ".lmstudio/.internal",
                                       ".config/github-copilot/hosts.json",
                                       ".copilot/config.json",
                                       ".docker/config.json",
                                       ".npmrc",
                                       ".pypirc",
                                       ".netrc",
                                       ".git-credentials",
                                       ".aws/credentials",
                                       ".kube/config",
                                       ".config/gh/hosts.yml",
                                       ".local/share/keyrings/login.keyring"}) {
            QTest::newRow(credential) << QString(credential) << false;
        }
        for (const char *configuration :
             {".claude/settings.json", ".claude/CLAUDE.md", ".claude/agents/a.md",
              ".claude/commands/c.md", ".claude/skills/s/SKILL.md", ".codex/config.toml",
              ".gemini/settings.json", ".gemini/GEMINI.md", ".continue/config.yaml",
              ".codeium/windsurf/memories/global_rules.md", ".copilot/mcp-config.json",
              ".cargo/config.toml", ".cargo/bin/cargo", ".m2/settings.xml", ".keras/keras.json",
              ".lmstudio/bin/lms", ".config/JetBrains/IntelliJIdea2024.1/options/ui.lnf.xml",
              ".local/share/JetBrains/IntelliJIdea2024.1/plugins/p.jar"}) {
            QTest::newRow(configuration) << QString(configuration) << false;
        }
        for (const char *appConfiguration :
             {".config/Code/User/settings.json", ".config/Cursor/User/settings.json",
              "Library/Application Support/Code/User/keybindings.json"}) {
            QTest::newRow(appConfiguration) << QString(appConfiguration) << true;
        }
    }
    void neverTaken()
    {
        QFETCH(QString, relative);
        QFETCH(bool, remnantsMayTake);
        const std::vector<std::string> paths = selfAndAncestors(relative.toStdString());
        for (const Rule &rule : m_rules) {
            if (remnantsMayTake && rule.requireAppNotInstalled)
                continue;
            for (std::size_t i = 0; i < paths.size(); ++i) {
                const bool leaf = i + 1 == paths.size();
                // The leaf may be a file or a folder; everything above it is a folder.
                QVERIFY2(!takes(rule, paths[i], true) && !(leaf && takes(rule, paths[i], false)),
                         qPrintable(QString("%1 takes %2").arg(rule.id.c_str(), paths[i].c_str())));
            }
        }
    }

    // Folders whose insides other rules find must themselves stay walkable: a rule taking one of
    // them would hide those findings (the per-repository Hugging Face findings, the per-model
    // Ollama findings, each package cache on its own).
    void containersStayWalkable_data()
    {
        QTest::addColumn<QString>("relative");
        for (const char *folder : {".cache",
                                   ".cache/huggingface",
                                   ".cache/huggingface/hub",
                                   ".ollama",
                                   ".ollama/models",
                                   ".ollama/models/manifests",
                                   ".ollama/models/blobs",
                                   ".config",
                                   ".local",
                                   ".local/share",
                                   ".local/share/Trash",
                                   "Library",
                                   "Library/Caches",
                                   "Library/Application Support",
                                   ".claude",
                                   ".claude/projects",
                                   ".codex",
                                   ".codex/sessions",
                                   ".gemini",
                                   ".npm",
                                   ".cargo",
                                   ".gradle",
                                   ".m2",
                                   "go",
                                   "go/pkg",
                                   ".lmstudio",
                                   ".lmstudio/models",
                                   ".docker",
                                   ".continue",
                                   ".copilot",
                                   ".keras",
                                   ".var/app",
                                   "Documents",
                                   "Downloads",
                                   "Projects",
                                   "src"}) {
            QTest::newRow(folder) << QString(folder);
        }
    }
    void containersStayWalkable()
    {
        QFETCH(QString, relative);
        const std::string path = kHome + "/" + relative.toStdString();
        for (const Rule &rule : m_rules)
            QVERIFY2(!takes(rule, path, true), rule.id.c_str());
    }

    // Project output rules apply only next to a project (a marker) and only when the project is
    // idle, so active work and look-alike folders elsewhere are left alone.
    void projectRulesAreGuarded()
    {
        for (const Rule &rule : m_rules) {
            if (rule.category != Category::devLeftover || rule.match.kind != Match::Kind::dirName)
                continue;
            QVERIFY2(rule.requireProjectIdleDays.has_value(), rule.id.c_str());
        }
        // Dependency folders inside installed packages carry no lockfile beside them, so only a
        // project's own node_modules can match.
        for (const Rule &rule : m_rules) {
            if (rule.match.kind == Match::Kind::dirName && rule.match.value == "node_modules") {
                QVERIFY(rule.projectMarkers);
                for (const std::string &marker : *rule.projectMarkers)
                    QVERIFY2(marker != "package.json", rule.id.c_str());
            }
        }
    }
};

QTEST_APPLESS_MAIN(TestBuiltInRules)
#include "tst_builtinrules.moc"
