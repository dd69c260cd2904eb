// The test driver: a Qt generic plugin that the test tools load into the unmodified application,
// so that the program users run holds nothing of them. Qt loads it when the environment names it:
//
//   QT_PLUGIN_PATH=<build>/testplugins  QT_QPA_GENERIC_PLUGINS=<key>
//
// with one of these keys, each reading its arguments from the environment (bytes, as paths are):
//   quillmorescreenshots   the screenshot tour (screenshotdriver.h): QUILLMORE_SCREENSHOTS is the
//                          folder of the pictures, QUILLMORE_SCREENSHOT_SIZE an optional window
//                          size ("900x600"); the application quits once every page is taken.
//   quillmorelayoutprobe   the layout probe (layoutprobe.h): QUILLMORE_LAYOUT_PROBE is its file.
// Without its variable a key makes nothing, and Qt says that no plugin answered it.
#include "layoutprobe.h"
#include "screenshotdriver.h"

#include <QFile>
#include <QGenericPlugin>

using namespace Qt::StringLiterals;

namespace quill::test {

class DriverPlugin : public QGenericPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "driverplugin.json")

public:
    // The object is owned by the application object, which deletes it as it ends.
    QObject *create(const QString &key, const QString &parameters) override
    {
        Q_UNUSED(parameters)
        if (key == u"quillmorescreenshots"_s) {
            const QByteArray folder = qgetenv("QUILLMORE_SCREENSHOTS");
            if (folder.isEmpty())
                return nullptr;
            // "900x600"; anything else leaves the window at its own size.
            const QList<QByteArray> size = qgetenv("QUILLMORE_SCREENSHOT_SIZE").split('x');
            const QSize windowSize =
                size.size() == 2 ? QSize(size.at(0).toInt(), size.at(1).toInt()) : QSize();
            return new ScreenshotDriver(QFile::decodeName(folder), windowSize);
        }
        if (key == u"quillmorelayoutprobe"_s) {
            const QByteArray file = qgetenv("QUILLMORE_LAYOUT_PROBE");
            if (file.isEmpty())
                return nullptr;
            return new LayoutProbe(QFile::decodeName(file));
        }
        return nullptr;
    }
};

} // namespace quill::test

#include "driverplugin.moc"
