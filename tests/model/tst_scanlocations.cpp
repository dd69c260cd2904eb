// Scan locations: the roots a scan walks, the operations that edit the locations, and the
// reconciliation of the selection with a new volume listing.
#include "modeltestsupport.h"
#include "scanviewmodel.h"

#include <QSignalSpy>
#include <QTest>

using namespace quill;
using namespace quill::test;

namespace {

// The home folder of these tests; nothing is read from it.
const fs::path kHome = "/home/alice";

// "id=path" items as volumes named after their id.
std::vector<DiskVolume> volumes(const QStringList &items)
{
    std::vector<DiskVolume> list;
    for (const QString &item : items) {
        const QStringList parts = item.split('=');
        list.push_back(
            volume(parts[0].toStdString(), parts[1].toStdString(), parts[0].toStdString()));
    }
    return list;
}

// Converts each string to an fs::path exactly as written, with no standardising, so spellings such
// as "/data/" and "//" reach the model unchanged and the tests can check how the model treats
// them.
std::vector<fs::path> paths(const QStringList &items)
{
    std::vector<fs::path> list;
    for (const QString &item : items)
        list.emplace_back(item.toStdString());
    return list;
}

// The std::set sorts its entries and drops exact duplicates, so disabled roots reach the model in
// byte order whatever order the row lists them in.
std::set<std::string> pathSet(const QStringList &items)
{
    std::set<std::string> set;
    for (const QString &item : items)
        set.insert(item.toStdString());
    return set;
}

// Uses native(), so each path appears exactly as the model stores it, trailing slash or doubled
// slash included; a standardised path shows up as its shorter spelling.
QStringList texts(const std::vector<fs::path> &list)
{
    QStringList items;
    for (const auto &p : list)
        items << QString::fromStdString(p.native());
    return items;
}

// Entries come out in the set's sorted order, so expectations for disabled roots must be written
// sorted.
QStringList texts(const std::set<std::string> &set)
{
    QStringList items;
    for (const auto &s : set)
        items << QString::fromStdString(s);
    return items;
}

// Yields "id=name" entries ordered by id, which is why expectations such as {"U=U", "W=Zebra",
// "X=Aster"} are sorted by id rather than by when they were selected.
QStringList texts(const std::map<std::string, std::string> &map)
{
    QStringList items;
    for (const auto &[id, name] : map)
        items << QString::fromStdString(id + "=" + name);
    return items;
}

// An item with no '=' gets its own id as its name, so "U" becomes the entry U→"U", matching the
// names that volumes() gives; a repeated id keeps the later name.
std::map<std::string, std::string> selection(const QStringList &items)
{
    std::map<std::string, std::string> map;
    for (const QString &item : items) {
        const QStringList parts = item.split('=');
        map[parts[0].toStdString()] = parts.value(1, parts[0]).toStdString();
    }
    return map;
}

// A model over a test home whose home folder is kHome and whose volumes are set by the test.
class Fixture
{
public:
    // Each test builds its own Fixture, so no model state or settings file is shared between rows.
    Fixture()
    {
        // The home folder is overridden so expectations can name "/home/alice" directly; the other
        // environment fields come from the TestHome.
        ModelEnvironment environment = home.environment();
        environment.home = kHome;
        model = std::make_unique<ScanViewModel>(environment);
        // The model must report its volumes through waitForVolumes before the constructor returns,
        // so the edits in setUp come after that point.
        QVERIFY(waitForVolumes(*model));
    }

    // Items of vols must each hold '=' because volumes() reads the part after it; selected items
    // may omit it.
    void setUp(bool homeEnabled, const QStringList &vols, const QStringList &selected,
               const QStringList &extras, const QStringList &disabled)
    {
        model->settingsBinding().setHomeEnabled(homeEnabled);
        // The listing is applied before the extras are set, so an extra equal to a volume's root
        // is not turned into a selection during set-up; refreshReconciles depends on this and
        // applies its own listing afterwards. The first member of the listing is left empty here.
        model->scanLocations().applyVolumeListing({std::nullopt, volumes(vols)});
        model->settingsBinding().setSelectedVolumes(selection(selected));
        model->settingsBinding().setExtraRoots(paths(extras));
        model->settingsBinding().setDisabledRoots(pathSet(disabled));
    }

    // Members are destroyed in reverse order, so the model goes before the TestHome its
    // environment came from.
    TestHome home;
    std::unique_ptr<ScanViewModel> model;
};

} // namespace

// Data-driven Qt tests: each *_data slot defines rows of columns that QFETCH reads back in the
// slot of the same name.
class TestScanLocations : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Expected roots come home first, then selected mounted volumes, then enabled extras; a root
    // inside another kept root is dropped, and a disabled root neither appears nor covers the ones
    // inside it.
    void scanRoots_data()
    {
        QTest::addColumn<bool>("homeEnabled");
        QTest::addColumn<QStringList>("volumes"); // mounted, id=path
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QStringList>("extras");
        QTest::addColumn<QStringList>("disabled");
        QTest::addColumn<QStringList>("roots");

        // Home is off, U is mounted but unselected and /data is switched off, so nothing is left
        // to scan.
        QTest::newRow("nothing on")
            << false << QStringList{"U=/media/u"} << QStringList{} << QStringList{"/data"}
            << QStringList{"/data"} << QStringList{};
        QTest::newRow("home only") << true << QStringList{} << QStringList{} << QStringList{}
                                   << QStringList{} << QStringList{"/home/alice"};
        // /home/alice/code lies inside the enabled home, so only home remains.
        QTest::newRow("extra folder inside home")
            << true << QStringList{} << QStringList{} << QStringList{"/home/alice/code"}
            << QStringList{} << QStringList{"/home/alice"};
        QTest::newRow("extra folder inside home, home off")
            << false << QStringList{} << QStringList{} << QStringList{"/home/alice/code"}
            << QStringList{} << QStringList{"/home/alice/code"};
        // /home holds /home/alice, so the extra folder replaces home rather than following it.
        QTest::newRow("extra folder holding home")
            << true << QStringList{} << QStringList{} << QStringList{"/home"} << QStringList{}
            << QStringList{"/home"};
        // "/" covers home, the selected volume and /data, so it is the only root even though it is
        // listed last.
        QTest::newRow("root folder holds everything")
            << true << QStringList{"U=/media/u"} << QStringList{"U"} << QStringList{"/data", "/"}
            << QStringList{} << QStringList{"/"};
        // "/data/" and "/data" are one folder; the first spelling is the one kept, unchanged.
        QTest::newRow("same path twice, written differently")
            << false << QStringList{} << QStringList{} << QStringList{"/data/", "/data", "/x"}
            << QStringList{} << QStringList{"/data/", "/x"};
        // Containment is by whole path components, so /data2 is not inside /data and both stay.
        QTest::newRow("a name that only begins like another")
            << false << QStringList{} << QStringList{} << QStringList{"/data2", "/data"}
            << QStringList{} << QStringList{"/data2", "/data"};
        // V is selected but absent from the listing, so it contributes no root.
        QTest::newRow("selected volume that is not mounted")
            << false << QStringList{"U=/media/u"} << QStringList{"V"} << QStringList{}
            << QStringList{} << QStringList{};
        // Volumes follow the listing's order (B before A), not the selection's; C is unselected
        // and /opt is switched off, leaving /srv.
        QTest::newRow("home, volumes, folders in that order")
            << true << QStringList{"B=/media/b", "A=/media/a", "C=/media/c"}
            << QStringList{"A", "B"} << QStringList{"/srv", "/opt"} << QStringList{"/opt"}
            << QStringList{"/home/alice", "/media/b", "/media/a", "/srv"};
        // /media/u/photos lies inside the selected volume's mount path, so only /media/u is kept.
        QTest::newRow("folder inside a selected volume")
            << false << QStringList{"U=/media/u"} << QStringList{"U"}
            << QStringList{"/media/u/photos"} << QStringList{} << QStringList{"/media/u"};
        // Worked through: /a/b/c/d and /a/b/c fall under /a/b, /x/y/z/w under /x/y, and /a/bc
        // shares only a prefix; survivors keep their listed order.
        QTest::newRow("nested chain in any order keeps the outermost")
            << false << QStringList{} << QStringList{}
            << QStringList{"/a/b/c/d", "/a/b", "/x/y", "/a/b/c", "/x/y/z/w", "/a/bc"}
            << QStringList{} << QStringList{"/a/b", "/x/y", "/a/bc"};
        // The parent covers /data/a despite its trailing slash and is reported exactly as written.
        QTest::newRow("a parent written with a trailing slash")
            << false << QStringList{} << QStringList{} << QStringList{"/data/a", "/data/"}
            << QStringList{} << QStringList{"/data/"};
        // "//" and "/" are treated as the same root; the first spelling survives.
        QTest::newRow("the root folder written twice")
            << true << QStringList{} << QStringList{} << QStringList{"//", "/"} << QStringList{}
            << QStringList{"//"};
        // Switching /data off takes it out of the roots without letting it hide /data/a, which
        // stays enabled.
        QTest::newRow("switched-off folder does not hide the ones inside it")
            << false << QStringList{} << QStringList{} << QStringList{"/data", "/data/a"}
            << QStringList{"/data"} << QStringList{"/data/a"};
    }
    // Checks both the C++ accessor and the "scanRoots" Qt property, so the two must agree row by
    // row.
    void scanRoots()
    {
        QFETCH(bool, homeEnabled);
        QFETCH(QStringList, volumes);
        QFETCH(QStringList, selected);
        QFETCH(QStringList, extras);
        QFETCH(QStringList, disabled);
        QFETCH(QStringList, roots);
        Fixture f;
        f.setUp(homeEnabled, volumes, selected, extras, disabled);
        QCOMPARE(texts(f.model->scanRoots()), roots);
        QCOMPARE(f.model->property("scanRoots").toStringList(), roots);
    }

    // An empty message means the folder was accepted; extraChanges counts extraRootsChanged
    // emissions, two for each accepted folder here and none for refusals or for a folder that
    // becomes a volume selection.
    void addExtraRoot_data()
    {
        QTest::addColumn<bool>("homeEnabled");
        QTest::addColumn<QStringList>("volumes");
        QTest::addColumn<QStringList>("extras");
        QTest::addColumn<QStringList>("disabled");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("extrasAfter");
        QTest::addColumn<QStringList>("selectedAfter");
        QTest::addColumn<int>("extraChanges");

        QTest::newRow("new folder")
            << true << QStringList{} << QStringList{"/a"} << QStringList{} << "/b"
            << "" << QStringList{"/a", "/b"} << QStringList{} << 2;
        // Standardising is lexical: "." goes, "x/.." cancels and the trailing slash is dropped,
        // giving /srv/data.
        QTest::newRow("standardised before it is kept")
            << true << QStringList{} << QStringList{} << QStringList{} << "/srv/./x/../data/"
            << "" << QStringList{"/srv/data"} << QStringList{} << 2;
        QTest::newRow("home") << true << QStringList{} << QStringList{} << QStringList{}
                              << "/home/alice"
                              << "Home is already in the list." << QStringList{} << QStringList{}
                              << 0;
        // Home is refused even while home scanning is off, and the trailing slash still matches
        // it.
        QTest::newRow("home while home is off")
            << false << QStringList{} << QStringList{"/a"} << QStringList{} << "/home/alice/"
            << "Home is already in the list." << QStringList{"/a"} << QStringList{} << 0;
        QTest::newRow("already a folder")
            << true << QStringList{} << QStringList{"/data"} << QStringList{} << "/data"
            << "/data is already covered by /data." << QStringList{"/data"} << QStringList{} << 0;
        // The refusal names the existing folder that covers the new one, not the new folder's
        // parent.
        QTest::newRow("inside a folder") << true << QStringList{} << QStringList{"/x", "/data"}
                                         << QStringList{} << "/data/sub/deeper"
                                         << "/data/sub/deeper is already covered by /data."
                                         << QStringList{"/x", "/data"} << QStringList{} << 0;
        QTest::newRow("inside the root folder")
            << true << QStringList{} << QStringList{"/"} << QStringList{} << "/data"
            << "/data is already covered by /." << QStringList{"/"} << QStringList{} << 0;
        // Worked through: /data/a and /data/b are inside /data and are dropped, /x stays, and
        // /data is appended at the end.
        QTest::newRow("parent of two folders")
            << true << QStringList{} << QStringList{"/data/a", "/x", "/data/b"} << QStringList{}
            << "/data"
            << "" << QStringList{"/x", "/data"} << QStringList{} << 2;
        QTest::newRow("root folder replaces every folder")
            << true << QStringList{} << QStringList{"/data", "/x"} << QStringList{} << "/"
            << "" << QStringList{"/"} << QStringList{} << 2;
        // A folder equal to a mounted volume's root selects that volume (V=V) instead of becoming
        // a folder, leaving the extras and their signal untouched.
        QTest::newRow("root of a mounted volume selects it")
            << true << QStringList{"U=/media/u", "V=/media/v"} << QStringList{"/a"} << QStringList{}
            << "/media/v/"
            << "" << QStringList{"/a"} << QStringList{"V=V"} << 0;
        // Only a volume's root is turned into a selection; a folder below it is kept as an
        // ordinary folder.
        QTest::newRow("folder on a volume is a folder")
            << true << QStringList{"U=/media/u"} << QStringList{} << QStringList{}
            << "/media/u/photos"
            << "" << QStringList{"/media/u/photos"} << QStringList{} << 2;
    }
    void addExtraRoot()
    {
        QFETCH(bool, homeEnabled);
        QFETCH(QStringList, volumes);
        QFETCH(QStringList, extras);
        QFETCH(QStringList, disabled);
        QFETCH(QString, folder);
        QFETCH(QString, message);
        QFETCH(QStringList, extrasAfter);
        QFETCH(QStringList, selectedAfter);
        QFETCH(int, extraChanges);
        Fixture f;
        f.setUp(homeEnabled, volumes, {}, extras, disabled);
        // The settings file is deleted first, so whether it exists afterwards shows whether this
        // call wrote settings.
        fs::remove(f.home.settingsFile);
        QSignalSpy changes(f.model.get(), &ScanViewModel::extraRootsChanged);

        // The result is empty on success and holds the refusal text otherwise; value_or maps
        // success to an empty QString so it compares with "".
        const auto result = f.model->scanLocations().addExtraRoot(fs::path(folder.toStdString()));
        QCOMPARE(result.value_or(QString()), message);
        QCOMPARE(texts(f.model->extraRoots()), extrasAfter);
        QCOMPARE(texts(f.model->selectedVolumes()), selectedAfter);
        QCOMPARE(changes.count(), extraChanges);
        // Only accepted additions that changed the folders are checked against the written
        // "extraRoots" array, which must match the in-memory order.
        if (message.isEmpty() && extraChanges > 0) {
            QStringList stored;
            const auto json = f.home.settingsJson();
            for (const auto &item : json.at("extraRoots"))
                stored << QString::fromStdString(item.get<std::string>());
            QCOMPARE(stored, extrasAfter);
        }
        if (!message.isEmpty()) // a refusal changes nothing, the file included
            QVERIFY(!fs::exists(f.home.settingsFile));
    }

    // A folder switched off, then dropped because a parent folder was added, comes back switched
    // off when it is added again after the parent is gone.
    void switchedOffFolderComesBackOff()
    {
        Fixture f;
        f.setUp(false, {}, {}, {}, {});
        // addExtraRoot returns no message on success, hence the negation.
        QVERIFY(!f.model->scanLocations().addExtraRoot(fs::path("/data/a")));
        f.model->scanLocations().setRootEnabled(fs::path("/data/a"), false);
        // Adding the parent drops /data/a from the folders but keeps its disabled entry, which is
        // what lets it return switched off.
        QVERIFY(!f.model->scanLocations().addExtraRoot(fs::path("/data")));
        QCOMPARE(texts(f.model->extraRoots()), QStringList{"/data"});
        QCOMPARE(texts(f.model->disabledRoots()), QStringList{"/data/a"});
        f.model->scanLocations().removeExtraRoot(fs::path("/data"));
        // With /data gone, /data/a comes back as a folder but is still disabled, so nothing is
        // scanned.
        QVERIFY(!f.model->scanLocations().addExtraRoot(fs::path("/data/a")));
        QVERIFY(f.model->scanRoots().empty());
    }

    void removeExtraRoot()
    {
        Fixture f;
        // "/data" is listed twice and once more as "/data/" to show which entries a removal
        // matches.
        f.setUp(true, {}, {}, {"/data", "/x", "/data", "/data/"}, {"/data", "/x"});
        QSignalSpy extras(f.model.get(), &ScanViewModel::extraRootsChanged);
        QSignalSpy disabled(f.model.get(), &ScanViewModel::disabledRootsChanged);
        // Both "/data" entries go in one call, with the matching disabled entry, and each list
        // signals once.
        f.model->scanLocations().removeExtraRoot(fs::path("/data"));
        // Equal URLs go; "/data/" is another URL of the same folder and stays.
        QCOMPARE(texts(f.model->extraRoots()), (QStringList{"/x", "/data/"}));
        QCOMPARE(texts(f.model->disabledRoots()), QStringList{"/x"});
        QCOMPARE(extras.count(), 1);
        QCOMPARE(disabled.count(), 1);
        // The written file holds the remaining "/data/" entry in its standardised spelling
        // "/data".
        QCOMPARE(f.home.settingsJson().at("extraRoots").dump(), std::string(R"(["/x","/data"])"));
        QCOMPARE(f.home.settingsJson().at("disabledRoots").dump(), std::string(R"(["/x"])"));
    }

    // Disabling and enabling match a folder by its standardised path, so "/data/" and "/data" name
    // the same entry.
    void switchingAFolder()
    {
        Fixture f;
        f.setUp(false, {}, {}, {"/data/"}, {});
        QSignalSpy spy(f.model.get(), &ScanViewModel::disabledRootsChanged);
        QSignalSpy roots(f.model.get(), &ScanViewModel::scanRootsChanged);
        f.model->scanLocations().setRootEnabled(fs::path("/data/"), false);
        // The disabled entry is stored standardised even though it was switched off as "/data/".
        QCOMPARE(texts(f.model->disabledRoots()), QStringList{"/data"});
        QVERIFY(f.model->scanRoots().empty());
        f.model->scanLocations().setRootEnabled(fs::path("/data"), true);
        f.model->scanLocations().setRootEnabled(fs::path("/data"),
                                                true); // in place: signalled all the same
        // Three calls give three signals on each spy, including the third call that changes
        // nothing.
        QCOMPARE(spy.count(), 3);
        QCOMPARE(roots.count(), 3);
        QCOMPARE(f.home.settingsJson().at("disabledRoots").dump(), std::string("[]"));
    }

    void volumeSelection()
    {
        Fixture f;
        // W and X are selected under stored names but not mounted, so they count as offline
        // selections.
        f.setUp(false, {"U=/media/u", "V=/media/v"}, {"W=Zebra", "X=Aster"}, {}, {});
        QSignalSpy selected(f.model.get(), &ScanViewModel::selectedVolumesChanged);
        QSignalSpy offline(f.model.get(), &ScanViewModel::offlineSelectedVolumesChanged);

        // Toggling mounted U adds it under the listing's name, which volumes() set to its id.
        f.model->scanLocations().toggleVolume(f.model->volumes()[0]);
        QCOMPARE(texts(f.model->selectedVolumes()), (QStringList{"U=U", "W=Zebra", "X=Aster"}));
        QCOMPARE(texts(f.model->scanRoots()), QStringList{"/media/u"});
        const auto offlineList = f.model->offlineSelectedVolumes();
        QCOMPARE(offlineList.size(), std::size_t(2));
        // The offline list is ordered by name, Aster before Zebra, although their ids sort the
        // other way.
        QCOMPARE(offlineList[0].second, std::string("Aster"));
        QCOMPARE(offlineList[1].second, std::string("Zebra"));
        f.model->scanLocations().toggleVolume(f.model->volumes()[0]);
        QCOMPARE(texts(f.model->selectedVolumes()), (QStringList{"W=Zebra", "X=Aster"}));

        fs::remove(f.home.settingsFile);
        // Forgetting an id that is not selected still signals and rewrites the file: three signals
        // come from two toggles and this call, and the file deleted just before exists again.
        f.model->scanLocations().forgetVolume(std::string("not selected"));
        QCOMPARE(selected.count(), 3);
        QCOMPARE(offline.count(), 3);
        QCOMPARE(f.home.settingsJson().at("selectedVolumes").dump(),
                 std::string(R"({"W":"Zebra","X":"Aster"})"));
        f.model->scanLocations().forgetVolume(std::string("W"));
        QCOMPARE(texts(f.model->selectedVolumes()), QStringList{"X=Aster"});
    }

    // Each listing item is id=path=name; the rows check how an applied listing rewrites selection,
    // folders and disabled entries.
    void refreshReconciles_data()
    {
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QStringList>("extras");
        QTest::addColumn<QStringList>("disabled");
        QTest::addColumn<QStringList>("listing"); // id=path=name
        QTest::addColumn<QStringList>("selectedAfter");
        QTest::addColumn<QStringList>("extrasAfter");
        QTest::addColumn<QStringList>("disabledAfter");

        QTest::newRow("renamed volume keeps its selection")
            << QStringList{"U=Old"} << QStringList{} << QStringList{}
            << QStringList{"U=/media/new=New"} << QStringList{"U=New"} << QStringList{}
            << QStringList{};
        // An empty listing leaves the selection untouched, name included.
        QTest::newRow("unmounted volume stays selected under its old name")
            << QStringList{"U=Old"} << QStringList{} << QStringList{} << QStringList{}
            << QStringList{"U=Old"} << QStringList{} << QStringList{};
        QTest::newRow("folder that is a volume's root becomes a selection")
            << QStringList{} << QStringList{"/a", "/media/usb/", "/media/usb"} << QStringList{}
            << QStringList{"U=/media/usb=Stick"} << QStringList{"U=Stick"}
            << QStringList{"/a", "/media/usb"} << QStringList{};
        // A disabled folder at a volume's root neither becomes a selection nor stays a folder, and
        // its disabled entry goes too.
        QTest::newRow("a switched-off folder becomes nothing")
            << QStringList{} << QStringList{"/media/usb"} << QStringList{"/media/usb"}
            << QStringList{"U=/media/usb=Stick"} << QStringList{} << QStringList{} << QStringList{};
        QTest::newRow("folder inside a volume stays a folder")
            << QStringList{} << QStringList{"/media/usb/photos"} << QStringList{}
            << QStringList{"U=/media/usb=Stick"} << QStringList{}
            << QStringList{"/media/usb/photos"} << QStringList{};
        // The folder is standardised to /media/usb before comparing, so it matches U's root and
        // becomes a selection.
        QTest::newRow("unstandardised folder of a volume's root")
            << QStringList{} << QStringList{"/media/x/../usb"} << QStringList{}
            << QStringList{"U=/media/usb=Stick"} << QStringList{"U=Stick"} << QStringList{}
            << QStringList{};
    }
    void refreshReconciles()
    {
        QFETCH(QStringList, selected);
        QFETCH(QStringList, extras);
        QFETCH(QStringList, disabled);
        QFETCH(QStringList, listing);
        QFETCH(QStringList, selectedAfter);
        QFETCH(QStringList, extrasAfter);
        QFETCH(QStringList, disabledAfter);
        Fixture f;
        // No volumes are listed in setUp, so reconciliation happens only in the applyVolumeListing
        // call below.
        f.setUp(true, {}, selected, extras, disabled);
        VolumeListing newListing;
        for (const QString &item : listing) {
            const QStringList parts = item.split('=');
            newListing.volumes.push_back(
                volume(parts[0].toStdString(), parts[1].toStdString(), parts[2].toStdString()));
        }
        f.model->scanLocations().applyVolumeListing(newListing);
        QCOMPARE(texts(f.model->selectedVolumes()), selectedAfter);
        QCOMPARE(texts(f.model->extraRoots()), extrasAfter);
        QCOMPARE(texts(f.model->disabledRoots()), disabledAfter);
    }

    // An unchanged listing notifies nothing about the volumes but still writes the names of the
    // selected mounted volumes.
    void refreshWithTheSameListing()
    {
        Fixture f;
        // R at "/" is the listing's first member, kept apart from the volumes list, so volumes[0]
        // below is U.
        const VolumeListing listing{volume("R", "/", "Root"), {volume("U", "/media/u", "Stick")}};
        f.model->scanLocations().applyVolumeListing(listing);
        f.model->scanLocations().toggleVolume(listing.volumes[0]);
        // The file is deleted so the check below proves the second listing wrote it again.
        fs::remove(f.home.settingsFile);
        QSignalSpy volumesSpy(f.model.get(), &ScanViewModel::volumesChanged);
        QSignalSpy startupSpy(f.model.get(), &ScanViewModel::startupDiskChanged);
        QSignalSpy selectedSpy(f.model.get(), &ScanViewModel::selectedVolumesChanged);
        QSignalSpy refreshed(f.model.get(), &ScanViewModel::volumesRefreshed);
        f.model->scanLocations().applyVolumeListing(listing);
        QCOMPARE(volumesSpy.count(), 0);
        QCOMPARE(startupSpy.count(), 0);
        QCOMPARE(selectedSpy.count(), 1);
        QCOMPARE(refreshed.count(), 1);
        QCOMPARE(f.home.settingsJson().at("selectedVolumes").dump(),
                 std::string(R"({"U":"Stick"})"));
    }

    void qmlEntryPoints()
    {
        Fixture f;
        f.setUp(true, {"U=/media/u"}, {}, {}, {});
        // A path that is not absolute is refused, and the message repeats the input as given.
        QCOMPARE(f.model->addExtraRoot(QStringLiteral("relative/path")),
                 QStringLiteral("relative/path is not a folder."));
        // A file URL with an invalid percent escape is refused, again echoing the raw text.
        QCOMPARE(f.model->addExtraRoot(QStringLiteral("file:///srv/bad%G0")),
                 QStringLiteral("file:///srv/bad%G0 is not a folder."));
        // Success is reported to QML as a null QString.
        QCOMPARE(f.model->addExtraRoot(QStringLiteral("/srv/data")), QString());
        f.model->setRootEnabled(QStringLiteral("/srv/data"), false);
        QCOMPARE(f.model->property("disabledRoots").toStringList(), QStringList{"/srv/data"});
        f.model->removeExtraRoot(QStringLiteral("/srv/data"));
        QVERIFY(f.model->extraRoots().empty());
        // Volumes are toggled by id; an id not in the listing leaves the selection as it was.
        f.model->toggleVolume(QStringLiteral("U"));
        f.model->toggleVolume(QStringLiteral("not mounted"));
        QCOMPARE(texts(f.model->selectedVolumes()), QStringList{"U=U"});
        f.model->forgetVolume(QStringLiteral("U"));
        QVERIFY(f.model->selectedVolumes().empty());
        // A byte that is not UTF-8 shows as its escape.
        QCOMPARE(f.model->displayName(QStringLiteral("file:///srv/caf%E9/")),
                 QStringLiteral("caf\\xE9"));
        // displayPath turns the file URL into a local path, showing the non-UTF-8 byte the same
        // escaped way.
        QCOMPARE(f.model->displayPath(QStringLiteral("file:///srv/caf%E9")),
                 QStringLiteral("/srv/caf\\xE9"));
    }
};

// Generates main() with a non-GUI application object, enough for signals and properties without a
// display.
QTEST_GUILESS_MAIN(TestScanLocations)
#include "tst_scanlocations.moc"
