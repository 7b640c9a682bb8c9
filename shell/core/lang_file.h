#pragma once
// A language file: sections of key=value lines, read the way the private-profile functions
// read them. Section and key names compare without regard to case; spaces around names
// and values are dropped; a value wrapped in matching single or double quotes loses them;
// lines starting with ';' are comments. Of two sections with the same name only the first
// is consulted, and in a section the first of two equal keys wins.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tesk {

class LangFile {
 public:
  // Language files are small texts; anything larger is not one.
  static constexpr uint64_t kMaxFileBytes = 4u << 20;

  static LangFile Parse(std::string_view bytes);
  // Empty optional when the file cannot be read or is larger than kMaxFileBytes.
  static std::optional<LangFile> Load(const std::filesystem::path& path, std::string* error = nullptr);

  // The raw bytes of a value (escapes not yet resolved), or none when the section or the
  // key is missing.
  std::optional<std::string_view> Value(std::string_view section, std::string_view key) const;

  // The value cut to at most maxBytes bytes without splitting a double-byte character of
  // the code page; the default when missing.
  std::string ValueCut(std::string_view section, std::string_view key, size_t maxBytes,
                       uint32_t codePage, std::string_view def = {}) const;

  // The leading decimal integer of a value (optional sign), the default when the key is
  // missing or holds no digits.
  int ValueInt(std::string_view section, std::string_view key, int def) const;

  // The keys of a section, lower-case, in no particular order.
  std::vector<std::string> Keys(std::string_view section) const;

 private:
  struct Section {
    std::unordered_map<std::string, std::string> values;  // lower-case key -> raw value
  };
  std::unordered_map<std::string, Section> m_sections;  // lower-case name -> first section
};

// Resolves the escapes of a language-file text in place, walking double-byte characters
// of the code page as whole characters: \a \b \f \n \r \t \v give their control characters
// and a backslash before any other character gives that character ("\\" is one
// backslash). A backslash at the very end stays. Returns the number of control characters
// produced.
int UnescapeLangText(std::string& text, uint32_t codePage);

// Cuts bytes to at most maxBytes without splitting a double-byte character.
std::string_view CutToCharBoundary(std::string_view bytes, size_t maxBytes, uint32_t codePage);

// LanguageID: "$" and hexadecimal digits up to the first other character; 0 otherwise.
uint32_t ParseLangId(std::string_view value);

}  // namespace tesk
