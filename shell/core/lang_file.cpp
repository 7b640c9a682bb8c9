/*
 * Parses language files into sections of raw values found without regard to ASCII case, then
 * offers lookups that cut, number-parse or list those values. It also holds the byte-level helpers
 * that resolve escapes, cut at character boundaries and read a LanguageID. Parse splits the bytes
 * into lines and fills a map from lower-cased section names to lower-cased keys. Value, ValueCut,
 * ValueInt and Keys lower-case their arguments the same way before looking anything up.
 * CutToCharBoundary and UnescapeLangText ask IsLeadByte about the code page, so a double-byte
 * character is walked as one unit.
 */
#include "shell/core/lang_file.h"

#include <fstream>

#include "shell/core/code_page.h"

namespace tesk {
namespace {

// Only ASCII letters are lowered, so names holding bytes above 127 must match byte for byte.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Newline is not a blank because Parse has already split on it; the carriage return of CRLF lines
// is dropped here.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

LangFile LangFile::Parse(std::string_view bytes) {
  LangFile file;
  // A UTF-8 byte order mark is skipped; all other bytes are kept as read.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  Section* current = nullptr;  // null before the first section and inside repeated ones
  while (!bytes.empty()) {
    const size_t eol = bytes.find('\n');
    // A last line without a newline gives npos, so substr takes the rest and remove_prefix empties
    // the view, which ends the loop.
    std::string_view line = Trim(bytes.substr(0, eol));
    bytes.remove_prefix(eol == std::string_view::npos ? bytes.size() : eol + 1);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      const size_t close = line.find(']');
      // "[ Menu ]" gives "menu"; without a closing bracket the rest of the line is the name, so
      // "[abc" names "abc".
      const auto name = Lower(Trim(line.substr(1, close == std::string_view::npos ? line.npos : close - 1)));
      auto [it, inserted] = file.m_sections.try_emplace(name);
      current = inserted ? &it->second : nullptr;
      continue;
    }
    if (!current) continue;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const auto key = Trim(line.substr(0, eq));
    if (key.empty()) continue;
    auto value = Trim(line.substr(eq + 1));
    // Quotes come off only when a value of two or more characters starts and ends with the same
    // quote character; a lone quote stays.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    // try_emplace keeps the first value of a repeated key; the map owns the string, so the views
    // Value returns live as long as this LangFile.
    current->values.try_emplace(Lower(key), value);
  }
  return file;
}

std::optional<LangFile> LangFile::Load(const std::filesystem::path& path, std::string* error) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  // A failed size query or a size above kMaxFileBytes stops before anything is read.
  if (ec || size > kMaxFileBytes) {
    if (error) *error = ec ? ec.message() : "file too large for a language file";
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  std::string bytes(static_cast<size_t>(size), '\0');
  // A file that shrank after the size query makes the read fall short and fail, so it is reported
  // rather than parsed with trailing zeros.
  if (!in || !in.read(bytes.data(), static_cast<std::streamsize>(size))) {
    if (error) *error = "cannot read " + path.string();
    return std::nullopt;
  }
  return Parse(bytes);
}

std::optional<std::string_view> LangFile::Value(std::string_view section, std::string_view key) const {
  const auto s = m_sections.find(Lower(section));
  if (s == m_sections.end()) return std::nullopt;
  const auto v = s->second.values.find(Lower(key));
  if (v == s->second.values.end()) return std::nullopt;
  return std::string_view(v->second);
}

std::string LangFile::ValueCut(std::string_view section, std::string_view key, size_t maxBytes,
                               uint32_t codePage, std::string_view def) const {
  const auto v = Value(section, key);
  // A missing key cuts the default instead, so the default obeys the same limit.
  return std::string(CutToCharBoundary(v ? *v : def, maxBytes, codePage));
}

int LangFile::ValueInt(std::string_view section, std::string_view key, int def) const {
  const auto v = Value(section, key);
  if (!v) return def;
  std::string_view s = *v;
  bool negative = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  int64_t n = 0;
  size_t i = 0;
  // "-42abc" gives -42, while "abc" or a lone "-" gives def. A run past INT32_MAX returns def at
  // once, so n cannot overflow its 64-bit accumulator.
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    n = n * 10 + (s[i] - '0');
    if (n > INT32_MAX) return def;
  }
  if (i == 0) return def;
  return static_cast<int>(negative ? -n : n);
}

std::vector<std::string> LangFile::Keys(std::string_view section) const {
  std::vector<std::string> keys;
  const auto s = m_sections.find(Lower(section));
  if (s != m_sections.end())
    for (const auto& [k, v] : s->second.values) keys.push_back(k);
  return keys;
}

std::string_view CutToCharBoundary(std::string_view bytes, size_t maxBytes, uint32_t codePage) {
  if (bytes.size() <= maxBytes) return bytes;
  size_t i = 0;
  // With maxBytes 3 and bytes A, B, a lead byte and its trail byte, i goes 0, 1, 2, then the pair
  // would end at 4 > 3, so the result is "AB".
  while (i < maxBytes) {
    const size_t len = IsLeadByte(codePage, static_cast<uint8_t>(bytes[i])) ? 2 : 1;
    if (i + len > maxBytes) break;
    i += len;
  }
  return bytes.substr(0, i);
}

int UnescapeLangText(std::string& text, uint32_t codePage) {
  std::string out;
  out.reserve(text.size());
  int controls = 0;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    const auto b = static_cast<uint8_t>(text[i]);
    // A lead byte with a byte after it is copied as a pair, so a trail byte equal to a backslash
    // is not read as an escape; a lead byte at the very end is copied alone.
    if (IsLeadByte(codePage, b) && i + 1 < n) {
      out.append(text, i, 2);
      i += 2;
      continue;
    }
    if (b != '\\' || i + 1 == n) {  // a lone trailing backslash stays as it is
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    const auto c = static_cast<uint8_t>(text[i + 1]);
    char control = 0;
    switch (c) {
      case 'a': control = '\a'; break;
      case 'b': control = '\b'; break;
      case 'f': control = '\f'; break;
      case 'n': control = '\n'; break;
      case 'r': control = '\r'; break;
      case 't': control = '\t'; break;
      case 'v': control = '\v'; break;
      default: break;
    }
    if (control) {
      out.push_back(control);
      ++controls;
      i += 2;
    } else if (IsLeadByte(codePage, c) && i + 2 < n) {
      out.append(text, i + 1, 2);
      i += 3;
    } else {
      out.push_back(static_cast<char>(c));
      i += 2;
    }
  }
  // Every step emits no more bytes than it consumes, so the text never grows.
  text = std::move(out);
  return controls;
}

uint32_t ParseLangId(std::string_view value) {
  // "$0409" gives 0x409 and "$04x9" stops at the x, giving 4; a missing "$" or an empty value
  // gives 0.
  if (value.empty() || value.front() != '$') return 0;
  uint32_t id = 0;
  for (size_t i = 1; i < value.size(); ++i) {
    const char c = value[i];
    uint32_t d;
    if (c >= '0' && c <= '9') d = static_cast<uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f') d = static_cast<uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') d = static_cast<uint32_t>(c - 'A' + 10);
    else break;
    id = id * 16 + d;  // wraps like the 32-bit accumulator it replaces; the value is cut to 9 characters first
  }
  return id;
}

}  // namespace tesk
