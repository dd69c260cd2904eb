#include "normalform.h"

#include <cstring>
#include <utf8proc.h>

namespace quill {

bool isAscii(std::string_view text)
{
    std::size_t i = 0;
    // Eight bytes at a time: the walk asks this of every name.
    for (std::uint64_t word; i + sizeof word <= text.size(); i += sizeof word) {
        std::memcpy(&word, text.data() + i, sizeof word);
        if (word & 0x8080808080808080ULL)
            return false;
    }
    for (; i < text.size(); ++i) {
        if (static_cast<unsigned char>(text[i]) & 0x80)
            return false;
    }
    return true;
}

std::string_view NormalForm::of(std::string_view text)
{
    if (isAscii(text))
        return text;
    m_text.clear();
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = text.find('/', start);
        appendComponent(text.substr(start, slash - start));
        if (slash == std::string_view::npos)
            break;
        m_text.push_back('/');
        start = slash + 1;
    }
    return m_text;
}

void NormalForm::appendComponent(std::string_view component)
{
    if (isAscii(component)) {
        m_text.append(component);
        return;
    }
    // Canonical decomposition into code points; then utf8proc_reencode() composes them (NFC)
    // and writes UTF-8 over the same storage (a code point takes at most four bytes, its slot
    // four), followed by a NUL: hence one slot more than there are code points.
    constexpr auto options = utf8proc_option_t(UTF8PROC_STABLE | UTF8PROC_COMPOSE);
    const auto *bytes = reinterpret_cast<const utf8proc_uint8_t *>(component.data());
    const auto length = static_cast<utf8proc_ssize_t>(component.size());
    utf8proc_ssize_t count = 0;
    for (;;) {
        count = utf8proc_decompose_custom(bytes, length, m_codePoints.data(),
                                          static_cast<utf8proc_ssize_t>(m_codePoints.size()),
                                          options, nullptr, nullptr);
        if (count < 0 || count < static_cast<utf8proc_ssize_t>(m_codePoints.size()))
            break;
        m_codePoints.resize(static_cast<std::size_t>(count) + 1);
    }
    if (count >= 0)
        count = utf8proc_reencode(m_codePoints.data(), count, options);
    if (count < 0) {
        // Not UTF-8 (or nothing utf8proc can read): compared as the bytes it is.
        m_text.append(component);
        return;
    }
    m_text.append(reinterpret_cast<const char *>(m_codePoints.data()),
                  static_cast<std::size_t>(count));
}

std::string normalForm(std::string_view text)
{
    NormalForm form;
    return std::string(form.of(text));
}

} // namespace quill
