// What the benchmark programs of the scan model share: a model environment on a scratch folder,
// so that nothing of the machine's real home, settings, mounts or processes is read or written,
// and a heartbeat on the GUI thread that tells how long the window could not draw or answer.
#pragma once

#include "installedapps.h"
#include "scanviewmodel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <fstream>
#include <memory>
#include <vector>

namespace quill::bench {

// The environment of a model on `root`: the home folder root/home (made), the settings file
// root/settings.json, an empty mount table and process table, no application installed, no
// mount notifications.
inline ModelEnvironment scratchEnvironment(const fs::path &root)
{
    fs::create_directories(root / "home");
    fs::create_directories(root / "proc");
    std::ofstream(root / "mountinfo", std::ios::app);
    ModelEnvironment environment;
    environment.home = root / "home";
    environment.settingsFile = root / "settings.json";
    environment.watchMounts = false;
    environment.volumes.mountInfo = root / "mountinfo";
    environment.volumes.home = environment.home;
    environment.procRoot = root / "proc";
    environment.installedApps = std::make_shared<StubInstalledApps>();
    return environment;
}

// A gap of the GUI thread longer than this is a stall the user sees.
inline constexpr double kStallBudgetMs = 50.0;

struct Heartbeat
{
    double longestGapMs = 0; // the longest time between two ticks, or around them
    double totalMs = 0;      // from start() until done() held
};

// Calls `start`, then runs the event loop until `done` holds, while a 1 ms timer ticks on the GUI
// thread.
template<typename Start, typename Done>
Heartbeat measureHeartbeat(Start start, Done done)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer heartbeat;
    heartbeat.setInterval(1);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    heartbeat.start();
    start();
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    const qint64 end = clock.nsecsElapsed();
    return {double(std::max(longest, end - last)) / 1e6, double(end) / 1e6};
}

// A finding of a `__pycache__` folder, as the built-in rule for Python bytecode makes one.
inline Finding pycacheFinding(const fs::path &url)
{
    Finding finding;
    finding.url = url;
    finding.rule.id = "dev.pycache";
    finding.rule.category = Category::devLeftover;
    finding.rule.match = Match{Match::Kind::dirName, "__pycache__"};
    finding.rule.description = "Python bytecode";
    finding.rule.riskLevel = RiskLevel::safe;
    finding.reason = finding.rule.description;
    finding.size = 100;
    return finding;
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace quill::bench
