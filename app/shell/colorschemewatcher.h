// Follows the desktop's light or dark preference through the desktop portal's Settings interface
// (org.freedesktop.appearance, key color-scheme: 0 no preference, 1 prefer dark, 2 prefer light).
// Without a portal, or without an answer, the preference reads as light.
#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QString>
#include <QVariant>

namespace quill {

// The desktop portal's bus name and object path, shared by every portal interface we use.
inline const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
inline const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");

// The plain value inside any number of D-Bus variant wrappers. Settings.Read of the portal's
// interface version 1 answers v(v(u)); later ones answer v(u).
QVariant unwrapDBusVariant(QVariant value);

// An unsigned D-Bus number inside any number of variant wrappers; *ok is false for anything else.
uint unwrapDBusVariantUInt(const QVariant &value, bool *ok);

class ColorSchemeWatcher : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool prefersDark READ prefersDark NOTIFY prefersDarkChanged)

public:
    explicit ColorSchemeWatcher(const QDBusConnection &bus, QObject *parent = nullptr);

    // Subscribes to SettingChanged first (so no change between the read and the subscription is
    // lost), then asks for the current value without blocking.
    void start();

    // Runs the event loop until the first answer (or failure) of start()'s read arrives, at most
    // `timeoutMs`, so the first window can be drawn in the right colours. True when it arrived.
    bool waitForFirstAnswer(int timeoutMs);

    bool prefersDark() const { return m_prefersDark; }
    bool hasAnswered() const { return m_answered; }

Q_SIGNALS:
    void prefersDarkChanged();
    void answered();

private Q_SLOTS:
    void onSettingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &value);

private:
    void apply(const QVariant &colorScheme);

    QDBusConnection m_bus;
    bool m_prefersDark = false;
    bool m_answered = false;
};

} // namespace quill
