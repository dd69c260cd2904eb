// Runs the real application on an X server of its own (Xvfb), on a temporary home with temporary
// XDG folders and no session bus, and drives it from outside the way a user would: xdotool finds
// windows, types and clicks; ImageMagick's import photographs windows.
//
// One harness per test function. It owns the X server and the application process and ends both.
#pragma once

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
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

    // Starts the X server, then the application with `arguments`. Errors go to *error.
    bool start(const QStringList &arguments, QString *error);
    bool isAppRunning() const;
    // The application's exit code once it has ended within `timeoutMs`, else -1.
    int waitForAppExit(int timeoutMs);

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
    QImage screenshot(const QString &window);

private:
    QString xdotool(const QStringList &arguments, bool *ok = nullptr);
    void stop();

    QTemporaryDir m_dir;
    QProcess m_xvfb;
    QProcess m_app;
    QString m_display;
};
