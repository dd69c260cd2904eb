// The application's entry: builds the services and the one view model, hands the model to the main
// window once (its required property viewModel) and runs the event loop.
#include "appearance.h"
#include "colorschemewatcher.h"
#include "icons.h"
#include "scanviewmodel.h"
#include "singleinstance.h"
#include "updater.h"
#include "windowkeeper.h"

#include "buildinfo.h"

#include <QCommandLineParser>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QUrl>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Quillmore_ModelPlugin)
Q_IMPORT_QML_PLUGIN(Quillmore_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Quillmore_ViewsPlugin)

using namespace Qt::StringLiterals;

namespace {

// How long the first window waits for the desktop's colour preference, so that it is not drawn
// light first on a dark desktop. The portal normally answers within a few milliseconds.
constexpr int kColorSchemeWait = 300;

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(u"Quillmore"_s);
    QGuiApplication::setApplicationVersion(QStringLiteral(QUILLMORE_SHORT_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral(QUILLMORE_DESKTOP_ID));
    QGuiApplication::setWindowIcon(QIcon(u":/quillmore/appicon.svg"_s));

    // No options for users: any option is refused. The test tools drive the application through
    // a Qt plugin of their own (tests/driver), which the program knows nothing about.
    QCommandLineParser parser;
    parser.process(app);

    // One instance per user: a second launch asks the first to show its window and ends, before
    // anything reads or writes the settings.
    quill::SingleInstance instance(QStringLiteral(QUILLMORE_DESKTOP_ID),
                                   QDBusConnection::sessionBus(),
                                   quill::SingleInstance::defaultRuntimeFolder());
    switch (instance.claim()) {
    case quill::SingleInstance::Role::primary:
        break;
    case quill::SingleInstance::Role::secondary:
        return 0;
    case quill::SingleInstance::Role::unreachable:
        return 1;
    }

    // Fusion draws every control from the window's palette, which the Theme sets (light and dark).
    QQuickStyle::setStyle(u"Fusion"_s);

    quill::Updater updater(nullptr);
    quill::InstalledSingleton<quill::Updater>::install(&updater);
    updater.start();

    // The one view model, for the life of the process. Its construction reads the settings and
    // lists the volumes.
    quill::ScanViewModel viewModel;

    quill::AppearanceController appearance(nullptr);
    quill::InstalledSingleton<quill::AppearanceController>::install(&appearance);
    quill::bindAppearanceToSettings(appearance, *viewModel.settings());
    quill::ColorSchemeWatcher colorScheme(QDBusConnection::sessionBus());
    QObject::connect(&colorScheme, &quill::ColorSchemeWatcher::prefersDarkChanged, &appearance,
                     [&] { appearance.setSystemPrefersDark(colorScheme.prefersDark()); });
    colorScheme.start();
    colorScheme.waitForFirstAnswer(kColorSchemeWait);

    // Closing the main window quits, but not in the middle of a removal (see WindowKeeper).
    QGuiApplication::setQuitOnLastWindowClosed(false);
    quill::WindowKeeper keeper(&viewModel, &QCoreApplication::quit);
    QObject::connect(&instance, &quill::SingleInstance::activationRequested, &keeper,
                     &quill::WindowKeeper::activate);

    QQmlApplicationEngine engine;
    QObject::disconnect(&engine, &QQmlEngine::quit, &app, nullptr);
    QObject::connect(&engine, &QQmlEngine::quit, &keeper, &quill::WindowKeeper::quit);
    // Qt 6.4 does not look for QML modules in the resources by itself.
    engine.addImportPath(u":/"_s);
    quill::registerIconProvider(engine);
    engine.setInitialProperties({{u"viewModel"_s, QVariant::fromValue(&viewModel)}});
    engine.load(QUrl(u"qrc:/Quillmore/Views/main/MainWindow.qml"_s));
    if (engine.rootObjects().isEmpty())
        return 1;
    keeper.setWindow(qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst()));

    return app.exec();
}
