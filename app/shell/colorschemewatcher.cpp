/*
 * Keeps prefersDark in step with the portal's color-scheme setting. start() subscribes to
 * SettingChanged and issues an asynchronous Read, and both the Read reply and each matching change
 * pass through apply(). apply() emits prefersDarkChanged only when the boolean flips. m_answered
 * and answered() mark that the first Read has finished, whether or not it succeeded, and
 * waitForFirstAnswer() waits on them. Without start(), such a wait can only end by its timeout.
 */
#include "colorschemewatcher.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QEventLoop>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace quill {

namespace {

const QString kSettingsInterface = u"org.freedesktop.portal.Settings"_s;
const QString kAppearanceNamespace = u"org.freedesktop.appearance"_s;
const QString kColorSchemeKey = u"color-scheme"_s;
constexpr uint kPreferDark = 1;

} // namespace

QVariant unwrapDBusVariant(QVariant value)
{
    // A loop rather than one unwrap, so both v(v(u)) and v(u) come out as the bare number.
    while (value.metaType() == QMetaType::fromType<QDBusVariant>())
        value = qvariant_cast<QDBusVariant>(value).variant();
    return value;
}

uint unwrapDBusVariantUInt(const QVariant &value, bool *ok)
{
    const QVariant plain = unwrapDBusVariant(value);
    const QMetaType type = plain.metaType();
    *ok = type == QMetaType::fromType<uint>() || type == QMetaType::fromType<int>() ||
          type == QMetaType::fromType<uchar>() || type == QMetaType::fromType<ushort>() ||
          type == QMetaType::fromType<short>() || type == QMetaType::fromType<qulonglong>() ||
          type == QMetaType::fromType<qlonglong>();
    // A string, boolean or any other non-integer leaves *ok false and yields 0, which apply()
    // reads as no dark preference.
    return *ok ? plain.toUInt(ok) : 0;
}

ColorSchemeWatcher::ColorSchemeWatcher(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
{}

void ColorSchemeWatcher::start()
{
    // Without a bus no reply can come, so the first answer is reported at once and the light
    // default stays.
    if (!m_bus.isConnected()) {
        m_answered = true;
        Q_EMIT answered();
        return;
    }
    // Without this registration QtDBus (6.4) silently refuses to connect a signal to a slot that
    // takes a QDBusVariant. A refused connection leaves the watcher without live updates; there
    // is nothing better to do then than keep the value read below.
    qRegisterMetaType<QDBusVariant>();
    m_bus.connect(kPortalService, kPortalPath, kSettingsInterface, u"SettingChanged"_s, this,
                  SLOT(onSettingChanged(QString, QString, QDBusVariant)));

    QDBusMessage read =
        QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettingsInterface, u"Read"_s);
    read << kAppearanceNamespace << kColorSchemeKey;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(read), this);
    // The watcher belongs to this object and is deleted later, after its single reply has been
    // read.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        // An error (no portal, no such key) leaves the light default in place.
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            apply(reply.arguments().constFirst());
        // Set on error as well, so waitForFirstAnswer() stops waiting for a portal that will never
        // give a value.
        m_answered = true;
        Q_EMIT answered();
    });
}

bool ColorSchemeWatcher::waitForFirstAnswer(int timeoutMs)
{
    if (m_answered)
        return true;
    // A local loop; user input stays queued while it runs, so nothing is handled before the first
    // answer or the timeout.
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(this, &ColorSchemeWatcher::answered, &loop, &QEventLoop::quit);
    timeout.start(timeoutMs);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // On timeout this is still false, but a late reply still runs apply() and can emit
    // prefersDarkChanged afterwards.
    return m_answered;
}

void ColorSchemeWatcher::onSettingChanged(const QString &nameSpace, const QString &key,
                                          const QDBusVariant &value)
{
    // Every setting change of the portal arrives here; only the appearance namespace's
    // color-scheme key is applied.
    if (nameSpace == kAppearanceNamespace && key == kColorSchemeKey)
        apply(QVariant::fromValue(value));
}

void ColorSchemeWatcher::apply(const QVariant &colorScheme)
{
    bool ok = false;
    const uint scheme = unwrapDBusVariantUInt(colorScheme, &ok);
    // Only exactly 1 means dark. 0, 2, any other number or an unreadable value all give light; for
    // example v(v(u 2)) unwraps to 2, which gives light.
    const bool dark = ok && scheme == kPreferDark;
    // A repeat of the current value emits nothing.
    if (dark == m_prefersDark)
        return;
    m_prefersDark = dark;
    Q_EMIT prefersDarkChanged();
}

} // namespace quill
