/*
 * Keeps a JSON file in step with the named, visible items of every visible Qt Quick window. The
 * constructor only queues start(); start() writes once and then runs m_timer, so write() runs
 * every kInterval milliseconds. Each write() walks each window's item tree through collect() and
 * turns the result into compact JSON. It touches the disk only when those bytes differ from
 * m_written, the last content that was committed.
 */
#include "layoutprobe.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSaveFile>
#include <QVariant>

using namespace Qt::StringLiterals;

namespace quill::test {

namespace {

// Milliseconds between two writes; 100 gives the ten checks a second.
constexpr int kInterval = 100;

void collect(QQuickItem *item, const QString &window, const QString &parentPath, QJsonArray &out)
{
    // Returning here also skips every descendant, so nothing under a hidden item is listed.
    if (!item->isVisible())
        return;
    QString path = parentPath;
    const QString name = item->objectName();
    if (!name.isEmpty()) {
        // Unnamed items add no segment: a named item under an unnamed child of "toolbar" gets the
        // path "toolbar/scan".
        path = path.isEmpty() ? name : path + u'/' + name;
        // The rectangle is mapped through every ancestor's position and transform, so it is in
        // window coordinates.
        const QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        // Zero-sized items are left out, but their children are still searched.
        if (rect.width() > 0 && rect.height() > 0) {
            QJsonObject entry{{u"window"_s, window},
                              {u"name"_s, name},
                              {u"path"_s, path},
                              {u"x"_s, rect.x()},
                              {u"y"_s, rect.y()},
                              {u"width"_s, rect.width()},
                              {u"height"_s, rect.height()},
                              {u"enabled"_s, item->isEnabled()}};
            for (const char *property : {"text", "title", "checked", "highlighted"}) {
                const QVariant value = item->property(property);
                // property() gives an invalid QVariant when the item has no such property, so
                // absent ones add no key.
                if (value.isValid())
                    entry.insert(QString::fromLatin1(property), QJsonValue::fromVariant(value));
            }
            out.append(entry);
        }
    }
    const QList<QQuickItem *> children = item->childItems();
    for (QQuickItem *child : children)
        collect(child, window, path, out);
}

} // namespace

LayoutProbe::LayoutProbe(QString file, QObject *parent)
    : QObject(parent)
    , m_file(std::move(file))
{
    m_timer.setInterval(kInterval);
    connect(&m_timer, &QTimer::timeout, this, &LayoutProbe::write);
    // Made before the application object has an event loop: the first write waits for it.
    QMetaObject::invokeMethod(this, &LayoutProbe::start, Qt::QueuedConnection);
}

void LayoutProbe::start()
{
    write();
    m_timer.start();
}

void LayoutProbe::write()
{
    QJsonArray items;
    const QWindowList windows = QGuiApplication::topLevelWindows();
    for (QWindow *window : windows) {
        auto *quickWindow = qobject_cast<QQuickWindow *>(window);
        if (!quickWindow || !quickWindow->isVisible())
            continue;
        // The content item starts with an empty path, so top-level names stand alone.
        collect(quickWindow->contentItem(), quickWindow->title(), QString(), items);
    }
    const QByteArray json = QJsonDocument(items).toJson(QJsonDocument::Compact);
    // Unchanged content leaves the file untouched, so its readers see no rewrite.
    if (json == m_written)
        return;
    QSaveFile file(m_file);
    // A failed write is tried again at the next turn: the file is for a developer's tools only.
    if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size() || !file.commit())
        return;
    // Set only after commit, so a failed write is retried even when nothing has changed.
    m_written = json;
}

} // namespace quill::test
