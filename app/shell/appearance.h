// The application's appearance: the mode the user picked (stored under "appearance" in the
// settings store) and whether windows are drawn dark. Every window takes its palette and the
// Theme's colours from `dark`, so a change applies to all of them at once.
//
// Modes are the strings "system", "light" and "dark". A stored value that is none of them exactly
// (also one that differs only in letter case) reads as "system" and is left as it is until the
// user picks a mode. With "system" the desktop's preference decides (ColorSchemeWatcher, fed in
// through setSystemPrefersDark()).
#pragma once

#include "singleton.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace quill {

class SettingsStore;

class AppearanceController : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Appearance)
    QML_SINGLETON
    Q_PROPERTY(QString mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(bool dark READ isDark NOTIFY darkChanged)
    Q_PROPERTY(bool systemPrefersDark READ systemPrefersDark WRITE setSystemPrefersDark NOTIFY
                   systemPrefersDarkChanged)

public:
    // The stored string, or none when the key is absent or holds something that is no string.
    using Reader = std::function<std::optional<QString>()>;
    using Writer = std::function<void(const QString &)>;

    // Not default-constructible on purpose: QML then builds the singleton through create().
    explicit AppearanceController(QObject *parent)
        : QObject(parent)
    {}

    static AppearanceController *create(QQmlEngine *engine, QJSEngine *js)
    {
        return InstalledSingleton<AppearanceController>::create(engine, js);
    }

    // The mode a stored value stands for.
    static QString modeFromStored(const std::optional<QString> &stored);

    // Where the mode is kept. Until storage is set the mode lives in memory only.
    void setStorage(Reader reader, Writer writer);

    QString mode() const;
    // Stores a valid mode (also when it equals the current one); any other string is ignored.
    void setMode(const QString &mode);

    bool isDark() const;
    bool systemPrefersDark() const { return m_systemPrefersDark; }
    void setSystemPrefersDark(bool dark);

public Q_SLOTS:
    // The stored value may have changed behind our back: read it again.
    void storedValueChanged();

Q_SIGNALS:
    void modeChanged();
    void darkChanged();
    void systemPrefersDarkChanged();

private:
    void update();

    Reader m_reader;
    Writer m_writer;
    std::optional<QString> m_memory;
    QString m_mode = QStringLiteral("system");
    bool m_systemPrefersDark = false;
    bool m_dark = false;
};

// Keeps the mode under "appearance" in the application's settings store (the view model's: one
// writer per file), and follows changes made to that key by anyone else.
void bindAppearanceToSettings(AppearanceController &appearance, SettingsStore &store);

} // namespace quill
