// Findings queries, rule groups, selection and safety badges of the scan model, on findings made
// by hand; the list models under QAbstractItemModelTester; the derived values as QML reads them.
#include "modeltestsupport.h"
#include "safetybadge.h"
#include "scanviewmodel.h"

#include <QAbstractItemModelTester>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <fstream>

// Links the statically built QML module, so the probe in qmlBindings can import Quillmore.Model.
Q_IMPORT_QML_PLUGIN(Quillmore_ModelPlugin)

using namespace quill;
using namespace quill::test;

namespace {

// Application identifiers as setRunning and safetyBadge receive them; setRunning maps each to a
// program name.
const std::string kVSCode = "com.microsoft.VSCode";
const std::string kCursor = "com.todesktop.230313mzl4w4u92";
const std::string kDocker = "com.docker.docker";

// A finding in the compact notation of the tables: "path|ruleID|category|risk|size", size "-"
// for unmeasured. Categories and risks by their string values.
Finding finding(const QString &line)
{
    // Fields are split on '|'. The category and risk parsers are dereferenced directly, so every
    // table must use valid names. The description "About <id> <path>" differs per finding, which
    // lets ruleGroups tell which finding gave a group its description.
    const QStringList parts = line.split(u'|');
    Finding f;
    f.url = parts[0].toStdString();
    f.rule.id = parts[1].toStdString();
    f.rule.category = *categoryFromString(parts[2].toStdString());
    f.rule.riskLevel = *riskLevelFromString(parts[3].toStdString());
    f.rule.description = "About " + f.rule.id + " " + parts[0].toStdString();
    f.reason = f.rule.description;
    // A size of "-" leaves size unset, so the finding counts as unmeasured.
    if (parts[4] != u"-")
        f.size = parts[4].toLongLong();
    return f;
}

std::vector<Finding> findings(const QStringList &lines)
{
    std::vector<Finding> list;
    for (const QString &line : lines)
        list.push_back(finding(line));
    return list;
}

// Paths in the order the refs hold them, for comparing query results.
QStringList paths(const FindingRefs &refs)
{
    QStringList list;
    for (const Finding *f : refs)
        list.append(QString::fromStdString(f->url.native()));
    return list;
}

// A std::set iterates in ascending byte order, so the list comes out sorted, matching the expected
// selection strings.
QStringList sorted(const std::set<std::string> &set)
{
    QStringList list;
    for (const auto &s : set)
        list.append(QString::fromStdString(s));
    return list;
}

// A fake /proc with one process per application identifier given.
void setRunning(const fs::path &proc, const std::set<std::string> &apps)
{
    // The folder is removed first, so each call replaces the previous set of running applications
    // instead of adding to it.
    std::error_code ignored;
    fs::remove_all(proc, ignored);
    fs::create_directories(proc);
    // Process ids start at 100 and rise per application.
    int pid = 100;
    const std::map<std::string, std::string> programs = {
        {kVSCode, "code"}, {kCursor, "cursor"}, {kDocker, "com.docker.backend"}};
    for (const auto &app : apps) {
        const fs::path dir = proc / std::to_string(pid++);
        fs::create_directories(dir);
        // std::map::at throws for an identifier outside the three constants, so only those can be
        // faked.
        const std::string program = programs.at(app);
        // cmdline is written in binary mode and ends in a NUL, as in a real /proc entry.
        std::ofstream(dir / "cmdline", std::ios::binary) << "/opt/" << program << '\0';
        // comm is cut to 15 characters, the kernel's limit for a process name.
        std::ofstream(dir / "comm") << program.substr(0, 15) << "\n";
        std::ofstream(dir / "cgroup") << "0::/user.slice/session-2.scope\n";
    }
}

// The four categories' test set: sizes in bytes.
const QStringList kMixed = {
    "/h/a/node_modules|dev.node|devLeftover|safe|5000000",
    "/h/b/node_modules|dev.node|devLeftover|safe|-",
    "/h/.cache/pip|cache.pip|devLeftover|safe|1000000",
    "/h/.config/Code/CachedData|cache.vscode.cacheddata|aiTool|safe|300",
    "/h/chats/one|ai.chats|aiTool|risky|40",
    "/h/.ollama/models/manifests/x|cache.ollama.models|modelCache|caution|7000",
    "/h/.docker/desktop|cache.docker.desktopdata|appRemnant|risky|2",
};

} // namespace

// Each test builds a model on TestHome's scan environment and feeds it hand-made findings, so no
// real scan runs.
class TestQueries : public QObject
{
    Q_OBJECT

    // Every shown value of every row, as text.
    static QStringList groupRows(const RuleGroupModel &model)
    {
        // Flattens every shown field of every row, including badge, risk and selected count, so
        // appendsMatchAFullPass compares all of them at once.
        QStringList rows;
        for (const auto &row : model.rows())
            rows.append(QStringLiteral("%1 %2 n=%3 b=%4 s=%5 %6 %7 sel=%8")
                            .arg(QString::fromStdString(row.key), row.description)
                            .arg(row.count)
                            .arg(row.totalBytes)
                            .arg(row.share)
                            .arg(int(row.badge))
                            .arg(int(row.riskLevel))
                            .arg(row.selectedCount));
        return rows;
    }
    static QStringList findingRows(const FindingsModel &model)
    {
        // Same as groupRows for finding rows; an unmeasured size prints as "-".
        QStringList rows;
        for (const auto &row : model.rows())
            rows.append(QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
                            .arg(QString::fromStdString(row.key), row.id, row.name, row.parentPath,
                                 row.reason)
                            .arg(row.selected)
                            .arg(row.size ? QString::number(*row.size) : QStringLiteral("-")));
        return rows;
    }

private Q_SLOTS:
    // kMixed sums per category as follows: devLeftover 5000000 + unmeasured + 1000000 = 6000000;
    // aiTool 300 + 40 = 340; modelCache 7000; appRemnant 2. The total is 6007342. The list is
    // indexed by int(category), so enum order here is aiTool, devLeftover, modelCache, appRemnant.
    void totals_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QList<qint64>>("perCategory"); // in category order

        QTest::addRow("none") << QStringList{} << qint64(0) << QList<qint64>{0, 0, 0, 0};
        QTest::addRow("mixed, one unmeasured")
            << kMixed << qint64(6007342) << QList<qint64>{340, 6000000, 7000, 2};
        QTest::addRow("only unmeasured") << QStringList{"/x|a|aiTool|safe|-", "/y|a|aiTool|safe|-"}
                                         << qint64(0) << QList<qint64>{0, 0, 0, 0};
    }

    void totals()
    {
        QFETCH(QStringList, lines);
        QFETCH(qint64, total);
        QFETCH(QList<qint64>, perCategory);
        TestHome home;
        ScanViewModel model(home.scanEnvironment());
        model.findingsSelection().setFindings(findings(lines));
        // The QML total is a double, so it is compared as one.
        QCOMPARE(model.qmlTotalBytes(), double(total));
        const auto summaries = model.categorySummaries();
        const FindingsIndex &index = model.findingsSelection().index();
        std::int64_t counted = 0;
        // Checks bytes and counts in both the index and the QML summaries. Unmeasured findings add
        // to count but not to bytes.
        for (const Category category : kAllCategories) {
            QCOMPARE(index.category(category).bytes, perCategory[int(category)]);
            QCOMPARE(summaries[std::size_t(category)].totalBytes,
                     double(perCategory[int(category)]));
            // Every finding counts in its own category, once.
            const auto inCategory = std::count_if(
                model.findings().begin(), model.findings().end(),
                [&](const Finding &finding) { return finding.rule.category == category; });
            QCOMPARE(index.category(category).count, std::int64_t(inCategory));
            QCOMPARE(summaries[std::size_t(category)].count, int(inCategory));
            counted += index.category(category).count;
        }
        // The per-category counts add up to the number of findings, so each finding sits in
        // exactly one category.
        QCOMPARE(counted, std::int64_t(model.findings().size()));
    }

    void ruleGroups_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("expected"); // "ruleID=bytes/count" in order

        // Groups sort by total bytes, largest first, and a stable order keeps ties in
        // first-arrival order. For example, rule r sums 3 + unmeasured + 2 = 5 over 3 findings.
        // Only aiTool groups are read, so other categories never show.
        QTest::addRow("largest first, whatever the arrival order")
            << QStringList{"/1|small|aiTool|safe|1000000", "/2|big|aiTool|safe|5000000"}
            << QStringList{"big=5000000/1", "small=1000000/1"};
        QTest::addRow("equal totals keep arrival order")
            << QStringList{"/1|b|aiTool|safe|10", "/2|a|aiTool|safe|10", "/3|c|aiTool|safe|10"}
            << QStringList{"b=10/1", "a=10/1", "c=10/1"};
        QTest::addRow("members summed, unmeasured count 0")
            << QStringList{"/1|r|aiTool|safe|3", "/2|s|aiTool|safe|4", "/3|r|aiTool|safe|-",
                           "/4|r|aiTool|safe|2"}
            << QStringList{"r=5/3", "s=4/1"};
        QTest::addRow("other categories left out")
            << QStringList{"/1|r|aiTool|safe|3", "/2|s|devLeftover|safe|400"}
            << QStringList{"r=3/1"};
        QTest::addRow("none") << QStringList{"/2|s|devLeftover|safe|400"} << QStringList{};
    }

    void ruleGroups()
    {
        QFETCH(QStringList, lines);
        QFETCH(QStringList, expected);
        TestHome home;
        ScanViewModel model(home.scanEnvironment());
        model.findingsSelection().setFindings(findings(lines));
        QStringList actual;
        // Only the aiTool category's group model is read here.
        for (const auto &group : model.ruleGroupModel(Category::aiTool)->rows()) {
            actual.append(QStringLiteral("%1=%2/%3")
                              .arg(QString::fromStdString(group.key))
                              .arg(group.totalBytes)
                              .arg(group.count));
            // The description is that of the group's first finding.
            const Finding &first = model.findings()[group.firstIndex];
            // firstIndex points at the earliest finding of the group's rule; the none_of check
            // below confirms that no earlier finding has that rule.
            QCOMPARE(first.rule.id, group.key);
            QCOMPARE(group.description, QString::fromStdString(first.rule.description));
            QVERIFY(std::none_of(model.findings().begin(),
                                 model.findings().begin() + std::ptrdiff_t(group.firstIndex),
                                 [&](const Finding &f) { return f.rule.id == group.key; }));
        }
        QCOMPARE(actual, expected);
    }

    // Each row runs operations on kMixed and checks the selection after each one. Operations:
    // "toggle:<path>", "group:<ruleID>", "all:<category>", "safe:" (all categories),
    // "safe:<category>", "clear", "running:<app>,<app>" (then refreshRunningApps()).
    void selection_data()
    {
        // Selections apply to kMixed. A group or category toggle selects everything when it is
        // only partly selected, and clears it when it is fully selected. "all" takes risky
        // findings and findings of running applications. "safe" takes neither and adds to the
        // current selection instead of replacing it.
        QTest::addColumn<QStringList>("operations");
        QTest::addColumn<QStringList>("selections"); // after each operation: sorted paths, ","

        QTest::addRow("toggle a finding twice")
            << QStringList{"toggle:/h/.cache/pip", "toggle:/h/.cache/pip"}
            << QStringList{"/h/.cache/pip", ""};
        // After one node_modules is selected, the group is partial, so the first group toggle
        // selects both and the second clears both.
        QTest::addRow("partly selected group becomes wholly selected, then none")
            << QStringList{"toggle:/h/a/node_modules", "group:dev.node", "group:dev.node"}
            << QStringList{"/h/a/node_modules", "/h/a/node_modules,/h/b/node_modules", ""};
        QTest::addRow("group without findings: nothing to select")
            << QStringList{"group:nothing.here"} << QStringList{""};
        QTest::addRow("select all takes risky and running-app findings alike")
            << QStringList{"running:" + QString::fromStdString(kVSCode), "all:aiTool"}
            << QStringList{"", "/h/.config/Code/CachedData,/h/chats/one"};
        QTest::addRow("select safe takes neither")
            << QStringList{"running:" + QString::fromStdString(kVSCode), "safe:aiTool"}
            << QStringList{"", ""};
        // The empty "running:" argument empties the fake /proc, so once refreshed, the CachedData
        // finding counts as safe again.
        QTest::addRow("select safe after the app quit")
            << QStringList{"running:" + QString::fromStdString(kVSCode), "running:", "safe:aiTool"}
            << QStringList{"", "", "/h/.config/Code/CachedData"};
        QTest::addRow("category toggle keeps other categories")
            << QStringList{"toggle:/h/.docker/desktop", "all:devLeftover", "all:devLeftover"}
            << QStringList{"/h/.docker/desktop",
                           "/h/.cache/pip,/h/.docker/desktop,/h/a/node_modules,/h/b/node_modules",
                           "/h/.docker/desktop"};
        // The safe-risk findings of every category are added, while the risky chats finding picked
        // by hand stays selected.
        QTest::addRow("select safe across categories keeps the rest selected")
            << QStringList{"toggle:/h/chats/one", "safe:"}
            << QStringList{"/h/chats/one", "/h/.cache/pip,/h/.config/Code/CachedData,"
                                           "/h/a/node_modules,/h/b/node_modules,/h/chats/one"};
        QTest::addRow("clear") << QStringList{"all:aiTool", "clear", "clear"}
                               << QStringList{"/h/.config/Code/CachedData,/h/chats/one", "", ""};
    }

    void selection()
    {
        QFETCH(QStringList, operations);
        QFETCH(QStringList, selections);
        TestHome home;
        ScanViewModel model(home.scanEnvironment());
        model.findingsSelection().setFindings(findings(kMixed));
        QSignalSpy selectionChanged(&model, &ScanViewModel::selectedIDsChanged);

        for (int i = 0; i < operations.size(); ++i) {
            // section(':', 1) keeps everything after the first colon as the argument.
            const QString op = operations[i].section(u':', 0, 0);
            const QString arg = operations[i].section(u':', 1);
            // The argument parses as a category only for "all" and "safe". An empty "safe:"
            // argument gives nullopt, which selectSafe takes as every category.
            const auto category = categoryFromString(arg.toStdString());
            // The spy is cleared per operation, so the check below counts only this operation's
            // signals.
            selectionChanged.clear();
            if (op == u"toggle")
                model.findingsSelection().toggleSelection(arg.toStdString());
            else if (op == u"group")
                model.findingsSelection().toggleGroup(arg.toStdString());
            else if (op == u"all")
                model.findingsSelection().toggleSelectAll(*category);
            else if (op == u"safe")
                model.findingsSelection().selectSafe(category);
            else if (op == u"clear")
                model.clearSelection();
            else if (op == u"running") {
                std::set<std::string> apps;
                for (const QString &app : arg.split(u',', Qt::SkipEmptyParts))
                    apps.insert(app.toStdString());
                setRunning(home.root / "proc", apps);
                model.refreshRunningApps();
            }
            QCOMPARE(sorted(model.selectedIDs()).join(u','), selections[i]);
            // Each selection operation is one change, signalled even when nothing changed.
            if (op != u"running")
                QCOMPARE(selectionChanged.size(), 1);
        }
    }

    void selectionQueries()
    {
        TestHome home;
        ScanViewModel model(home.scanEnvironment());
        model.findingsSelection().setFindings(findings(kMixed));
        QVERIFY(!model.findingsSelection().isAllSelected(Category::aiTool));
        QVERIFY(!model.isGroupSelected("dev.node"));
        QVERIFY(!model.findingsSelection().isAllSelected(Category::aiTool));

        // One safe, two risky and one caution finding are selected.
        for (const char *path : {"/h/a/node_modules", "/h/chats/one", "/h/.docker/desktop",
                                 "/h/.ollama/models/manifests/x"})
            model.findingsSelection().toggleSelection(std::string(path));
        // Recoverable means the safe and caution findings; they come in findings order.
        QCOMPARE(paths(model.findingsSelection().selectedRecoverableFindings()),
                 (QStringList{"/h/a/node_modules", "/h/.ollama/models/manifests/x"}));
        // The two risky findings count as not recoverable; bytes add up all four selections.
        QCOMPARE(model.selectionSummary().notRecoverableCount, 2);
        QCOMPARE(model.selectionSummary().bytes, double(5000000 + 40 + 2 + 7000));
        QCOMPARE(model.categorySummaries()[std::size_t(Category::devLeftover)].selectedCount, 1);
        QCOMPARE(model.categorySummaries()[std::size_t(Category::aiTool)].selectedCount, 1);
        // Only one of dev.node's two findings is selected, so the group is not yet selected; the
        // toggle below completes it.
        QVERIFY(!model.isGroupSelected("dev.node"));
        model.findingsSelection().toggleSelection(std::string("/h/b/node_modules"));
        QVERIFY(model.isGroupSelected("dev.node"));
        QVERIFY(!model.findingsSelection().isAllSelected(Category::devLeftover));
        // appRemnant's only finding is selected, so the whole category is.
        QVERIFY(model.findingsSelection().isAllSelected(Category::appRemnant));
        // Lists safe findings straight from the index, optionally limited to one category.
        const auto safe = [&](std::optional<Category> category) {
            FindingRefs found;
            const FindingsIndex &index = model.findingsSelection().index();
            for (std::size_t i = 0; i < model.findings().size(); ++i) {
                if (index.isSafe(i) && (!category || index.categoryOf(i) == *category))
                    found.push_back(&model.findings()[i]);
            }
            return paths(found);
        };
        // No fake /proc exists, so no application counts as running, and every safe-risk finding
        // is safe.
        QCOMPARE(safe(std::nullopt), (QStringList{"/h/a/node_modules", "/h/b/node_modules",
                                                  "/h/.cache/pip", "/h/.config/Code/CachedData"}));
        // modelCache holds only a caution finding, so it has nothing safe.
        QCOMPARE(safe(Category::modelCache), QStringList{});
        QCOMPARE(model.qmlSafeCount(), 4);
    }

    void badges_data()
    {
        // A rule whose id starts, case-sensitively, with a prefix tied to a running application
        // gets quitFirst, whatever its risk. No dot boundary is needed after the prefix. Otherwise
        // caution maps to rebuilds, risky to notRecoverable, and safe to safe.
        QTest::addColumn<QString>("ruleID");
        QTest::addColumn<QString>("risk");
        QTest::addColumn<QStringList>("running");
        QTest::addColumn<int>("badge");

        const QString docker = QString::fromStdString(kDocker);
        const QString cursor = QString::fromStdString(kCursor);
        const QString code = QString::fromStdString(kVSCode);
        QTest::addRow("risky docker while running")
            << "cache.docker.desktopdata"
            << "risky" << QStringList{docker} << int(SafetyBadge::quitFirst);
        QTest::addRow("risky docker otherwise")
            << "cache.docker.desktopdata"
            << "risky" << QStringList{} << int(SafetyBadge::notRecoverable);
        QTest::addRow("cache.cursor while running")
            << "cache.cursor.logs"
            << "safe" << QStringList{cursor} << int(SafetyBadge::quitFirst);
        QTest::addRow("ai.cursor while running")
            << "ai.cursor.agentchats"
            << "risky" << QStringList{cursor} << int(SafetyBadge::quitFirst);
        QTest::addRow("no boundary needed after the prefix")
            << "cache.vscodeish"
            << "safe" << QStringList{code} << int(SafetyBadge::quitFirst);
        QTest::addRow("prefix not at the start")
            << "xcache.docker"
            << "safe" << QStringList{docker} << int(SafetyBadge::safe);
        QTest::addRow("case-sensitive prefix")
            << "Cache.docker"
            << "caution" << QStringList{docker} << int(SafetyBadge::rebuilds);
        QTest::addRow("another app runs")
            << "cache.vscode.logs"
            << "safe" << QStringList{docker, cursor} << int(SafetyBadge::safe);
        QTest::addRow("caution without a row")
            << "cache.pip"
            << "caution" << QStringList{docker, cursor, code} << int(SafetyBadge::rebuilds);
        QTest::addRow("risky without a row")
            << "ai.chats"
            << "risky" << QStringList{} << int(SafetyBadge::notRecoverable);
        // setRunning cannot fake this identifier, which is why badges calls safetyBadge with an
        // explicit set instead of going through /proc.
        QTest::addRow("xcode rule while its app runs")
            << "dev.xcode.deriveddata"
            << "safe" << QStringList{"com.apple.dt.Xcode"} << int(SafetyBadge::quitFirst);
    }

    // Calls safetyBadge directly with the rule and the running set, with no model involved.
    void badges()
    {
        QFETCH(QString, ruleID);
        QFETCH(QString, risk);
        QFETCH(QStringList, running);
        QFETCH(int, badge);
        Rule rule;
        rule.id = ruleID.toStdString();
        rule.riskLevel = *riskLevelFromString(risk.toStdString());
        std::set<std::string> set;
        for (const QString &app : running)
            set.insert(app.toStdString());
        QCOMPARE(int(safetyBadge(rule, set)), badge);
    }

    // The badge follows the running applications only when they are refreshed.
    void badgeChangesOnRefresh()
    {
        TestHome home;
        ScanViewModel model(home.scanEnvironment());
        model.findingsSelection().setFindings(findings(kMixed));
        // Index 3 of kMixed is the CachedData finding, whose rule belongs to the kVSCode
        // application.
        const Rule vscode = model.findings()[3].rule;
        // The badge as the category page shows it.
        const auto badge = [&] {
            for (const auto &row : model.ruleGroupModel(vscode.category)->rows()) {
                if (row.key == vscode.id)
                    return row.badge;
            }
            // -1 signals that no row carried the rule; it matches no real badge.
            return SafetyBadge(-1);
        };
        // Writing the fake /proc alone changes nothing; the badge moves only on
        // refreshRunningApps.
        setRunning(home.root / "proc", {kVSCode});
        QCOMPARE(badge(), SafetyBadge::safe);
        model.refreshRunningApps();
        QCOMPARE(badge(), SafetyBadge::quitFirst);
        // The application is gone from /proc, yet the badge stays quitFirst until the next
        // refresh.
        setRunning(home.root / "proc", {});
        QCOMPARE(badge(), SafetyBadge::quitFirst);
        model.refreshRunningApps();
        QCOMPARE(badge(), SafetyBadge::safe);
    }

    // The rule-group model follows appends (inserts and moves, never a reset), selection (data
    // changes only) and removals, and always shows the groups computed afresh from the findings.
    void ruleGroupModel()
    {
        TestHome home;
        ScanViewModel model(home.scanEnvironment());
        RuleGroupModel *groups = model.ruleGroupModel(Category::devLeftover);
        // The tester checks every signal the model emits against its row counts and fails the test
        // through QtTest on any inconsistency.
        QAbstractItemModelTester tester(groups,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(groups, &QAbstractItemModel::modelReset);
        QSignalSpy inserts(groups, &QAbstractItemModel::rowsInserted);
        QSignalSpy moves(groups, &QAbstractItemModel::rowsMoved);
        QSignalSpy removes(groups, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changes(groups, &QAbstractItemModel::dataChanged);

        // Recomputes the expected rows from all devLeftover findings with a stable sort by
        // descending bytes. It returns an empty string on a match, otherwise both orders for the
        // failure message.
        const auto shows = [&] {
            QStringList shown, expected;
            for (int row = 0; row < groups->rowCount(); ++row) {
                const QModelIndex index = groups->index(row);
                shown.append(
                    index.data(RuleGroupModel::RuleIDRole).toString() + "=" +
                    QString::number(index.data(RuleGroupModel::TotalBytesRole).toDouble()));
            }
            // Largest total first; equal totals in the order their first findings came.
            std::vector<std::pair<std::string, std::int64_t>> totals;
            for (const Finding &finding : model.findings()) {
                if (finding.rule.category != Category::devLeftover)
                    continue;
                auto it = std::find_if(totals.begin(), totals.end(),
                                       [&](const auto &t) { return t.first == finding.rule.id; });
                if (it == totals.end())
                    it = totals.insert(totals.end(), {finding.rule.id, 0});
                it->second += finding.size.value_or(0);
            }
            std::stable_sort(totals.begin(), totals.end(),
                             [](const auto &a, const auto &b) { return a.second > b.second; });
            for (const auto &[ruleID, bytes] : totals)
                expected.append(QString::fromStdString(ruleID) + "=" + QString::number(bytes));
            return shown == expected ? QString() : shown.join(u' ') + " != " + expected.join(u' ');
        };
        // Appends through editFindings, which is the incremental path under test here.
        const auto append = [&](const QStringList &lines) {
            model.findingsSelection().editFindings([&](std::vector<Finding> &list) {
                for (const QString &line : lines)
                    list.push_back(finding(line));
            });
        };

        // The aiTool finding is ignored by this model. a (10) and b (5) arrive as one inserted run
        // of two rows.
        append({"/1|a|devLeftover|safe|10", "/2|b|devLeftover|safe|5", "/x|z|aiTool|safe|99"});
        QCOMPARE(shows(), QString());
        QCOMPARE(inserts.size(), 1); // one run of two rows
        QCOMPARE(groups->count(), 2);

        // b now totals 5 + 20 = 25, more than a's 10, so one row move reorders them instead of a
        // reset.
        append({"/3|b|devLeftover|safe|20"}); // b overtakes a
        QCOMPARE(shows(), QString());
        QCOMPARE(moves.size(), 1);

        changes.clear();
        // a is now row 1; selecting its group changes data only in that row.
        model.findingsSelection().toggleGroup(std::string("a"));
        QCOMPARE(shows(), QString());
        QVERIFY(groups->index(1).data(RuleGroupModel::IsGroupSelectedRole).toBool());
        QVERIFY(!groups->index(0).data(RuleGroupModel::IsGroupSelectedRole).toBool());
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes.first().at(0).toModelIndex().row(), 1);

        const double shareB = groups->index(0).data(RuleGroupModel::ShareRole).toDouble();
        // b holds 25 of the category's 35 bytes.
        QCOMPARE(shareB, 25.0 / 35.0);
        QCOMPARE(groups->index(0).data(RuleGroupModel::CountRole).toInt(), 2);
        QCOMPARE(groups->index(0).data(RuleGroupModel::BadgeRole).toInt(), int(SafetyBadge::safe));

        // Removing every b finding removes its row.
        model.findingsSelection().editFindings([](std::vector<Finding> &list) {
            std::erase_if(list, [](const Finding &f) { return f.rule.id == "b"; });
        });
        QCOMPARE(shows(), QString());
        QCOMPARE(removes.size(), 1);
        // Emptying the findings removes the remaining rows; a model reset is never used.
        model.findingsSelection().setFindings({});
        QCOMPARE(groups->rowCount(), 0);
        QCOMPARE(resets.size(), 0);
    }

    // The findings model of a group: appends arrive as inserted runs, selection as data changes
    // of the rows concerned, removals as removed rows; identifiers and display texts per row.
    void findingsModel()
    {
        TestHome home;
        ScanViewModel model(home.scanEnvironment());
        // Rows of rule r only; the "s" finding added below stays out.
        FindingsModel *rows = model.findingsModel(std::string("r"));
        QAbstractItemModelTester tester(rows,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy inserts(rows, &QAbstractItemModel::rowsInserted);
        QSignalSpy removes(rows, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changes(rows, &QAbstractItemModel::dataChanged);
        QSignalSpy resets(rows, &QAbstractItemModel::modelReset);

        std::vector<Finding> list;
        // Sizes 0 to 599 match the row numbers, so row 7 has size 7.
        for (int i = 0; i < 600; ++i)
            list.push_back(
                finding(QStringLiteral("/h/p%1/node_modules|r|devLeftover|safe|%2").arg(i).arg(i)));
        list.push_back(finding("/h/other|s|devLeftover|safe|1"));
        // The odd finding is risky and unmeasured, its path holds a byte that is not UTF-8, and it
        // has a display name that replaces the folder name.
        Finding odd = finding("/h/x|r|devLeftover|risky|-");
        odd.url = fs::path(std::string("/h/bad\xff/name"));
        odd.displayName = "alpha:7b";
        list.push_back(odd);
        model.findingsSelection().editFindings([&](std::vector<Finding> &findings) {
            findings.insert(findings.end(), list.begin(), list.end());
        });
        // 600 findings plus the odd one. The single edit arrives as one insert.
        QCOMPARE(rows->rowCount(), 601);
        QCOMPARE(inserts.size(), 1);

        const QModelIndex last = rows->index(600);
        QCOMPARE(last.data(FindingsModel::FindingIDRole).toString(),
                 QString::fromStdString(odd.id()));
        QCOMPARE(last.data(FindingsModel::NameRole).toString(), "alpha:7b");
        // A byte that is not UTF-8 shows as its escape.
        QCOMPARE(last.data(FindingsModel::ParentPathRole).toString(), "/h/bad\\xFF");
        // An unmeasured size reads as an invalid QVariant, not 0.
        QVERIFY(!last.data(FindingsModel::SizeRole).isValid());
        // Without a display name, the name is the last path component.
        QCOMPARE(rows->index(7).data(FindingsModel::NameRole).toString(), "node_modules");
        QCOMPARE(rows->index(7).data(FindingsModel::SizeRole).toDouble(), 7.0);

        changes.clear();
        // Only the toggled finding's row, 600, reports a change.
        model.findingsSelection().toggleSelection(odd.id());
        QVERIFY(last.data(FindingsModel::IsSelectedRole).toBool());
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes.first().at(0).toModelIndex().row(), 600);

        changes.clear();
        // Row 600 is already selected, so the group toggle changes only rows 0 to 599, one
        // contiguous run and thus one signal.
        model.findingsSelection().toggleGroup(std::string("r"));
        QCOMPARE(changes.size(), 1); // one run: rows 0 to 599
        QCOMPARE(changes.first().at(1).toModelIndex().row(), 599);

        // The 300 odd sizes among 0 to 599 go. The unmeasured finding has no size, so it stays,
        // leaving 301 rows.
        model.findingsSelection().editFindings([](std::vector<Finding> &findings) {
            std::erase_if(findings, [](const Finding &f) { return f.size && *f.size % 2 == 1; });
        });
        QCOMPARE(rows->rowCount(), 301);
        QCOMPARE(resets.size(), 0);
        // The removed rows are not contiguous, so they may arrive as several removals.
        QVERIFY(removes.size() >= 1);
    }

    // Appended findings update the list models from the appended findings alone; the rows must
    // be those a full pass over all findings gives.

    // Names that would pose as others on a finding row: control characters show as escapes,
    // right-to-left names and folders are isolated in their own direction; the identifier keeps
    // the exact bytes.
    void findingTexts_data()
    {
        // Line feed, tab and U+202E show as escapes. Right-to-left folders and names are wrapped
        // in U+2068 and U+2069, the first-strong and pop isolates, while the digits between them
        // stay as they are.
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parent");
        QTest::newRow("line feed") << QByteArray("/h/report\n.txt")
                                   << QStringLiteral("report\\n.txt") << QStringLiteral("/h");
        QTest::newRow("tab") << QByteArray("/h/a\tb") << QStringLiteral("a\\tb")
                             << QStringLiteral("/h");
        QTest::newRow("right-to-left override")
            << QByteArray("/h/invoice\xe2\x80\xaegpj.exe")
            << QStringLiteral("invoice\\u202Egpj.exe") << QStringLiteral("/h");
        QTest::newRow("override in a folder")
            << QByteArray("/h/\xe2\x80\xae"
                          "cba/node_modules")
            << QStringLiteral("node_modules") << QStringLiteral("/h/\\u202Ecba");
        QTest::newRow("Hebrew folders keep the path's order")
            << QByteArray("/h/\xd7\x90\xd7\x91/12/\xd7\x92\xd7\x93/x") << QStringLiteral("x")
            << QStringLiteral("/h/\u2068\u05d0\u05d1\u2069/12/\u2068\u05d2\u05d3\u2069");
        QTest::newRow("Arabic name")
            << QByteArray("/h/\xd9\x85\xd9\x84\xd9\x81")
            << QStringLiteral("\u2068\u0645\u0644\u0641\u2069") << QStringLiteral("/h");
    }
    void findingTexts()
    {
        QFETCH(QByteArray, path);
        QFETCH(QString, name);
        QFETCH(QString, parent);
        TestHome home;
        ScanViewModel model(home.scanEnvironment());
        Finding item = finding("/h/x|r|devLeftover|safe|1");
        item.url = fs::path(path.toStdString());
        // Added through editFindings so the row exists in the rule-r model read below.
        model.findingsSelection().editFindings(
            [&](std::vector<Finding> &findings) { findings.push_back(item); });
        const QModelIndex row = model.findingsModel(std::string("r"))->index(0);
        QCOMPARE(row.data(FindingsModel::NameRole).toString(), name);
        QCOMPARE(row.data(FindingsModel::ParentPathRole).toString(), parent);
        const QString id = row.data(FindingsModel::FindingIDRole).toString();
        // The identifier parses back to the exact path bytes, escapes and isolates included.
        QCOMPARE(pathFromText(id.toStdString()), std::optional<fs::path>(item.url));
    }
    void appendsMatchAFullPass()
    {
        TestHome home;
        // kVSCode runs in both the incremental model and each full model, so badges agree.
        setRunning(home.root / "proc", {kVSCode});
        ScanViewModel appended(home.scanEnvironment());
        appended.refreshRunningApps();
        const std::vector<std::string> tracked = {"dev.node", "cache.vscode.cacheddata", "r"};
        // Testers cover every category's group model and three finding models for the whole run of
        // batches.
        std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
        for (const Category category : kAllCategories)
            testers.push_back(std::make_unique<QAbstractItemModelTester>(
                appended.ruleGroupModel(category),
                QAbstractItemModelTester::FailureReportingMode::QtTest));
        for (const auto &ruleID : tracked)
            testers.push_back(std::make_unique<QAbstractItemModelTester>(
                appended.findingsModel(ruleID),
                QAbstractItemModelTester::FailureReportingMode::QtTest));
        // A finding that arrives selected (its identifier was selected before it came).
        appended.toggleSelection("/late/selected");

        // The batches include an empty one, a finding that arrives already selected, and a second
        // "/1" under rule r. That second finding shows up keyed "/1#2", as the last check
        // confirms.
        const QList<QStringList> batches = {
            kMixed,
            {"/1|r|devLeftover|safe|1", "/h/a/node_modules|dev.node|devLeftover|safe|7"},
            {"/late/selected|r|devLeftover|safe|99000000", "/2|new.rule|aiTool|caution|-"},
            {},
            {"/3|r|devLeftover|safe|5", "/1|r|devLeftover|safe|2", "/4|ai.chats|aiTool|risky|1"},
        };
        for (const QStringList &batch : batches) {
            appended.findingsSelection().appendFindings(findings(batch));

            // A fresh model is given the same findings and selection in one assignment; its rows
            // are the reference.
            ScanViewModel full(home.scanEnvironment());
            full.refreshRunningApps();
            full.findingsSelection().setFindings(appended.findings());
            full.findingsSelection().setSelectedIDs(appended.selectedIDs());
            for (const Category category : kAllCategories)
                QCOMPARE(groupRows(*appended.ruleGroupModel(category)),
                         groupRows(*full.ruleGroupModel(category)));
            for (const auto &ruleID : tracked)
                QCOMPARE(findingRows(*appended.findingsModel(ruleID)),
                         findingRows(*full.findingsModel(ruleID)));
        }
        // The 99000000-byte late finding puts r (1 + 99000000 + 5 + 2) above dev.node's 5000007
        // bytes.
        QCOMPARE(appended.ruleGroupModel(Category::devLeftover)->rows().front().key, "r");
        QCOMPARE(appended.findingsModel("r")->rows().back().key, "/1#2");
    }

    // The derived values as QML reads them: bindings follow selection, findings and the running
    // applications.
    void qmlBindings()
    {
        TestHome home;
        ScanViewModel model(home.scanEnvironment());
        QQmlEngine engine;
        QQmlComponent component(&engine);
        // The probe binds each derived value to a property, so the reads below go through QML
        // bindings.
        component.setData(R"(
import QtQml
import Quillmore.Model
QtObject {
    required property ScanViewModel viewModel
    readonly property double total: viewModel.totalBytes
    readonly property int devCount: viewModel.categories[Category.DevLeftover].count
    readonly property double devShare: viewModel.categories[Category.DevLeftover].share
    readonly property bool devAll: viewModel.categories[Category.DevLeftover].isAllSelected
    readonly property double safeBytes: viewModel.safeBytes
    readonly property int selected: viewModel.selectedCount
    readonly property var selection: viewModel.selection
    readonly property double selectedBytes: selection.bytes
    readonly property int recoverable: selection.recoverableCount
    readonly property double recoverableBytes: selection.recoverableBytes
    readonly property int notRecoverable: selection.notRecoverableCount
    readonly property var groups: viewModel.ruleGroupModel(Category.DevLeftover)
    readonly property int groupCount: groups.count
    function selectAllSafe() { viewModel.selectSafe() }
    function toggleDev() { viewModel.toggleSelectAll(Category.DevLeftover) }
}
)",
                          QUrl(QStringLiteral("qrc:/probe.qml")));
        // viewModel is a required property, so it must be given at creation.
        std::unique_ptr<QObject> probe(component.createWithInitialProperties(
            {{QStringLiteral("viewModel"), QVariant::fromValue(&model)}}));
        QVERIFY2(probe, qPrintable(component.errorString()));

        model.findingsSelection().setFindings(findings(kMixed));
        // The totals match the kMixed sums. devCount includes the unmeasured node_modules finding.
        QCOMPARE(probe->property("total").toDouble(), 6007342.0);
        QCOMPARE(probe->property("devCount").toInt(), 3);
        QCOMPARE(probe->property("devShare").toDouble(), 6000000.0 / 6007342.0);
        // Safe bytes are 5000000 + 1000000 + 300; the unmeasured safe finding adds 0.
        QCOMPARE(probe->property("safeBytes").toDouble(), 6000300.0);
        QCOMPARE(probe->property("groupCount").toInt(), 2);

        // Selects all three devLeftover findings, 6000000 bytes.
        QMetaObject::invokeMethod(probe.get(), "toggleDev");
        QVERIFY(probe->property("devAll").toBool());
        QCOMPARE(probe->property("selected").toInt(), 3);
        QCOMPARE(probe->property("selectedBytes").toDouble(), 6000000.0);

        // The risky 40-byte finding adds to the bytes and to the not-recoverable count, while the
        // recoverable figures stay the same.
        model.findingsSelection().toggleSelection(std::string("/h/chats/one"));
        QCOMPARE(probe->property("recoverable").toInt(), 3);
        QCOMPARE(probe->property("recoverableBytes").toDouble(), 6000000.0);
        QCOMPARE(probe->property("notRecoverable").toInt(), 1);
        QCOMPARE(probe->property("selectedBytes").toDouble(), 6000040.0);

        // Once kVSCode runs, the 300-byte CachedData finding is no longer safe.
        setRunning(home.root / "proc", {kVSCode});
        model.refreshRunningApps();
        QCOMPARE(probe->property("safeBytes").toDouble(), 6000000.0);
        // Every safe finding is already selected, and selecting safe keeps the chats selection, so
        // the count stays 4.
        QMetaObject::invokeMethod(probe.get(), "selectAllSafe");
        QCOMPARE(probe->property("selected").toInt(), 4);
    }
};

// Runs under QCoreApplication; the QML engine here needs no GUI.
QTEST_GUILESS_MAIN(TestQueries)
#include "tst_queries.moc"
