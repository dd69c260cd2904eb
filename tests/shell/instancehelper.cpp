// A launch of the application reduced to its single-instance part, run by tst_singleinstance as
// a child process:
//
//   instancehelper RUNTIME_FOLDER [BUS_ADDRESS]
//
// Claims the instance on the private bus at BUS_ADDRESS (none when absent) and in RUNTIME_FOLDER,
// prints "primary", "secondary" or "unreachable" on a line, and, as the first instance, prints
// "activated" for every request to show its window until it is ended; the others exit at once,
// with the application's exit codes (0 for a secondary launch, 1 when the first did not answer).
#include "singleinstance.h"

#include <QCoreApplication>
#include <QDBusConnection>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QString runtimeFolder = QString::fromLocal8Bit(argv[1]);
    const QDBusConnection bus =
        argc > 2
            ? QDBusConnection::connectToBus(QString::fromLocal8Bit(argv[2]), QStringLiteral("bus"))
            : QDBusConnection(QStringLiteral("no bus"));

    quill::SingleInstance instance(QStringLiteral("org.example.Quillmore"), bus, runtimeFolder);
    QObject::connect(&instance, &quill::SingleInstance::activationRequested, [] {
        std::printf("activated\n");
        std::fflush(stdout);
    });
    switch (instance.claim(5000)) {
    case quill::SingleInstance::Role::primary:
        std::printf("primary\n");
        std::fflush(stdout);
        return app.exec();
    case quill::SingleInstance::Role::secondary:
        std::printf("secondary\n");
        return 0;
    case quill::SingleInstance::Role::unreachable:
        std::printf("unreachable\n");
        return 1;
    }
    return 2;
}
