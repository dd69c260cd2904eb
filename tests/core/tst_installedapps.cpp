/*
 * Checks how InstalledApps decides whether an application is installed, against a home folder and
 * a system root built afresh in a scratch folder for each test. FakeSystem turns short step
 * strings into desktop entries, programs, plain files, folders and unreadable files. It records
 * the unreadable ones in an UnreadableFileSystem, which fails their opens with EACCES. Each test
 * builds its layout, makes an InstalledApps from FakeSystem's environment and that file system,
 * and compares isInstalled with the expected answer. The data rows cover desktop-entry lookup and
 * checks, data-folder settings, per-identifier rules and the identifier helpers.
 */
#include "installedapps.h"
#include "knownapps.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <sys/stat.h>

using namespace quill;

namespace {

// Fails opening the given paths with EACCES, as an unreadable file would (CI runs as root).
class UnreadableFileSystem : public FileSystem
{
public:
    // Holds full paths as build() produces them; a match needs the exact string openAt receives,
    // so opens made by another spelling of the same path pass through.
    QStringList unreadable;
    int openAt(int dirFd, const char *path, int flags, mode_t mode) override
    {
        // Sets errno to EACCES before returning -1, as a failing real open would, so callers that
        // read errno see a permission error.
        if (unreadable.contains(QString::fromUtf8(path))) {
            errno = EACCES;
            return -1;
        }
        return FileSystem::openAt(dirFd, path, flags, mode);
    }
};

// A fake system: a home folder and a system root in one scratch folder.
struct FakeSystem
{
    // Both folders live in this one temporary folder, which is deleted along with the FakeSystem.
    QTemporaryDir dir;
    QString home() const { return dir.filePath("home"); }
    QString root() const { return dir.filePath("root"); }

    // "~/x" lies in the home folder, "/x" below the system root, "@/x" is an absolute path as is.
    QString place(const QString &path) const
    {
        // mid(1) keeps the slash, so "~/a/b" becomes home() + "/a/b".
        if (path.startsWith("~/"))
            return home() + path.mid(1);
        // Strips the marker, so "@/var/x" becomes the absolute path "/var/x".
        if (path.startsWith("@/"))
            return path.mid(1);
        // Any other path goes under the fake root, e.g. "/usr/bin/editor" becomes root() +
        // "/usr/bin/editor".
        return root() + path;
    }
    QString expand(QString text) const
    {
        // Lets entry text point at files in the scratch folders, e.g.
        // "TryExec=%ROOT%/opt/gone/editor" names a path under the fake root.
        return text.replace("%ROOT%", root()).replace("%HOME%", home());
    }

    // Each step is "kind|path|content": kind is entry (a desktop file whose content lines are
    // separated by ";", "[Desktop Entry]" put first unless the content starts a group), prog (an
    // executable), file (not executable), dir, or unreadable (a file that cannot be opened).
    void build(const QStringList &steps, UnreadableFileSystem &fs) const
    {
        // Both folders are made even when there are no steps, so the environment always names
        // folders that exist.
        QDir().mkpath(home());
        QDir().mkpath(root());
        for (const QString &step : steps) {
            const QStringList parts = step.split('|');
            const QString kind = parts.at(0);
            const QString path = place(parts.at(1));
            if (kind == "dir") {
                QVERIFY(QDir().mkpath(path));
                continue;
            }
            // A file's parent folders are made first; QFile does not create them.
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            QByteArray content;
            if (kind == "entry") {
                // Semicolons become line breaks. "Hidden=true" is written as "[Desktop
                // Entry]\nType=Application\nName=X\nHidden=true\n". Text that starts with '[' is
                // kept as written, so a row can use other groups or leave the entry group out.
                QString body = expand(parts.value(2)).replace(';', '\n');
                if (!body.startsWith('['))
                    body.prepend("[Desktop Entry]\nType=Application\nName=X\n");
                content = body.toUtf8() + "\n";
            } else {
                // Other kinds take their text as written; prog, file and unreadable steps without
                // a third part write an empty file.
                content = expand(parts.value(2)).toUtf8();
            }
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
            file.close();
            // Only prog steps become executable (0755); file steps keep the default mode, so
            // executable checks on them fail.
            if (kind == "prog")
                QVERIFY(::chmod(QFile::encodeName(path).constData(), 0755) == 0);
            // The file exists on disk, but every open through fs fails, because permission bits
            // would not stop a root user.
            if (kind == "unreadable")
                fs.unreadable << path;
        }
    }

    InstalledAppsEnvironment environment() const
    {
        InstalledAppsEnvironment env;
        env.home = home().toStdString();
        env.systemRoot = root().toStdString();
        // PATH lists root()/usr/bin first and then root()/bin, so a bare "Exec=editor" resolves to
        // the "prog|/usr/bin/editor" step.
        env.path = (root() + "/usr/bin:" + root() + "/bin").toStdString();
        return env;
    }
};

} // namespace

class TestInstalledApps : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row gives an identifier, the layout steps and whether the application should count as
    // installed.
    void desktopEntries_data()
    {
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("installed");

        const QString id = "org.example.Editor";
        const QString user = "~/.local/share/applications/org.example.Editor.desktop";
        const QString system = "/usr/share/applications/org.example.Editor.desktop";
        const QString editor = "prog|/usr/bin/editor";

        QTest::newRow("nothing") << id << QStringList{} << false;
        QTest::newRow("user entry")
            << id << QStringList{"entry|" + user + "|Exec=editor %F", editor} << true;
        QTest::newRow("system entry")
            << id << QStringList{"entry|" + system + "|Exec=editor", editor} << true;
        QTest::newRow("local system entry")
            << id
            << QStringList{"entry|/usr/local/share/applications/org.example.Editor.desktop|"
                           "Exec=editor",
                           editor}
            << true;
        QTest::newRow("id given with .desktop")
            << id + ".desktop" << QStringList{"entry|" + system + "|Exec=editor", editor} << true;
        // A desktop file in the subfolder vendor has the id "vendor-org.example.Editor.desktop",
        // its folder joined to the name with '-'. Only that id finds it, as the next row shows for
        // the plain id.
        QTest::newRow("subfolder by prefix rule")
            << "vendor-org.example.Editor.desktop"
            << QStringList{"entry|/usr/share/applications/vendor/org.example.Editor.desktop|"
                           "Exec=editor",
                           editor}
            << true;
        QTest::newRow("subfolder needs the prefix")
            << id
            << QStringList{"entry|/usr/share/applications/vendor/org.example.Editor.desktop|"
                           "Exec=editor",
                           editor}
            << false;
        QTest::newRow("other case is another id")
            << id
            << QStringList{"entry|/usr/share/applications/org.example.editor.desktop|Exec=editor",
                           editor}
            << false;
        // The user folder is searched before the system one; its entry with Hidden=true is found
        // first and decides, even though the system entry and its program are valid.
        QTest::newRow("user Hidden=true masks system entry")
            << id
            << QStringList{"entry|" + user + "|Hidden=true", "entry|" + system + "|Exec=editor",
                           editor}
            << false;
        QTest::newRow("Hidden=false")
            << id << QStringList{"entry|" + system + "|Hidden=false;Exec=editor", editor} << true;
        QTest::newRow("Hidden in another group is not the entry's")
            << id
            << QStringList{"entry|" + system +
                               "|[Desktop Entry];Exec=editor;[Desktop Action new];Hidden=true",
                           editor}
            << true;
        // The program named in Exec exists, yet a TryExec path that is absent makes the entry
        // count as not installed.
        QTest::newRow("TryExec missing")
            << id
            << QStringList{"entry|" + system + "|TryExec=%ROOT%/opt/gone/editor;Exec=editor",
                           editor}
            << false;
        QTest::newRow("TryExec on PATH")
            << id << QStringList{"entry|" + system + "|TryExec=editor;Exec=editor", editor} << true;
        QTest::newRow("TryExec not executable")
            << id
            << QStringList{"entry|" + system + "|TryExec=%ROOT%/opt/e/editor;Exec=editor",
                           "file|/opt/e/editor", editor}
            << false;
        // The AppImage path after %HOME% is never created, so the program check fails; the %U
        // argument plays no part.
        QTest::newRow("Exec program missing")
            << id << QStringList{"entry|" + system + "|Exec=%HOME%/Apps/Editor.AppImage %U"}
            << false;
        QTest::newRow("Exec name not found")
            << id << QStringList{"entry|" + system + "|Exec=editor --new"} << false;
        // The quotes keep the path with a space together as one program, which the prog step
        // creates under the fake root.
        QTest::newRow("Exec quoted with a space")
            << id
            << QStringList{"entry|" + system + "|Exec=\"%ROOT%/opt/My Editor/editor\" %F",
                           "prog|/opt/My Editor/editor"}
            << true;
        // Only the user entry is consulted: its program is missing, so the answer is false
        // although the system entry is valid.
        QTest::newRow("first entry found decides")
            << id
            << QStringList{"entry|" + user + "|Exec=%HOME%/gone/editor",
                           "entry|" + system + "|Exec=editor", editor}
            << false;
        // No step creates /usr/bin/flatpak, yet the row counts as installed: the wrapper line
        // alone is enough.
        QTest::newRow("flatpak wrapper in user entry")
            << id << QStringList{"entry|" + user + "|Exec=/usr/bin/flatpak run org.example.Editor"}
            << true;
        QTest::newRow("Flatpak export only")
            << id
            << QStringList{"entry|/var/lib/flatpak/exports/share/applications/"
                           "org.example.Editor.desktop|Exec=%ROOT%/usr/bin/flatpak run x"}
            << true;
        QTest::newRow("Flatpak user export only")
            << id
            << QStringList{"entry|~/.local/share/flatpak/exports/share/applications/"
                           "org.example.Editor.desktop|Exec=%ROOT%/usr/bin/flatpak run x"}
            << true;
        QTest::newRow("Flatpak application folder only")
            << id << QStringList{"dir|/var/lib/flatpak/app/org.example.Editor"} << true;
        QTest::newRow("Flatpak user application folder only")
            << id << QStringList{"dir|~/.local/share/flatpak/app/org.example.Editor"} << true;
        // The snap desktop folder is searched, and the entry counts even though no
        // /snap/bin/editor program exists.
        QTest::newRow("snap only")
            << "editor_editor.desktop"
            << QStringList{"entry|/var/lib/snapd/desktop/applications/editor_editor.desktop|"
                           "Exec=env BAMF_DESKTOP_FILE_HINT=x /snap/bin/editor %F"}
            << true;
        // An entry that exists but cannot be opened is counted as installed.
        QTest::newRow("unreadable entry counts as installed")
            << id << QStringList{"unreadable|" + system} << true;
        QTest::newRow("entry without a Desktop Entry group counts as installed")
            << id << QStringList{"entry|" + system + "|[Something Else];Exec=gone"} << true;
        QTest::newRow("program in ~/.local/bin only")
            << id << QStringList{"entry|" + system + "|Exec=editor", "prog|~/.local/bin/editor"}
            << true;
        QTest::newRow("program under nvm")
            << id
            << QStringList{"entry|" + system + "|Exec=editor",
                           "prog|~/.nvm/versions/node/v22.1.0/bin/editor"}
            << true;
        // The second line of ~/.npmrc has a leading space and spaces around '='; the prefix still
        // makes ~/.npm-packages/bin a searched folder.
        QTest::newRow("program in the npm prefix of ~/.npmrc")
            << id
            << QStringList{"entry|" + system + "|Exec=editor",
                           "file|~/.npmrc|cache=x\n prefix = ~/.npm-packages\n",
                           "prog|~/.npm-packages/bin/editor"}
            << true;
        // An executable in ~ outside PATH and the searched folders is not found, so the entry
        // counts as not installed.
        QTest::newRow("program in an unknown folder")
            << id << QStringList{"entry|" + system + "|Exec=editor", "prog|~/tools/editor"}
            << false;
        QTest::newRow("program not executable")
            << id << QStringList{"entry|" + system + "|Exec=editor", "file|/usr/bin/editor"}
            << false;
    }
    void desktopEntries()
    {
        QFETCH(QString, identifier);
        QFETCH(QStringList, steps);
        QFETCH(bool, installed);
        FakeSystem system;
        UnreadableFileSystem fs;
        system.build(steps, fs);
        const InstalledApps apps(system.environment(), fs);
        QCOMPARE(apps.isInstalled(identifier.toStdString()), installed);
    }

    // "-" leaves the variable unset. Values starting with "~/" are placed in the scratch home, and
    // others are passed as written, so "rel" and "x:y" stay relative.
    void dataFolders_data()
    {
        QTest::addColumn<QString>("dataHome"); // "~/…" or "-" for unset
        QTest::addColumn<QString>("dataDirs"); // colon-separated "~/…" entries, "-" for unset
        QTest::addColumn<QString>("entryFolder");
        QTest::addColumn<bool>("installed");
        QTest::newRow("default data home") << "-"
                                           << "-"
                                           << "~/.local/share/applications" << true;
        QTest::newRow("moved data home") << "~/data"
                                         << "-"
                                         << "~/data/applications" << true;
        QTest::newRow("default home not searched when moved")
            << "~/data"
            << "-"
            << "~/.local/share/applications" << false;
        // The relative value is ignored, and the default ~/.local/share/applications is searched
        // instead.
        QTest::newRow("relative data home ignored") << "rel"
                                                    << "-"
                                                    << "~/.local/share/applications" << true;
        QTest::newRow("given data dirs") << "-"
                                         << "~/a:~/b"
                                         << "~/b/applications" << true;
        QTest::newRow("default dirs not searched when given") << "-"
                                                              << "~/a"
                                                              << "/usr/share/applications" << false;
        // With every listed folder relative, the default system folders are searched, and the
        // entry under the fake root's /usr/share is found.
        QTest::newRow("relative data dirs fall back to defaults")
            << "-"
            << "x:y"
            << "/usr/share/applications" << true;
    }
    void dataFolders()
    {
        QFETCH(QString, dataHome);
        QFETCH(QString, dataDirs);
        QFETCH(QString, entryFolder);
        QFETCH(bool, installed);
        FakeSystem system;
        UnreadableFileSystem fs;
        // One entry in the row's folder plus the program it runs; only where the entry lies
        // changes between rows.
        system.build({"entry|" + entryFolder + "/org.example.Editor.desktop|Exec=editor",
                      "prog|/usr/bin/editor"},
                     fs);
        InstalledAppsEnvironment env = system.environment();
        if (dataHome != "-")
            env.dataHome =
                (dataHome.startsWith("~/") ? system.place(dataHome) : dataHome).toStdString();
        if (dataDirs != "-") {
            QStringList dirs;
            // Each colon-separated part is placed on its own and the parts are joined again, e.g.
            // "~/a:~/b" becomes home()/a:home()/b.
            for (const QString &entry : dataDirs.split(':'))
                dirs << (entry.startsWith("~/") ? system.place(entry) : entry);
            env.dataDirs = dirs.join(':').toStdString();
        }
        QCOMPARE(InstalledApps(env, fs).isInstalled("org.example.Editor"), installed);
    }

    // Rows for identifiers that have their own rules. One of these may count through a desktop
    // entry with another id, an application or install folder, a versioned program file, a program
    // on PATH, in ~/.local/bin or in an /opt bin folder, or a service unit. One identifier never
    // counts on Linux, and a user entry whose program is gone counts as removed.
    void table_data()
    {
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("installed");

        QTest::newRow("VS Code: deb entry")
            << "com.microsoft.VSCode"
            << QStringList{"entry|/usr/share/applications/code.desktop|Exec=%ROOT%/usr/share/code/"
                           "code --unity-launch %F",
                           "prog|/usr/share/code/code"}
            << true;
        QTest::newRow("VS Code: Flatpak")
            << "com.microsoft.VSCode"
            << QStringList{"dir|/var/lib/flatpak/app/com.visualstudio.code"} << true;
        QTest::newRow("VS Code: snap")
            << "com.microsoft.VSCode"
            << QStringList{"entry|/var/lib/snapd/desktop/applications/code_code.desktop|"
                           "Exec=/snap/bin/code --force-user-env %F"}
            << true;
        // The user entry is found, but the program it names was never created, so the application
        // counts as removed.
        QTest::newRow("VS Code: removed, stale user entry")
            << "com.microsoft.VSCode"
            << QStringList{"entry|~/.local/share/applications/code.desktop|Exec=%ROOT%/usr/share/"
                           "code/code"}
            << false;
        QTest::newRow("VS Code: another editor only")
            << "com.microsoft.VSCode"
            << QStringList{"entry|/usr/share/applications/codium.desktop|Exec=codium",
                           "prog|/usr/bin/codium"}
            << false;
        // A program file whose name carries a version and an architecture is enough, without any
        // desktop entry.
        QTest::newRow("Cursor: AppImage in ~/Applications")
            << "com.todesktop.230313mzl4w4u92"
            << QStringList{"prog|~/Applications/Cursor-1.2.4-x86_64.AppImage"} << true;
        QTest::newRow("Cursor: vendor package")
            << "com.todesktop.230313mzl4w4u92"
            << QStringList{"entry|/usr/share/applications/cursor.desktop|Exec=%ROOT%/usr/share/"
                           "cursor/cursor %F",
                           "prog|/usr/share/cursor/cursor"}
            << true;
        QTest::newRow("Cursor: nothing")
            << "com.todesktop.230313mzl4w4u92" << QStringList{"dir|~/.config/Cursor"} << false;
        QTest::newRow("Docker Desktop: install folder")
            << "com.docker.docker" << QStringList{"dir|/opt/docker-desktop"} << true;
        // A program whose name is only the engine's does not count for the identifier.
        QTest::newRow("Docker Desktop: engine alone is not Desktop")
            << "com.docker.docker" << QStringList{"prog|/usr/bin/docker"} << false;
        QTest::newRow("Ollama: on PATH")
            << "com.electron.ollama" << QStringList{"prog|/usr/bin/ollama"} << true;
        QTest::newRow("Ollama: only in ~/.local/bin, off PATH")
            << "com.electron.ollama" << QStringList{"prog|~/.local/bin/ollama"} << true;
        QTest::newRow("Ollama: only the service unit")
            << "com.electron.ollama"
            << QStringList{"file|/etc/systemd/system/ollama.service|[Unit]"} << true;
        QTest::newRow("Ollama: in an /opt bin folder")
            << "com.electron.ollama" << QStringList{"prog|/opt/ollama/bin/ollama"} << true;
        QTest::newRow("Ollama: not installed")
            << "com.electron.ollama" << QStringList{"dir|~/.ollama/models"} << false;
        // Neither programs nor a desktop entry under the identifier's own id make this one count
        // on Linux.
        QTest::newRow("Xcode: never on Linux")
            << "com.apple.dt.Xcode"
            << QStringList{"prog|/usr/bin/xcode", "prog|/usr/bin/Xcode",
                           "entry|/usr/share/applications/com.apple.dt.Xcode.desktop|Exec=xcode"}
            << false;
        QTest::newRow("Signal: Flatpak")
            << "org.whispersystems.signal-desktop"
            << QStringList{"dir|~/.local/share/flatpak/app/org.signal.Signal"} << true;
        // The lowercase spelling is not the known identifier, so a program that would satisfy it
        // changes nothing.
        QTest::newRow("identifier case matters")
            << "com.microsoft.vscode" << QStringList{"prog|/usr/bin/code"} << false;
    }
    void table()
    {
        QFETCH(QString, identifier);
        QFETCH(QStringList, steps);
        QFETCH(bool, installed);
        FakeSystem system;
        UnreadableFileSystem fs;
        system.build(steps, fs);
        QCOMPARE(InstalledApps(system.environment(), fs).isInstalled(identifier.toStdString()),
                 installed);
    }

    // Nothing is cached: an application installed or removed between two calls is seen.
    void asksAgainEveryCall()
    {
        // apps is built once over an empty layout; build() is called again on the same system to
        // add the program afterwards.
        FakeSystem system;
        UnreadableFileSystem fs;
        system.build({}, fs);
        const InstalledApps apps(system.environment(), fs);
        QVERIFY(!apps.isInstalled("com.electron.ollama"));
        system.build({"prog|~/.local/bin/ollama"}, fs);
        QVERIFY(apps.isInstalled("com.electron.ollama"));
        // Removing the program makes the same object answer false again, so nothing from the
        // earlier call was kept.
        QVERIFY(QFile::remove(system.place("~/.local/bin/ollama")));
        QVERIFY(!apps.isInstalled("com.electron.ollama"));
    }

    void identifierForms()
    {
        // Both identifiers are in the known table, including the one the table rows never count as
        // installed on Linux.
        QVERIFY(knownApp("com.microsoft.VSCode"));
        QVERIFY(knownApp("com.apple.dt.Xcode"));
        // A desktop-entry id needs a ".desktop" ending after a nonempty name and no '/'; the three
        // rejected forms each break one of these.
        QVERIFY(InstalledApps::isDesktopEntryID("org.gnome.Builder.desktop"));
        QVERIFY(InstalledApps::isDesktopEntryID("code_code.desktop"));
        QVERIFY(!InstalledApps::isDesktopEntryID(".desktop"));
        QVERIFY(!InstalledApps::isDesktopEntryID("a/b.desktop"));
        QVERIFY(!InstalledApps::isDesktopEntryID("org.gnome.Builder"));
    }

    void stubIsExact()
    {
        // The stub matches identifiers exactly and case-sensitively; a spelling that differs only
        // in case is not installed.
        const StubInstalledApps stub({"com.example.editor"});
        QVERIFY(stub.isInstalled("com.example.editor"));
        QVERIFY(!stub.isInstalled("com.example.Editor"));
    }
};

// No application object is created: these tests use no event loop.
QTEST_APPLESS_MAIN(TestInstalledApps)
#include "tst_installedapps.moc"
