// Language files come from outside: parsing, escapes and code-page decoding must hold for
// any bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>

#include "shell/core/code_page.h"
#include "shell/core/lang_file.h"
#include "shell/core/language.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const tesk::LangFile file = tesk::LangFile::Parse(bytes);
  static constexpr uint32_t kPages[] = {1252, 1251, 1256, 932, 936, 949, 950};
  // Each value is decoded in one code page, the pages taken in turn, so that a file of
  // realistic size (thousands of values) still runs many times a second.
  size_t turn = size;
  for (const char* section : {"Info", "MENU", "STRINGTABLE", "DLG_COMMON_ID", "Font"}) {
    for (const auto& key : file.Keys(section)) {
      const auto value = file.Value(section, key);
      if (!value) std::abort();  // every listed key must be found again
      const uint32_t cp = kPages[turn++ % std::size(kPages)];
      std::string text(*value);
      const int controls = tesk::UnescapeLangText(text, cp);
      if (text.size() > value->size() || controls < 0) std::abort();
      (void)tesk::DecodeCodePage(cp, text);
      if (tesk::CutToCharBoundary(*value, 63, cp).size() > 63) std::abort();
    }
  }
  (void)tesk::ParseLangId(file.ValueCut("Info", "LanguageID", 9, 1252));
  (void)file.ValueInt("Font", "Size", 0);
  (void)tesk::StringTable::FromLangFileBytes(bytes);
  return 0;
}
