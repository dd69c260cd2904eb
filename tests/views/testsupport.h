// The tests' QML module QuillmoreTest: TestSupport gives the tests of the views what the
// application would have, MainViewSupport (mainviewsupport.h) what the main window's pages need
// beside it. Both are singletons of the one instance the test's set-up makes before any engine.
#pragma once

#include "../model/modeltestsupport.h"
#include "appearance.h"
#include "mainviewsupport.h"
#include "scanviewmodel.h"
#include "settingsstore.h"
#include "updater.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QJSEngine>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtQml/qqmlregistration.h>

#include <filesystem>
#include <memory>
#include <optional>

// The application's surroundings for the views: the one view model on a temporary home (its own
// settings file, an empty mount table, rule files of the tests' own, a file system that can deny
// access), the appearance bound to that model's settings store as the application binds it, and
// the URLs the views hand to the desktop.
class TestSupport : public QObject
{
    Q_OBJECT
    Q_PROPERTY(quill::ScanViewModel *viewModel READ viewModel CONSTANT)
    Q_PROPERTY(QStringList openedUrls READ openedUrls NOTIFY openedUrlsChanged)
    // The temporary root: the home folder is root + "/home".
    Q_PROPERTY(QString root READ root CONSTANT)
    Q_PROPERTY(QString userRuleFile READ userRuleFile CONSTANT)

public:
    TestSupport()
        : m_appearance(nullptr)
        , m_updater(nullptr)
    {
        const std::filesystem::path root(m_dir.path().toStdString());
        std::filesystem::create_directories(root / "home");
        QFile mountInfo(m_dir.filePath(QStringLiteral("mountinfo")));
        if (!mountInfo.open(QIODevice::WriteOnly))
            qFatal("cannot write the test mount table");
        mountInfo.close();

        quill::ModelEnvironment environment;
        environment.home = root / "home";
        environment.settingsFile = root / "config" / "Quillmore" / "settings.json";
        environment.fileSystem = &m_fileSystem;
        environment.watchMounts = false;
        environment.volumes.mountInfo = root / "mountinfo";
        environment.volumes.sysRoot = root / "sys";
        environment.volumes.devDiskRoot = root / "dev" / "disk";
        environment.volumes.mediaRoot = root / "media";
        environment.volumes.runMediaRoot = root / "run" / "media";
        environment.volumes.home = environment.home;
        environment.volumes.userName = "tester";
        environment.volumes.fileSystem = &m_fileSystem;
        environment.procRoot = root / "proc";
        m_userRuleFile = root / "data" / "Quillmore" / "rules.json";
        environment.ruleStore = std::make_shared<const quill::RuleStore>(
            quill::ResourceBundle({root / "bundle"}), m_userRuleFile, m_fileSystem);
        m_model = std::make_unique<quill::ScanViewModel>(environment);
        m_main = std::make_unique<MainViewSupport>(*m_model, environment.procRoot);
        installRules(QStringLiteral("rules.json"));

        quill::bindAppearanceToSettings(m_appearance, *m_model->settings());
        quill::InstalledSingleton<quill::AppearanceController>::install(&m_appearance);
        quill::InstalledSingleton<quill::Updater>::install(&m_updater);
        m_updater.start();
    }

    quill::ScanViewModel *viewModel() const { return m_model.get(); }
    MainViewSupport *main() const { return m_main.get(); }
    QStringList openedUrls() const { return m_urls; }
    QString root() const { return m_dir.path(); }
    QString userRuleFile() const { return QString::fromStdString(m_userRuleFile.native()); }

    // Back to a launch with onboarding completed, the overview selected, no stored appearance
    // and a light desktop.
    Q_INVOKABLE void reset()
    {
        m_model->settings()->remove(quill::settingsKey::appearance);
        m_model->settingsBinding().setHasCompletedOnboarding(true);
        m_model->setSidebarSelection(quill::SidebarItem::scan);
        // No listing may land after the reset and undo it.
        quill::test::waitForVolumes(*m_model);
        m_model->settingsBinding().setHomeEnabled(true);
        m_model->settingsBinding().setExtraRoots({});
        m_model->settingsBinding().setDisabledRoots({});
        m_model->settingsBinding().setSelectedVolumes({});
        m_model->scanLocations().setStartupDisk(std::nullopt);
        m_model->scanLocations().setVolumes({});
        m_model->settingsBinding().setIdleDays(quill::kDefaultIdleDays);
        m_model->settingsBinding().setChatIdleDays(quill::kDefaultChatIdleDays);
        m_model->settingsBinding().setLastScanCounts({});
        m_model->settingsBinding().setLastScanDate(std::nullopt);
        m_model->findingsSelection().setFindings({});
        m_fileSystem.undeny();
        std::error_code ignored;
        // The home folder is emptied: what one test made there is gone for the next.
        for (const auto &entry : std::filesystem::directory_iterator(m_model->homeURL(), ignored))
            std::filesystem::remove_all(entry.path(), ignored);
        std::filesystem::remove_all(m_userRuleFile.parent_path().parent_path(), ignored);
        installRules(QStringLiteral("rules.json"));
        m_appearance.setSystemPrefersDark(false);
        m_urls.clear();
        Q_EMIT openedUrlsChanged();
    }
    Q_INVOKABLE void setDesktopPrefersDark(bool dark) { m_appearance.setSystemPrefersDark(dark); }

    // The built-in rules the rule pages load: a file of tests/views/data, or with an empty name
    // the application's own rule file.
    Q_INVOKABLE void installRules(const QString &fixture)
    {
        const std::filesystem::path bundle =
            std::filesystem::path(m_dir.path().toStdString()) / "bundle";
        std::filesystem::create_directories(bundle);
        const QString source = fixture.isEmpty()
                                   ? QStringLiteral(QUILLMORE_SOURCE_DIR "/resources/rules.json")
                                   : QStringLiteral(QUICK_TEST_SOURCE_DIR "/data/") + fixture;
        QFile::remove(QString::fromStdString((bundle / "rules.json").native()));
        if (!QFile::copy(source, QString::fromStdString((bundle / "rules.json").native())))
            qFatal("cannot install the rule fixture %s", qPrintable(source));
    }
    // Writes a file of the given text (a path text), creating its folders.
    Q_INVOKABLE bool writeFile(const QString &pathText, const QString &text)
    {
        return quill::test::writeBytes(pathText.toStdString(), text.toStdString());
    }
    Q_INVOKABLE QString readFile(const QString &pathText)
    {
        return QString::fromStdString(quill::test::readBytes(pathText.toStdString()));
    }
    // Removes a file or a folder with everything in it; true when nothing is left there.
    Q_INVOKABLE bool removePath(const QString &pathText)
    {
        std::error_code error;
        std::filesystem::remove_all(pathText.toStdString(), error);
        return !error;
    }
    Q_INVOKABLE bool makeFolder(const QString &pathText)
    {
        std::error_code error;
        std::filesystem::create_directories(pathText.toStdString(), error);
        return !error;
    }
    // Access to the path is denied from now until reset() (CI runs as root, which reads all).
    Q_INVOKABLE void deny(const QString &pathText) { m_fileSystem.deny(pathText.toStdString()); }

    // A volume listing as if the system had just delivered it. Volumes are objects {id, path,
    // name, totalBytes, freeBytes, isNetwork, isInternal}; startupDisk one of them or null.
    Q_INVOKABLE void applyVolumes(const QVariantList &volumes, const QVariant &startupDisk)
    {
        quill::VolumeListing listing;
        for (const QVariant &volume : volumes)
            listing.volumes.push_back(volumeFrom(volume.toMap()));
        if (startupDisk.isValid() && !startupDisk.isNull())
            listing.startupDisk = volumeFrom(startupDisk.toMap());
        m_model->scanLocations().applyVolumeListing(listing);
    }
    Q_INVOKABLE bool isListingVolumes() const
    {
        return m_model->scanLocations().isListingVolumes();
    }

    // The end of a completed scan: its date (now) and its counts per rule id.
    Q_INVOKABLE void completeScan(const QVariantMap &counts)
    {
        std::map<std::string, std::int64_t> map;
        for (auto it = counts.begin(); it != counts.end(); ++it)
            map[it.key().toStdString()] = qint64(it.value().toDouble());
        m_model->settingsBinding().setLastScanCounts(std::move(map));
        m_model->settingsBinding().setLastScanDate(quill::now());
    }

    Q_INVOKABLE QString clipboardText() const { return QGuiApplication::clipboard()->text(); }
    Q_INVOKABLE void clearClipboard() { QGuiApplication::clipboard()->clear(); }

public Q_SLOTS:
    void open(const QUrl &url)
    {
        m_urls.append(url.toString(QUrl::FullyEncoded));
        Q_EMIT openedUrlsChanged();
    }

Q_SIGNALS:
    void openedUrlsChanged();

private:
    // A volume record from a QML object {id, path, name, totalBytes, freeBytes, isNetwork,
    // isInternal}; missing byte counts stay absent.
    static quill::DiskVolume volumeFrom(const QVariantMap &map)
    {
        quill::DiskVolume volume;
        volume.id = map.value(QStringLiteral("id")).toString().toStdString();
        volume.url = map.value(QStringLiteral("path")).toString().toStdString();
        volume.name = map.value(QStringLiteral("name")).toString().toStdString();
        if (map.value(QStringLiteral("totalBytes")).isValid())
            volume.totalBytes = qint64(map.value(QStringLiteral("totalBytes")).toDouble());
        if (map.value(QStringLiteral("freeBytes")).isValid())
            volume.freeBytes = qint64(map.value(QStringLiteral("freeBytes")).toDouble());
        volume.isNetwork = map.value(QStringLiteral("isNetwork")).toBool();
        volume.isInternal = map.value(QStringLiteral("isInternal")).toBool();
        return volume;
    }

    QTemporaryDir m_dir;
    quill::test::FakeFileSystem m_fileSystem;
    std::filesystem::path m_userRuleFile;
    std::unique_ptr<quill::ScanViewModel> m_model;
    std::unique_ptr<MainViewSupport> m_main;
    quill::AppearanceController m_appearance;
    quill::Updater m_updater;
    QStringList m_urls;
};

// QML_SINGLETON's create() for an instance the set-up made: every engine gets that one instance,
// which stays the set-up's.
template<typename T>
struct InstalledInstance
{
    static inline T *instance = nullptr;

    static T *create(QQmlEngine *, QJSEngine *)
    {
        QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
        return instance;
    }
};

struct TestSupportSingleton : InstalledInstance<TestSupport>
{
    Q_GADGET
    QML_FOREIGN(TestSupport)
    QML_NAMED_ELEMENT(TestSupport)
    QML_SINGLETON
};

struct MainViewSupportSingleton : InstalledInstance<MainViewSupport>
{
    Q_GADGET
    QML_FOREIGN(MainViewSupport)
    QML_NAMED_ELEMENT(MainViewSupport)
    QML_SINGLETON
};
