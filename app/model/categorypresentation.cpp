/*
 * Maps each category to a title, subtitle and icon symbol name from one private switch, so the
 * three free functions and the QML table read the same texts. table() walks kAllCategories in
 * order and builds one map per category: its string key plus the three texts.
 */
#include "categorypresentation.h"

#include <QVariantMap>

namespace quill {

namespace {

struct Presentation
{
    const char *title;
    const char *subtitle;
    const char *symbol;
};

Presentation presentation(Category category)
{
    switch (category) {
    case Category::aiTool:
        return {"AI Tools", "Old chats, tool caches", "sparkles"};
    case Category::devLeftover:
        return {"Dev Leftovers", "Build output, unused dependencies", "hammer"};
    case Category::modelCache:
        return {"Models & Packages", "Downloads you can fetch again", "shippingbox"};
    case Category::appRemnant:
        return {"App Remnants", "Left behind by removed apps", "app.dashed"};
    }
    // Reached only for a value outside the four enumerators; every field then comes back as an
    // empty string.
    return {"", "", ""};
}

} // namespace

QString title(Category category)
{
    return QString::fromUtf8(presentation(category).title);
}

QString subtitle(Category category)
{
    return QString::fromUtf8(presentation(category).subtitle);
}

QString symbol(Category category)
{
    return QString::fromUtf8(presentation(category).symbol);
}

QVariantList CategoryPresentation::table()
{
    QVariantList rows;
    for (const Category category : kAllCategories) {
        // The key is a string_view, so it is converted with its explicit length rather than
        // relying on a terminating null.
        const std::string_view key = toString(category);
        rows.append(QVariantMap{
            {QStringLiteral("key"), QString::fromLatin1(key.data(), qsizetype(key.size()))},
            {QStringLiteral("title"), title(category)},
            {QStringLiteral("subtitle"), subtitle(category)},
            {QStringLiteral("symbol"), symbol(category)},
        });
    }
    return rows;
}

} // namespace quill
