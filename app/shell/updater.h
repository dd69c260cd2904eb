// The updater that stands in for a self-update framework. Linux packages are updated by the
// system's package manager, so Quillmore checks nothing itself: the updater is started at launch
// and accepts a user's "check now", answering with a note that says where updates come from.
#pragma once

#include "singleton.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace quill {

class Updater : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool started READ isStarted NOTIFY startedChanged)

public:
    // Not default-constructible on purpose: QML then builds the singleton through create().
    explicit Updater(QObject *parent)
        : QObject(parent)
    {}

    static Updater *create(QQmlEngine *engine, QJSEngine *js)
    {
        return InstalledSingleton<Updater>::create(engine, js);
    }

    // The text shown when the user asks for a check.
    static QString packageManagerNote();

    void start();
    bool isStarted() const { return m_started; }

    // A user-initiated check. Always accepted, also before start(): the note is shown either way.
    Q_INVOKABLE void checkForUpdates();

Q_SIGNALS:
    void startedChanged();
    // The note to show the user in answer to a check.
    void noteRequested(const QString &note);

private:
    bool m_started = false;
};

} // namespace quill
