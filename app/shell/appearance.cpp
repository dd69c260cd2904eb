/*
 * Turns the stored appearance string into the effective mode and the dark flag, and ties the
 * controller to the settings store. Every event that can change the result ends in update():
 * storage being set, a mode being picked, the system preference changing, or the stored key
 * changing. update() reads storage afresh each time instead of keeping a copy, and emits
 * modeChanged or darkChanged only for a real difference. Until storage is set, a picked mode lives
 * in m_memory.
 */
#include "appearance.h"

#include "scanviewmodel.h"
#include "settingsstore.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace quill {

namespace {

bool isMode(const QString &text)
{
    return text == u"system"_s || text == u"light"_s || text == u"dark"_s;
}

} // namespace

// Case-sensitive: "Dark", an unknown string and an absent value all give "system".
QString AppearanceController::modeFromStored(const std::optional<QString> &stored)
{
    if (stored && isMode(*stored))
        return *stored;
    return u"system"_s;
}

void AppearanceController::setStorage(Reader reader, Writer writer)
{
    m_reader = std::move(reader);
    m_writer = std::move(writer);
    // Storage is read at once, so a stored "dark" takes effect as soon as the store is bound.
    update();
}

QString AppearanceController::mode() const
{
    return m_mode;
}

void AppearanceController::setMode(const QString &mode)
{
    if (!isMode(mode))
        return;
    // Written on every pick, also when unchanged: that is when a stored value that read as
    // "system" without being "system" gets replaced.
    if (m_writer)
        m_writer(mode);
    else
        m_memory = mode;
    // With a bound store, set() may already have emitted changed for this key and run update().
    // This second pass then finds nothing different and emits nothing.
    update();
}

bool AppearanceController::isDark() const
{
    return m_dark;
}

void AppearanceController::setSystemPrefersDark(bool dark)
{
    // An unchanged preference returns early, so systemPrefersDarkChanged is emitted only for a
    // real change.
    if (dark == m_systemPrefersDark)
        return;
    m_systemPrefersDark = dark;
    Q_EMIT systemPrefersDarkChanged();
    update();
}

void AppearanceController::storedValueChanged()
{
    update();
}

void bindAppearanceToSettings(AppearanceController &appearance, SettingsStore &store)
{
    // The lambdas hold a QPointer, so once the store is destroyed the reader gives no value (mode
    // "system") and the writer does nothing.
    const QPointer<SettingsStore> settings(&store);
    const std::string key(settingsKey::appearance);
    appearance.setStorage(
        [settings, key]() -> std::optional<QString> {
            if (!settings)
                return std::nullopt;
            // Absent, or a value that is no string: both read as Automatic.
            const auto stored = settings->string(key);
            return stored ? std::optional<QString>(QString::fromStdString(*stored)) : std::nullopt;
        },
        [settings, key](const QString &mode) {
            if (settings)
                settings->set(key, mode.toStdString());
        });
    QObject::connect(
        &store, &SettingsStore::changed, &appearance, [&appearance](const QString &changed) {
            if (changed == QLatin1StringView(settingsKey::appearance.data(),
                                             qsizetype(settingsKey::appearance.size())))
                appearance.storedValueChanged();
        });
}

void AppearanceController::update()
{
    // For example, stored "light" with the desktop preferring dark gives mode "light" and dark
    // false. Stored "Light" gives "system", so dark follows m_systemPrefersDark.
    const QString mode = modeFromStored(m_reader ? m_reader() : m_memory);
    const bool dark = mode == u"dark"_s || (mode == u"system"_s && m_systemPrefersDark);
    if (mode != m_mode) {
        m_mode = mode;
        Q_EMIT modeChanged();
    }
    if (dark != m_dark) {
        m_dark = dark;
        Q_EMIT darkChanged();
    }
}

} // namespace quill
