/*
 * Checks the tone tables, the two-handle curve and its drag rules, the CCL curve file, and
 * `CombineSession`. `CombineSession` builds a three-byte-per-pixel composite in a `COMBINEPREVIEW`
 * from store planes and constants. The session tests share one fixture: a 1 MB store holding a 4x2
 * grey image, a 3x3 image and a 4x2 colour image. Only the 4x2 images match the preview's size.
 * Tone operations act on the session's current channel, chosen with `SetChannel` before selecting
 * a source or constant.
 */
#include "imaging/fieldgroup/channel_combine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

#include "imaging/fieldgroup/field_group_store.h"
#include "platform/testing/temp_dir.h"

namespace tesk {

namespace {

using tesk::CclStatus;
using tesk::CombineCurve;
using tesk::CombineSession;

// Packs floats into raw bytes in host order, four bytes each, to spell out what a CCL file holds.
std::vector<uint8_t> Floats(std::initializer_list<float> v) {
  std::vector<uint8_t> b(v.size() * 4);
  std::memcpy(b.data(), std::data(v), b.size());
  return b;
}

TEST(ToneTables, LogAndExpReachTheEndsAndTruncate) {
  const auto log = tesk::LogTable();
  EXPECT_EQ(log[0], 0);
  EXPECT_EQ(log[15], 127) << "ln 16 / ln 256 is one half: 127.5 truncated";
  EXPECT_EQ(log[255], 255);
  const auto exp = tesk::ExpTable();
  EXPECT_EQ(exp[0], 0);
  EXPECT_EQ(exp[127], 95);  // 255 (e^0.498 - 1) / (e - 1) = 95.8
  EXPECT_EQ(exp[255], 255);
}

TEST(ToneTables, CurveThroughTheHandles) {
  // Handles at (0, 0) and (1, 1) are the reset curve.
  const auto identity = tesk::CurveTable(0.f, 0.f, 1.f, 1.f);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(identity[size_t(i)], i) << "the reset curve changes nothing";
  const auto t = tesk::CurveTable(0.5f, 0.25f, 0.75f, 0.75f);  // a = 127, b = 191
  EXPECT_EQ(t[101], 50);   // 101 * 0.25 / 127.5 * 255 = 50.5
  EXPECT_EQ(t[150], 109);  // (0.25 + 0.5 * 23 / 63.75) * 255 = 109.75
  EXPECT_EQ(t[200], 200);  // (0.75 + 0.25 * 9 / 63.75) * 255 = 200.25
  EXPECT_EQ(t[255], 255);
}

// Handles no file can bring into the dialog still never give a value outside the table.
TEST(ToneTables, HostileHandlesStayInRange) {
  // The cases cover not-a-number, infinities, coinciding handles, crossed handles, handles outside
  // 0..1 and both handles at the top right; for each, only the top entry is checked.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float cases[][4] = {{nan, nan, nan, nan}, {inf, -inf, inf, inf}, {0.5f, 0.5f, 0.5f, 0.5f},
                            {0.9f, 1.f, 0.1f, 0.f}, {-3.f, 7.f, 2.f, -1.f}, {1.f, 1.f, 1.f, 1.f}};
  for (const auto& c : cases) {
    const auto t = tesk::CurveTable(c[0], c[1], c[2], c[3]);
    EXPECT_EQ(t[255], 255);
  }
}

TEST(CombineCurveDrag, HandlesKeepTheirGapAndRange) {
  CombineCurve c;
  c.BeginDrag(0);  // on the first handle at the left edge: between the two
  EXPECT_EQ(c.dragMode, 3);
  c.EndDrag();
  c.BeginDrag(60);  // between the handles
  EXPECT_EQ(c.dragMode, 3);
  // In mode 3 a move shifts both handles; the second is already at 127, so the whole move is
  // refused rather than clamped.
  c.MoveDrag(5, 0);
  EXPECT_EQ(c.x2, 127) << "the second handle cannot leave the picture, so neither moves";
  EXPECT_EQ(c.x1, 0);
  c.EndDrag();

  // With the first handle moved to 20, a press at 10 grabs that handle alone (mode 1) instead of
  // the span.
  c.x1 = 20;
  c.BeginDrag(10);
  EXPECT_EQ(c.dragMode, 1);
  c.MoveDrag(91, 30);  // to 111: exactly 16 from the second handle
  EXPECT_EQ(c.x1, 111);
  EXPECT_EQ(c.y1, 30);
  c.MoveDrag(1, 200);  // closer than 16, and above the picture: both coordinates stay
  EXPECT_EQ(c.x1, 111);
  EXPECT_EQ(c.y1, 30);
  // Moves are relative to the current position: 111 - 2 = 109 and 30 - 5 = 25.
  c.MoveDrag(-2, -5);
  EXPECT_EQ(c.x1, 109);
  EXPECT_EQ(c.y1, 25);
  c.EndDrag();
  EXPECT_EQ(c.dragMode, 0);
  // `EndDrag` refreshes the fractions as pixel positions over 127: y2 was never moved from 127, so
  // fy2 is 1.
  EXPECT_FLOAT_EQ(c.fx1, 109.f / 127.f);
  EXPECT_FLOAT_EQ(c.fy2, 1.f);

  // With the second handle at 127, a press at 126 still takes the span between the handles.
  c.BeginDrag(126);
  EXPECT_EQ(c.dragMode, 3);
  c.EndDrag();
  c.x2 = 120;
  c.BeginDrag(125);
  EXPECT_EQ(c.dragMode, 2);
  c.MoveDrag(-12, 0);  // to 108: within 16 of the first handle at 109
  EXPECT_EQ(c.x2, 120);
}

TEST(CclFile, DefaultCurveBytesAndRoundTrip) {
  CombineCurve c;
  EXPECT_EQ(tesk::CclBytes(c), Floats({0.f, 0.f, 1.f, 1.f}));
  tesk::testing::TempDir tmp;
  c.x1 = 10;
  c.y1 = 40;
  c.x2 = 90;
  c.y2 = 100;
  // Sets the fractions from the pixel positions, since those are what `CclBytes` writes.
  c.EndDrag();
  std::string error;
  ASSERT_TRUE(tesk::WriteCclFile(tmp.path() / "a.CCL", c, &error)) << error;
  CombineCurve back;
  EXPECT_EQ(tesk::ReadCclFile(tmp.path() / "a.CCL", back), CclStatus::kRead);
  EXPECT_EQ((std::vector<int>{back.x1, back.y1, back.x2, back.y2}),
            (std::vector<int>{10, 40, 90, 100}));
  // The fraction comes back bit for bit, not just to the nearest pixel.
  EXPECT_EQ(back.fx2, c.fx2);

  // A path into a directory that does not exist fails and fills the error text.
  EXPECT_FALSE(tesk::WriteCclFile(tmp.path() / "no" / "b.CCL", c, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(tesk::ReadCclFile(tmp.path() / "missing.CCL", back), CclStatus::kUnreadable);
  EXPECT_EQ(back.x1, 10) << "a file that cannot be opened is ignored";
  // A directory is reported like a missing file.
  EXPECT_EQ(tesk::ReadCclFile(tmp.path(), back), CclStatus::kUnreadable);
}

TEST(CclFile, BadValuesGiveTheDefaultCurve) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    CclStatus status;
  };
  // A fifth float after the first sixteen bytes is ignored. The four read values become pixels by
  // truncating v * 127, for example 0.25 gives 31.75, which becomes 31, and 0.75 gives 95.25,
  // which becomes 95.
  auto longer = Floats({0.25f, 0.5f, 0.75f, 1.f, 9.f});
  const Case cases[] = {
      {"empty", {}, CclStatus::kDefault},
      {"fifteen bytes", std::vector<uint8_t>(15, 0), CclStatus::kDefault},
      {"not a number", Floats({nan, 0.f, 1.f, 1.f}), CclStatus::kDefault},
      {"infinite", Floats({0.f, inf, 1.f, 1.f}), CclStatus::kDefault},
      {"negative", Floats({-0.5f, 0.f, 1.f, 1.f}), CclStatus::kDefault},
      {"above one", Floats({0.f, 0.f, 1.f, 1.5f}), CclStatus::kDefault},
      {"handles crossed", Floats({0.9f, 0.f, 0.1f, 1.f}), CclStatus::kDefault},
      {"handles too close", Floats({0.5f, 0.f, 0.6f, 1.f}), CclStatus::kDefault},
      {"good, longer file", longer, CclStatus::kRead},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CombineCurve curve;
    // A non-default start value shows that a rejected file resets the curve rather than leaving it
    // as it was.
    curve.x1 = 33;
    EXPECT_EQ(tesk::ReadCclBytes(c.bytes.data(), c.bytes.size(), curve), c.status);
    if (c.status == CclStatus::kDefault) {
      EXPECT_EQ(tesk::CclBytes(curve), Floats({0.f, 0.f, 1.f, 1.f}));
      EXPECT_EQ(curve.x2, 127);
    } else {
      EXPECT_EQ((std::vector<int>{curve.x1, curve.y1, curve.x2, curve.y2}),
                (std::vector<int>{31, 63, 95, 127}));
    }
  }
}

class CombineSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Four header slots and 1 MB of pixel room.
    ASSERT_TRUE(store.Allocate(4, 1));
    grey = CPlanarImage(4, 2, 1);
    colour = CPlanarImage(4, 2, 3);
    // Grey bytes are 10..17; colour plane p holds 100p + i, so each plane is distinguishable.
    for (int i = 0; i < 8; ++i) {
      grey.GetPlane(0)[i] = uint8_t(10 + i);
      for (int p = 0; p < 3; ++p) colour.GetPlane(p)[i] = uint8_t(100 * p + i);
    }
    ASSERT_EQ(store.Append(grey), 0);
    ASSERT_EQ(store.Append(CPlanarImage(3, 3, 1)), 1);  // another size: never offered
    ASSERT_EQ(store.Append(colour), 2);
    // 4 by 2, the size of the grey and colour images.
    preview = COMBINEPREVIEW::Create(4, 2);
    ASSERT_TRUE(preview);
  }
  // Channel c of the composite (byte 2 - c of each pixel).
  std::vector<int> Channel(const std::vector<uint8_t>& px, int c) const {
    std::vector<int> v;
    for (size_t i = 0; i < 8; ++i) v.push_back(px[3 * i + size_t(2 - c)]);
    return v;
  }
  static std::vector<int> Plane(const CPlanarImage& img, int p) {
    // The first eight bytes: the whole 4x2 plane.
    return {img.GetPlane(p), img.GetPlane(p) + 8};
  }

  CFieldGroupStore store;
  CPlanarImage grey, colour;
  std::unique_ptr<COMBINEPREVIEW> preview;
};

TEST_F(CombineSessionTest, SourcesAreThePlanesOfThePreviewsSize) {
  CombineSession s(&store, preview.get());
  ASSERT_TRUE(s.IsEnabled());
  std::vector<std::string> texts;
  for (const auto& src : s.sources()) texts.push_back(src.text);
  // A grey field gives one entry and a colour field one per plane; the 3x3 field is left out;
  // field numbers count from 1.
  EXPECT_EQ(texts, (std::vector<std::string>{"Field 1", "Field 3 - Red", "Field 3 - Green",
                                             "Field 3 - Blue"}));
  // Source numbers start at 1 in list order, so 3 is Field 3 - Green, stored at index 2; 0 has no
  // field.
  EXPECT_EQ(s.FieldIndexOf(3), 2);
  EXPECT_EQ(s.FieldIndexOf(0), -1);

  CombineSession none(nullptr, preview.get());
  EXPECT_FALSE(none.IsEnabled());
  EXPECT_TRUE(none.sources().empty());
  EXPECT_FALSE(none.SelectSource(1));
}

TEST_F(CombineSessionTest, ChannelsFromPlanesAndConstants) {
  CombineSession s(&store, preview.get());
  // The selection goes to the current channel, 0 at the start; the later calls switch channel
  // first.
  ASSERT_TRUE(s.SelectSource(1));  // red from the grey image
  s.SetChannel(2);
  ASSERT_TRUE(s.SelectSource(3));  // blue from the colour image's green plane
  s.SetChannel(1);
  ASSERT_TRUE(s.SetConstant(77));
  // A constant channel reports source 0.
  EXPECT_EQ(s.sourceOf(1), 0);
  EXPECT_EQ(Channel(preview->result, 0), Plane(grey, 0));
  EXPECT_EQ(Channel(preview->result, 1), std::vector<int>(8, 77));
  EXPECT_EQ(Channel(preview->result, 2), Plane(colour, 1));
  EXPECT_EQ(preview->preview, preview->result) << "composite mode shows the composite";
  // Constants must fit in a byte, and source numbers stop at the list's four entries.
  EXPECT_FALSE(s.SetConstant(256));
  EXPECT_FALSE(s.SelectSource(5));

  auto img = preview->MakeImage(2.0, 2.0, 40.0);
  // Image planes follow channel order, the reverse of the byte order inside a composite pixel.
  EXPECT_EQ(Plane(*img, 0), Plane(grey, 0));
  EXPECT_EQ(Plane(*img, 2), Plane(colour, 1));

  s.SetDisplayMode(CombineSession::kChannelMonochrome);  // channel 1 in all three bytes
  for (int c = 0; c < 3; ++c) EXPECT_EQ(Channel(preview->preview, c), std::vector<int>(8, 77));
  s.SetChannel(2);
  s.SetDisplayMode(CombineSession::kChannelColor);
  EXPECT_EQ(Channel(preview->preview, 2), Plane(colour, 1));
  // Channel colour mode fills only the current channel's byte and zeroes the other two.
  EXPECT_EQ(Channel(preview->preview, 0), std::vector<int>(8, 0));
  EXPECT_EQ(Channel(preview->preview, 1), std::vector<int>(8, 0));
  // The histogram covers all eight pixels of the current channel.
  EXPECT_EQ(s.histogram().GetPixelCount(), 8u);
}

TEST_F(CombineSessionTest, ToneOperationsOnTheCurrentChannel) {
  CombineSession s(&store, preview.get());
  ASSERT_TRUE(s.SelectSource(1));  // 10..17
  // Span stretches 10..17 to 0..255 as (v - 10) * 255 / 7 truncated, so 14 gives 145.7, which
  // becomes 145.
  s.Span();
  EXPECT_EQ(Channel(preview->result, 0), (std::vector<int>{0, 36, 72, 109, 145, 182, 218, 255}));
  // Invert maps v to 255 - v.
  s.Invert();
  EXPECT_EQ(Channel(preview->result, 0)[0], 255);
  // The reset curve is the identity, so the inverted 36 stays 219.
  s.ApplyLut();  // the reset curve
  EXPECT_EQ(Channel(preview->result, 0)[1], 255 - 36);
  // Reload takes the planes from the store again, dropping every tone change.
  ASSERT_TRUE(s.Reload());
  EXPECT_EQ(Channel(preview->result, 0), Plane(grey, 0));
  // Pixel 5 holds 15, so Log gives LogTable()[15], which is 127.
  s.Log();
  EXPECT_EQ(Channel(preview->result, 0)[5], tesk::LogTable()[15]);

  s.SetChannel(1);
  ASSERT_TRUE(s.SetConstant(40));
  const auto before = preview->result;
  s.Span();
  EXPECT_EQ(preview->result, before) << "a constant channel has nothing to span";
  EXPECT_EQ(Channel(preview->result, 0)[5], tesk::LogTable()[15]) << "other channels stay";
}

}  // namespace

}  // namespace tesk
