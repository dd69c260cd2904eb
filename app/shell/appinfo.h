// What the application says about itself: its version text, build date, the system it runs on and
// the product's addresses. The values that belong to the product (version, build number, links)
// are fixed when it is built (buildinfo.h, from the top-level CMakeLists.txt).
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace quill {

class AppInfo : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    // "<short version> (<build>)", "?" for a part that is not set. Used by the About window, the
    // mails and the diagnostic report.
    Q_PROPERTY(QString versionString READ versionString CONSTANT)
    // The modification date of the running executable; invalid when it cannot be read.
    Q_PROPERTY(QDateTime buildDate READ buildDate CONSTANT)
    // The system line of the mails and the report: "<PRETTY_NAME> (Linux <kernel release>)".
    Q_PROPERTY(QString osLine READ osLine CONSTANT)
    Q_PROPERTY(QUrl websiteURL READ websiteURL CONSTANT)
    Q_PROPERTY(QUrl privacyURL READ privacyURL CONSTANT)
    Q_PROPERTY(QUrl termsURL READ termsURL CONSTANT)
    Q_PROPERTY(QString supportAddress READ supportAddress CONSTANT)
    Q_PROPERTY(QString websiteLinkTitle READ websiteLinkTitle CONSTANT)
    // The draft of a feedback mail to supportAddress; invalid when no address is configured.
    Q_PROPERTY(QUrl feedbackMailURL READ feedbackMailURL CONSTANT)
    // The licence of the icon set, shown in the About window's acknowledgements.
    Q_PROPERTY(QString iconSetLicense READ iconSetLicense CONSTANT)
    // The link that "Open System Settings" hands to the desktop, from the onboarding sheet and the
    // settings page alike; nothing opens it unless a handler for it is installed.
    Q_PROPERTY(QString fullDiskAccessSettingsURL READ fullDiskAccessSettingsURL CONSTANT)

public:
    using QObject::QObject;

    static QString versionString(const QString &shortVersion, const QString &build);
    // PRETTY_NAME of an os-release text (quoting and escapes as the os-release format has them;
    // "Linux" when the key is missing, as that format prescribes), then " (Linux <kernel>)".
    static QString osLine(const QByteArray &osRelease, const QString &kernelRelease);
    // The feedback mail draft for the given address and texts: subject
    // "Quillmore <version> feedback", body "\n\n—\nQuillmore <version>, <os line>".
    static QUrl feedbackMailURL(const QString &address, const QString &version, const QString &os);

    QString versionString() const;
    QDateTime buildDate() const;
    QString osLine() const;
    QUrl websiteURL() const;
    QUrl privacyURL() const;
    QUrl termsURL() const;
    QString supportAddress() const;
    QString websiteLinkTitle() const;
    QUrl feedbackMailURL() const;
    QString iconSetLicense() const;
    static QString fullDiskAccessSettingsURL()
    {
        return QStringLiteral(
            "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles");
    }
};

} // namespace quill
