#pragma once
// Conversions between the UTF-8 text used in memory and the Windows encodings that the
// system's files carry: Windows-1252 bytes and UTF-16LE.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tesk {

// Every byte maps to one code point; the five bytes that code page 1252 leaves undefined
// map to the C1 controls of the same value, as Windows does.
std::string Cp1252ToUtf8(std::string_view bytes);

// Empty optional when some character has no Windows-1252 byte.
std::optional<std::string> Utf8ToCp1252(std::string_view utf8);

// Invalid sequences become U+FFFD; unpaired surrogates likewise.
std::string Utf16LeToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view utf8);

}  // namespace tesk
