// Times what a settings file with many extra folders costs the window: a ScanViewModel on a
// scratch home (never the real settings) reads a settings file holding N extra folders, every
// second one inside the one before it, then computes its scan roots as the views read them.
//
//   locationsbench [N...]   (default: 1000 4000 100000)
//
// Prints, per N, the time to build the model (reading the settings) and the median time of one
// read of scanRoots, with the budget of a frame beside it.
#include "modelbench.h"
#include "scanviewmodel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace quill;

namespace {

constexpr double kFrameMs = 16.0;

double millisecondsSince(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

void measure(const fs::path &root, int folders)
{
    std::string settings = R"({"hasCompletedOnboarding":true,"homeEnabled":false,"extraRoots":[)";
    for (int i = 0; i < folders; ++i) {
        const std::string parent = "/srv/data" + std::to_string(i / 2);
        settings += (i ? ",\"" : "\"") + (i % 2 ? parent + "/inner" : parent) + "\"";
    }
    settings += "]}";
    std::ofstream(root / "settings.json") << settings;

    const ModelEnvironment environment = bench::scratchEnvironment(root);

    QElapsedTimer timer;
    timer.start();
    ScanViewModel model(environment);
    const double construction = millisecondsSince(timer);

    std::vector<double> reads;
    std::size_t roots = 0;
    for (int i = 0; i < 7; ++i) {
        timer.restart();
        roots = model.scanRoots().size();
        reads.push_back(millisecondsSince(timer));
    }
    std::sort(reads.begin(), reads.end());
    std::printf("%7d extra folders (%zu roots): model built in %8.1f ms, scanRoots %8.2f ms "
                "(budget %.0f ms)\n",
                folders, roots, construction, reads[reads.size() / 2], kFrameMs);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i)
        counts.push_back(std::max(1, std::atoi(argv[i])));
    if (counts.empty())
        counts = {1000, 4000, 100000};

    QTemporaryDir dir;
    const fs::path root(dir.path().toStdString());
    for (const int folders : counts)
        measure(root, folders);
    return 0;
}
