// What the benchmark programs of the scan model share: a model environment on a scratch folder,
// so that nothing of the machine's real home, settings, mounts or processes is read or written.
#pragma once

#include "installedapps.h"
#include "scanviewmodel.h"

#include <fstream>
#include <memory>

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

} // namespace quill::bench
