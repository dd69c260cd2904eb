// Running one Trasher operation as the unprivileged user "nobody" (CI runs as root, and root
// ignores permissions), through the trashop helper and setpriv.
#pragma once

#include "paths.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <unistd.h>

namespace quill::test {

inline constexpr uid_t kNobody = 65534;

// Why operations cannot run as nobody here; empty when they can.
inline QString nobodyUnavailable()
{
    if (::geteuid() != 0)
        return QStringLiteral("switching to the user nobody needs root");
    if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        return QStringLiteral("setpriv (util-linux) is not installed");
    static const QString probe = [] {
        QProcess process;
        process.start(QStringLiteral("setpriv"),
                      {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                       QStringLiteral("--clear-groups"), QStringLiteral("--"),
                       QStringLiteral("true")});
        if (process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
            process.exitCode() == 0)
            return QString();
        return QStringLiteral("setpriv cannot switch to nobody here: ") +
               QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    }();
    return probe;
}

// A copy of the helper that nobody can run, in `folder` (which nobody must be able to reach).
inline std::filesystem::path installHelper(const std::filesystem::path &folder)
{
    const std::filesystem::path copy = folder / "trashop";
    std::filesystem::copy_file(TRASHOP_PATH, copy,
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(copy, std::filesystem::perms(0755));
    return copy;
}

// Runs `helper operation arguments...` as nobody with `home` as its home folder (and the default
// data folder below it), and returns its output lines.
inline QStringList runAsNobody(const std::filesystem::path &helper, const QString &operation,
                               const QStringList &arguments, const std::filesystem::path &home)
{
    QProcess process;
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/sbin:/usr/bin:/sbin:/bin"));
    environment.insert(QStringLiteral("HOME"), QString::fromStdString(home.native()));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(QStringLiteral("/"));
    process.start(QStringLiteral("setpriv"),
                  QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                              QStringLiteral("--clear-groups"), QStringLiteral("--"),
                              QString::fromStdString(helper.native()), operation} +
                      arguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return {QStringLiteral("helper failed: ") +
                QString::fromLocal8Bit(process.readAllStandardError())};
    QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

inline QString text(const std::filesystem::path &path)
{
    return QString::fromStdString(path.native());
}

} // namespace quill::test
