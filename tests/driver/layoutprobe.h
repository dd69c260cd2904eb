// The layout probe: keeps a file up to date with where the application's named items stand, so
// that a program driving it from outside (the end-to-end tests, through the X server like a user)
// can find a button by name instead of by a guessed position. It runs inside the unmodified
// application, made by the test driver plugin (driverplugin.cpp) while the application object is
// built, and begins once the event loop runs.
//
// The file is a JSON array, rewritten whole (atomically) whenever it would change, checked ten
// times a second. One object per item that has an objectName and is shown (visible with all its
// ancestors, not empty), in the order of the item trees of the visible Qt Quick windows:
//   window   the window's title
//   name     the item's objectName
//   path     the objectNames of its named ancestors and itself, joined by "/"
//   x, y, width, height   its bounding rectangle in window coordinates
//   enabled  whether it takes input
//   text, title, checked, highlighted  those properties, where the item has them
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

namespace quill::test {

class LayoutProbe : public QObject
{
    Q_OBJECT

public:
    explicit LayoutProbe(QString file, QObject *parent = nullptr);

private:
    void start();
    void write();

    QString m_file;
    QTimer m_timer;
    QByteArray m_written;
};

} // namespace quill::test
