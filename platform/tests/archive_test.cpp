/*
 * Tests ArchiveWriter and ArchiveReader against hand-written byte forms: string length headers,
 * non-ASCII text as single-byte or UTF-16 bodies, and little-endian numbers and zero-padded fixed
 * text. Each golden form is also read back, so a format change must move the writer's expectations
 * and the reader's together. The later tests check reading from every truncated prefix, the
 * refusal of huge or inconsistent lengths, that a failure sticks once it has happened, and a
 * missing file.
 */
#include "platform/archive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace tesk {
namespace {

// Narrows each int to a byte, so cases can list hex values and characters alike.
std::vector<uint8_t> Bytes(std::initializer_list<int> b) {
  std::vector<uint8_t> v;
  for (int x : b) v.push_back(static_cast<uint8_t>(x));
  return v;
}

// The first n bytes; callers keep n within the vector's size.
std::vector<uint8_t> Prefix(const std::vector<uint8_t>& v, size_t n) {
  return {v.begin(), v.begin() + static_cast<ptrdiff_t>(n)};
}

struct CountCase {
  size_t length;
  std::vector<uint8_t> header;
};

TEST(ArchiveString, CountedLengthForms) {
  // Counts up to 254 take one byte. 0xFF escapes to a uint16, so 255 becomes 0xFF 0xFF 0x00. The
  // uint16 values 0xFFFE (the UTF-16 marker) and 0xFFFF escape again, to a uint32, so 0xFFFE
  // becomes 0xFF 0xFFFF and then 0x0000FFFE.
  const CountCase cases[] = {
      {0, Bytes({0x00})},
      {254, Bytes({0xFE})},
      {255, Bytes({0xFF, 0xFF, 0x00})},
      {0xFFFD, Bytes({0xFF, 0xFD, 0xFF})},
      {0xFFFE, Bytes({0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00})},
      {65536, Bytes({0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x01, 0x00})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    std::string text(c.length, 'a');
    // A different last character lets the read-back comparison catch a body that is shifted or cut
    // short.
    if (c.length) text.back() = 'z';
    ArchiveWriter w;
    w.WriteString(text);
    // ASCII text takes one body byte per character after the header.
    ASSERT_EQ(w.bytes().size(), c.header.size() + c.length);
    EXPECT_EQ(Prefix(w.bytes(), c.header.size()), c.header);

    // The hand-written golden form reads back.
    std::vector<uint8_t> golden = c.header;
    golden.insert(golden.end(), text.begin(), text.end());
    ArchiveReader r(golden);
    std::string back;
    ASSERT_TRUE(r.ReadString(back));
    EXPECT_EQ(back, text);
    EXPECT_EQ(r.remaining(), 0u);
  }
}

TEST(ArchiveString, Windows1252AndUtf16Forms) {
  struct Case {
    std::string text;
    std::vector<uint8_t> bytes;
  };
  // Characters in Windows-1252 are written as single bytes with their character count (µ as 0xB5,
  // € as 0x80). Other text takes the 0xFF 0xFFFE marker, a count of UTF-16 units and the
  // little-endian units. In the last case the count is 3: one unit for 'a' and two for the second
  // character.
  const Case cases[] = {
      {"\xC2\xB5m", Bytes({0x02, 0xB5, 0x6D})},                      // µm
      {"\xE2\x82\xAC" "5", Bytes({0x02, 0x80, 0x35})},               // €5
      {"\xE6\x97\xA5\xE6\x9C\xAC", Bytes({0xFF, 0xFE, 0xFF, 0x02, 0xE5, 0x65, 0x2C, 0x67})},  // 日本
      {"a\xF0\x9F\x94\xAC", Bytes({0xFF, 0xFE, 0xFF, 0x03, 0x61, 0x00, 0x3D, 0xD8, 0x2C, 0xDD})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ArchiveWriter w;
    w.WriteString(c.text);
    EXPECT_EQ(w.bytes(), c.bytes);
    ArchiveReader r(c.bytes);
    std::string back;
    ASSERT_TRUE(r.ReadString(back));
    EXPECT_EQ(back, c.text);
  }
}

TEST(ArchiveString, LongUtf16FormReads) {
  // 0xFF 0xFFFE marker, then a 0xFF + uint16 count of 300 characters.
  std::vector<uint8_t> golden = Bytes({0xFF, 0xFE, 0xFF, 0xFF, 0x2C, 0x01});
  // Each unit 0x00B5 reads back as two UTF-8 bytes, so 300 units give 600 bytes.
  for (int i = 0; i < 300; ++i) {
    golden.push_back(0xB5);
    golden.push_back(0x00);
  }
  ArchiveReader r(golden);
  std::string back;
  ASSERT_TRUE(r.ReadString(back));
  std::string expected;
  for (int i = 0; i < 300; ++i) expected += "\xC2\xB5";
  EXPECT_EQ(back, expected);
}

TEST(ArchiveFields, GoldenRecord) {
  ArchiveWriter w;
  w.WriteInt32(-2);
  w.WriteUInt8(7);
  w.WriteUInt16(0x1234);
  w.WriteFloat(1.5f);
  w.WriteDouble(-0.25);
  w.WriteFixedText("Arial", 8);
  // -2 is FE FF FF FF in two's complement; 1.5f is 0x3FC00000 and -0.25 is 0xBFD0000000000000,
  // both stored low byte first; "Arial" is padded with zeros to 8 bytes.
  const auto golden = Bytes({0xFE, 0xFF, 0xFF, 0xFF, 0x07, 0x34, 0x12, 0x00, 0x00, 0xC0, 0x3F,
                             0, 0, 0, 0, 0, 0, 0xD0, 0xBF, 'A', 'r', 'i', 'a', 'l', 0, 0, 0});
  EXPECT_EQ(w.bytes(), golden);

  ArchiveReader r(golden);
  int32_t i = 0;
  uint8_t b = 0;
  uint16_t s = 0;
  float f = 0;
  double d = 0;
  std::string t;
  EXPECT_TRUE(r.ReadInt32(i) && r.ReadUInt8(b) && r.ReadUInt16(s) && r.ReadFloat(f) &&
              r.ReadDouble(d) && r.ReadFixedText(t, 8));
  EXPECT_EQ(i, -2);
  EXPECT_EQ(b, 7);
  EXPECT_EQ(s, 0x1234);
  EXPECT_EQ(f, 1.5f);
  EXPECT_EQ(d, -0.25);
  EXPECT_EQ(t, "Arial");
  EXPECT_TRUE(r.ok());
}

TEST(ArchiveFields, FixedTextIsAlwaysTerminated) {
  // A full block without a zero reads as its n bytes, nothing beyond.
  const auto full = Bytes({'A', 'B', 'C', 'D', 'X'});
  ArchiveReader r(full);
  std::string t;
  ASSERT_TRUE(r.ReadFixedText(t, 4));
  EXPECT_EQ(t, "ABCD");
  // The writer cuts so that a zero always ends the block.
  ArchiveWriter w;
  // At most n - 1 text bytes are kept: a width of 4 keeps "ABC" and a zero.
  w.WriteFixedText("ABCDEF", 4);
  EXPECT_EQ(w.bytes(), Bytes({'A', 'B', 'C', 0}));
}

// A file of mixed fields; every prefix reads the fields wholly inside it and reports the
// rest missing, leaving their defaults.
TEST(ArchiveTruncation, EveryPrefixReadsWhatItHolds) {
  ArchiveWriter w;
  w.WriteInt32(11);
  w.WriteString("Specimen");
  w.WriteDouble(2.5);
  w.WriteFixedText("abc", 6);
  w.WriteString(std::string(300, 'q'));
  w.WriteUInt8(9);
  const auto full = w.bytes();

  // "Specimen" takes a count byte and 8 bytes (9). The 300-character string takes 0xFF and a
  // uint16 count, then its body (3 + 300).
  const size_t ends[] = {4, 4 + 9, 4 + 9 + 8, 4 + 9 + 8 + 6, 4 + 9 + 8 + 6 + 303, full.size()};
  // k runs up to full.size() inclusive, so the whole input is checked as well.
  for (size_t k = 0; k <= full.size(); ++k) {
    ArchiveReader r(Prefix(full, k));
    int32_t i = -1;
    std::string s = "default";
    double d = -1;
    std::string t = "default";
    std::string l = "default";
    uint8_t b = 0xEE;
    // Return values are ignored: once a read fails, every later one also leaves its default, which
    // the expectations rely on.
    r.ReadInt32(i);
    r.ReadString(s);
    r.ReadDouble(d);
    r.ReadFixedText(t, 6);
    r.ReadString(l);
    r.ReadUInt8(b);
    SCOPED_TRACE(k);
    EXPECT_EQ(i, k >= ends[0] ? 11 : -1);
    EXPECT_EQ(s, k >= ends[1] ? "Specimen" : "default");
    EXPECT_EQ(d, k >= ends[2] ? 2.5 : -1);
    EXPECT_EQ(t, k >= ends[3] ? "abc" : "default");
    EXPECT_EQ(l, k >= ends[4] ? std::string(300, 'q') : "default");
    EXPECT_EQ(b, k >= ends[5] ? 9 : 0xEE);
    // A prefix one byte short of the whole already fails at the final byte.
    EXPECT_EQ(r.ok(), k == full.size());
  }
}

TEST(ArchiveHostile, HugeLengthsAreRefusedWithoutAllocating) {
  // The first two counts exceed the bytes present, the third asks for 2^31-1 UTF-16 units, the
  // fourth repeats the marker where a count belongs, and the last counts 5 with two bytes behind
  // it.
  const std::vector<uint8_t> cases[] = {
      Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
             0xFF}),                                                      // 64-bit form
      Bytes({0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 'a', 'b'}),        // 0xFFFFFFFE chars
      Bytes({0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}),  // UTF-16, 2^31-1
      Bytes({0xFF, 0xFE, 0xFF, 0xFF, 0xFE, 0xFF}),                        // nested marker
      Bytes({0x05, 'a', 'b'}),                                            // short body
  };
  for (const auto& c : cases) {
    ArchiveReader r(c);
    std::string s = "kept";
    EXPECT_FALSE(r.ReadString(s));
    EXPECT_EQ(s, "kept");
    EXPECT_FALSE(r.ok());
    EXPECT_FALSE(r.error().empty());
  }
  ArchiveReader r(Bytes({1, 2, 3}));
  std::vector<uint8_t> block;
  // A count of 0xFFFFFFFF against three bytes fails and leaves the block empty.
  EXPECT_FALSE(r.ReadBlock(block, 0xFFFFFFFFull, 1ull << 40));
  EXPECT_TRUE(block.empty());
  ArchiveReader capped(std::vector<uint8_t>(64, 0));
  // This fails although the 64 bytes are present, since 64 exceeds the limit of 32 given as the
  // third argument.
  EXPECT_FALSE(capped.ReadBlock(block, 64, 32));
}

TEST(ArchiveErrors, StickyAfterFirstFailure) {
  ArchiveReader r(Bytes({1, 0}));
  int32_t i = 5;
  // An int32 needs four bytes and only two are there.
  EXPECT_FALSE(r.ReadInt32(i));
  uint8_t b = 3;
  EXPECT_FALSE(r.ReadUInt8(b));  // a byte is there, but the archive has already failed
  EXPECT_EQ(b, 3);
  EXPECT_EQ(i, 5);
}

TEST(ArchiveFile, MissingFileIsACleanError) {
  // A missing file yields a reader that has already failed rather than throwing; reads then fail
  // and leave their targets unchanged.
  auto r = ArchiveReader::FromFile("/nonexistent/folder/file.bin");
  EXPECT_FALSE(r.ok());
  int32_t v = 1;
  EXPECT_FALSE(r.ReadInt32(v));
  EXPECT_EQ(v, 1);
}

}  // namespace
}  // namespace tesk
