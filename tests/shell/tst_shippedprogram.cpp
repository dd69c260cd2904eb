// The program users run holds only what they use: the test tools (the screenshot tour and the
// layout probe) live in the test driver plugin (tests/driver), and the program takes no options of
// theirs. QUILLMORE_APP names another program to check than the build's, such as an installed
// copy.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QString program()
{
    return qEnvironmentVariable("QUILLMORE_APP", QStringLiteral(QUILLMORE_APP_EXECUTABLE));
}

// ASCII letters in lower case; other bytes as they are.
QByteArray lowered(QByteArray bytes)
{
    for (char &c : bytes) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return bytes;
}

// `text` as UTF-16 (little-endian), as a u""_s literal or a compiled QML file keeps it.
QByteArray utf16(const QString &text)
{
    QByteArray bytes;
    for (const QChar c : text) {
        bytes.append(char(c.unicode() & 0xff));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

} // namespace

class TestShippedProgram : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void holdsNoTestTools_data();
    void holdsNoTestTools();
    void refusesTheTestToolsOptions_data();
    void refusesTheTestToolsOptions();

private:
    QByteArray m_program;
    // Where an option's file or folder would go, were the option taken.
    QTemporaryDir m_dir;
};

void TestShippedProgram::holdsNoTestTools_data()
{
    QTest::addColumn<QString>("name");

    // Option names, class names, symbols and the QML functions of the tools, in any letter case.
    QTest::addRow("screenshot") << u"screenshot"_s;
    QTest::addRow("layout-probe") << u"layout-probe"_s;
    QTest::addRow("LayoutProbe") << u"layoutprobe"_s;
}

void TestShippedProgram::holdsNoTestTools()
{
    QFETCH(QString, name);

    if (m_program.isEmpty()) {
        QFile file(program());
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        m_program = lowered(file.readAll());
        QVERIFY(!m_program.isEmpty());
    }
    QVERIFY2(!m_program.contains(name.toLatin1()), "found as 8-bit text");
    QVERIFY2(!m_program.contains(utf16(name)), "found as UTF-16 text");
}

void TestShippedProgram::refusesTheTestToolsOptions_data()
{
    QTest::addColumn<QStringList>("arguments");

    QTest::addRow("screenshots") << QStringList{u"--screenshots"_s, m_dir.filePath(u"shots"_s)};
    QTest::addRow("screenshot size") << QStringList{u"--screenshot-size"_s, u"900x600"_s};
    QTest::addRow("layout probe") << QStringList{u"--layout-probe"_s,
                                                 m_dir.filePath(u"layout.json"_s)};
}

// An unknown option ends the program before it reads or writes anything (ctest's scratch home
// stands in for the home folder all the same).
void TestShippedProgram::refusesTheTestToolsOptions()
{
    QFETCH(QStringList, arguments);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    environment.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program(), arguments);
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        QFAIL("the program ran on");
    }
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    QVERIFY(process.readAllStandardError().contains("Unknown option"));
}

QTEST_GUILESS_MAIN(TestShippedProgram)
#include "tst_shippedprogram.moc"
