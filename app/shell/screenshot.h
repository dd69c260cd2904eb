// The developer screenshot mode: photographs every page of the main window and the About window,
// light and dark, into a folder of PNG files, then quits. The window names the pages
// (screenshotPages), shows each (showScreenshotPage) and tells when one that waits for work has
// settled (screenshotPageReady). tools/screenshot runs it offscreen on a generated home; nothing
// of it is visible to users and nothing is stored (the appearance is an override, not a pick).
// Given a size, the main window takes it first and the files are named page-mode-WxH.png.
#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QSize>
#include <QString>
#include <QStringList>

namespace quill {

class AppearanceController;

class ScreenshotDriver : public QObject
{
    Q_OBJECT

public:
    ScreenshotDriver(QQuickWindow *mainWindow, AppearanceController &appearance, QString folder,
                     QSize size = {}, QObject *parent = nullptr);

    void start();

private:
    void next();
    void waitUntilReady(const QString &page, QQuickWindow *window);
    void fail();

    QPointer<QQuickWindow> m_main;
    AppearanceController &m_appearance;
    QString m_folder;
    QSize m_size;
    QStringList m_modes;
    QStringList m_pages;
    qsizetype m_mode = 0;
    qsizetype m_page = 0;
    int m_waited = 0;
};

} // namespace quill
