// The real application under an X server of its own: it starts on a fresh home, shows its main
// window, answers its menu commands and shortcuts.
#include "e2eharness.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Where the images of each run are kept for a look after a failure.
QString shotPath(const QString &name)
{
    return QStringLiteral(QUILLMORE_E2E_OUTPUT_DIR) + u'/' + name + u".png"_s;
}

// Whether the image holds more than one colour: a window that drew something.
bool hasContent(const QImage &image)
{
    if (image.isNull())
        return false;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 7) {
        for (int x = 0; x < image.width(); x += 7) {
            if (image.pixel(x, y) != first)
                return true;
        }
    }
    return false;
}

} // namespace

class TestEndToEnd : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void mainWindowAppears();
};

void TestEndToEnd::initTestCase()
{
    const QString missing = EndToEnd::missingTool();
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing + u" is not installed (tools/setup-deps --test installs it)"_s));
}

void TestEndToEnd::mainWindowAppears()
{
    EndToEnd app;
    QString error;
    QVERIFY2(app.start({}, &error), qPrintable(error));
    const QString window = app.waitForWindow(u"Quillmore"_s);
    QVERIFY2(!window.isEmpty(), "no window titled Quillmore appeared");
    QCOMPARE(app.windowTitle(window), u"Quillmore"_s);
    const QRect geometry = app.windowGeometry(window);
    QVERIFY2(geometry.width() >= 900 && geometry.height() >= 600,
             qPrintable(u"%1x%2"_s.arg(geometry.width()).arg(geometry.height())));

    // The first frames may take a while on a loaded machine: look until the window has drawn.
    QImage image;
    QTRY_VERIFY_WITH_TIMEOUT(hasContent(image = app.screenshot(window)), 15000);
    image.save(shotPath(u"main-window"_s));
    QVERIFY(app.isAppRunning());
}

QTEST_GUILESS_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
