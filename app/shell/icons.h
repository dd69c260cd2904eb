// Icons by symbol name. The symbol names are those the views use ("sparkles", "trash", ...);
// icons.tsv maps each to a file of the icon set, and only those files are built in, under
// ":/icons/<symbol>.svg". The image provider "icon" draws one tinted in any colour:
//   image://icon/<symbol>/<colour as hex without "#", rgb or argb>
// The image provider "themeicon" draws the first of a list of icons of the desktop's icon theme
// (freedesktop icon names, such as drive-harddisk), or, when the theme has none of them, a symbol
// of the table tinted as above:
//   image://themeicon/<icon name>[,<icon name>...]/<symbol>/<colour>
#pragma once

#include <QObject>
#include <QQuickImageProvider>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;

namespace quill {

// Every symbol of icons.tsv, in its order.
const QStringList &iconSymbols();

// ":/icons/<symbol>.svg" for a mapped symbol, else empty.
QString iconResourcePath(const QString &symbol);

// The symbol drawn in `color` (its alpha included), `size` pixels square; a null image for a
// symbol that is not mapped.
QImage renderIcon(const QString &symbol, const QColor &color, const QSize &size);

class IconImageProvider : public QQuickImageProvider
{
public:
    IconImageProvider();
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
};

// Draws from the desktop's icon theme on the GUI thread (QIcon is not thread-safe).
class ThemeIconProvider : public QQuickImageProvider
{
public:
    ThemeIconProvider();
    QPixmap requestPixmap(const QString &id, QSize *size, const QSize &requestedSize) override;
};

// Adds the "icon" and "themeicon" image providers to an engine (the application's and each
// test's).
void registerIconProvider(QQmlEngine &engine);

class Icons : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QStringList symbols READ symbols CONSTANT)

public:
    using QObject::QObject;
    QStringList symbols() const { return iconSymbols(); }
    // "qrc:/icons/<symbol>.svg" for controls that tint icons themselves (icon.source with
    // icon.color); an empty URL for a symbol that is not mapped.
    Q_INVOKABLE QUrl source(const QString &symbol) const;
};

} // namespace quill
