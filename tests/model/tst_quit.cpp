// Quitting the application while the model works: a scan is cancelled and the process exits
// without waiting for the walk; a removal is finished first. Runs quithelper, which reads through
// a deliberately slow file system, as a child process.
#include "rulejson.h"
#include "rulestore.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>

using namespace quill;

namespace {

void makeFile(const fs::path &path)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << "x";
}

// <root>/home, the rule file and an empty mount table, as quithelper expects them.
void prepare(const fs::path &root)
{
    Rule pycache;
    pycache.id = "dev.pycache";
    pycache.category = Category::devLeftover;
    pycache.match = Match{Match::Kind::dirName, "__pycache__"};
    pycache.description = "Python bytecode";
    pycache.riskLevel = RiskLevel::safe;
    fs::create_directories(root / "bundle");
    std::ofstream(root / "bundle/rules.json") << encodeRules({pycache});
    std::ofstream(root / "mountinfo");
    fs::create_directories(root / "proc");
    fs::create_directories(root / "home");
}

struct Run
{
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QString output;
    qint64 milliseconds = 0;
};

Run runHelper(const QString &mode, const fs::path &root)
{
    Run run;
    QProcess helper;
    QElapsedTimer timer;
    timer.start();
    helper.start(QStringLiteral(QUITHELPER_PATH), {mode, QString::fromStdString(root.native())});
    if (!helper.waitForFinished(120000)) {
        helper.kill();
        helper.waitForFinished();
        return run;
    }
    run.milliseconds = timer.elapsed();
    run.exitCode = helper.exitCode();
    run.status = helper.exitStatus();
    run.output = QString::fromUtf8(helper.readAllStandardOutput());
    return run;
}

} // namespace

class TestQuit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The walk of this tree would take over a minute (3000 folders, 0.1 s per folder read, eight
    // at a time); the process must be gone long before.
    void quitDuringScan()
    {
        QTemporaryDir dir;
        const fs::path root(dir.path().toStdString());
        prepare(root);
        for (int i = 0; i < 3000; ++i)
            makeFile(root / "home" / ("d" + std::to_string(i)) / "__pycache__/m.pyc");

        const Run run = runHelper(QStringLiteral("scan"), root);
        QCOMPARE(run.status, QProcess::NormalExit);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.output, QStringLiteral("quitting scanning=1 removing=0\n"));
        QVERIFY2(run.milliseconds < 30000, qPrintable(QString::number(run.milliseconds)));
    }

    // A removal cannot be cancelled: when the process has exited, everything is gone.
    void quitDuringRemoval()
    {
        QTemporaryDir dir;
        const fs::path root(dir.path().toStdString());
        prepare(root);
        for (int i = 0; i < 200; ++i) {
            for (int j = 0; j < 10; ++j)
                makeFile(root / "home/items" / ("i" + std::to_string(i)) / std::to_string(j));
        }

        const Run run = runHelper(QStringLiteral("remove"), root);
        QCOMPARE(run.status, QProcess::NormalExit);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.output, QStringLiteral("quitting scanning=0 removing=1\n"));
        QVERIFY(fs::is_empty(root / "home/items"));
    }
};

QTEST_GUILESS_MAIN(TestQuit)
#include "tst_quit.moc"
