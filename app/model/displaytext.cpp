#include "displaytext.h"

#include "paths.h"

#include <QList>
#include <QStringView>

namespace quill {

namespace {

constexpr char16_t kFirstStrongIsolate = u'\u2068';
constexpr char16_t kPopDirectionalIsolate = u'\u2069';

// Whether the text holds characters that are laid out right to left (Hebrew, Arabic and other
// right-to-left letters, Arabic digits). Text without them keeps its place in a left-to-right line
// as it is, and is left without isolates.
bool holdsRightToLeft(QStringView text)
{
    for (const uint c : text.toUcs4()) {
        switch (QChar::direction(char32_t(c))) {
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirAN:
            return true;
        default:
            break;
        }
    }
    return false;
}

} // namespace

QString nameForDisplay(std::string_view bytes)
{
    QString text = QString::fromStdString(escapedDisplayText(bytes));
    if (holdsRightToLeft(text))
        text = kFirstStrongIsolate + text + kPopDirectionalIsolate;
    return text;
}

QString pathForDisplay(const std::filesystem::path &path)
{
    const std::string_view bytes = path.native();
    QString text;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = bytes.find('/', start);
        text += nameForDisplay(bytes.substr(
            start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos)
            break;
        text += u'/';
        start = slash + 1;
    }
    return text;
}

} // namespace quill
