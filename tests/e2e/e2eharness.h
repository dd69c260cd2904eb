// Runs the real application on an X server of its own (Xvfb), on a temporary home with temporary
// XDG folders and no session bus, and drives it from outside the way a user would: xdotool finds
// windows, types and clicks; ImageMagick's import photographs windows.
//
// One harness per test function. It owns the X server and the application process and ends both.
#pragma once

#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class EndToEnd
{
public:
    EndToEnd();
    ~EndToEnd();
    EndToEnd(const EndToEnd &) = delete;
    EndToEnd &operator=(const EndToEnd &) = delete;

    // The first tool this harness needs that the machine lacks, or an empty text.
    static QString missingTool();

    // The temporary home; settings live in configFolder()/Quillmore/settings.json.
    QString home() const;
    QString configFolder() const;
    // Writes the settings file the application reads at start (a JSON object text).
    bool writeSettings(const QByteArray &json);
    // The trash of the temporary home ($XDG_DATA_HOME/Trash).
    QString trashFolder() const;
    // Makes the temporary home a generated one (make_tree.py at the small scale).
    bool generateHome(QString *error);

    // The X server's screen, in device pixels, and the scale the application draws at (as a
    // desktop scaled to 200 % does); set before start(). 1280 by 800 at scale 1 unless set.
    // Items of the layout probe are in the application's own (scaled) units: clicks at them
    // are scaled to device pixels.
    void setScreen(const QSize &size, int scale);
    int scale() const { return m_scale; }

    // Loads the layout probe (tests/driver/layoutprobe.h) into the application; set before
    // start(). Its items are then found by name below.
    void useLayoutProbe() { m_layoutProbe = true; }

    // Starts the X server, then the application with `arguments`. Errors go to *error.
    bool start(const QStringList &arguments, QString *error);
    bool isAppRunning() const;
    // Launches the application once more, with the environment of the running one (without the
    // layout probe, which writes the running one's file), and waits for that launch to end: its
    // exit code, or -1 when it did not end normally within `timeoutMs`.
    int launchAgain(const QStringList &arguments, int timeoutMs = 30000);

    // The ids of the visible windows whose title is exactly `title`.
    QStringList windows(const QString &title);
    // Waits until a window titled `title` is visible; its id, or an empty text after `timeoutMs`.
    QString waitForWindow(const QString &title, int timeoutMs = 20000);
    QString windowTitle(const QString &window);
    QRect windowGeometry(const QString &window);

    // Gives the window the keyboard focus, as a window manager would on a click. Without a
    // window manager no window has it, and window shortcuts (Return for a default button) wait
    // for a focus window.
    bool focus(const QString &window);
    // xdotool key names, such as "F1", "ctrl+question", "Return".
    bool key(const QString &window, const QString &keys);
    // A left click at a point of the window.
    bool click(const QString &window, int x, int y);
    // Moves the pointer to a point of the window, where it rests.
    bool hover(const QString &window, int x, int y);
    QImage screenshot(const QString &window);

    // The items the layout probe shows (see useLayoutProbe()), found by name. `within` narrows
    // the search to items whose path (the names of their named ancestors and their own) contains
    // it.
    QJsonArray probedItems() const;
    // The first shown item named `name` (or, with `prefix`, whose name begins with it); an empty
    // object when there is none.
    QJsonObject findItem(const QString &name, const QString &within = {},
                         bool prefix = false) const;
    // Waits until that item is shown and enabled; the item, or an empty object after `timeoutMs`.
    QJsonObject waitForItem(const QString &name, const QString &within = {}, int timeoutMs = 20000,
                            bool prefix = false);
    // Waits until no shown item has that name.
    bool waitForItemGone(const QString &name, const QString &within = {}, int timeoutMs = 20000);
    // A probed item found again by its name and path once it has stood still, shown and enabled;
    // an empty object when it does not within 15 seconds.
    QJsonObject settledItem(const QJsonObject &item);
    // A left click in the middle of a probed item once it has settled (see settledItem()); false
    // when it does not.
    bool clickItem(const QString &window, const QJsonObject &item);

private:
    bool clickAt(const QString &window, const QJsonObject &item);
    QString xdotool(const QStringList &arguments, bool *ok = nullptr);
    void stop();

    QTemporaryDir m_dir;
    QProcess m_xvfb;
    QProcess m_app;
    QProcessEnvironment m_environment;
    QString m_display;
    QSize m_screen{1280, 800};
    int m_scale = 1;
    bool m_layoutProbe = false;
};
