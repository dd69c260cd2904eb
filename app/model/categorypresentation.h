// How each category presents itself: the one table of titles, subtitles and symbols that every
// view, the Rules page and the diagnostic report use. Colours belong to the theme.
#pragma once

#include "rule.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace quill {

// "AI Tools", "Dev Leftovers", "Models & Packages", "App Remnants".
QString title(Category category);
// "Old chats, tool caches", ...
QString subtitle(Category category);
// The symbol name of the icon table: "sparkles", "hammer", "shippingbox", "app.dashed".
QString symbol(Category category);

// The same table for QML, in category order: {key, title, subtitle, symbol} per category, key
// being the category's string value ("modelCache").
class CategoryPresentation : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QVariantList table READ table CONSTANT)

public:
    using QObject::QObject;
    static QVariantList table();
};

} // namespace quill
