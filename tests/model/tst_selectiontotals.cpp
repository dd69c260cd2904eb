// The scan model's running totals of findings and selection, and the selection its list models
// show, against a recount from scratch, along seeded random sequences of what the window and a
// scan do: Select Safe, Select All, group and finding toggles, clearing, removals, new scans whose
// findings arrive in batches, and the running applications changing. The selection itself is
// checked against the same operations applied to a plain set of identifiers.
#include "modeltestsupport.h"
#include "safetybadge.h"
#include "scanviewmodel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include <fstream>
#include <map>
#include <random>

using namespace quill;
using namespace quill::test;

namespace {

// A rule's identifier, category and risk, from which makeFinding builds random findings.
struct RuleKind
{
    const char *id;
    Category category;
    RiskLevel risk;
};

// "cache.vscode..." belongs to an application that the sequences start and stop.
const RuleKind kRules[] = {
    {"dev.node", Category::devLeftover, RiskLevel::safe},
    {"cache.pip", Category::devLeftover, RiskLevel::safe},
    {"dev.build", Category::devLeftover, RiskLevel::caution},
    {"cache.vscode.cacheddata", Category::aiTool, RiskLevel::safe},
    {"ai.chats", Category::aiTool, RiskLevel::risky},
    {"cache.ollama.models", Category::modelCache, RiskLevel::caution},
    {"model.hf", Category::modelCache, RiskLevel::safe},
    {"cache.docker.desktopdata", Category::appRemnant, RiskLevel::risky},
    {"app.left", Category::appRemnant, RiskLevel::safe},
};
const std::string kVSCode = "com.microsoft.VSCode";

// The operations of a sequence.
enum class Step {
    // Their order matters: matchARecount treats every step up to editSelection as one that changes
    // only the selection, and pick(10) draws all ten steps with equal chance.
    selectSafe,
    selectAll,
    toggleGroup,
    toggleOne,
    clear,
    editSelection,
    removal,
    newScan,
    arrivals,
    runningApps,
};

// What the model computes, recounted from the findings and a selection.
struct Recount
{
    // One category's totals: findings and bytes, how many are selected, and how many are safe
    // along with their bytes.
    struct PerCategory
    {
        std::int64_t count = 0, bytes = 0, selected = 0, safeCount = 0, safeBytes = 0;
    };
    // Indexed by the category's integer value; the four slots match the four entries of
    // kAllCategories.
    std::array<PerCategory, 4> categories{};
    std::int64_t totalBytes = 0;
    std::int64_t selectedCount = 0, selectedBytes = 0;
    std::int64_t recoverableCount = 0, recoverableBytes = 0, riskyCount = 0;
    // Keyed by rule identifier. An entry exists only for a rule that has at least one finding.
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> groups; // count, selected
    // Pointers into the findings passed in, in their order, so they stay valid only while that
    // vector is unchanged. recoverable holds the selected findings that are not risky; safe holds
    // the safe ones, selected or not.
    FindingRefs recoverable;
    FindingRefs safe;

    Recount(const std::vector<Finding> &findings, const std::set<std::string> &selected,
            const std::set<std::string> &running)
    {
        for (const Finding &f : findings) {
            // A finding with no size counts as zero bytes but still counts as a finding.
            const std::int64_t size = f.size.value_or(0);
            const bool isSelected = selected.count(f.id()) != 0;
            // Safe needs both a safe rule and a safe badge given the running applications, so
            // starting or stopping an application can change it.
            const bool isSafe = f.rule.riskLevel == RiskLevel::safe &&
                                safetyBadge(f.rule, running) == SafetyBadge::safe;
            PerCategory &category = categories[std::size_t(f.rule.category)];
            ++category.count;
            category.bytes += size;
            totalBytes += size;
            auto &group = groups[f.rule.id];
            ++group.first;
            if (isSafe) {
                ++category.safeCount;
                category.safeBytes += size;
                safe.push_back(&f);
            }
            // From here on, a selected finding counts as either risky or recoverable, never both.
            // A caution finding counts as recoverable.
            if (!isSelected)
                continue;
            ++category.selected;
            ++group.second;
            ++selectedCount;
            selectedBytes += size;
            if (f.rule.riskLevel == RiskLevel::risky) {
                ++riskyCount;
            } else {
                ++recoverableCount;
                recoverableBytes += size;
                recoverable.push_back(&f);
            }
        }
    }
};

// Builds a fake process table: it is wiped and left empty, or holds one process, 100, with the
// cmdline, comm and cgroup files of the editor.
void setRunning(const fs::path &proc, bool vscode)
{
    std::error_code ignored;
    fs::remove_all(proc, ignored);
    fs::create_directories(proc);
    if (!vscode)
        return;
    fs::create_directories(proc / "100");
    // The command line ends in a NUL byte, the way process command lines separate their arguments.
    std::ofstream(proc / "100" / "cmdline", std::ios::binary) << "/opt/code" << '\0';
    std::ofstream(proc / "100" / "comm") << "code\n";
    std::ofstream(proc / "100" / "cgroup") << "0::/user.slice/session-2.scope\n";
}

} // namespace

class TestSelectionTotals : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each seed is its own data row, so a failure names the seed that reproduces it.
    void matchARecount_data()
    {
        QTest::addColumn<unsigned>("seed");
        for (const unsigned seed : {1u, 2u, 3u, 7u, 42u, 2026u})
            QTest::addRow("seed %u", seed) << seed;
    }

    void matchARecount()
    {
        QFETCH(unsigned, seed);
        std::mt19937 random(seed);
        // Draws uniformly from 0 to n - 1; n must be at least 1.
        const auto pick = [&](std::size_t n) {
            return std::size_t(std::uniform_int_distribution<std::size_t>(0, n - 1)(random));
        };

        TestHome home;
        ScanViewModel model(home.scanEnvironment());
        // Each list model gets a tester that checks its signals stay consistent, and a spy that
        // counts its dataChanged emissions per step.
        std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
        std::vector<std::unique_ptr<QSignalSpy>> changeSpies;
        std::vector<QAbstractItemModel *> listModels;
        // The four category pages plus three expanded groups: one safe rule, one rule whose safety
        // depends on a running application, and one risky rule.
        for (const Category category : kAllCategories)
            listModels.push_back(model.ruleGroupModel(category));
        for (const char *ruleID : {"dev.node", "cache.vscode.cacheddata", "ai.chats"})
            listModels.push_back(model.findingsModel(ruleID));
        for (QAbstractItemModel *listModel : listModels) {
            testers.push_back(std::make_unique<QAbstractItemModelTester>(
                listModel, QAbstractItemModelTester::FailureReportingMode::QtTest));
            changeSpies.push_back(
                std::make_unique<QSignalSpy>(listModel, &QAbstractItemModel::dataChanged));
        }

        // A pool of paths small enough that identifiers repeat, arrive after they were selected
        // and come back after a removal; some are not their own identifier text.
        const auto makeFinding = [&] {
            // Only 60 paths exist, so paths recur. k = 0, 13, 26, 39 or 52 puts a byte that is not
            // valid UTF-8 in the path.
            const std::size_t k = pick(60);
            const RuleKind &rule = kRules[pick(std::size(kRules))];
            Finding f;
            f.url = k % 13 == 0 ? fs::path("/h/bad\xff" + std::to_string(k))
                                : fs::path("/h/p" + std::to_string(k));
            f.rule.id = rule.id;
            f.rule.category = rule.category;
            f.rule.riskLevel = rule.risk;
            f.rule.description = std::string("About ") + rule.id;
            f.reason = f.rule.description;
            // About one finding in four has no size.
            if (pick(4) != 0)
                f.size = std::int64_t(pick(1000000));
            return f;
        };
        const auto randomID = [&] {
            // With no findings, or one time in five, the identifier comes from a fresh finding
            // that may match nothing in the model.
            if (model.findings().empty() || pick(5) == 0)
                return makeFinding().id(); // possibly of no finding (yet)
            return model.findings()[pick(model.findings().size())].id();
        };

        // The selection as a plain set, by the operations' documented meaning.
        std::set<std::string> expected;
        // Returns true only if at least one finding matches and every matching finding is
        // selected; with no matching findings it returns false.
        const auto allSelected = [&](auto &&belongs) {
            bool any = false;
            for (const Finding &f : model.findings()) {
                if (!belongs(f))
                    continue;
                if (!expected.count(f.id()))
                    return false;
                any = true;
            }
            return any;
        };
        // Mirrors a toggle: all matching findings are deselected if all were selected, otherwise
        // all are selected. With three dev.node findings and two selected, all three end up
        // selected; a second toggle deselects all three.
        const auto toggleAll = [&](auto &&belongs) {
            const bool deselect = allSelected(belongs);
            for (const Finding &f : model.findings()) {
                if (!belongs(f))
                    continue;
                if (deselect)
                    expected.erase(f.id());
                else
                    expected.insert(f.id());
            }
        };

        for (int n = 0; n < 400; ++n) {
            const auto step = Step(pick(10));
            const bool selectionOnly = step <= Step::editSelection;
            // Clearing first makes each spy count only this step's emissions.
            for (const auto &spy : changeSpies)
                spy->clear();
            switch (step) {
            case Step::selectSafe: {
                // Values 0 to 3 pick a category by index.
                const std::size_t c = pick(5); // 4: all categories
                // Which findings are safe is taken from the running applications before this step.
                const Recount before(model.findings(), expected, model.runningBundleIDs());
                for (const Finding *f : before.safe) {
                    if (c == 4 || std::size_t(f->rule.category) == c)
                        expected.insert(f->id());
                }
                model.findingsSelection().selectSafe(c == 4 ? std::nullopt
                                                            : std::optional(kAllCategories[c]));
                break;
            }
            case Step::selectAll: {
                const Category category = kAllCategories[pick(4)];
                toggleAll([&](const Finding &f) { return f.rule.category == category; });
                model.findingsSelection().toggleSelectAll(category);
                break;
            }
            case Step::toggleGroup: {
                const std::string ruleID = kRules[pick(std::size(kRules))].id;
                toggleAll([&](const Finding &f) { return f.rule.id == ruleID; });
                model.findingsSelection().toggleGroup(ruleID);
                break;
            }
            case Step::toggleOne: {
                const std::string id = randomID();
                // erase returns 0 when the identifier was not selected, so it is inserted instead.
                if (!expected.erase(id))
                    expected.insert(id);
                model.findingsSelection().toggleSelection(id);
                break;
            }
            case Step::clear:
                expected.clear();
                model.clearSelection();
                break;
            case Step::editSelection: {
                const std::string id = randomID();
                expected.erase(id);
                // The model passes its set of selected identifiers to the lambda to edit in place.
                model.findingsSelection().editSelectedIDs(
                    [&](std::set<std::string> &ids) { ids.erase(id); });
                break;
            }
            case Step::removal: {
                // Some findings come back from a removal as removed, the way the worker hands
                // them over: as whole findings, or as the worker's report on the items it was
                // handed (now and then with a position that no longer holds its finding).
                std::set<std::string> removedIDs;
                std::vector<std::string> removedInOrder;
                ScanViewModel::TrashOutcome outcome;
                RemovalReport report;
                const bool asReport = pick(2) == 0;
                for (std::size_t i = 0; i < model.findings().size(); ++i) {
                    const Finding &f = model.findings()[i];
                    // Each finding is removed with a chance of one in four.
                    if (pick(4) != 0)
                        continue;
                    removedIDs.insert(f.id());
                    removedInOrder.push_back(f.id());
                    // One time in eight the position is the next index, wrapping around. With five
                    // findings, i = 4 gives 0. The checks below require that only the finding
                    // whose path is reported gets removed.
                    const std::size_t position =
                        pick(8) == 0 ? (i + 1) % model.findings().size() : i;
                    if (asReport)
                        report.removed.push_back({f.url, f.extraURLs, false, position});
                    else
                        outcome.findings.push_back(f);
                }
                // The expected order of what stays is taken before the removal is applied.
                std::vector<std::string> remaining;
                for (const Finding &f : model.findings()) {
                    if (!removedIDs.count(f.id()))
                        remaining.push_back(f.id());
                }
                for (const std::string &id : removedIDs)
                    expected.erase(id);
                if (asReport)
                    model.removals().applyRemovalReport(std::move(report));
                else
                    model.removals().applyTrashOutcome(std::move(outcome));
                // Exactly the findings of other identifiers stay, in their order; the removed
                // ones are the outcome's, in the order handed.
                std::vector<std::string> kept, trashed;
                for (const Finding &f : model.findings())
                    kept.push_back(f.id());
                QCOMPARE(kept, remaining);
                // With either form of hand-over, the model must record what it removed, in the
                // order it was handed.
                QVERIFY(model.lastTrash().has_value());
                for (const Finding &f : model.lastTrash()->findings)
                    trashed.push_back(f.id());
                QCOMPARE(trashed, removedInOrder);
                break;
            }
            case Step::newScan:
                // What a scan's start does to findings and selection.
                expected.clear();
                // Findings are emptied first, then the selection.
                model.findingsSelection().setFindings({});
                model.findingsSelection().setSelectedIDs({});
                break;
            case Step::arrivals: {
                std::vector<Finding> batch;
                // Between 0 and 7 findings; an empty batch is possible.
                for (std::size_t i = pick(8); i > 0; --i)
                    batch.push_back(makeFinding());
                model.findingsSelection().appendFindings(std::move(batch));
                break;
            }
            case Step::runningApps:
                // Half the time the editor is running, otherwise nothing is. refreshRunningApps
                // rereads the fake process table.
                setRunning(home.root / "proc", pick(2) == 0);
                model.refreshRunningApps();
                break;
            }
            // Names the step number and the step's integer value in every failure message.
            const QString where = QStringLiteral("step %1 (%2)").arg(n).arg(int(step));
            QVERIFY2(model.selectedIDs() == expected, qPrintable(where));
            QCOMPARE(model.qmlSelectedCount(), int(expected.size()));
            // Selection steps may not emit per row; steps that change findings or running
            // applications are not limited.
            if (selectionOnly) {
                // A selection change reaches each list model in one span, whatever it touched.
                for (const auto &spy : changeSpies)
                    QVERIFY2(spy->size() <= 1, qPrintable(where));
            }
            verifyTotals(model, expected, where);
            // Stops at the first failing step, since a QVERIFY2 inside verifyTotals only returns
            // from verifyTotals.
            if (QTest::currentTestFailed())
                return;
        }
    }

private:
    // Compares every total and flag the model exposes with a recount from the findings and the
    // expected selection.
    static void verifyTotals(ScanViewModel &model, const std::set<std::string> &selected,
                             const QString &where)
    {
        // The byte array keeps the message text alive for as long as the checks use at.
        const QByteArray text = where.toUtf8();
        const char *const at = text.constData();
        const Recount recount(model.findings(), selected, model.runningBundleIDs());
        const FindingsSelection &findings = model.findingsSelection();
        const FindingsIndex &index = findings.index();
        QVERIFY2(findings.totalBytes() == recount.totalBytes, at);
        QVERIFY2(index.selection().bytes == recount.selectedBytes, at);
        QVERIFY2(index.selection().riskyCount == recount.riskyCount, at);
        // Compares pointers, so the same Finding objects must appear in the same order, not just
        // equal values.
        QVERIFY2(findings.selectedRecoverableFindings() == recount.recoverable, at);
        FindingRefs safe;
        // The index reports safety by position in the findings, which is why the loop walks
        // positions.
        for (std::size_t i = 0; i < model.findings().size(); ++i) {
            if (index.isSafe(i))
                safe.push_back(&model.findings()[i]);
        }
        QVERIFY2(safe == recount.safe, at);

        const SelectionSummary selection = model.selectionSummary();
        QVERIFY2(selection.count == recount.selectedCount, at);
        // The summary holds bytes as doubles; these are compared exactly with the converted
        // integer sums.
        QVERIFY2(selection.bytes == double(recount.selectedBytes), at);
        QVERIFY2(selection.recoverableCount == recount.recoverableCount, at);
        QVERIFY2(selection.recoverableBytes == double(recount.recoverableBytes), at);
        QVERIFY2(selection.notRecoverableCount == recount.riskyCount, at);

        const auto summaries = model.categorySummaries();
        for (const Category category : kAllCategories) {
            const auto &expected = recount.categories[std::size_t(category)];
            const CategorySummary &summary = summaries[std::size_t(category)];
            QVERIFY2(index.category(category).bytes == expected.bytes, at);
            QVERIFY2(index.category(category).selectedCount == expected.selected, at);
            QVERIFY2(model.findingsSelection().isAllSelected(category) ==
                         (expected.count > 0 && expected.selected == expected.count),
                     at);
            QVERIFY2(summary.count == expected.count, at);
            QVERIFY2(summary.totalBytes == double(expected.bytes), at);
            QVERIFY2(summary.selectedCount == expected.selected, at);
            QVERIFY2(summary.safeCount == expected.safeCount, at);
            QVERIFY2(summary.safeBytes == double(expected.safeBytes), at);
            // The share is the category's bytes over all bytes, or 0 when there are no bytes: 250
            // of 1000 gives 0.25.
            QVERIFY2(summary.share == (recount.totalBytes >= 1
                                           ? double(expected.bytes) / double(recount.totalBytes)
                                           : 0.0),
                     at);

            // The category page's rows: one per rule, with its selected count.
            const RuleGroupModel *groups = model.ruleGroupModel(category);
            std::size_t rules = 0;
            // Each row must belong to a rule that has findings, with matching totals and selection
            // counts.
            for (const auto &row : groups->rows()) {
                const auto it = recount.groups.find(row.key);
                QVERIFY2(it != recount.groups.end(), at);
                QVERIFY2(row.count == it->second.first, at);
                QVERIFY2(row.selectedCount == it->second.second, at);
                ++rules;
            }
            // One row is expected for each rule of this category that has at least one finding.
            std::size_t expectedRules = 0;
            for (const auto &[ruleID, counts] : recount.groups) {
                for (const RuleKind &rule : kRules) {
                    if (rule.id == ruleID && rule.category == category)
                        ++expectedRules;
                }
            }
            QVERIFY2(rules == expectedRules, at);
        }
        // A rule with no findings is never selected as a group; otherwise every one of its
        // findings must be selected.
        for (const RuleKind &rule : kRules) {
            const auto it = recount.groups.find(rule.id);
            const bool whole = it != recount.groups.end() && it->second.first > 0 &&
                               it->second.second == it->second.first;
            QVERIFY2(model.findingsSelection().isGroupSelected(std::string(rule.id)) == whole, at);
        }

        // An expanded group's rows: its findings, in order, each with its selection.
        for (const char *ruleID : {"dev.node", "cache.vscode.cacheddata", "ai.chats"}) {
            const FindingsModel *rows = model.findingsModel(ruleID);
            std::vector<bool> shown, expected;
            for (const auto &row : rows->rows())
                shown.push_back(row.selected);
            for (const Finding &f : model.findings()) {
                if (f.rule.id == ruleID)
                    expected.push_back(selected.count(f.id()) != 0);
            }
            QVERIFY2(shown == expected, at);
        }
    }
};

QTEST_GUILESS_MAIN(TestSelectionTotals)
#include "tst_selectiontotals.moc"
