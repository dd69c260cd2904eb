// A small application around one ScanViewModel that quits while a scan or a removal runs, for
// tst_quit. Its file system is slow on purpose, so that the work is sure to be under way.
//
//   quithelper scan <root>    scans <root>/home and quits once the first findings arrived
//   quithelper remove <root>  deletes every folder of <root>/home/items permanently and quits
//                             at once
//
// <root> holds home/, the rule file bundle/rules.json and an empty mountinfo. Prints one line,
// "quitting scanning=<0|1> removing=<0|1>", when it asks the event loop to quit.
#include "installedapps.h"
#include "rulestore.h"
#include "scanviewmodel.h"

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

using namespace quill;

namespace {

// Folder reads (for a scan) or deletions (for a removal) take a while.
class SlowFileSystem : public FileSystem
{
public:
    std::atomic<bool> slowReads{false};
    std::atomic<bool> slowDeletions{false};

    long readDirectory(int dirFd, void *buffer, std::size_t size) override
    {
        if (slowReads)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return FileSystem::readDirectory(dirFd, buffer, size);
    }
    int unlinkAt(int dirFd, const char *path, int flags) override
    {
        if (slowDeletions)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return FileSystem::unlinkAt(dirFd, path, flags);
    }
};

// Static, so that it outlives the scan threads, which are joined at static destruction.
SlowFileSystem slowFileSystem;

void sayQuitting(const ScanViewModel &model)
{
    std::printf("quitting scanning=%d removing=%d\n", int(model.isScanning()),
                int(model.isRemoving()));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    const std::string mode = argv[1];
    const fs::path root = argv[2];

    ModelEnvironment environment;
    environment.home = root / "home";
    environment.settingsFile = root / "settings.json";
    environment.watchMounts = false;
    environment.volumes.mountInfo = root / "mountinfo";
    environment.volumes.home = environment.home;
    environment.procRoot = root / "proc";
    environment.installedApps = std::make_shared<StubInstalledApps>();
    environment.ruleStore = std::make_shared<RuleStore>(ResourceBundle({root / "bundle"}),
                                                        root / "user-rules.json", slowFileSystem);
    environment.fileSystem = &slowFileSystem;
    ScanViewModel model(environment);

    if (mode == "scan") {
        slowFileSystem.slowReads = true;
        QObject::connect(&model, &ScanViewModel::findingsChanged, &app, [&] {
            if (!model.findings().empty()) {
                sayQuitting(model);
                QCoreApplication::quit();
            }
        });
        model.startScan();
    } else if (mode == "remove") {
        slowFileSystem.slowDeletions = true;
        std::vector<Finding> findings;
        for (const auto &entry : fs::directory_iterator(environment.home / "items")) {
            Finding finding;
            finding.url = entry.path();
            finding.rule.id = "cache.items";
            findings.push_back(finding);
        }
        model.findingsSelection().setFindings(findings);
        for (const Finding &finding : model.findings())
            model.findingsSelection().toggleSelection(finding.id());
        model.removeSelected(true);
        QTimer::singleShot(0, &app, [&] {
            sayQuitting(model);
            QCoreApplication::quit();
        });
    } else {
        return 2;
    }
    return app.exec();
}
