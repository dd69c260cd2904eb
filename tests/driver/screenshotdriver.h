// The screenshot tour's driver: photographs every page of the main window and the About window,
// light and dark, into a folder of PNG files, then quits the application. The pages, how each is
// shown and when one that waits for work has settled are ScreenshotTour.qml's; this side finds the
// main window, gives the tour the appearance and the time to draw, and saves the pictures.
// Given a size, the main window takes it first and the files are named page-mode-WxH.png.
//
// It runs inside the unmodified application, made by the test driver plugin (driverplugin.cpp)
// while the application object is built: it waits for the window that the application's
// QQmlApplicationEngine loads, and ends the application with 1 when anything fails.
#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QSize>
#include <QString>
#include <QStringList>

namespace quill::test {

class ScreenshotDriver : public QObject
{
    Q_OBJECT

public:
    explicit ScreenshotDriver(QString folder, QSize size = {}, QObject *parent = nullptr);

private:
    void findWindow();
    void start();
    void next();
    void waitUntilReady(const QString &page, QQuickWindow *window);
    void fail();

    QPointer<QQuickWindow> m_main;
    // Owned: made here, in the main window's engine.
    QPointer<QObject> m_tour;
    QString m_folder;
    QSize m_size;
    QStringList m_modes;
    QStringList m_pages;
    qsizetype m_mode = 0;
    qsizetype m_page = 0;
    int m_waited = 0;
};

} // namespace quill::test
