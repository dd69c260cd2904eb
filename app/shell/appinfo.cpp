/*
 * Supplies the application's version, build date, operating-system line, links and support address
 * for display, and builds a prefilled feedback mail link. The static overloads take their inputs
 * as arguments and put "?" or "Linux" in place of missing parts. The instance overloads gather
 * those inputs from build-time constants, uname() and the os-release file and pass them to the
 * static ones.
 */
#include "appinfo.h"

#include "buildinfo.h"
#include "desktopservices.h"
#include "osrelease.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <sys/utsname.h>

using namespace Qt::StringLiterals;

namespace quill {

// "1.2" with an empty build gives "1.2 (?)", so an empty part never leaves empty parentheses.
QString AppInfo::versionString(const QString &shortVersion, const QString &build)
{
    const QString shortPart = shortVersion.isEmpty() ? u"?"_s : shortVersion;
    const QString buildPart = build.isEmpty() ? u"?"_s : build;
    return shortPart + u" ("_s + buildPart + u')';
}

// A PRETTY_NAME of "Example OS" with kernel "6.1.0" gives "Example OS (Linux 6.1.0)". A missing or
// empty PRETTY_NAME falls back to "Linux", giving "Linux (Linux 6.1.0)".
QString AppInfo::osLine(const QByteArray &osRelease, const QString &kernelRelease)
{
    const auto pretty = osReleaseValue(
        std::string_view(osRelease.constData(), size_t(osRelease.size())), "PRETTY_NAME");
    QString name =
        pretty ? QString::fromUtf8(pretty->data(), qsizetype(pretty->size())) : QString();
    if (name.isEmpty())
        name = u"Linux"_s;
    const QString kernel = kernelRelease.isEmpty() ? u"?"_s : kernelRelease;
    return name + u" (Linux "_s + kernel + u')';
}

QUrl AppInfo::feedbackMailURL(const QString &address, const QString &version, const QString &os)
{
    const QString subject = u"Quillmore "_s + version + u" feedback"_s;
    // The body starts with two empty lines for the user's text, followed by an em-dash separator
    // line, then the version and the OS line.
    const QString body = u"\n\n\u2014\nQuillmore "_s + version + u", "_s + os;
    return mailtoURL(address, {{u"subject"_s, subject}, {u"body"_s, body}});
}

QString AppInfo::versionString() const
{
    return versionString(QStringLiteral(QUILLMORE_SHORT_VERSION),
                         QStringLiteral(QUILLMORE_BUILD_NUMBER));
}

// The executable's modification time stands for the build date; an invalid QDateTime results when
// the file cannot be found.
QDateTime AppInfo::buildDate() const
{
    // applicationFilePath() resolves /proc/self/exe, the file actually running.
    const QFileInfo executable(QCoreApplication::applicationFilePath());
    if (!executable.exists())
        return {};
    return executable.lastModified();
}

QString AppInfo::osLine() const
{
    struct utsname names
    {};
    // A failed uname() leaves the kernel empty, which the static osLine shows as "?".
    const QString kernel = uname(&names) == 0 ? QString::fromUtf8(names.release) : QString();
    return osLine(QByteArray::fromStdString(readOsRelease(FileSystem::system())), kernel);
}

QUrl AppInfo::websiteURL() const
{
    return QUrl(QStringLiteral(QUILLMORE_WEBSITE_URL));
}

QUrl AppInfo::privacyURL() const
{
    return QUrl(QStringLiteral(QUILLMORE_PRIVACY_URL));
}

QUrl AppInfo::termsURL() const
{
    return QUrl(QStringLiteral(QUILLMORE_TERMS_URL));
}

QString AppInfo::supportAddress() const
{
    return QStringLiteral(QUILLMORE_SUPPORT_ADDRESS);
}

QString AppInfo::websiteLinkTitle() const
{
    return QStringLiteral(QUILLMORE_WEBSITE_LINK_TITLE);
}

QUrl AppInfo::feedbackMailURL() const
{
    // Each call runs uname() and reads os-release again, because nothing is cached.
    return feedbackMailURL(supportAddress(), versionString(), osLine());
}

QString AppInfo::iconSetLicense() const
{
    // Read from the Qt resource system; a missing or unreadable resource gives an empty string.
    QFile file(u":/icons/LICENSE"_s);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

} // namespace quill
