/*
 * Runs the application for end-to-end tests under a private Xvfb display, with HOME and the XDG
 * folders inside one temporary folder, and drives it from outside with xdotool and ImageMagick's
 * import. Calls go in order: setScreen() before start(), which makes the folders, starts Xvfb and
 * then the application; window, key, click and screenshot calls follow; stop() ends both
 * processes, and the destructor calls it. Item positions come from the layout probe's layout.json.
 * settledItem() waits until an item stands still, and clickAt() turns its logical coordinates into
 * screen pixels through m_scale.
 */
#include "e2eharness.h"

#include "../tools/treegenerator.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRectF>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

using namespace Qt::StringLiterals;

namespace {

// missingTool() checks these in this order and reports the first one absent.
const QStringList kTools = {u"Xvfb"_s, u"xdotool"_s, u"import"_s};

// Waits at most 15 s. *ok is true only for a normal exit with code 0, so a timeout counts as
// failure. Standard output comes back trimmed, and raw through bytes when that is given.
QString run(const QString &program, const QStringList &arguments,
            const QProcessEnvironment &environment, bool *ok, QByteArray *bytes = nullptr)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    const bool finished = process.waitForFinished(15000);
    if (ok)
        *ok = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    const QByteArray out = process.readAllStandardOutput();
    if (bytes)
        *bytes = out;
    return QString::fromUtf8(out).trimmed();
}

} // namespace

EndToEnd::EndToEnd() = default;

EndToEnd::~EndToEnd()
{
    // Processes are stopped first, so none of them still uses the folder while it is removed.
    stop();
    // A generated home holds a path longer than PATH_MAX, which QTemporaryDir cannot remove.
    if (m_dir.isValid())
        QProcess::execute(u"rm"_s, {u"-rf"_s, m_dir.path()});
}

QString EndToEnd::missingTool()
{
    // Gives the first tool not found on PATH, or an empty string when all are there.
    for (const QString &tool : kTools) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            return tool;
    }
    return {};
}

QString EndToEnd::home() const
{
    return m_dir.filePath(u"home"_s);
}

QString EndToEnd::configFolder() const
{
    return m_dir.filePath(u"config"_s);
}

bool EndToEnd::writeSettings(const QByteArray &json)
{
    if (!QDir().mkpath(configFolder() + u"/Quillmore"_s))
        return false;
    QFile file(configFolder() + u"/Quillmore/settings.json"_s);
    // Truncate makes shorter settings replace the old file whole. A short write returns false.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(json) == json.size();
}

QString EndToEnd::trashFolder() const
{
    return m_dir.filePath(u"data/Trash"_s);
}

bool EndToEnd::generateHome(QString *error)
{
    const QString generator = treeGeneratorScript();
    // An empty result means treeGeneratorScript() found no script.
    if (generator.isEmpty()) {
        *error = u"make_tree.py not found"_s;
        return false;
    }
    QProcess make;
    // The generator's errors show in the test output; its standard output is never read.
    make.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    make.start(u"python3"_s, {generator, home(), u"--scale"_s, u"small"_s});
    // Five minutes for the generator before it counts as failed.
    if (!make.waitForFinished(300000) || make.exitStatus() != QProcess::NormalExit ||
        make.exitCode() != 0) {
        *error = u"make_tree.py failed"_s;
        return false;
    }
    return true;
}

// The size sets the Xvfb screen, and the scale both sets QT_SCALE_FACTOR and multiplies probe
// coordinates in clickAt(). Both take effect only in a later start().
void EndToEnd::setScreen(const QSize &size, int scale)
{
    m_screen = size;
    m_scale = scale;
}

bool EndToEnd::start(const QStringList &arguments, QString *error)
{
    if (!m_dir.isValid()) {
        *error = u"no temporary folder"_s;
        return false;
    }
    // Failures here are not checked; a missing folder shows up later in the application.
    for (const char *folder : {"home", "config", "data", "cache", "runtime"})
        QDir().mkpath(m_dir.filePath(QString::fromLatin1(folder)));
    // Owner-only access: Qt warns about a runtime folder that others can read.
    QFile::setPermissions(m_dir.filePath(u"runtime"_s),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // -displayfd 1: the server picks a free display and writes its number to our pipe.
    const QString screen = u"%1x%2x24"_s.arg(m_screen.width()).arg(m_screen.height());
    m_xvfb.start(u"Xvfb"_s,
                 {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, screen, u"-nolisten"_s, u"tcp"_s});
    QDeadlineTimer deadline(15000);
    QByteArray number;
    // Reads until a full line arrives, the deadline passes or Xvfb exits. Each wait lasts at most
    // 200 ms, so an exit is noticed quickly.
    while (!number.contains('\n') && !deadline.hasExpired() &&
           m_xvfb.state() != QProcess::NotRunning) {
        m_xvfb.waitForReadyRead(200);
        number += m_xvfb.readAllStandardOutput();
    }
    if (!number.contains('\n')) {
        *error = u"Xvfb did not start: "_s + QString::fromLocal8Bit(m_xvfb.readAllStandardError());
        return false;
    }
    // Output "99\n" gives the display ":99".
    m_display = u':' + QString::fromLatin1(number.trimmed());

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"HOME"_s, home());
    environment.insert(u"XDG_CONFIG_HOME"_s, configFolder());
    environment.insert(u"XDG_DATA_HOME"_s, m_dir.filePath(u"data"_s));
    environment.insert(u"XDG_CACHE_HOME"_s, m_dir.filePath(u"cache"_s));
    environment.insert(u"XDG_RUNTIME_DIR"_s, m_dir.filePath(u"runtime"_s));
    environment.insert(u"DISPLAY"_s, m_display);
    environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    // A scale factor inherited from the caller is dropped, so scale 1 leaves none set.
    environment.remove(u"QT_SCALE_FACTOR"_s);
    if (m_scale != 1)
        environment.insert(u"QT_SCALE_FACTOR"_s, QString::number(m_scale));
    // No session bus: the application must not reach the desktop of whoever runs the test.
    environment.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);
    // Without WAYLAND_DISPLAY, and with xcb forced, the application can only reach the Xvfb
    // display.
    environment.remove(u"WAYLAND_DISPLAY"_s);
    // Saved before the probe variables are added, so launchAgain() starts instances without the
    // layout probe.
    m_environment = environment;
    if (m_layoutProbe) {
        // The test driver plugin, loaded by Qt into the unmodified application.
        environment.insert(u"QT_PLUGIN_PATH"_s, QStringLiteral(QUILLMORE_TEST_PLUGIN_DIR));
        environment.insert(u"QT_QPA_GENERIC_PLUGINS"_s, u"quillmorelayoutprobe"_s);
        environment.insert(u"QUILLMORE_LAYOUT_PROBE"_s, m_dir.filePath(u"layout.json"_s));
    }
    m_app.setProcessEnvironment(environment);
    m_app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_app.start(QStringLiteral(QUILLMORE_APP_EXECUTABLE), arguments);
    // This only confirms that the process began; waitForWindow() is what waits for its window.
    if (!m_app.waitForStarted(10000)) {
        *error = u"the application did not start: "_s + m_app.errorString();
        return false;
    }
    return true;
}

bool EndToEnd::isAppRunning() const
{
    return m_app.state() != QProcess::NotRunning;
}

int EndToEnd::launchAgain(const QStringList &arguments, int timeoutMs)
{
    QProcess launch;
    launch.setProcessEnvironment(m_environment);
    launch.setProcessChannelMode(QProcess::ForwardedChannels);
    launch.start(QStringLiteral(QUILLMORE_APP_EXECUTABLE), arguments);
    // Returns -1 when the run times out (the process is then killed) or crashes, otherwise its
    // exit code.
    if (!launch.waitForFinished(timeoutMs)) {
        launch.kill();
        launch.waitForFinished();
        return -1;
    }
    return launch.exitStatus() == QProcess::NormalExit ? launch.exitCode() : -1;
}

QString EndToEnd::xdotool(const QStringList &arguments, bool *ok)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // xdotool gets the caller's environment with only DISPLAY changed.
    environment.insert(u"DISPLAY"_s, m_display);
    return run(u"xdotool"_s, arguments, environment, ok);
}

QStringList EndToEnd::windows(const QString &title)
{
    // Anchored and escaped, the title must match whole and literally: "Settings" does not match
    // "Settings (2)".
    const QString pattern = u'^' + QRegularExpression::escape(title) + u'$';
    const QString out = xdotool({u"search"_s, u"--onlyvisible"_s, u"--name"_s, pattern});
    // xdotool prints one window id per line; no match gives an empty list.
    return out.split(u'\n', Qt::SkipEmptyParts);
}

QString EndToEnd::waitForWindow(const QString &title, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // Stops early, with an empty string, once the application has exited.
    while (!deadline.hasExpired() && isAppRunning()) {
        const QStringList found = windows(title);
        if (!found.isEmpty())
            return found.constFirst();
        QThread::msleep(100);
    }
    return {};
}

QString EndToEnd::windowTitle(const QString &window)
{
    return xdotool({u"getwindowname"_s, window});
}

QRect EndToEnd::windowGeometry(const QString &window)
{
    // "--shell" prints X=, Y=, WIDTH=, HEIGHT= lines.
    const QString out = xdotool({u"getwindowgeometry"_s, u"--shell"_s, window});
    // Starts as a null rectangle, so a key missing from the output leaves its field at 0. Text
    // that is not a number also reads as 0.
    QRect rect;
    for (const QString &line : out.split(u'\n')) {
        const auto parts = line.split(u'=');
        if (parts.size() != 2)
            continue;
        const int value = parts.at(1).toInt();
        if (parts.at(0) == u"X"_s)
            rect.moveLeft(value);
        else if (parts.at(0) == u"Y"_s)
            rect.moveTop(value);
        else if (parts.at(0) == u"WIDTH"_s)
            rect.setWidth(value);
        else if (parts.at(0) == u"HEIGHT"_s)
            rect.setHeight(value);
    }
    return rect;
}

bool EndToEnd::focus(const QString &window)
{
    bool ok = false;
    // --sync makes xdotool wait until the window really has focus.
    xdotool({u"windowfocus"_s, u"--sync"_s, window}, &ok);
    return ok;
}

bool EndToEnd::key(const QString &window, const QString &keys)
{
    bool ok = false;
    // --clearmodifiers releases modifiers that are held, so they do not join the keys sent.
    xdotool({u"key"_s, u"--window"_s, window, u"--clearmodifiers"_s, keys}, &ok);
    return ok;
}

bool EndToEnd::click(const QString &window, int x, int y)
{
    bool ok = false;
    // The coordinates are screen pixels relative to the window, not the probe's logical units.
    xdotool({u"mousemove"_s, u"--window"_s, window, QString::number(x), QString::number(y),
             u"click"_s, u"1"_s},
            &ok);
    return ok;
}

bool EndToEnd::hover(const QString &window, int x, int y)
{
    bool ok = false;
    xdotool({u"mousemove"_s, u"--window"_s, window, QString::number(x), QString::number(y)}, &ok);
    return ok;
}

QImage EndToEnd::screenshot(const QString &window)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"DISPLAY"_s, m_display);
    bool ok = false;
    QByteArray png;
    run(u"import"_s, {u"-window"_s, window, u"png:-"_s}, environment, &ok, &png);
    // Failure gives a null QImage.
    return ok ? QImage::fromData(png, "PNG") : QImage();
}

QJsonArray EndToEnd::probedItems() const
{
    // Read again on each call. A missing file or one that does not parse gives an empty array.
    QFile file(m_dir.filePath(u"layout.json"_s));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).array();
}

QJsonObject EndToEnd::findItem(const QString &name, const QString &within, bool prefix) const
{
    const QJsonArray items = probedItems();
    for (const QJsonValue &value : items) {
        const QJsonObject item = value.toObject();
        const QString itemName = item.value(u"name"_s).toString();
        // With prefix, the name "row" also matches "row3".
        if (prefix ? !itemName.startsWith(name) : itemName != name)
            continue;
        // within is a substring of the path, not a whole segment: "list" also matches
        // "playlist/row".
        if (!within.isEmpty() && !item.value(u"path"_s).toString().contains(within))
            continue;
        // The first match in probe order wins.
        return item;
    }
    return {};
}

QJsonObject EndToEnd::waitForItem(const QString &name, const QString &within, int timeoutMs,
                                  bool prefix)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired() && isAppRunning()) {
        const QJsonObject item = findItem(name, within, prefix);
        // An item that is shown but disabled keeps the wait going.
        if (!item.isEmpty() && item.value(u"enabled"_s).toBool())
            return item;
        QThread::msleep(100);
    }
    return {};
}

bool EndToEnd::waitForItemGone(const QString &name, const QString &within, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired() && isAppRunning()) {
        // An item counts as gone once the probe no longer lists it: hidden, zero-sized or
        // destroyed. Being disabled does not count.
        if (findItem(name, within).isEmpty())
            return true;
        QThread::msleep(100);
    }
    return false;
}

QJsonObject EndToEnd::settledItem(const QJsonObject &item)
{
    if (item.isEmpty())
        return {};
    // An item found a moment ago may still be moving: a dialog is centred again once its
    // wrapped text has been laid out, a group's rows slide open, a list is rebuilt when findings
    // come back. The item counts once it has stood still, shown and enabled, for a few probe
    // rounds, or a click can land beside it and be lost.
    const QString name = item.value(u"name"_s).toString();
    const QString path = item.value(u"path"_s).toString();
    auto geometry = [](const QJsonObject &object) {
        return QRectF(object.value(u"x"_s).toDouble(), object.value(u"y"_s).toDouble(),
                      object.value(u"width"_s).toDouble(), object.value(u"height"_s).toDouble());
    };
    QJsonObject settled = item; // empty while the item is away or disabled
    QElapsedTimer still;
    still.start();
    const QDeadlineTimer deadline(15000);
    // It must stay unchanged for 350 ms, checked every 50 ms, within 15 s. A move at 200 ms
    // restarts the clock, so the earliest success is at 550 ms.
    while (settled.isEmpty() || still.elapsed() < 350) {
        if (deadline.hasExpired() || !isAppRunning())
            return {};
        QThread::msleep(50);
        const QJsonObject now = findItem(name, path);
        const bool usable = !now.isEmpty() && now.value(u"enabled"_s).toBool();
        // Becoming unusable, coming back or moving all reset the clock and the reference geometry.
        if (!usable || settled.isEmpty() || geometry(now) != geometry(settled)) {
            settled = usable ? now : QJsonObject();
            still.restart();
        }
    }
    return settled;
}

bool EndToEnd::clickItem(const QString &window, const QJsonObject &item)
{
    const QJsonObject settled = settledItem(item);
    return !settled.isEmpty() && clickAt(window, settled);
}

bool EndToEnd::clickAt(const QString &window, const QJsonObject &item)
{
    const double x = item.value(u"x"_s).toDouble() + item.value(u"width"_s).toDouble() / 2;
    const double y = item.value(u"y"_s).toDouble() + item.value(u"height"_s).toDouble() / 2;
    // Clicks the centre. With x 40, width 100 and scale 2, the centre 90 becomes pixel 180.
    return click(window, int(x * m_scale), int(y * m_scale));
}

void EndToEnd::stop()
{
    // The application goes first, so it is asked to quit while its display still exists.
    for (QProcess *process : {&m_app, &m_xvfb}) {
        if (process->state() == QProcess::NotRunning)
            continue;
        process->terminate();
        // After terminate(), the process gets 5 s to end before it is killed.
        if (!process->waitForFinished(5000)) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
}
