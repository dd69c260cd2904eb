#include "icons.h"

#include <QColor>
#include <QFile>
#include <QPainter>
#include <QQmlEngine>
#include <QSvgRenderer>

using namespace Qt::StringLiterals;

namespace quill {

namespace {

constexpr int kDefaultIconSize = 24;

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
    if (path.isEmpty() || size.isEmpty())
        return {};
    QSvgRenderer renderer(path);
    if (!renderer.isValid())
        return {};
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
    const qsizetype slash = id.lastIndexOf(u'/');
    const QString symbol = slash < 0 ? id : id.left(slash);
    QColor color(Qt::black);
    if (slash >= 0) {
        const QString hex = id.mid(slash + 1);
        color = QColor(u'#' + hex);
        if (!color.isValid())
            color = Qt::black;
    }
    QSize pixels = requestedSize;
    if (pixels.width() <= 0 && pixels.height() <= 0)
        pixels = QSize(kDefaultIconSize, kDefaultIconSize);
    else if (pixels.width() <= 0)
        pixels.setWidth(pixels.height());
    else if (pixels.height() <= 0)
        pixels.setHeight(pixels.width());
    const QImage image = renderIcon(symbol, color, pixels);
    if (size)
        *size = image.size();
    return image;
}

void registerIconProvider(QQmlEngine &engine)
{
    engine.addImageProvider(u"icon"_s, new IconImageProvider);
}

QUrl Icons::source(const QString &symbol) const
{
    const QString path = iconResourcePath(symbol);
    if (path.isEmpty())
        return {};
    return QUrl(u"qrc"_s + path);
}

} // namespace quill
