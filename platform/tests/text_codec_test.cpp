/*
 * Checks the text conversions with a full byte sweep and fixed samples, and checks the colour and
 * row-stride helpers against values worked out by hand.
 */
#include "platform/text_codec.h"

#include <gtest/gtest.h>

#include "platform/win_types.h"

namespace tesk {
namespace {

TEST(TextCodec, EveryWindows1252ByteRoundTrips) {
  // Covers bytes 1..255, including 0x80..0x9F, which Cp1252ToUtf8 maps through its table and
  // Utf8ToCp1252 must find again by search.
  for (int b = 1; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    const auto utf8 = Cp1252ToUtf8(byte);
    const auto back = Utf8ToCp1252(utf8);
    ASSERT_TRUE(back.has_value()) << b;
    EXPECT_EQ(*back, byte) << b;
  }
}

TEST(TextCodec, KnownMappings) {
  EXPECT_EQ(Cp1252ToUtf8("\x80\x99\xB5"), "\xE2\x82\xAC\xE2\x84\xA2\xC2\xB5");  // € ™ µ
  EXPECT_FALSE(Utf8ToCp1252("\xE6\x97\xA5").has_value());                      // 日
  EXPECT_EQ(Utf16LeToUtf8(u"\xD800x"), "\xEF\xBF\xBDx");  // unpaired surrogate
  EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x94\xAC"), u"\xD83D\xDD2C");
  // NextUtf8 decodes 0xC0 0xAF to 0x2F, which is below the two-byte minimum of 0x80, and consumes
  // both bytes, so exactly one U+FFFD results.
  EXPECT_EQ(Utf8ToUtf16("\xC0\xAF"), u"\xFFFD");  // an overlong form is not a slash
}

TEST(WinTypes, ColorAndStrideHelpers) {
  constexpr COLORREF c = RGB(0x12, 0x34, 0x56);
  static_assert(c == 0x563412);
  EXPECT_EQ(GetRValue(c), 0x12);
  EXPECT_EQ(GetGValue(c), 0x34);
  EXPECT_EQ(GetBValue(c), 0x56);
  struct Case {
    int64_t width;
    int bits;
    int64_t stride;
  };
  // For example, width 5 at 24 bits is 120 bits; (120 + 31) / 32 = 4 words, which is 16 bytes.
  for (const auto& k : {Case{1, 24, 4}, Case{3, 24, 12}, Case{5, 24, 16}, Case{5, 8, 8},
                        Case{33, 1, 8}, Case{2592, 24, 7776}}) {
    EXPECT_EQ(DibRowStride(k.width, k.bits), k.stride) << k.width << "x" << k.bits;
  }
}

}  // namespace
}  // namespace tesk
