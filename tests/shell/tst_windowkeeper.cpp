// Closing the main window quits, except while a removal runs: the window goes away at once, the
// application stays until the removal has ended, and a second launch meanwhile brings the window
// back with the removal still under way.
#include "../model/modeltestsupport.h"
#include "windowkeeper.h"

#include <QQuickWindow>
#include <QTest>

using namespace quill;
using namespace quill::test;

class TestWindowKeeper : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void closingQuits_data()
    {
        QTest::addColumn<bool>("removing");
        QTest::addColumn<bool>("activated"); // a second launch while the removal runs
        QTest::addColumn<int>("quitsAtClose");
        QTest::addColumn<int>("quitsAfterRemoval");
        QTest::newRow("nothing running") << false << false << 1 << 1;
        QTest::newRow("a removal running") << true << false << 0 << 1;
        QTest::newRow("a removal running, then a second launch") << true << true << 0 << 0;
    }
    void closingQuits()
    {
        QFETCH(bool, removing);
        QFETCH(bool, activated);
        QFETCH(int, quitsAtClose);
        QFETCH(int, quitsAfterRemoval);
        TestHome home;
        ScanViewModel model(home.scanEnvironment());
        int quits = 0;
        WindowKeeper keeper(&model, [&] { ++quits; });
        QQuickWindow window;
        window.resize(300, 200);
        keeper.setWindow(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        model.removals().setIsRemoving(removing);

        // What the window's close button and Quit do: the window closes, the engine asks to quit.
        window.close();
        keeper.quit();
        QCOMPARE(quits, quitsAtClose);
        QVERIFY(!window.isVisible());
        QCOMPARE(keeper.isQuitPending(), removing);

        if (activated) {
            keeper.activate();
            QVERIFY(window.isVisible());
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            QVERIFY(!keeper.isQuitPending());
            QVERIFY(model.isRemoving());
        }
        model.removals().setIsRemoving(false);
        QCOMPARE(quits, quitsAfterRemoval);
        QCOMPARE(window.isVisible(), activated);
    }

    // A second launch shows a window that was hidden or minimised.
    void activationShowsTheWindow()
    {
        TestHome home;
        ScanViewModel model(home.scanEnvironment());
        WindowKeeper keeper(&model, [] {});
        QQuickWindow window;
        keeper.setWindow(&window);
        keeper.activate();
        QVERIFY(window.isVisible());
        window.showMinimized();
        keeper.activate();
        QVERIFY(!(window.windowStates() & Qt::WindowMinimized));
        QVERIFY(window.isVisible());
    }
};

QTEST_MAIN(TestWindowKeeper)
#include "tst_windowkeeper.moc"
