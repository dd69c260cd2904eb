/*
 * Draws the built-in SVG icons tinted to a colour and hands them to QML through two image
 * providers. Each provider turns its request id and requested size into a symbol, a colour and a
 * pixel size, then calls renderIcon(), which draws only symbols that iconResourcePath() finds in
 * iconSymbols(). The theme provider asks the desktop theme first and draws a symbol only when the
 * theme has none of the names it was given.
 */
#include "icons.h"

#include <QColor>
#include <QFile>
#include <QIcon>
#include <QPainter>
#include <QQmlEngine>
#include <QSvgRenderer>

#include <utility>

using namespace Qt::StringLiterals;

namespace quill {

namespace {

constexpr int kDefaultIconSize = 24;

// The size asked for, with a missing side taken from the other.
QSize pixelSize(const QSize &requestedSize)
{
    QSize pixels = requestedSize;
    // Both sides missing gives 24x24; one side missing copies the other, so a request of 32x0
    // gives 32x32.
    if (pixels.width() <= 0 && pixels.height() <= 0)
        pixels = QSize(kDefaultIconSize, kDefaultIconSize);
    else if (pixels.width() <= 0)
        pixels.setWidth(pixels.height());
    else if (pixels.height() <= 0)
        pixels.setHeight(pixels.width());
    return pixels;
}

// "<symbol>/<colour>" split into the symbol and the colour (black when missing or invalid).
std::pair<QString, QColor> symbolAndColor(const QString &id)
{
    // Splits at the last slash: "trash/ff0000" gives "trash" and #ff0000. With no slash the whole
    // id is the symbol and the colour stays black. The "#" is prefixed because the id carries the
    // hex without it.
    const qsizetype slash = id.lastIndexOf(u'/');
    const QString symbol = slash < 0 ? id : id.left(slash);
    QColor color(Qt::black);
    if (slash >= 0) {
        color = QColor(u'#' + id.mid(slash + 1));
        if (!color.isValid())
            color = Qt::black;
    }
    return {symbol, color};
}

} // namespace

QString iconResourcePath(const QString &symbol)
{
    if (!iconSymbols().contains(symbol))
        return {};
    return u":/icons/"_s + symbol + u".svg"_s;
}

QImage renderIcon(const QString &symbol, const QColor &color, const QSize &size)
{
    const QString path = iconResourcePath(symbol);
    // An empty path means the symbol is not mapped; an empty size returns before any file is
    // opened.
    if (path.isEmpty() || size.isEmpty())
        return {};
    QSvgRenderer renderer(path);
    if (!renderer.isValid())
        return {};
    // Starting from full transparency matters: SourceIn keeps only the alpha the SVG drew, so
    // pixels it left untouched stay clear, and the fill's own alpha scales what remains.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    // The set draws in currentColor, which the renderer takes as black; keep the shape's coverage
    // and give it the colour asked for.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    painter.end();
    return image;
}

IconImageProvider::IconImageProvider()
    : QQuickImageProvider(QQuickImageProvider::Image)
{}

QImage IconImageProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    const auto [symbol, color] = symbolAndColor(id);
    const QImage image = renderIcon(symbol, color, pixelSize(requestedSize));
    // The size pointer may be null; when given, it receives the size actually rendered.
    if (size)
        *size = image.size();
    return image;
}

ThemeIconProvider::ThemeIconProvider()
    : QQuickImageProvider(QQuickImageProvider::Pixmap)
{}

QPixmap ThemeIconProvider::requestPixmap(const QString &id, QSize *size, const QSize &requestedSize)
{
    const QSize pixels = pixelSize(requestedSize);
    // Only the first slash separates the theme names, so the rest ("disk/808080" in
    // "drive-harddisk,drive/disk/808080") keeps its own slash for symbolAndColor(). Names are
    // tried in order, empty ones skipped, and the first the theme has wins.
    const qsizetype slash = id.indexOf(u'/');
    const QString names = slash < 0 ? id : id.left(slash);
    QPixmap pixmap;
    for (const QString &name : names.split(u',', Qt::SkipEmptyParts)) {
        if (QIcon::hasThemeIcon(name)) {
            pixmap = QIcon::fromTheme(name).pixmap(pixels);
            break;
        }
    }
    // With no slash there is no fallback, and a theme miss returns a null pixmap.
    if (pixmap.isNull() && slash >= 0) {
        const auto [symbol, color] = symbolAndColor(id.mid(slash + 1));
        pixmap = QPixmap::fromImage(renderIcon(symbol, color, pixels));
    }
    if (size)
        *size = pixmap.size();
    return pixmap;
}

void registerIconProvider(QQmlEngine &engine)
{
    // The engine takes ownership of both providers.
    engine.addImageProvider(u"icon"_s, new IconImageProvider);
    engine.addImageProvider(u"themeicon"_s, new ThemeIconProvider);
}

QUrl Icons::source(const QString &symbol) const
{
    const QString path = iconResourcePath(symbol);
    if (path.isEmpty())
        return {};
    // "qrc" joined to ":/icons/<symbol>.svg" gives "qrc:/icons/<symbol>.svg".
    return QUrl(u"qrc"_s + path);
}

} // namespace quill
