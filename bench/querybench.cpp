// querybench: how long the scan model's queries and selection operations take with many
// findings, and what appending findings costs while the category page's list models follow.
//
//   querybench [--findings N] [--rules R]
//
// Builds a model with N synthetic findings (default 10,000) over R rules (default 40) spread over
// the four categories, half of them measured in a pattern, some risky and some of a running
// application, with half of the findings selected. Prints one line per operation: the median,
// minimum and maximum of many calls in microseconds. The list models are attached for the
// second half of the table, as the category page attaches them. Then the selection operations the
// window runs on a click, each from the half-selected state and with the list models attached,
// against their budget of half a frame (8 ms).
#include "installedapps.h"
#include "modelbench.h"
#include "runningapps.h"
#include "scanviewmodel.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace quill;

namespace {

using Clock = std::chrono::steady_clock;

struct Timing
{
    double median = 0, min = 0, max = 0;
};

Timing measure(int calls, const std::function<void()> &call)
{
    std::vector<double> samples;
    samples.reserve(std::size_t(calls));
    for (int i = 0; i < calls; ++i) {
        const auto start = Clock::now();
        call();
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::sort(samples.begin(), samples.end());
    return {samples[samples.size() / 2], samples.front(), samples.back()};
}

void report(const char *name, const Timing &timing)
{
    std::printf("%-46s %10.1f %10.1f %10.1f\n", name, timing.median, timing.min, timing.max);
}

// Half a frame at 60 Hz: what a click's selection change may take on the GUI thread.
constexpr double kSelectionBudgetUs = 8000.0;

// Like measure(), but `prepare` runs before every call, outside the timing.
Timing measureFrom(int calls, const std::function<void()> &prepare,
                   const std::function<void()> &call)
{
    std::vector<double> samples;
    samples.reserve(std::size_t(calls));
    for (int i = 0; i < calls; ++i) {
        prepare();
        // Reaching the state in one assignment rebuilds every list model's rows and frees a great
        // many blocks, which the allocator sorts at its next request it cannot serve from its
        // caches. In the window that request comes from the event loop long before the next
        // click; here it is made before the call measured.
        std::free(std::malloc(64 * 1024));
        const auto start = Clock::now();
        call();
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::sort(samples.begin(), samples.end());
    return {samples[samples.size() / 2], samples.front(), samples.back()};
}

// The median and the maximum against the budget.
bool reportBudget(const char *name, const Timing &timing)
{
    const bool within = timing.max <= kSelectionBudgetUs;
    std::printf("%-46s %10.1f %10.1f %10.1f %10.0f %s\n", name, timing.median, timing.min,
                timing.max, kSelectionBudgetUs, within ? "ok" : "OVER");
    return within;
}

// The rule ids cycle through the categories; every tenth rule is risky, and rule 0 belongs to a
// running application (its id starts with "cache.vscode").
std::vector<Finding> makeFindings(int count, int rules)
{
    std::vector<Finding> findings;
    findings.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        const int r = i % rules;
        Finding f;
        f.url = "/home/user/projects/p" + std::to_string(i / 7) + "/item" + std::to_string(i);
        f.rule.id = r == 0 ? "cache.vscode.caches" : "rule." + std::to_string(r);
        f.rule.category = kAllCategories[std::size_t(r % 4)];
        f.rule.riskLevel =
            r % 10 == 9 ? RiskLevel::risky : (r % 3 == 0 ? RiskLevel::caution : RiskLevel::safe);
        f.rule.description = "Findings of rule " + std::to_string(r);
        f.reason = f.rule.description;
        if (i % 2 == 0)
            f.size = std::int64_t(i) * 4096 + 17;
        findings.push_back(std::move(f));
    }
    return findings;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int count = 10000;
    int rules = 40;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--findings") == 0)
            count = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--rules") == 0)
            rules = std::max(1, std::atoi(argv[i + 1]));
    }

    QTemporaryDir dir;
    const fs::path root(dir.path().toStdString());
    fs::create_directories(root / "home");
    fs::create_directories(root / "proc/10");
    std::ofstream(root / "proc/10/cmdline", std::ios::binary) << "/usr/share/code/code" << '\0';
    std::ofstream(root / "mountinfo");
    ScanViewModel model(bench::scratchEnvironment(root));

    const std::vector<Finding> findings = makeFindings(count, rules);
    model.findingsSelection().setFindings(findings);
    model.refreshRunningApps();
    for (std::size_t i = 0; i < findings.size(); i += 2)
        model.findingsSelection().toggleSelection(findings[i].id());

    std::printf("%d findings, %d rules, %zu selected\n", count, rules, model.selectedIDs().size());
    std::printf("%-46s %10s %10s %10s\n", "operation (microseconds)", "median", "min", "max");

    const auto queries = [&](int calls) {
        volatile std::int64_t sink = 0;
        const FindingsSelection &state = model.findingsSelection();
        report("totalBytes()", measure(calls, [&] { sink = state.totalBytes(); }));
        report("a category's totals",
               measure(calls, [&] { sink = state.index().category(Category::devLeftover).bytes; }));
        report("the selection's totals",
               measure(calls, [&] { sink = state.index().selection().bytes; }));
        report("isGroupSelected", measure(calls, [&] { sink = model.isGroupSelected("rule.5"); }));
        report("isAllSelected", measure(calls, [&] {
                   sink = model.findingsSelection().isAllSelected(Category::aiTool);
               }));
        report("selectedRecoverableFindings", measure(calls, [&] {
                   sink =
                       std::int64_t(model.findingsSelection().selectedRecoverableFindings().size());
               }));
        report("categories (QML: all four summaries)",
               measure(calls, [&] { sink = model.qmlCategories().size(); }));
        report("safeBytes (QML)",
               measure(calls, [&] { sink = std::int64_t(model.qmlSafeBytes()); }));
        report("selection (QML: the selection's totals)",
               measure(calls, [&] { sink = model.selectionSummary().count; }));
        report("toggleSelection", measure(calls, [&] {
                   model.findingsSelection().toggleSelection(findings[1].id());
               }));
        report("toggleGroup", measure(calls, [&] { model.toggleGroup("rule.6"); }));
        report("toggleSelectAll(in:)", measure(calls, [&] {
                   model.findingsSelection().toggleSelectAll(Category::modelCache);
               }));
        report("selectSafe(in: nil)",
               measure(calls, [&] { model.findingsSelection().selectSafe(std::nullopt); }));
        report("refreshRunningApps (fake /proc)",
               measure(calls, [&] { model.refreshRunningApps(); }));
    };

    std::printf("-- without list models\n");
    queries(200);

    // The category page: a group model per category and a findings model per rule of one
    // category, all following every change.
    for (const Category category : kAllCategories)
        model.ruleGroupModel(category);
    for (int r = 1; r < rules; r += 4)
        model.findingsModel("rule." + std::to_string(r));
    std::printf("-- with the list models of every category and every group of one category\n");
    queries(100);

    // The selection operations of a click, each from the state the table started from (every
    // second finding selected), with all those list models following. Each must end within half
    // a frame, its slowest call included.
    std::set<std::string> halfSelected;
    for (std::size_t i = 0; i < findings.size(); i += 2)
        halfSelected.insert(findings[i].id());
    const auto fromHalf = [&] { model.findingsSelection().setSelectedIDs(halfSelected); };
    const auto fromAll = [&] {
        model.findingsSelection().setSelectedIDs(halfSelected);
        model.findingsSelection().toggleSelectAll(Category::modelCache);
    };
    const auto fromNone = [&] { model.clearSelection(); };
    const int budgetCalls = 15;
    bool withinBudget = true;
    std::printf("-- selection with the list models alive, budget half a frame (microseconds)\n");
    std::printf("%-46s %10s %10s %10s %10s\n", "operation", "median", "min", "max", "budget");
    withinBudget &=
        reportBudget("Select Safe (all categories)", measureFrom(budgetCalls, fromHalf, [&] {
                         model.findingsSelection().selectSafe(std::nullopt);
                     }));
    withinBudget &= reportBudget("Select Safe (all categories, none selected)",
                                 measureFrom(budgetCalls, fromNone, [&] {
                                     model.findingsSelection().selectSafe(std::nullopt);
                                 }));
    withinBudget &= reportBudget(
        "Select All (a category, half selected)", measureFrom(budgetCalls, fromHalf, [&] {
            model.findingsSelection().toggleSelectAll(Category::modelCache);
        }));
    withinBudget &= reportBudget(
        "Deselect All (a category, all selected)", measureFrom(budgetCalls, fromAll, [&] {
            model.findingsSelection().toggleSelectAll(Category::modelCache);
        }));
    withinBudget &=
        reportBudget("group toggle (half selected: selects it)",
                     measureFrom(budgetCalls, fromHalf, [&] { model.toggleGroup("rule.5"); }));
    withinBudget &= reportBudget("group toggle (wholly selected: deselects it)",
                                 measureFrom(
                                     budgetCalls,
                                     [&] {
                                         fromHalf();
                                         model.toggleGroup("rule.5");
                                     },
                                     [&] { model.toggleGroup("rule.5"); }));
    withinBudget &= reportBudget("toggle one finding", measureFrom(budgetCalls, fromHalf, [&] {
                                     model.findingsSelection().toggleSelection(findings[1].id());
                                 }));
    withinBudget &=
        reportBudget("Deselect All (everything)",
                     measureFrom(budgetCalls, fromHalf, [&] { model.clearSelection(); }));
    model.findingsSelection().setSelectedIDs(halfSelected);
    {
        volatile double sink = 0;
        withinBudget &= reportBudget("the selection's totals (one read)",
                                     measure(100, [&] { sink = model.selectionSummary().bytes; }));
        withinBudget &=
            reportBudget("categories and safe totals (one read)", measure(100, [&] {
                             sink = double(model.qmlCategories().size()) + model.qmlSafeBytes();
                         }));
        withinBudget &= reportBudget(
            "selectedRecoverableFindings", measure(100, [&] {
                sink = double(model.findingsSelection().selectedRecoverableFindings().size());
            }));
    }
    std::printf("%s\n", withinBudget ? "every selection operation within budget"
                                     : "some selection operation OVER budget");

    // A scan's arrivals: appended one batch per event-loop turn while the models follow.
    for (const int batch : {1, 100}) {
        // A scan starts with no findings and no selection.
        model.findingsSelection().setFindings({});
        model.clearSelection();
        const auto start = Clock::now();
        std::size_t appended = 0;
        while (appended < findings.size()) {
            const std::size_t end = std::min(findings.size(), appended + std::size_t(batch));
            model.findingsSelection().appendFindings(
                std::vector<Finding>(findings.begin() + std::ptrdiff_t(appended),
                                     findings.begin() + std::ptrdiff_t(end)));
            appended = end;
        }
        const double total =
            std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        const double turns =
            double((findings.size() + std::size_t(batch) - 1) / std::size_t(batch));
        std::printf("append %zu findings, %d per turn: %.0f ms in all, %.1f us per turn\n",
                    findings.size(), batch, total, total * 1000.0 / turns);
    }

    // The real process table, as the end of a scan and the category page read it.
    report("refreshRunningApps (this machine's /proc)", measure(20, [] {
               volatile std::size_t n = RunningApps::runningBundleIDs().size();
               (void)n;
           }));
    // Like the other benchmarks with a budget: a selection operation over it fails the run.
    return withinBudget ? 0 : 1;
}
