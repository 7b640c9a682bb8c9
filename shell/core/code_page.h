#pragma once
// ANSI code pages of the language files: which bytes lead a double-byte character, and the
// conversion of code-page bytes to Unicode. Single-byte pages use tables of our own; the
// double-byte pages of East Asia go through the C library's iconv.
#include <cstdint>
#include <string_view>

#include <QString>

namespace tesk {

// True for the code pages that DecodeCodePage knows.
bool IsKnownCodePage(uint32_t codePage);

// True when byte b starts a two-byte character in the code page (never for single-byte
// pages).
bool IsLeadByte(uint32_t codePage, uint8_t b);

// Bytes of the code page as Unicode; bytes without a character become U+FFFD. An unknown
// code page is read as Windows-1252.
QString DecodeCodePage(uint32_t codePage, std::string_view bytes);

// Windows locale identifiers that the program knows, with their ANSI code page.
struct LocaleInfo {
  uint16_t langId;
  const char* name;  // language_TERRITORY as the C library names locales
  uint16_t codePage;
};

const LocaleInfo* FindLocale(uint16_t langId);
// The identifier of a C-library locale name ("de_CH.UTF-8", "de_CH", "de"): the exact
// territory when known, else the first locale of that language, else 0.
uint16_t LangIdFromLocaleName(std::string_view name);

inline constexpr uint16_t PrimaryLangId(uint16_t langId) { return langId & 0x3FF; }

}  // namespace tesk
