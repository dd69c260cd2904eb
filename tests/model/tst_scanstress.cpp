// Stop and Start ten times in a row over the medium generated tree (tests/tools/make_tree.py),
// then one complete run: no finding, count or progress path of an older run
// may show up in a newer one. Consecutive runs walk two disjoint sets of folders, so anything of
// the wrong run is caught by its path.
#include "modeltestsupport.h"
#include "scanviewmodel.h"

#include "../tools/treegenerator.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>

#include <fstream>
#include <iterator>

using namespace quill;
using namespace quill::test;

namespace {

bool under(const fs::path &path, const std::vector<fs::path> &roots)
{
    for (const fs::path &root : roots) {
        if (path == root || isInside(path, root))
            return true;
    }
    return false;
}

} // namespace

class TestScanStress : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void stopAndStartTenTimes()
    {
        // The skip message names the two places the script is looked for: tests/tools or
        // QUILLMORE_MAKE_TREE.
        const QString generator = treeGeneratorScript();
        if (generator.isEmpty())
            QSKIP("make_tree.py not found (tests/tools, or QUILLMORE_MAKE_TREE)");
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        if (python.isEmpty())
            QSKIP("python3, which runs make_tree.py, is not installed");
        TestHome home;
        const fs::path tree = home.root / "tree";
        // The tree holds a path longer than PATH_MAX, which QTemporaryDir cannot remove.
        const auto removeTree = qScopeGuard([&] {
            QProcess::execute(QStringLiteral("rm"),
                              {QStringLiteral("-rf"), QString::fromStdString(tree.native())});
        });
        QProcess make;
        // The generator's error output shows up in the test's own output, so a failing generation
        // explains itself.
        make.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        make.start(python, {generator, QString::fromStdString(tree.native()),
                            QStringLiteral("--scale"), QStringLiteral("medium")});
        // Generating the medium tree may take up to five minutes; a timeout makes waitForFinished
        // return false and the test fail.
        QVERIFY(make.waitForFinished(300000));
        QCOMPARE(make.exitCode(), 0);

        // The generator writes its manifest next to the tree, at the tree's path plus
        // ".manifest.json". The "basic" ruleset holds both the rules to scan with and the findings
        // it planted.
        const auto manifest = parseJson(readBytes(tree.native() + ".manifest.json"));
        QVERIFY(manifest.value);
        const auto &basic = (*manifest.value)["rulesets"]["basic"];
        home.setRulesText(basic["rules"].dump());

        // Two disjoint sets of folders of about the same size.
        const std::vector<std::vector<fs::path>> sets = {
            {tree / ".cache", tree / ".local", tree / "ComfyUI", tree / "Documents"},
            {tree / "projects", tree / "code", tree / "work", tree / "src", tree / ".cargo",
             tree / ".rustup", tree / ".config", tree / "Downloads"}};

        ModelEnvironment environment = home.scanEnvironment();
        // Setting home to the generated tree lets the rules look inside it rather than in the test
        // home.
        environment.home = tree;
        ScanViewModel model(environment);
        // With the home location off, only the extra roots added below are scanned. The check
        // expects addExtraRoot's result to convert to false for every folder.
        model.settingsBinding().setHomeEnabled(false);
        for (const auto &set : sets) {
            for (const fs::path &folder : set)
                QVERIFY(!model.scanLocations().addExtraRoot(folder));
        }

        std::vector<fs::path> roots;
        // This stays false through the ten interrupted runs, so any counts or date written during
        // them count as a fault.
        bool finalRun = false;
        int progressSeen = 0;
        // Faults are collected rather than checked with QVERIFY, because QVERIFY inside a lambda
        // only returns from that lambda. They are reported together at the end.
        QStringList faults;
        // On each change, every finding must lie under the current run's roots, and no identifier
        // may appear twice.
        connect(&model, &ScanViewModel::findingsChanged, this, [&] {
            std::set<std::string> ids;
            for (const Finding &finding : model.findings()) {
                if (!under(finding.url, roots))
                    faults.append("finding of another run: " +
                                  QString::fromStdString(finding.url.native()));
                if (!ids.insert(finding.id()).second)
                    faults.append("finding twice: " + QString::fromStdString(finding.id()));
            }
        });
        connect(&model, &ScanViewModel::currentPathChanged, this, [&] {
            // A cleared path carries no progress; it is expected between runs.
            if (!model.currentPath())
                return;
            ++progressSeen;
            // A progress path that arrives while nothing is scanning, or that lies outside the
            // current roots, belongs to an earlier run.
            if (!model.isScanning() || !under(*model.currentPath(), roots))
                faults.append("progress of another run: " +
                              QString::fromStdString(model.currentPath()->native()));
        });
        const auto noCounts = [&] {
            if (!finalRun)
                faults.append(QStringLiteral("counts or date written by a stopped run"));
        };
        connect(&model, &ScanViewModel::lastScanCountsChanged, this, noCounts);
        connect(&model, &ScanViewModel::lastScanDateChanged, this, noCounts);

        // This enables the folders of the chosen set, disables those of the other, and points the
        // checks at the chosen set. It must run before startScan.
        const auto useSet = [&](std::size_t index) {
            for (std::size_t s = 0; s < sets.size(); ++s) {
                for (const fs::path &folder : sets[s])
                    model.scanLocations().setRootEnabled(folder, s == index);
            }
            roots = sets[index];
        };

        // The fixed seed makes the random stop delays the same on every run of the test.
        QRandomGenerator random(12345);
        for (int i = 0; i < 10; ++i) {
            // Runs alternate between sets 0, 1, 0, 1 and so on, so any two consecutive runs never
            // share a folder.
            useSet(std::size_t(i % 2));
            model.startScan();
            // startScan must clear the previous findings and progress before it returns.
            QVERIFY(model.isScanning());
            QVERIFY(model.findings().empty());
            QVERIFY(!model.currentPath());
            // Stop at different moments: at once, after the first findings, after the first
            // progress report, after a moment.
            switch (i % 4) {
            case 0:
                break;
            case 1:
                (void)QTest::qWaitFor([&] { return !model.findings().empty(); }, 10000);
                break;
            case 2:
                (void)QTest::qWaitFor([&] { return model.currentPath().has_value(); }, 10000);
                break;
            default:
                QTest::qWait(int(random.bounded(60)));
            }
            model.stopScan();
            // The progress path must be cleared as soon as stopScan returns.
            QVERIFY(!model.currentPath());
        }

        finalRun = true;
        // The last interrupted run (i = 9) used set 1, so anything it leaves behind falls outside
        // set 0 and is caught.
        useSet(0);
        model.startScan();
        QVERIFY(waitForScan(model));
        // This waits up to a minute for the worker threads of every run, stopped ones included, to
        // end.
        QVERIFY(QTest::qWaitFor([] { return ScanThreads::running() == 0; }, 60000));
        QTest::qWait(200); // anything still queued from the stopped runs is handled by now
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
        // At least one progress report in some run shows that the progress check actually ran.
        QVERIFY(progressSeen > 0);

        // The complete run found exactly what the generator planted in its folders.
        std::set<std::string> expected;
        std::map<std::string, std::int64_t> expectedCounts;
        // Only the planted findings under set 0 are expected. Their counts are kept per rule
        // identifier, which is how lastScanCounts is compared.
        for (const auto &finding : basic["findings"]) {
            const fs::path path = tree / finding["path"].get<std::string>();
            if (under(path, roots)) {
                expected.insert(path.native());
                ++expectedCounts[finding["rule"].get<std::string>()];
            }
        }
        std::set<std::string> found;
        for (const Finding &finding : model.findings())
            found.insert(finding.url.native());
        // Comparing sizes first gives readable numbers on failure before the full set comparison.
        QCOMPARE(found.size(), expected.size());
        QVERIFY(found == expected);
        QCOMPARE(model.lastScanCounts(), expectedCounts);
        // Only the complete run may write a date, and it must write one.
        QVERIFY(model.lastScanDate());
    }
};

QTEST_GUILESS_MAIN(TestScanStress)
#include "tst_scanstress.moc"
