// Runs the Qt Quick tests of the views (tst_*.qml beside this file) against the real QML modules.
// The tests' own module QuillmoreTest (testsupport.h) gives them what the application would have.
#include "icons.h"
#include "testsupport.h"

#include <QDesktopServices>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

#include <memory>

Q_IMPORT_QML_PLUGIN(Quillmore_ModelPlugin)
Q_IMPORT_QML_PLUGIN(Quillmore_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Quillmore_ViewsPlugin)

using namespace Qt::StringLiterals;

class Setup : public QObject
{
    Q_OBJECT

    // Every scheme a view hands to the desktop, the Full Disk Access link included.
    static QStringList urlSchemes()
    {
        return {u"https"_s, u"http"_s, u"mailto"_s, u"file"_s, u"x-apple.systempreferences"_s};
    }

public Q_SLOTS:
    void applicationAvailable()
    {
        QQuickStyle::setStyle(u"Fusion"_s);
        m_support = std::make_unique<TestSupport>();
        TestSupportSingleton::instance = m_support.get();
        MainViewSupportSingleton::instance = m_support->main();
        for (const QString &scheme : urlSchemes())
            QDesktopServices::setUrlHandler(scheme, m_support.get(), "open");
    }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(u":/"_s);
        quill::registerIconProvider(*engine);
    }
    void cleanupTestCase()
    {
        for (const QString &scheme : urlSchemes())
            QDesktopServices::unsetUrlHandler(scheme);
    }

private:
    std::unique_ptr<TestSupport> m_support;
};

QUICK_TEST_MAIN_WITH_SETUP(views, Setup)
#include "tst_views.moc"
