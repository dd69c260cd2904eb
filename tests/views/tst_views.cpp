// Runs the Qt Quick tests of the views (tst_*.qml beside this file) against the real QML modules.
// TestSupport gives the tests what the application would have: a settings value for the
// appearance, the URLs handed to the desktop, and the installed services.
#include "appearance.h"
#include "icons.h"
#include "updater.h"

#include <QDesktopServices>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

#include <optional>

Q_IMPORT_QML_PLUGIN(Quillmore_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Quillmore_ViewsPlugin)

using namespace Qt::StringLiterals;

class TestSupport : public QObject
{
    Q_OBJECT
    // The "appearance" value as stored; undefined when absent.
    Q_PROPERTY(QVariant storedAppearance READ storedAppearance WRITE setStoredAppearance NOTIFY
                   storedAppearanceChanged)
    Q_PROPERTY(int appearanceWrites READ appearanceWrites NOTIFY storedAppearanceChanged)
    Q_PROPERTY(QStringList openedUrls READ openedUrls NOTIFY openedUrlsChanged)

public:
    TestSupport()
        : m_appearance(nullptr)
        , m_updater(nullptr)
    {
        m_appearance.setStorage([this] { return m_stored; },
                                [this](const QString &mode) {
                                    m_stored = mode;
                                    ++m_writes;
                                    Q_EMIT storedAppearanceChanged();
                                });
        quill::InstalledSingleton<quill::AppearanceController>::install(&m_appearance);
        quill::InstalledSingleton<quill::Updater>::install(&m_updater);
        m_updater.start();
    }

    QVariant storedAppearance() const { return m_stored ? QVariant(*m_stored) : QVariant(); }
    void setStoredAppearance(const QVariant &value)
    {
        // A value that is no string stands for a stored value of another kind.
        m_stored = value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt;
        m_appearance.storedValueChanged();
        Q_EMIT storedAppearanceChanged();
    }
    int appearanceWrites() const { return m_writes; }
    QStringList openedUrls() const { return m_urls; }

    Q_INVOKABLE void reset()
    {
        m_stored.reset();
        m_writes = 0;
        m_appearance.setOverride(QString());
        m_appearance.setSystemPrefersDark(false);
        m_appearance.storedValueChanged();
        m_urls.clear();
        Q_EMIT storedAppearanceChanged();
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
    void storedAppearanceChanged();
    void openedUrlsChanged();

private:
    quill::AppearanceController m_appearance;
    quill::Updater m_updater;
    std::optional<QString> m_stored;
    int m_writes = 0;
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
