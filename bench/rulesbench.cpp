// Times what a large user rule file costs the window. On a scratch home (never the real rule
// files) it writes a user rule file of N rules (default 50,000, about 12 MB: the built-in rules
// switched and many rules of the user's own, of every match kind), then
//   * reads the rule set once with RuleStore::load(), the work each scan start and each visit of
//     the Rules page does;
//   * starts a scan of the (empty) home with a ScanViewModel and runs the event loop until it has
//     ended, and
//   * reloads a RulesBrowser (the Rules page's list) until it has its rules,
// each while a 1 ms timer ticks on the GUI thread: the longest gap between ticks is how long the
// window could not draw or answer.
//
//   rulesbench [--rules N] [--runs R (default 3)]
#include "modelbench.h"
#include "rulejson.h"
#include "rulesbrowser.h"
#include "scanviewmodel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using namespace quill;

namespace {

std::vector<Rule> userRules(const std::vector<Rule> &builtIns, int count)
{
    std::vector<Rule> rules = builtIns;
    for (Rule &rule : rules)
        rule.enabled = !rule.enabled;
    const Match::Kind kinds[] = {Match::Kind::dirName, Match::Kind::fileName, Match::Kind::glob,
                                 Match::Kind::path};
    for (int i = int(rules.size()); i < count; ++i) {
        Rule rule;
        rule.id = "user.rule" + std::to_string(i);
        rule.category = kAllCategories[std::size_t(i) % kAllCategories.size()];
        const Match::Kind kind = kinds[i % 4];
        const std::string name = "leftover-of-tool-" + std::to_string(i);
        rule.match = {kind, kind == Match::Kind::glob   ? "~/.cache/" + name + "/*.tmp"
                            : kind == Match::Kind::path ? "~/.local/share/" + name
                                                        : name};
        rule.enabled = i % 3 != 0;
        rule.requireProjectIdleDays = 30;
        rule.description =
            "What tool " + std::to_string(i) + " leaves behind once it has been removed.";
        rule.riskLevel = RiskLevel::caution;
        rules.push_back(std::move(rule));
    }
    return rules;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int count = 50000;
    int runs = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--rules") == 0)
            count = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));
    }

    QTemporaryDir dir;
    const fs::path root(dir.path().toStdString());
    ModelEnvironment environment = bench::scratchEnvironment(root);
    const fs::path userFile = root / "data/Quillmore/rules.json";
    environment.ruleStore = std::make_shared<const RuleStore>(std::nullopt, userFile);
    const std::string text = encodeRules(userRules(environment.ruleStore->builtInRules(), count));
    fs::create_directories(userFile.parent_path());
    std::ofstream(userFile, std::ios::binary) << text;
    std::printf("user rule file: %d rules, %.1f MB\n", count, double(text.size()) / 1e6);

    ScanViewModel model(environment);
    std::vector<double> loads, scanGaps, pageGaps;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        const std::size_t loaded = environment.ruleStore->load().size();
        loads.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (loaded != std::size_t(count)) {
            std::fprintf(stderr, "the rule set has %zu rules, not %d\n", loaded, count);
            return 1;
        }

        const bench::Heartbeat scan = bench::measureHeartbeat([&] { model.startScan(); },
                                                              [&] { return !model.isScanning(); });
        scanGaps.push_back(scan.longestGapMs);

        RulesBrowser browser(&model);
        const bench::Heartbeat page = bench::measureHeartbeat(
            [&] { browser.reload(); }, [&] { return browser.ruleCount() == count; });
        pageGaps.push_back(page.longestGapMs);
        std::printf("run %d: load %.0f ms; scan start to end %.0f ms, longest GUI-thread gap "
                    "%.1f ms; Rules page reload %.0f ms, longest gap %.1f ms\n",
                    run + 1, loads.back(), scan.totalMs, scan.longestGapMs, page.totalMs,
                    page.longestGapMs);
    }
    std::printf("median: RuleStore::load %.0f ms; scan: longest GUI-thread gap %.1f ms (budget "
                "%.0f ms); Rules page: longest GUI-thread gap %.1f ms (budget %.0f ms)\n",
                bench::median(loads), bench::median(scanGaps), bench::kStallBudgetMs,
                bench::median(pageGaps), bench::kStallBudgetMs);
    return 0;
}
