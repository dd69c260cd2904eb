// Runs the Qt Quick tests of the views (tst_*.qml beside this file) against the real QML modules.
// TestSupport gives the tests what the application would have.
#include "appearance.h"
#include "icons.h"
#include "mainviewsupport.h"
#include "scanviewmodel.h"
#include "settingsstore.h"
#include "updater.h"

#include <QFile>
#include <QTemporaryDir>

#include <QDesktopServices>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

#include <optional>

Q_IMPORT_QML_PLUGIN(Quillmore_ModelPlugin)
Q_IMPORT_QML_PLUGIN(Quillmore_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Quillmore_ViewsPlugin)

using namespace Qt::StringLiterals;
namespace fs = std::filesystem;

// The application's surroundings for the views: the one view model on a temporary home (its own
// settings file, an empty mount table), the appearance bound to that model's settings store as the
// application binds it, and the URLs the views hand to the desktop.
class TestSupport : public QObject
{
    Q_OBJECT
    Q_PROPERTY(quill::ScanViewModel *viewModel READ viewModel CONSTANT)
    Q_PROPERTY(QStringList openedUrls READ openedUrls NOTIFY openedUrlsChanged)

public:
    TestSupport()
        : m_appearance(nullptr)
        , m_updater(nullptr)
    {
        const fs::path root(m_dir.path().toStdString());
        fs::create_directories(root / "home");
        QFile mountInfo(m_dir.filePath(u"mountinfo"_s));
        if (!mountInfo.open(QIODevice::WriteOnly))
            qFatal("cannot write the test mount table");
        mountInfo.close();

        quill::ModelEnvironment environment;
        environment.home = root / "home";
        environment.settingsFile = root / "config" / "Quillmore" / "settings.json";
        environment.watchMounts = false;
        environment.volumes.mountInfo = root / "mountinfo";
        environment.volumes.sysRoot = root / "sys";
        environment.volumes.devDiskRoot = root / "dev" / "disk";
        environment.volumes.mediaRoot = root / "media";
        environment.volumes.runMediaRoot = root / "run" / "media";
        environment.volumes.home = environment.home;
        environment.volumes.userName = "tester";
        environment.procRoot = root / "proc";
        m_model = std::make_unique<quill::ScanViewModel>(environment);
        m_main = std::make_unique<MainViewSupport>(*m_model, environment.procRoot);

        quill::bindAppearanceToSettings(m_appearance, *m_model->settings());
        quill::InstalledSingleton<quill::AppearanceController>::install(&m_appearance);
        quill::InstalledSingleton<quill::Updater>::install(&m_updater);
        m_updater.start();
    }

    quill::ScanViewModel *viewModel() const { return m_model.get(); }
    MainViewSupport *main() const { return m_main.get(); }
    QStringList openedUrls() const { return m_urls; }

    // Back to a launch with onboarding completed, the overview selected, no stored appearance
    // and a light desktop.
    Q_INVOKABLE void reset()
    {
        m_model->settings()->remove(quill::settingsKey::appearance);
        m_model->setHasCompletedOnboarding(true);
        m_model->setSidebarSelection(quill::SidebarItem::scan);
        m_appearance.setOverride(QString());
        m_appearance.setSystemPrefersDark(false);
        m_urls.clear();
        Q_EMIT openedUrlsChanged();
    }
    Q_INVOKABLE void setDesktopPrefersDark(bool dark) { m_appearance.setSystemPrefersDark(dark); }

public Q_SLOTS:
    void open(const QUrl &url)
    {
        m_urls.append(url.toString(QUrl::FullyEncoded));
        Q_EMIT openedUrlsChanged();
    }

Q_SIGNALS:
    void openedUrlsChanged();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<quill::ScanViewModel> m_model;
    std::unique_ptr<MainViewSupport> m_main;
    quill::AppearanceController m_appearance;
    quill::Updater m_updater;
    QStringList m_urls;
};

class Setup : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    void applicationAvailable()
    {
        QQuickStyle::setStyle(u"Fusion"_s);
        m_support = std::make_unique<TestSupport>();
        for (const QString &scheme : {u"https"_s, u"http"_s, u"mailto"_s, u"file"_s})
            QDesktopServices::setUrlHandler(scheme, m_support.get(), "open");
    }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(u":/"_s);
        quill::registerIconProvider(*engine);
        qmlRegisterSingletonInstance("QuillmoreTest", 1, 0, "TestSupport", m_support.get());
        qmlRegisterSingletonInstance("QuillmoreTest", 1, 0, "MainViewSupport", m_support->main());
    }
    void cleanupTestCase()
    {
        for (const QString &scheme : {u"https"_s, u"http"_s, u"mailto"_s, u"file"_s})
            QDesktopServices::unsetUrlHandler(scheme);
    }

private:
    std::unique_ptr<TestSupport> m_support;
};

QUICK_TEST_MAIN_WITH_SETUP(views, Setup)
#include "tst_views.moc"
