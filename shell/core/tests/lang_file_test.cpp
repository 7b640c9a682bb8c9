/*
 * Tests the language-file parser and its helpers. LangFile::Parse turns INI-style text into
 * sections of key/value pairs, and Value looks a key up; ValueCut and ValueInt derive a
 * length-limited or numeric value from it. UnescapeLangText resolves backslash escapes in place
 * while honouring double-byte code pages, and ParseLangId reads "$hex" language ids. The code-page
 * functions decode bytes and map locale names to language ids. The table-driven cases use
 * parameterized suites whose name field becomes the test name.
 */
#include "shell/core/lang_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "shell/core/code_page.h"

namespace tesk {
namespace {

// One lookup: the file text, the section and key asked for, and the expected value, or nullopt
// when the lookup must fail.
struct LookupCase {
  const char* name;
  const char* file;
  const char* section;
  const char* key;
  std::optional<std::string> expected;
};

class LangFileLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(LangFileLookup, FindsValueAsTheProfileFunctionsWould) {
  const auto& c = GetParam();
  const LangFile file = LangFile::Parse(c.file);
  // Value returns an optional, so a key present with an empty value is told apart from a missing
  // key.
  const auto v = file.Value(c.section, c.key);
  if (c.expected) {
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(std::string(*v), *c.expected);
  } else {
    EXPECT_FALSE(v.has_value());
  }
}

// The cases fix the parser's rules. Names are matched without regard to case or surrounding
// spaces, and one matching pair of quotes is removed. The first duplicate key or section wins, and
// a repeated section is not merged. Lines before any section, lines starting with ';' and lines
// without '=' are ignored. Keys compare as text, so ID0101 is not ID101. A leading UTF-8 mark is
// skipped, and a last line without a newline still counts.
INSTANTIATE_TEST_SUITE_P(
    Table, LangFileLookup,
    ::testing::Values(
        LookupCase{"SectionAndKeyIgnoreCase", "[menu]\nid57601=&Open\n", "MENU", "ID57601", "&Open"},
        LookupCase{"SpacesAroundNamesAndValue", "  [ MENU ]  \r\n  ID1  =   some text  \r\n", "MENU", "ID1", "some text"},
        LookupCase{"DoubleQuotesKeepInnerSpaces", "[S]\nID1=\"  padded  \"\n", "S", "ID1", "  padded  "},
        LookupCase{"SingleQuotes", "[S]\nID1='x'\n", "S", "ID1", "x"},
        LookupCase{"UnmatchedQuoteStays", "[S]\nID1=\"open\n", "S", "ID1", "\"open"},
        LookupCase{"LoneQuoteStays", "[S]\nID1=\"\n", "S", "ID1", "\""},
        LookupCase{"EqualsInValue", "[S]\nID1=a=b\n", "S", "ID1", "a=b"},
        LookupCase{"EmptyValuePresent", "[S]\nID1=\n", "S", "ID1", ""},
        LookupCase{"FirstOfDuplicateKeys", "[S]\nID1=first\nID1=second\n", "S", "ID1", "first"},
        LookupCase{"FirstOfDuplicateSections", "[S]\nID1=first\n[S]\nID1=second\nID2=later\n", "S", "ID1", "first"},
        LookupCase{"RepeatedSectionNotMerged", "[S]\nID1=first\n[S]\nID2=later\n", "S", "ID2", std::nullopt},
        LookupCase{"KeyBeforeAnySectionIgnored", "ID1=x\n[S]\n", "S", "ID1", std::nullopt},
        LookupCase{"CommentLine", "[S]\n;ID1=x\n", "S", "ID1", std::nullopt},
        LookupCase{"LineWithoutEquals", "[S]\nID1\n", "S", "ID1", std::nullopt},
        LookupCase{"LeadingZerosAreAnotherKey", "[S]\nID0101=x\n", "S", "ID101", std::nullopt},
        LookupCase{"MissingSection", "[S]\nID1=x\n", "T", "ID1", std::nullopt},
        LookupCase{"Utf8MarkSkipped", "\xEF\xBB\xBF[S]\nID1=x\n", "S", "ID1", "x"},
        LookupCase{"LastLineWithoutNewline", "[S]\nID1=end", "S", "ID1", "end"}),
    [](const auto& info) { return std::string(info.param.name); });

struct EscapeCase {
  const char* name;
  std::string in;
  uint32_t codePage;
  std::string out;
  // The number of control-character escapes resolved; a doubled backslash or an escaped ordinary
  // character does not count.
  int controls;
};

class Unescape : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(Unescape, ResolvesEscapes) {
  const auto& c = GetParam();
  std::string text = c.in;
  // The text is rewritten in place, and the return value is the control count.
  EXPECT_EQ(UnescapeLangText(text, c.codePage), c.controls);
  EXPECT_EQ(text, c.out);
}

// Under 932 a lead byte binds the next byte, so a 0x5C trail byte never starts an escape and an
// escaped lead byte carries its whole character; under 1252 the same bytes are single, so 0x5C
// followed by n is an escape.
INSTANTIATE_TEST_SUITE_P(
    Table, Unescape,
    ::testing::Values(
        EscapeCase{"LineBreakBetweenWords", "first\\nsecond", 1252, "first\nsecond", 1},
        EscapeCase{"DoubledBackslash", "a\\\\b", 1252, "a\\b", 0},
        EscapeCase{"AllControls", "\\a\\b\\f\\n\\r\\t\\v", 1252, "\a\b\f\n\r\t\v", 7},
        EscapeCase{"OtherCharacterStandsForItself", "\\q\\%s", 1252, "q%s", 0},
        EscapeCase{"TrailingBackslashStays", "ends\\", 1252, "ends\\", 0},
        EscapeCase{"OnlyBackslash", "\\", 1252, "\\", 0},
        // Shift-JIS 0x83 0x5C is one character whose second byte is a backslash.
        EscapeCase{"DoubleByteTrailBackslash", "\x83\x5Cn", 932, "\x83\x5Cn", 0},
        EscapeCase{"DoubleByteThenEscape", "\x95\x5C\\n", 932, "\x95\x5C\n", 1},
        EscapeCase{"SameBytesSingleBytePage", "\x83\x5Cn", 1252, "\x83\n", 1},
        EscapeCase{"EscapedDoubleByteCharacter", "\\\x83\x5C", 932, "\x83\x5C", 0},
        EscapeCase{"LeadByteAtEnd", "ab\x83", 932, "ab\x83", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A leading '$' is required; hex digits in either case are read until the first other character,
// so "$40g9" gives 0x40, and no '$' or no digits gives 0.
TEST(ParseLangId, ReadsHexAfterDollarUpToFirstOtherCharacter) {
  EXPECT_EQ(ParseLangId("$409"), 0x409u);
  EXPECT_EQ(ParseLangId("$0407"), 0x407u);
  EXPECT_EQ(ParseLangId("$4aB"), 0x4ABu);
  EXPECT_EQ(ParseLangId("$40g9"), 0x40u);
  EXPECT_EQ(ParseLangId("409"), 0u);
  EXPECT_EQ(ParseLangId(""), 0u);
  EXPECT_EQ(ParseLangId("$"), 0u);
}

// ValueCut keeps at most the given number of bytes; under 932 a limit of 3 would leave half a
// character, so the lead byte is dropped, while under 1252 all three bytes stay; a missing key
// cuts the default the same way.
TEST(LangFileCut, NeverSplitsADoubleByteCharacter) {
  const LangFile file = LangFile::Parse("[Info]\nLanguage=ab\x83\x5C\x83\x5C\n");
  EXPECT_EQ(file.ValueCut("Info", "Language", 3, 932), "ab");
  EXPECT_EQ(file.ValueCut("Info", "Language", 4, 932), "ab\x83\x5C");
  EXPECT_EQ(file.ValueCut("Info", "Language", 3, 1252), "ab\x83");
  EXPECT_EQ(file.ValueCut("Info", "Missing", 3, 1252, "default"), "def");
}

// A leading decimal number with an optional minus is read and trailing text ignored, so "12pt"
// gives 12; a value that is not a number, one too large for int, or a missing key yields the
// default.
TEST(LangFileInt, ReadsLeadingDecimal) {
  const LangFile file = LangFile::Parse("[Font]\nA=12pt\nB=-3\nC=x\nD=99999999999\n");
  EXPECT_EQ(file.ValueInt("Font", "A", 0), 12);
  EXPECT_EQ(file.ValueInt("Font", "B", 0), -3);
  EXPECT_EQ(file.ValueInt("Font", "C", 7), 7);
  EXPECT_EQ(file.ValueInt("Font", "D", 7), 7);
  EXPECT_EQ(file.ValueInt("Font", "E", 5), 5);
}

TEST(CodePage, DecodesSingleAndDoubleBytePages) {
  EXPECT_EQ(DecodeCodePage(1251, "\xCF\xF0\xE8"), QString::fromUtf8("При"));
  EXPECT_EQ(DecodeCodePage(1256, "\xC7"), QString::fromUtf8("ا"));
  EXPECT_EQ(DecodeCodePage(1252, "\x80"), QString::fromUtf8("€"));
  EXPECT_EQ(DecodeCodePage(932, "\x83\x5C\x95\x5C"), QString::fromUtf8("ソ表"));
  EXPECT_EQ(DecodeCodePage(936, "\xD6\xD0\xCE\xC4"), QString::fromUtf8("中文"));
  // A lead byte without its trail byte costs one replacement character, nothing more.
  EXPECT_EQ(DecodeCodePage(932, "a\x83"), QString::fromUtf8("a\xEF\xBF\xBD"));
}

// The encoding after '.' and the modifier after '@' are ignored; an unknown region falls back to
// its primary language, so de_XX gives 0x407; "C" gives 0, and FindLocale returns null for an id
// it does not know.
TEST(CodePage, LocaleNamesMapToLanguageIds) {
  EXPECT_EQ(LangIdFromLocaleName("de_CH.UTF-8"), 0x807);
  EXPECT_EQ(LangIdFromLocaleName("de_XX"), 0x407);
  EXPECT_EQ(LangIdFromLocaleName("en_US@euro"), 0x409);
  EXPECT_EQ(LangIdFromLocaleName("C"), 0);
  ASSERT_NE(FindLocale(0x411), nullptr);
  EXPECT_EQ(FindLocale(0x411)->codePage, 932);
  EXPECT_EQ(FindLocale(0x7FFF), nullptr);
}

}  // namespace
}  // namespace tesk
