// Running applications from fake /proc trees: each case lays out one process the way the kernel
// shows it (cgroup, cmdline, comm, exe) beside an unrelated one, and checks which application
// identifiers the pass reports.
#include "filesystem.h"
#include "runningapps.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <fstream>
#include <set>
#include <string>

using namespace quill;

namespace {

using IDSet = std::set<std::string>;

// The expected sets in every row are built only from these four identifiers, and QCOMPARE checks
// whole sets, so any extra identifier the pass reports fails the row.
const std::string kCode = "com.microsoft.VSCode";
const std::string kCursor = "com.todesktop.230313mzl4w4u92";
const std::string kDocker = "com.docker.docker";
const std::string kOllama = "com.electron.ollama";

// Failures the kernel gives that a test running as root cannot provoke for real.
class ProcFileSystem : public FileSystem
{
public:
    bool denyExe = false;    // readlink of exe fails with EACCES (another user's process)
    std::string vanishedPid; // this process is gone between the listing and the open

    // The path is compared as a whole string, so only a call whose path is exactly the pid fails
    // with ENOENT. Opens of any other path, including the other process folders, go to the real
    // file system.
    int openAt(int dirFd, const char *path, int flags, mode_t mode) override
    {
        if (!vanishedPid.empty() && vanishedPid == path) {
            errno = ENOENT;
            return -1;
        }
        return FileSystem::openAt(dirFd, path, flags, mode);
    }
    // Only a readlink whose path is exactly exe fails while denyExe is set. Every other link read
    // and every open goes through, so the process stays visible through its other files.
    long readLinkAt(int dirFd, const char *path, char *buffer, std::size_t size) override
    {
        if (denyExe && std::string(path) == "exe") {
            errno = EACCES;
            return -1;
        }
        return FileSystem::readLinkAt(dirFd, path, buffer, size);
    }
};

// Binary mode writes the bytes exactly as given, including the NULs that args() puts between
// arguments. The file is closed when out leaves scope.
void writeFile(const fs::path &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// One process folder. An empty exe target leaves the link out.
void addProcess(const fs::path &proc, const std::string &pid, const std::string &cgroup,
                const std::string &cmdline, const std::string &comm, const std::string &exe)
{
    const fs::path dir = proc / pid;
    fs::create_directories(dir);
    writeFile(dir / "cgroup", cgroup);
    writeFile(dir / "cmdline", cmdline);
    // The kernel ends comm with a newline, so rows give comm without one and the fixture adds it
    // here.
    writeFile(dir / "comm", comm + "\n");
    // create_symlink does not need the target to exist, so targets that exist nowhere, or that end
    // in (deleted), become dangling links whose text is what the pass reads.
    if (!exe.empty())
        fs::create_symlink(exe, dir / "exe");
}

// Builds a cgroup v2 line (hierarchy 0, empty controller field) that places the unit in the
// app.slice of user 1000's manager. For example, userScope("x.scope") gives
// 0::/user.slice/.../app.slice/x.scope followed by a newline.
std::string userScope(const std::string &unit)
{
    return "0::/user.slice/user-1000.slice/user@1000.service/app.slice/" + unit + "\n";
}

// Joins arguments the way cmdline stores them, with a NUL after each one including the last. For
// example, {"a", "bc"} gives the 5 bytes a, NUL, b, c, NUL; an empty list gives an empty string.
std::string args(std::initializer_list<std::string> list)
{
    std::string text;
    for (const auto &arg : list) {
        text += arg;
        text.push_back('\0');
    }
    return text;
}

} // namespace

class TestRunningApps : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row describes pid 4242: its cgroup text, raw cmdline bytes, comm without the newline,
    // the exe target (empty for no link), an injected failure, and the set expected from the whole
    // tree. That tree also holds pid 1, which must contribute nothing.
    void processes_data()
    {
        QTest::addColumn<QString>("cgroup");
        QTest::addColumn<QByteArray>("cmdline");
        QTest::addColumn<QString>("comm");
        QTest::addColumn<QString>("exe");
        QTest::addColumn<QString>("failure"); // "", "exe denied", "vanished"
        QTest::addColumn<IDSet>("expected");

        // Building from the pointer and size keeps embedded NULs, which a char* constructor would
        // stop at.
        const auto bytes = [](const std::string &s) {
            return QByteArray(s.data(), qsizetype(s.size()));
        };
        // Its argv, comm and exe match no application, so rows that use it can be found only
        // through their cgroup.
        const QByteArray helper = bytes(args({"/usr/lib/helper"}));

        QTest::addRow("GNOME scope")
            << QString::fromStdString(userScope("app-gnome-code-12345.scope")) << helper << "helper"
            << "/usr/lib/helper"
            << "" << IDSet{kCode};
        // There is no exe link and the unit carries no launcher word, yet kCursor is expected, so
        // the unit name alone is enough.
        QTest::addRow("scope without launcher")
            << QString::fromStdString(userScope("app-cursor-77.scope")) << helper << "helper"
            << ""
            << "" << IDSet{kCursor};
        QTest::addRow("KDE service with @")
            << QString::fromStdString(userScope("app-co.anysphere.cursor@a1b2c3d4.service"))
            << helper << "helper"
            << ""
            << "" << IDSet{kCursor};
        QTest::addRow("KDE service with launcher and @")
            << QString::fromStdString(userScope("app-kde-code@f00.service")) << helper << "helper"
            << ""
            << "" << IDSet{kCode};
        // \\x2d in the source is the literal text \x2d, which systemd writes for a dash inside a
        // name. This row expects kCode, while the next row, with another word after the escape,
        // expects nothing, so the escaped dash stays part of the id instead of splitting off a
        // launcher.
        QTest::addRow("escaped dash in the application id")
            << QString::fromStdString(userScope("app-gnome-code\\x2dinsiders-999.scope")) << helper
            << "helper"
            << ""
            << "" << IDSet{kCode};
        QTest::addRow("escaped dash is not a launcher split")
            << QString::fromStdString(userScope("app-gnome-code\\x2dhelper-999.scope")) << helper
            << "helper"
            << ""
            << "" << IDSet{};
        QTest::addRow("Flatpak scope")
            << QString::fromStdString(userScope("app-flatpak-com.visualstudio.code-4242.scope"))
            << bytes(args({"/app/extra/vscode/electron-thing"})) << "electron-thing"
            << ""
            << "" << IDSet{kCode};
        QTest::addRow("snap scope")
            << QString::fromStdString(
                   userScope("snap.code.code-2f0e8b2c-1c53-4f9a-9f7e-0b1d2c3e4f50.scope"))
            << helper << "helper"
            << ""
            << "" << IDSet{kCode};
        // This is a plain service under system.slice, not an app- unit, and it still maps to
        // kOllama.
        QTest::addRow("system service") << "0::/system.slice/ollama.service\n"
                                        << helper << "helper"
                                        << ""
                                        << "" << IDSet{kOllama};
        QTest::addRow("user service")
            << QString::fromStdString(userScope("docker-desktop.service")) << helper << "helper"
            << ""
            << "" << IDSet{kDocker};
        // In this cgroup v1 text the app scope appears only on the pids line, while the
        // name=systemd line holds a session scope. kCursor is expected, so the pass looks at the
        // pids line as well.
        QTest::addRow("cgroup v1 lines")
            << "12:pids:/user.slice/user-1000.slice/user@1000.service/app.slice/"
               "app-gnome-cursor-55.scope\n"
               "1:name=systemd:/user.slice/user-1000.slice/session-2.scope\n"
            << helper << "helper"
            << ""
            << "" << IDSet{kCursor};
        // The scope belongs to a terminal, and argv[0] and comm name no application, so kCursor
        // can only come from the exe link target.
        QTest::addRow("terminal-launched, found by its executable")
            << QString::fromStdString(
                   userScope("app-org.gnome.Terminal.slice/vte-spawn-1a2b.scope"))
            << bytes(args({"electron-main", "--no-sandbox"})) << "electron-main"
            << "/usr/share/cursor/cursor"
            << "" << IDSet{kCursor};
        // The kernel appends (deleted) to the exe target of a binary replaced on disk. kCode is
        // expected, so the suffix does not stop the match.
        QTest::addRow("binary replaced while running") << "0::/user.slice/session-2.scope\n"
                                                       << bytes(args({"whatever"})) << "whatever"
                                                       << "/usr/share/code/code (deleted)"
                                                       << "" << IDSet{kCode};
        // With exe denied, comm names a shell, and only the path in the first cmdline argument
        // leads to kOllama.
        QTest::addRow("unreadable exe, found by argv[0]")
            << "0::/user.slice/session-2.scope\n"
            << bytes(args({"/usr/local/bin/ollama", "serve"})) << "bash"
            << "/usr/local/bin/ollama"
            << "exe denied" << IDSet{kOllama};
        // exe would point at an application, but it is unreadable, and argv[0] and comm name only
        // a shell, so nothing is reported.
        QTest::addRow("unreadable exe, nothing else") << "0::/user.slice/session-2.scope\n"
                                                      << bytes(args({"/usr/bin/bash"})) << "bash"
                                                      << "/usr/share/code/code"
                                                      << "exe denied" << IDSet{};
        // com.docker.back is exactly 15 bytes, the kernel's limit for comm, and kDocker is
        // expected, so a cut-off task name still matches.
        QTest::addRow("task name cut to 15 bytes")
            << "0::/user.slice/session-2.scope\n"
            << bytes(args({"/opt/x/renamed"})) << "com.docker.back"
            << ""
            << "" << IDSet{kDocker};
        QTest::addRow("task name with a space") << "0::/user.slice/session-2.scope\n"
                                                << bytes(args({"/opt/x/y"})) << "Docker Desktop"
                                                << ""
                                                << "" << IDSet{kDocker};
        // The executable's name starts with the name matched for kCode, yet nothing is expected,
        // so names are matched whole.
        QTest::addRow("names are not prefixes") << "0::/user.slice/session-2.scope\n"
                                                << bytes(args({"/usr/bin/codex"})) << "codex"
                                                << "/usr/bin/codex"
                                                << "" << IDSet{};
        // Elsewhere comm alone is enough even at the root cgroup (pid 12 in
        // everyApplicationAtOnce). Here the empty cmdline makes an application-like comm count for
        // nothing.
        QTest::addRow("kernel thread or zombie") << "0::/\n"
                                                 << QByteArray() << "code"
                                                 << ""
                                                 << "" << IDSet{};
        // Once the pid folder fails to open, a cgroup and an exe that both point at kCode still
        // give an empty set, not an error.
        QTest::addRow("vanished process")
            << QString::fromStdString(userScope("app-gnome-code-1.scope")) << helper << "helper"
            << "/usr/share/code/code"
            << "vanished" << IDSet{};
        // init.scope sits under the user manager but outside app.slice, and yields no identifier.
        QTest::addRow("user manager is no application")
            << "0::/user.slice/user-1000.slice/user@1000.service/init.scope\n"
            << helper << "helper"
            << ""
            << "" << IDSet{};
    }

    void processes()
    {
        QFETCH(QString, cgroup);
        QFETCH(QByteArray, cmdline);
        QFETCH(QString, comm);
        QFETCH(QString, exe);
        QFETCH(QString, failure);
        QFETCH(IDSet, expected);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The tree lives in a fresh temporary folder and its root is passed in, so the real /proc
        // is never read.
        const fs::path proc = fs::path(dir.path().toStdString()) / "proc";
        fs::create_directories(proc);
        // An unrelated process and /proc's own non-process entries around the one under test.
        addProcess(proc, "1", "0::/init.scope\n", args({"/sbin/init", "splash"}), "systemd",
                   "/usr/lib/systemd/systemd");
        // These are non-numeric entries of the kind the listing must skip. Pid 1 maps to nothing,
        // so the expected set is what pid 4242 alone contributes.
        fs::create_directories(proc / "sys");
        writeFile(proc / "uptime", "1.0 1.0\n");
        addProcess(proc, "4242", cgroup.toStdString(),
                   std::string(cmdline.constData(), std::size_t(cmdline.size())),
                   comm.toStdString(), exe.toStdString());

        ProcFileSystem fs;
        // The failure text must equal the labels in the data rows exactly; any other text injects
        // no failure.
        fs.denyExe = failure == QLatin1String("exe denied");
        // vanishedPid must equal the folder name given to addProcess above, or no open fails.
        if (failure == QLatin1String("vanished"))
            fs.vanishedPid = "4242";
        QCOMPARE(RunningApps::runningBundleIDs(proc, fs), expected);
    }

    // Each row lists, in order, the ids derived from one unit name. With a launcher word, the id
    // that still carries it comes first, then the id without it; slices, non-app units and scopes
    // without a random part give nothing.
    void unitNames_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QStringList>("ids");

        QTest::addRow("launcher") << "app-gnome-org.gnome.Evince-12345.scope"
                                  << QStringList{"gnome-org.gnome.Evince", "org.gnome.Evince"};
        QTest::addRow("no launcher")
            << "app-org.kde.amarok.service" << QStringList{"org.kde.amarok"};
        QTest::addRow("flatpak service with @")
            << "app-flatpak-org.telegram.desktop@12345.service"
            << QStringList{"flatpak-org.telegram.desktop", "org.telegram.desktop"};
        // \x2d decodes to a dash and \x2e to a dot, and the trailing -1 is dropped as the random
        // part, which leaves my-app.x.
        QTest::addRow("escapes") << "app-gnome-my\\x2dapp\\x2ex-1.scope"
                                 << QStringList{"gnome-my-app.x", "my-app.x"};
        // A scope needs a trailing random part, while the service row above does not, so
        // app-foo.scope yields no id.
        QTest::addRow("scope without random part") << "app-foo.scope" << QStringList{};
        QTest::addRow("not an app unit") << "session-2.scope" << QStringList{};
        QTest::addRow("slice") << "app-gnome-code-1.slice" << QStringList{};
    }

    void unitNames()
    {
        QFETCH(QString, unit);
        QFETCH(QStringList, ids);
        QStringList found;
        // The results go into a list rather than a set, so QCOMPARE also checks their order.
        for (const auto &id : RunningApps::applicationIDsOfUnit(unit.toStdString()))
            found.append(QString::fromStdString(id));
        QCOMPARE(found, ids);
    }

    void unreadableProc()
    {
        QTemporaryDir dir;
        // A root that does not exist gives an empty set rather than a failure.
        QVERIFY(
            RunningApps::runningBundleIDs(fs::path(dir.path().toStdString()) / "missing").empty());
    }

    // Four processes give four different clues: a scope, an argv[0] and comm at the root cgroup, a
    // 15-byte comm, and a system service. The tree root is the temporary folder itself, with no
    // proc subfolder.
    void everyApplicationAtOnce()
    {
        QTemporaryDir dir;
        const fs::path proc = fs::path(dir.path().toStdString());
        addProcess(proc, "10", userScope("app-gnome-code-1.scope"), args({"/usr/share/code/code"}),
                   "code", "/usr/share/code/code");
        addProcess(proc, "11", "0::/\n", args({"cursor"}), "cursor", "");
        addProcess(proc, "12", "0::/\n", args({"x"}), "com.docker.back", "");
        addProcess(proc, "13", "0::/system.slice/ollama.service\n", args({"ollama", "serve"}),
                   "ollama", "");
        QCOMPARE(RunningApps::runningBundleIDs(proc), (IDSet{kCode, kCursor, kDocker, kOllama}));
    }

    // The real /proc: a program named like an application's shows up while it runs.
    void realProcess()
    {
        QTemporaryDir dir;
        const QString copy = dir.filePath(QStringLiteral("cursor"));
        // The copy of sleep is named cursor, so its comm and argv[0] carry the name matched for
        // kCursor.
        QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), copy));
        // Owner read and execute are enough for QProcess to run the copy.
        QVERIFY(QFile::setPermissions(copy, QFile::ReadOwner | QFile::ExeOwner));
        QProcess process;
        process.start(copy, {QStringLiteral("30")});
        // waitForStarted returns after the program has started, so the check below runs while the
        // 30-second sleep is still alive.
        QVERIFY(process.waitForStarted());
        QVERIFY(RunningApps::runningBundleIDs().count(kCursor));
        // Killing the process and waiting for it to finish reaps it, so the test leaves no process
        // behind.
        process.kill();
        process.waitForFinished();
    }
};

QTEST_GUILESS_MAIN(TestRunningApps)
#include "tst_runningapps.moc"
