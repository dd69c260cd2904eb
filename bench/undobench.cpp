// Times Undo of a move to the Trash as the window lives it: a ScanViewModel on a scratch home
// (never the real home or Trash) moves N findings, folders of one name each holding a file, to the
// scratch home's Trash, then puts them back with undoLastTrash(). A timer on the GUI thread ticks
// every millisecond meanwhile; the longest gap between two ticks is how long the window could not
// draw or answer.
//
//   undobench [--folders N (default 500)] [--runs R (default 5)]
//
// Prints, per run, the time from Undo to the findings being back and the longest GUI-thread gap,
// then the medians, with the budget beside the gap.
#include "modelbench.h"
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
#include <unistd.h>
#include <vector>

using namespace quill;

namespace {

bench::Heartbeat runOnce(const fs::path &root, int folders)
{
    const fs::path home = root / "home";
    std::vector<Finding> findings;
    for (int i = 0; i < folders; ++i) {
        const fs::path folder = home / "src" / ("pkg" + std::to_string(i)) / "__pycache__";
        fs::create_directories(folder);
        std::ofstream(folder / "module.cpython-311.pyc") << std::string(100, 'x');
        findings.push_back(bench::pycacheFinding(folder));
    }

    ModelEnvironment environment = bench::scratchEnvironment(root);
    TrashPlaces places;
    places.homeTrash = home / ".local/share/Trash";
    places.uid = ::geteuid();
    environment.trashPlaces = places;
    ScanViewModel model(environment);
    model.findingsSelection().setFindings(findings);
    model.findingsSelection().selectSafe(std::nullopt);
    model.removeSelected(false);
    while (model.isRemoving())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    if (!model.lastTrash() || model.lastTrash()->findings.size() != std::size_t(folders)) {
        std::fprintf(stderr, "the removal did not move every folder\n");
        std::exit(1);
    }

    const bench::Heartbeat undo = bench::measureHeartbeat([&] { model.undoLastTrash(); },
                                                          [&] { return !model.isRemoving(); });
    if (model.findings().size() != std::size_t(folders)) {
        std::fprintf(stderr, "Undo did not bring every folder back\n");
        std::exit(1);
    }
    fs::remove_all(home);
    return undo;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int folders = 500;
    int runs = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--folders") == 0)
            folders = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));
    }

    QTemporaryDir dir;
    const fs::path root(dir.path().toStdString());

    std::printf("Undo of %d folders moved to the Trash, %d runs\n", folders, runs);
    std::vector<double> undoTimes;
    std::vector<double> gaps;
    for (int i = 0; i < runs; ++i) {
        const bench::Heartbeat run = runOnce(root, folders);
        std::printf("run %d: undo %.1f ms, longest GUI-thread gap %.1f ms\n", i + 1, run.totalMs,
                    run.longestGapMs);
        undoTimes.push_back(run.totalMs);
        gaps.push_back(run.longestGapMs);
    }
    std::printf("median: undo %.1f ms, longest GUI-thread gap %.1f ms (budget %.0f ms)\n",
                bench::median(undoTimes), bench::median(gaps), bench::kStallBudgetMs);
    return 0;
}
