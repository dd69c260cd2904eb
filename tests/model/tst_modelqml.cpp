// The model as QML sees it: the module imports, the model arrives as a required property,
// bindings follow its changes, and its QML forms read and call as the views will use them.
#include "modeltestsupport.h"
#include "scanviewmodel.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

// Makes the statically linked QML module's types known to every engine in this executable, so the
// probe's `import Quillmore.Model` resolves without a plugin on disk.
Q_IMPORT_QML_PLUGIN(Quillmore_ModelPlugin)

using namespace quill;
using namespace quill::test;

namespace {

// A QML object that reads the model only through bindings and writes to it only through its
// functions. Because `viewModel` is required, the object can be created only with the model
// supplied at creation. The volume byte counts are `var`, so a size the listing lacks reaches the
// test as null or undefined rather than as 0.
const char *const kProbe = R"(
import QtQml
import Quillmore.Model

QtObject {
    required property ScanViewModel viewModel
    readonly property int rootCount: viewModel.scanRoots.length
    readonly property string firstVolumeName: viewModel.volumes.length > 0 ? viewModel.volumes[0].name : ""
    readonly property var firstVolumeTotal: viewModel.volumes.length > 0 ? viewModel.volumes[0].totalBytes : null
    readonly property var firstVolumeFree: viewModel.volumes.length > 0 ? viewModel.volumes[0].freeBytes : null
    readonly property bool firstVolumeNetwork: viewModel.volumes.length > 0 && viewModel.volumes[0].isNetwork
    readonly property string startupName: viewModel.startupDisk ? viewModel.startupDisk.name : "none"
    readonly property string offline: viewModel.offlineSelectedVolumes.map(v => v.id + "=" + v.name).join(",")
    readonly property bool helpSelected: viewModel.sidebarSelection === SidebarItem.Help
    readonly property double idle: viewModel.idleDays
    property string changedKey: ""
    property string appearance: ""
    property Connections settingsWatch: Connections {
        target: viewModel.settings
        function onChanged(key) {
            changedKey = key
            appearance = viewModel.settings.stringValue(key)
        }
    }

    function add(path) { return viewModel.addExtraRoot(path) }
    function toggleFirstVolume() { viewModel.toggleVolume(viewModel.volumes[0].id) }
    function selectHelp() { viewModel.sidebarSelection = SidebarItem.Help }
    function setIdle(days) { viewModel.idleDays = days }
    function setAppearance(mode) { viewModel.settings.setValue("appearance", mode) }
}
)";

} // namespace

class TestModelQml : public QObject
{
    Q_OBJECT

private:
    // Returns null after logging the component's errors if the text fails to compile or the
    // required property is not met, so the caller's QVERIFY fails with a reason. The engine must
    // outlive the probe; each test declares the engine first, so the probe is destroyed before it.
    std::unique_ptr<QObject> createProbe(QQmlEngine &engine, ScanViewModel &model)
    {
        QQmlComponent component(&engine);
        // The URL only names the in-memory source for error messages and relative lookups; nothing
        // is loaded from it.
        component.setData(kProbe, QUrl(QStringLiteral("qrc:/probe.qml")));
        std::unique_ptr<QObject> probe(component.createWithInitialProperties(
            {{QStringLiteral("viewModel"), QVariant::fromValue(&model)}}));
        if (!probe)
            qWarning("%s", qPrintable(component.errorString()));
        return probe;
    }

private Q_SLOTS:
    void bindingsFollowTheModel()
    {
        TestHome home;
        ScanViewModel model(home.environment());
        // The initial volume listing must have been applied before the test applies its own at
        // 686, or its late arrival could replace that one.
        QVERIFY(waitForVolumes(model));
        QQmlEngine engine;
        const auto probe = createProbe(engine, model);
        QVERIFY(probe);

        // The home folder is the only root at first; disabling it in settings drops the count to 0
        // through the binding alone, with no refresh call.
        QCOMPARE(probe->property("rootCount").toInt(), 1);
        model.settingsBinding().setHomeEnabled(false);
        QCOMPARE(probe->property("rootCount").toInt(), 0);

        DiskVolume usb = volume("U1", "/media/usb", "Stick");
        usb.totalBytes = 8'000'000'000'000;
        // The startup disk is passed separately from the other volumes, so `volumes[0]` is the
        // stick. Its size of 8e12 bytes is exact in a QML double, and its free space was never
        // set.
        model.scanLocations().applyVolumeListing({volume("R", "/", "Root"), {usb}});
        QCOMPARE(probe->property("firstVolumeName").toString(), QStringLiteral("Stick"));
        QCOMPARE(probe->property("firstVolumeTotal").toDouble(), 8e12);
        QVERIFY(probe->property("firstVolumeFree").isNull() ||
                !probe->property("firstVolumeFree").isValid());
        QCOMPARE(probe->property("startupName").toString(), QStringLiteral("Root"));

        // Selecting the stick makes it a scan root, so the count returns to 1 while home stays
        // disabled.
        QMetaObject::invokeMethod(probe.get(), "toggleFirstVolume");
        QCOMPARE(model.selectedVolumes(), (std::map<std::string, std::string>{{"U1", "Stick"}}));
        QCOMPARE(probe->property("rootCount").toInt(), 1);

        // A listing with no startup disk and no volumes: the stick stays selected but shows as
        // offline as "id=name", stops counting as a root, and startupDisk becomes null.
        model.scanLocations().applyVolumeListing({std::nullopt, {}});
        QCOMPARE(probe->property("offline").toString(), QStringLiteral("U1=Stick"));
        QCOMPARE(probe->property("rootCount").toInt(), 0);
        QCOMPARE(probe->property("startupName").toString(), QStringLiteral("none"));
    }

    void writesFromQml()
    {
        TestHome home;
        ScanViewModel model(home.environment());
        QVERIFY(waitForVolumes(model));
        QQmlEngine engine;
        const auto probe = createProbe(engine, model);
        QVERIFY(probe);

        QVERIFY(!probe->property("helpSelected").toBool());
        QMetaObject::invokeMethod(probe.get(), "selectHelp");
        QCOMPARE(model.sidebarSelection(), std::optional<SidebarItem>(SidebarItem::help));
        QVERIFY(probe->property("helpSelected").toBool());

        // The value is stored as a JSON integer: a dump of `14.0` would not equal "14".
        QMetaObject::invokeMethod(probe.get(), "setIdle", Q_ARG(QVariant, 14));
        QCOMPARE(model.idleDays(), 14);
        QCOMPARE(probe->property("idle").toDouble(), 14.0);
        QCOMPARE(home.settingsJson().at("idleDays").dump(), std::string("14"));

        QVariant message;
        const fs::path folder = home.root / "projects";
        // addExtraRoot answers with an empty string on success and with a message when the folder
        // is refused.
        QMetaObject::invokeMethod(probe.get(), "add", Q_RETURN_ARG(QVariant, message),
                                  Q_ARG(QVariant, QString::fromStdString(folder.native())));
        QCOMPARE(message.toString(), QString());
        QMetaObject::invokeMethod(probe.get(), "add", Q_RETURN_ARG(QVariant, message),
                                  Q_ARG(QVariant, QString::fromStdString(home.home.native())));
        QCOMPARE(message.toString(), QStringLiteral("Home is already in the list."));
        // A folder chooser's file URL names the folder it encodes.
        QMetaObject::invokeMethod(
            probe.get(), "add", Q_RETURN_ARG(QVariant, message),
            Q_ARG(QVariant, QStringLiteral("file://") +
                                QString::fromStdString((home.root / "My%20Files").native())));
        QCOMPARE(message.toString(), QString());
        // Roots keep the order they were added in; the refused home folder is not among them, and
        // `%20` was decoded to a space.
        QCOMPARE(model.extraRoots(), (std::vector<fs::path>{folder, home.root / "My Files"}));

        // The appearance lives in the settings store the model writes.
        QMetaObject::invokeMethod(probe.get(), "setAppearance", Q_ARG(QVariant, "dark"));
        QCOMPARE(home.settingsJson().at("appearance").get<std::string>(), std::string("dark"));
        // A picker elsewhere hears of the change, so it can redraw.
        QCOMPARE(probe->property("changedKey").toString(), QStringLiteral("appearance"));
        // The handler reads the store when `changed` fires, which shows that the store already
        // holds the new value at that moment.
        QCOMPARE(probe->property("appearance").toString(), QStringLiteral("dark"));
    }
};

QTEST_GUILESS_MAIN(TestModelQml)
#include "tst_modelqml.moc"
