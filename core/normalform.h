// Names and paths compared as text: exactly and case-sensitively, but with canonically equivalent
// Unicode forms equal ("café" written with "é" or with "e" and a combining acute accent, as files
// copied from other systems often are). Both sides are brought to one normal form, NFC, and then
// compared as bytes. Bytes that are not UTF-8 have no normal form and are compared as they are.
//
// The normal form is only ever used to compare. Paths handed on (findings, removal) keep the
// bytes found on disk.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quill {

// True when every byte is ASCII. ASCII is its own normal form, and almost every name is ASCII:
// this test is all that such a name costs.
bool isAscii(std::string_view text);

// Brings names and paths to NFC, one path component at a time ("/" never takes part in a
// composition, so the normal form of a path is that of each of its components); a component that
// is not UTF-8 stays as it is. Keeps its storage from call to call, so that it allocates nothing
// once grown; one per thread.
class NormalForm
{
public:
    // `text` itself when it is ASCII, else its normal form, which stays valid (and
    // NUL-terminated) until the next call.
    std::string_view of(std::string_view text);

private:
    void appendComponent(std::string_view component);

    std::vector<std::int32_t> m_codePoints;
    std::string m_text;
};

// The normal form as a string of its own.
std::string normalForm(std::string_view text);

} // namespace quill
