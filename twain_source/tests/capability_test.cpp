// Capability negotiation, the containers the source hands out and the checked reader of the
// containers applications hand in, and the image layout.
#include <gtest/gtest.h>

#include <cstring>

#include "twain_source/tests/ds_harness.h"

namespace tesk::twain::testing {
namespace {

// Each case runs in a fresh harness at state 4, so a SET in one case never carries into the next.
TEST(TwainCapabilities, SetNegotiation) {
  struct Case {
    const char* name;
    uint16_t units;
    uint16_t cap;
    Container value;
    TW_UINT16 rc;
    TW_UINT16 cc;
    double current;  // GETCURRENT afterwards
  };
  using C = Container;
  // Inch resolution offers 100 to 600 in steps of 100. 250 lands on 300 and 640 on 600 with
  // CHECKSTATUS, while 675 is refused and the default 100 stays. 78.74 per centimetre is 200 per
  // inch, so it is taken as is. The one-allowed-item enumeration is accepted, yet its current item
  // is TWSX_FILE, so native stays current.
  const Case cases[] = {
      {"resolution 250 in inches rounds to 300", TWUN_INCHES, ICAP_XRESOLUTION,
       C::OneValue(TWTY_FIX32, 250), TWRC_CHECKSTATUS, TWCC_SUCCESS, 300},
      {"resolution 640 is taken as 600", TWUN_INCHES, ICAP_XRESOLUTION, C::OneValue(TWTY_FIX32, 640),
       TWRC_CHECKSTATUS, TWCC_SUCCESS, 600},
      {"resolution 675 is refused", TWUN_INCHES, ICAP_XRESOLUTION, C::OneValue(TWTY_FIX32, 675),
       TWRC_FAILURE, TWCC_BADVALUE, 100},
      {"resolution 200 exactly", TWUN_INCHES, ICAP_YRESOLUTION, C::OneValue(TWTY_FIX32, 200),
       TWRC_SUCCESS, TWCC_SUCCESS, 200},
      {"resolution 78.74 per centimetre is 200 per inch", TWUN_CENTIMETERS, ICAP_XRESOLUTION,
       C::OneValue(TWTY_FIX32, 78.74), TWRC_SUCCESS, TWCC_SUCCESS, 78.74},
      {"no resolution in pixel units", TWUN_PIXELS, ICAP_XRESOLUTION, C::OneValue(TWTY_FIX32, 1.0),
       TWRC_FAILURE, TWCC_BADVALUE, 1.0},
      {"transfer by file is refused", TWUN_INCHES, ICAP_XFERMECH, C::OneValue(TWTY_UINT16, TWSX_FILE),
       TWRC_FAILURE, TWCC_BADVALUE, TWSX_NATIVE},
      {"transfer by memory", TWUN_INCHES, ICAP_XFERMECH, C::OneValue(TWTY_UINT16, TWSX_MEMORY),
       TWRC_SUCCESS, TWCC_SUCCESS, TWSX_MEMORY},
      {"transfer count 0 is refused", TWUN_INCHES, CAP_XFERCOUNT, C::OneValue(TWTY_INT16, 0),
       TWRC_FAILURE, TWCC_BADVALUE, -1},
      {"transfer count 5", TWUN_INCHES, CAP_XFERCOUNT, C::OneValue(TWTY_INT16, 5), TWRC_SUCCESS,
       TWCC_SUCCESS, 5},
      {"wrong item type", TWUN_INCHES, CAP_XFERCOUNT, C::OneValue(TWTY_UINT32, 5), TWRC_FAILURE,
       TWCC_BADVALUE, -1},
      {"read-only capability", TWUN_INCHES, CAP_DEVICEONLINE, C::OneValue(TWTY_BOOL, 1), TWRC_FAILURE,
       TWCC_CAPBADOPERATION, 0},
      {"unsupported capability", TWUN_INCHES, 0x1101, C::OneValue(TWTY_FIX32, 1), TWRC_FAILURE,
       TWCC_BADCAP, -999},
      {"units centimetres", TWUN_INCHES, ICAP_UNITS, C::OneValue(TWTY_UINT16, TWUN_CENTIMETERS),
       TWRC_SUCCESS, TWCC_SUCCESS, TWUN_CENTIMETERS},
      {"units outside the list", TWUN_INCHES, ICAP_UNITS, C::OneValue(TWTY_UINT16, 9), TWRC_FAILURE,
       TWCC_BADVALUE, TWUN_INCHES},
      {"grey is not offered", TWUN_INCHES, ICAP_PIXELTYPE, C::OneValue(TWTY_UINT16, TWPT_GRAY),
       TWRC_FAILURE, TWCC_BADVALUE, TWPT_RGB},
      {"bit order only most significant first", TWUN_INCHES, ICAP_BITORDER,
       C::OneValue(TWTY_UINT16, TWBO_LSBFIRST), TWRC_FAILURE, TWCC_BADVALUE, TWBO_MSBFIRST},
      {"bit depth only the current", TWUN_INCHES, ICAP_BITDEPTH, C::OneValue(TWTY_UINT16, 16),
       TWRC_FAILURE, TWCC_BADVALUE, 8},
      {"an enumeration with one allowed item changes nothing", TWUN_INCHES, ICAP_XFERMECH,
       C::Enumeration(TWTY_UINT16, {TWSX_FILE, TWSX_MEMORY}, 0, 0), TWRC_SUCCESS, TWCC_SUCCESS,
       TWSX_NATIVE},
      {"an enumeration without one is refused", TWUN_INCHES, ICAP_XFERMECH,
       C::Enumeration(TWTY_UINT16, {TWSX_FILE}, 0, 0), TWRC_FAILURE, TWCC_BADVALUE, TWSX_NATIVE},
      {"a range is refused", TWUN_INCHES, ICAP_XRESOLUTION, C::Range(TWTY_FIX32, 100, 600, 100, 100, 200),
       TWRC_FAILURE, TWCC_BADVALUE, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DsHarness h;
    h.ToState(4);
    // Units change only for cases that need other than inches, which is current after open.
    if (c.units != TWUN_INCHES) {
      ASSERT_EQ(h.SetCap(ICAP_UNITS, Container::OneValue(TWTY_UINT16, c.units)), TWRC_SUCCESS);
    }
    // The return code and the condition code are checked separately, since CHECKSTATUS still comes
    // with TWCC_SUCCESS.
    EXPECT_EQ(h.SetCap(c.cap, c.value), c.rc);
    EXPECT_EQ(h.Status(), c.cc);
    // An unsupported capability has no current value to read back, so its -999 is never compared.
    if (c.cc != TWCC_BADCAP) {
      EXPECT_NEAR(h.Current(c.cap), c.current, 1.0 / 65536);  // FIX32 steps
    }
  }
}

TEST(TwainCapabilities, ResolutionOffersItsRangeInTheCurrentUnits) {
  struct Case {
    uint16_t units;
    double min, max, step, current;
  };
  // Centimetres divide inches by 2.54, so 100 per inch is 39.37 and 600 is 236.22. Points divide
  // by 72, giving about 1.389 to 8.333.
  for (const Case& c : {Case{TWUN_INCHES, 100, 600, 100, 100},
                        Case{TWUN_CENTIMETERS, 39.37, 236.22, 39.37, 39.37},
                        Case{TWUN_POINTS, 100 / 72.0, 8.333, 100 / 72.0, 100 / 72.0}}) {
    SCOPED_TRACE(c.units);
    DsHarness h;
    h.ToState(4);
    ASSERT_EQ(h.SetCap(ICAP_UNITS, Container::OneValue(TWTY_UINT16, c.units)), TWRC_SUCCESS);
    Container r;
    ASSERT_EQ(h.GetCap(MSG_GET, ICAP_XRESOLUTION, &r), TWRC_SUCCESS);
    ASSERT_EQ(r.conType, TWON_RANGE);
    // The range stays FIX32 in every unit that has one.
    EXPECT_EQ(r.itemType, TWTY_FIX32);
    EXPECT_NEAR(r.minValue, c.min, 1e-4);
    EXPECT_NEAR(r.maxValue, c.max, 1e-4);
    EXPECT_NEAR(r.stepSize, c.step, 1e-4);
    EXPECT_NEAR(r.currentValue, c.current, 1e-4);
    // Default equals current because nothing set the resolution.
    EXPECT_NEAR(r.defaultValue, c.current, 1e-4);
  }
  DsHarness h;
  h.ToState(4);
  // In pixel units the resolution collapses to a one-value container holding 1.
  ASSERT_EQ(h.SetCap(ICAP_UNITS, Container::OneValue(TWTY_UINT16, TWUN_PIXELS)), TWRC_SUCCESS);
  Container one;
  ASSERT_EQ(h.GetCap(MSG_GET, ICAP_XRESOLUTION, &one), TWRC_SUCCESS);
  EXPECT_EQ(one.conType, TWON_ONEVALUE);
  EXPECT_DOUBLE_EQ(one.items.at(0), 1.0);
}

TEST(TwainCapabilities, EnumerationsCarryCurrentAndDefault) {
  DsHarness h;
  h.ToState(4);
  ASSERT_EQ(h.SetCap(ICAP_UNITS, Container::OneValue(TWTY_UINT16, TWUN_PICAS)), TWRC_SUCCESS);
  Container e;
  ASSERT_EQ(h.GetCap(MSG_GET, ICAP_UNITS, &e), TWRC_SUCCESS);
  ASSERT_EQ(e.conType, TWON_ENUMERATION);
  // TWAIN numbers units inches 0, centimetres 1, picas 2, points 3, twips 4, pixels 5. Picas
  // therefore sits at index 3 of this order, and index 0 holds inches, the default.
  EXPECT_EQ(e.items, (std::vector<double>{0, 1, 5, 2, 3, 4}));
  EXPECT_EQ(e.currentIndex, 3u);
  EXPECT_EQ(e.defaultIndex, 0u);
  // MSG_RESET answers as MSG_GET, back at the default.
  ASSERT_EQ(h.GetCap(MSG_RESET, ICAP_UNITS, &e), TWRC_SUCCESS);
  EXPECT_EQ(e.currentIndex, 0u);
  EXPECT_DOUBLE_EQ(h.Current(ICAP_UNITS), TWUN_INCHES);
}

TEST(TwainCapabilities, DefaultsAndReadOnlyValues) {
  DsHarness h;
  h.ToState(4);
  Container c;
  ASSERT_EQ(h.GetCap(MSG_GETDEFAULT, ICAP_PIXELFLAVOR, &c), TWRC_SUCCESS);  // none: the current
  EXPECT_DOUBLE_EQ(c.items.at(0), 0);
  // Transfer count defaults to -1.
  ASSERT_EQ(h.GetCap(MSG_GETDEFAULT, CAP_XFERCOUNT, &c), TWRC_SUCCESS);
  EXPECT_DOUBLE_EQ(c.items.at(0), -1);
  EXPECT_NEAR(h.Current(ICAP_PHYSICALWIDTH), 12.8, 1.0 / 65536);  // 1280 pixels at 100 dpi before enable
  EXPECT_DOUBLE_EQ(h.Current(ICAP_XNATIVERESOLUTION), 600);
  EXPECT_DOUBLE_EQ(h.Current(CAP_UICONTROLLABLE), 1);
  // The device reports offline until the source is enabled.
  EXPECT_DOUBLE_EQ(h.Current(CAP_DEVICEONLINE), 0);
  // The supported list is an array in this exact order, so offering another capability changes
  // this expectation.
  ASSERT_EQ(h.GetCap(MSG_GET, CAP_SUPPORTEDCAPS, &c), TWRC_SUCCESS);
  ASSERT_EQ(c.conType, TWON_ARRAY);
  const std::vector<double> ids = {CAP_XFERCOUNT, ICAP_YNATIVERESOLUTION, ICAP_XNATIVERESOLUTION,
                                   ICAP_YRESOLUTION, ICAP_XRESOLUTION, ICAP_BITORDER, ICAP_PIXELFLAVOR,
                                   ICAP_PHYSICALWIDTH, ICAP_PHYSICALHEIGHT, CAP_UICONTROLLABLE,
                                   CAP_SUPPORTEDCAPS, CAP_DEVICEONLINE, ICAP_BITDEPTH, ICAP_PLANARCHUNKY,
                                   ICAP_XFERMECH, ICAP_PIXELTYPE, ICAP_COMPRESSION, ICAP_UNITS};
  EXPECT_EQ(c.items, ids);
  TW_CAPABILITY q{};
  q.Cap = ICAP_UNITS;
  // QUERYSUPPORT is answered with BADPROTOCOL and leaves the container handle null.
  EXPECT_EQ(h.Call(DG_CONTROL, DAT_CAPABILITY, MSG_QUERYSUPPORT, &q), TWRC_FAILURE);
  EXPECT_EQ(h.Status(), TWCC_BADPROTOCOL);
  EXPECT_EQ(+q.hContainer, nullptr);  // unary plus: a packed member is read by value

  // Enabled: the camera's frame is the physical size, and the device is online.
  ASSERT_EQ(h.Enable(true), TWRC_SUCCESS);
  // Enabled, the width is the scripted camera's 161 pixels at 100 dpi, 1.61 inches.
  EXPECT_NEAR(h.Current(ICAP_PHYSICALWIDTH), TESK_SCRIPTED_WIDTH / 100.0, 1.0 / 65536);
  EXPECT_DOUBLE_EQ(h.Current(CAP_DEVICEONLINE), 1);
}

TEST(TwainCapabilities, OpeningResetsEveryCapability) {
  DsHarness h;
  h.ToState(4);
  // Both values are set away from their defaults so that the reopen has something to undo.
  ASSERT_EQ(h.SetCap(ICAP_XFERMECH, Container::OneValue(TWTY_UINT16, TWSX_MEMORY)), TWRC_SUCCESS);
  ASSERT_EQ(h.SetCap(ICAP_UNITS, Container::OneValue(TWTY_UINT16, TWUN_TWIPS)), TWRC_SUCCESS);
  TW_IDENTITY id{};
  // Closes with a blank identity; the harness's Open then reopens the source.
  ASSERT_EQ(h.Call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &id), TWRC_SUCCESS);
  ASSERT_EQ(h.Open(), TWRC_SUCCESS);
  EXPECT_DOUBLE_EQ(h.Current(ICAP_XFERMECH), TWSX_NATIVE);
  EXPECT_DOUBLE_EQ(h.Current(ICAP_UNITS), TWUN_INCHES);
}

TEST(TwainContainers, ApplicationBlocksAreCheckedBeforeTheyAreRead) {
  struct Case {
    const char* name;
    uint16_t conType;
    std::vector<uint8_t> bytes;
    bool accepted;
  };
  // Little-endian pieces of a block.
  auto u16 = [](uint16_t v) { return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8)}; };
  auto u32 = [](uint32_t v) {
    return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  };
  // Joins the pieces in order into one block.
  auto cat = [](std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  // After the two-byte item type, a one value holds four bytes. An enumeration holds a count, the
  // current and default indices, then its items. An array holds a count, then its items, and a
  // range holds min, max, step, default and current. The index case puts current 2 among only 2
  // items, and the too-many case claims 0x40000000 items with one item's bytes present.
  const Case cases[] = {
      {"one value", TWON_ONEVALUE, cat({u16(TWTY_UINT16), u32(2)}), true},
      {"one value cut short", TWON_ONEVALUE, cat({u16(TWTY_UINT16), u16(2)}), false},
      {"unknown kind", 9, cat({u16(TWTY_UINT16), u32(2)}), false},
      {"unknown item type", TWON_ONEVALUE, cat({u16(0x77), u32(2)}), false},
      {"text items", TWON_ONEVALUE, cat({u16(TWTY_STR32), u32(2)}), false},
      {"enumeration", TWON_ENUMERATION, cat({u16(TWTY_UINT16), u32(2), u32(1), u32(0), u16(0), u16(2)}), true},
      {"enumeration short of its items", TWON_ENUMERATION,
       cat({u16(TWTY_UINT16), u32(3), u32(1), u32(0), u16(0), u16(2)}), false},
      {"enumeration index outside", TWON_ENUMERATION,
       cat({u16(TWTY_UINT16), u32(2), u32(2), u32(0), u16(0), u16(2)}), false},
      {"enumeration without items", TWON_ENUMERATION, cat({u16(TWTY_UINT16), u32(0), u32(0), u32(0)}),
       false},
      {"enumeration with too many items", TWON_ENUMERATION,
       cat({u16(TWTY_UINT16), u32(0x40000000), u32(0), u32(0), u16(0)}), false},
      {"array", TWON_ARRAY, cat({u16(TWTY_INT32), u32(2), u32(5), u32(6)}), true},
      {"array short of its items", TWON_ARRAY, cat({u16(TWTY_INT32), u32(2), u32(5)}), false},
      {"range", TWON_RANGE, cat({u16(TWTY_INT32), u32(1), u32(9), u32(2), u32(1), u32(3)}), true},
      {"range with step 0", TWON_RANGE, cat({u16(TWTY_INT32), u32(1), u32(9), u32(0), u32(1), u32(3)}),
       false},
      {"range upside down", TWON_RANGE, cat({u16(TWTY_INT32), u32(9), u32(1), u32(2), u32(1), u32(3)}),
       false},
      {"range cut short", TWON_RANGE, cat({u16(TWTY_INT32), u32(1), u32(9), u32(2)}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Container out;
    std::string why;
    // Each block is read with its exact length, so a field that would run past the end is refused.
    // why is printed on a mismatch, and every refusal must give one.
    EXPECT_EQ(ReadContainer(c.conType, c.bytes.data(), c.bytes.size(), &out, &why), c.accepted) << why;
    if (!c.accepted) {
      EXPECT_FALSE(why.empty());
    }
  }
}

TEST(TwainContainers, BlocksRoundTripThroughTheirLayout) {
  // Each kind of container is written at its own block size and read back, with values compared
  // within one FIX32 step.
  const Container cases[] = {
      Container::OneValue(TWTY_INT16, -1),
      Container::OneValue(TWTY_FIX32, 39.37),
      Container::Enumeration(TWTY_UINT16, {0, 1, 5, 2, 3, 4}, 2, 0),
      Container::Range(TWTY_FIX32, 39.37, 236.22, 39.37, 39.37, 78.74),
      Container::Array(TWTY_UINT16, {1, 0x1005, 0x112b}),
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.conType);
    std::vector<uint8_t> block(c.BlockSize());
    c.WriteBlock(block.data());
    Container back;
    // nullptr for why, since a valid block needs no reason.
    ASSERT_TRUE(ReadContainer(c.conType, block.data(), block.size(), &back, nullptr));
    EXPECT_EQ(back.itemType, c.itemType);
    ASSERT_EQ(back.items.size(), c.items.size());
    for (size_t i = 0; i < c.items.size(); ++i) EXPECT_NEAR(back.items[i], c.items[i], 1.0 / 65536);
    EXPECT_EQ(back.currentIndex, c.currentIndex);
    EXPECT_NEAR(back.currentValue, c.currentValue, 1.0 / 65536);
  }
  // A FIX32 travels as its own bytes: Whole first.
  std::vector<uint8_t> block(6);
  Container::OneValue(TWTY_FIX32, 2.5).WriteBlock(block.data());
  TW_FIX32 f;
  std::memcpy(&f, block.data() + 2, 4);
  EXPECT_EQ(f.Whole, 2);
  EXPECT_EQ(f.Frac, 0x8000);
}

TEST(TwainFix32, RoundsHalvesAwayFromZero) {
  // 1/131072 is half of one step of 1/65536 and rounds up to Frac 1. Its negative rounds to
  // -1/65536, stored as Whole -1 with Frac 0xFFFF, since -1 + 65535/65536 = -1/65536.
  EXPECT_EQ(ToFix32(1.0 / 131072).Frac, 1);  // half of the smallest step
  EXPECT_EQ(ToFix32(-1.0 / 131072).Whole, -1);
  EXPECT_EQ(ToFix32(-1.0 / 131072).Frac, 0xFFFF);
  EXPECT_DOUBLE_EQ(FromFix32(ToFix32(-2.25)), -2.25);
}

TEST(TwainLayout, NegativeOriginIsClippedAndReported) {
  DsHarness h;
  h.ToState(4);
  TW_IMAGELAYOUT l{};
  // Left -1 is clipped to 0 and answered with CHECKSTATUS rather than failure. The other edges and
  // the document number are kept.
  l.Frame.Left = ToFix32(-1);
  l.Frame.Top = ToFix32(0.5);
  l.Frame.Right = ToFix32(4);
  l.Frame.Bottom = ToFix32(3);
  l.DocumentNumber = 2;
  EXPECT_EQ(h.Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &l), TWRC_CHECKSTATUS);
  EXPECT_EQ(h.Status(), TWCC_SUCCESS);
  TW_IMAGELAYOUT got{};
  ASSERT_EQ(h.Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, &got), TWRC_SUCCESS);
  EXPECT_DOUBLE_EQ(FromFix32(got.Frame.Left), 0);
  EXPECT_DOUBLE_EQ(FromFix32(got.Frame.Top), 0.5);
  EXPECT_DOUBLE_EQ(FromFix32(got.Frame.Right), 4);
  EXPECT_EQ(got.DocumentNumber, 2u);
  // Stored in inches, read in centimetres.
  ASSERT_EQ(h.SetCap(ICAP_UNITS, Container::OneValue(TWTY_UINT16, TWUN_CENTIMETERS)), TWRC_SUCCESS);
  ASSERT_EQ(h.Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, &got), TWRC_SUCCESS);
  EXPECT_NEAR(FromFix32(got.Frame.Right), 10.16, 1e-4);
}

TEST(TwainLayout, DefaultIsThePhysicalFrameInTheCurrentUnits) {
  DsHarness h;
  h.ToState(4);
  TW_IMAGELAYOUT l{};
  ASSERT_EQ(h.Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_RESET, &l), TWRC_SUCCESS);
  // 12.8 x 10.24 inches is 1280 x 1024 pixels at the default 100 per inch.
  EXPECT_NEAR(FromFix32(l.Frame.Right), 12.8, 1.0 / 65536);
  EXPECT_NEAR(FromFix32(l.Frame.Bottom), 10.24, 1e-4);
  EXPECT_EQ(l.PageNumber, 1u);
  // Raising resolution to 200 shrinks the physical frame in length units: 1280 / 200 x 2.54 =
  // 16.256 centimetres.
  ASSERT_EQ(h.SetCap(ICAP_XRESOLUTION, Container::OneValue(TWTY_FIX32, 200)), TWRC_SUCCESS);
  ASSERT_EQ(h.SetCap(ICAP_UNITS, Container::OneValue(TWTY_UINT16, TWUN_CENTIMETERS)), TWRC_SUCCESS);
  ASSERT_EQ(h.Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GETDEFAULT, &l), TWRC_SUCCESS);
  EXPECT_NEAR(FromFix32(l.Frame.Right), 1280 / 200.0 * 2.54, 1e-4);  // pixels at 200 per inch
  // In pixel units the right edge is the pixel count itself, 1280, whatever the resolution.
  ASSERT_EQ(h.SetCap(ICAP_UNITS, Container::OneValue(TWTY_UINT16, TWUN_PIXELS)), TWRC_SUCCESS);
  ASSERT_EQ(h.Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GETDEFAULT, &l), TWRC_SUCCESS);
  EXPECT_DOUBLE_EQ(FromFix32(l.Frame.Right), 1280);
}

}  // namespace
}  // namespace tesk::twain::testing
