/*
 * Tests the binary settings groups. Each group serialises its fields to Bytes and FieldBytes,
 * loads from an ArchiveReader, and reads or writes its own file, while SettingsGroups runs all
 * nineteen groups through ForEach and SerializeSettings. The helpers build test input by hand
 * (Hex, Zeros, operator+), Perturb is a visitor that moves every field off its default, and Ops
 * wraps one group's operations in a GroupOps so table tests can loop over AllGroups. The tests pin
 * the default layouts byte for byte and check round trips, truncated input, rejected values and
 * missing, oversized or unwritable files.
 */
#include "shell/core/settings_groups.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/testing/temp_dir.h"

namespace tesk {
namespace {

using Bytes = std::vector<uint8_t>;

// Reads pairs of hex digits into bytes and skips every character other than 0-9 and uppercase A-F,
// so tables can be grouped with spaces. Lowercase letters are skipped too, and an odd last digit
// is dropped. Example: "0A 1" gives the single byte 0x0A.
Bytes Hex(std::string_view text) {
  Bytes out;
  int hi = -1;
  for (char c : text) {
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else continue;
    if (hi < 0) {
      hi = v;
    } else {
      out.push_back(static_cast<uint8_t>(hi * 16 + v));
      hi = -1;
    }
  }
  return out;
}

// Takes its left operand by value so it can append in place and return it. Used to splice
// hand-written fields with Zeros or kFont.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes Zeros(size_t n) { return Bytes(n, 0); }

// The system font record: height 16, width 7, weight 700, variable pitch Swiss, "System".
const Bytes kFont = Hex("10000000 07000000 00000000 00000000 BC020000 00 00 00 00 00 00 00 22 53797374656D") + Zeros(26);

// Sets every field to a valid value other than its default.
struct Perturb {
  // Moves one step toward the inside of the range: a default below hi goes up by one, and a
  // default equal to hi goes down to hi - 1.
  void Int(int32_t& f, int32_t lo, int32_t hi, int32_t def) { f = def < hi ? def + 1 : def - 1; (void)lo; }
  // XOR with a nonzero mask that fits in 24 bits, then keeping the low 24 bits, always gives a
  // value that differs from the default.
  void Colour(uint32_t& f, uint32_t def) { f = (def ^ 0x123456u) & 0xFFFFFFu; }
  // Steps a tenth of the range away from the default, upward unless the default has reached hi.
  // For a range of 0 to 1 with default 0, the result is 0.1.
  void Float(float& f, float lo, float hi, float def) { f = def < hi ? def + (hi - lo) * 0.1f : def - (hi - lo) * 0.1f; }
  void Double(double& f, double lo, double hi, double def) {
    (void)lo;
    // Doubles the default and adds a quarter when the doubled value stays within hi, otherwise
    // halves it. A default of 1.0 with hi 100 gives 2.25, and a default of 0 gives 0.25.
    f = def * 2 <= hi ? def * 2 + 0.25 : def / 2;
  }
  void Byte(uint8_t& f, uint8_t def) { f = static_cast<uint8_t>(def ^ 0x5A); }
  // The prefixed two-byte UTF-8 sequence makes the round trip prove that non-ASCII text survives;
  // the round-trip test expects it at the start of areaPrefix.
  void String(std::string& f, size_t, const char* def) { f = std::string("x\xC3\xA9") + def; }
  void FixedText(std::string& f, size_t, const char*) { f = "/data/images/Probe \xC3\xA9.tkf"; }
  // Starts from the system font and changes the height, italic flag and face name. 12 bytes copies
  // the 11 letters of the name plus its terminating zero.
  void Font(LOGFONTA& f) {
    f = SystemFontLogFont();
    f.lfHeight = -13;
    f.lfItalic = 1;
    std::memcpy(f.lfFaceName, "DejaVu Sans", 12);
  }
};

// A default group with Perturb applied through Visit, so every field the group visits is off its
// default.
template <typename G>
G Perturbed() {
  G g;
  Perturb p;
  g.Visit(p);
  return g;
}

// One group type's operations behind std::function, so groups of different types fit in one
// vector. Each call builds a fresh group.
struct GroupOps {
  std::string name;
  std::function<Bytes()> defaults;
  std::function<Bytes()> perturbed;
  std::function<Bytes(const Bytes&)> loadIntoDefaults;  // bytes of the group after loading
  // One byte vector per field, in file order. The truncation test uses it to tell which fields a
  // cut reached.
  std::function<std::vector<Bytes>(const Bytes&)> fieldsAfterLoad;
  std::function<std::vector<Bytes>()> defaultFields;
  std::function<std::vector<Bytes>()> perturbedFields;
  std::function<bool(const Bytes&)> validAfterLoad;
};

template <typename G>
GroupOps Ops() {
  // Each load starts from a default-constructed G, so any field the reader rejects or never
  // reaches keeps its default.
  auto load = [](const Bytes& b) {
    G g;
    ArchiveReader r(b);
    g.Load(r);
    return g;
  };
  return {G::kName,
          [] { return G().Bytes(); },
          [] { return Perturbed<G>().Bytes(); },
          [load](const Bytes& b) { return load(b).Bytes(); },
          [load](const Bytes& b) { return load(b).FieldBytes(); },
          [] { return G().FieldBytes(); },
          [] { return Perturbed<G>().FieldBytes(); },
          [load](const Bytes& b) { return load(b).IsValid(); }};
}

// The order here is checked against the golden list in DefaultsMatchTheFileLayouts, which follows
// the order the application visits the groups.
std::vector<GroupOps> AllGroups() {
  return {Ops<OverlayColorSettings>(), Ops<SystemSettings>(),        Ops<MeterSettings>(),      Ops<PrintSettings>(),
          Ops<IncrementSettings>(),    Ops<FlatfieldSettings>(),     Ops<UnsharpSettings>(),    Ops<OverlaySizeSettings>(),
          Ops<DeblurSettings>(),       Ops<MeasureSettings>(),       Ops<JpegSettings>(),       Ops<LutSettings>(),
          Ops<PanoSettings>(),         Ops<MicrometerSettings>(),    Ops<GridSettings>(),       Ops<BitmapOverlaySettings>(),
          Ops<AnnotationSettings>(),   Ops<PathSettings>(),          Ops<FieldsSettings>()};
}

// Finds a group by kName. An unknown name throws, so a misspelt case fails the test instead of
// comparing nothing.
const GroupOps& Group(const std::vector<GroupOps>& all, const std::string& name) {
  for (const auto& g : all)
    if (g.name == name) return g;
  throw std::runtime_error("no group " + name);
}

// Each entry is one group's default Bytes() written out by hand. A field added, removed, resized
// or reordered in any group changes these bytes.
TEST(SettingsGroups, DefaultsMatchTheFileLayouts) {
  const std::vector<std::pair<std::string, Bytes>> golden = {
      {"Colors", Hex("000000 0000FF 00FF00 FF0000 00FFFF FF00FF FFFF00 000080 008000 800000 008080 800080 808000")},
      {"System", Hex("09000000 40000000 64000000 06000000")},
      {"Meter", Hex("000000000000F03F 000000000000F03F 0000000000005940 02756D 03756D32 000000000000F03F")},
      {"Print", Hex("00000000 00000000 000000000000F03F 02000000 00000000")},
      {"Increment", Hex("10000000 10000000 10000000")},
      {"Flatfield", Hex("1F000000")},
      {"Unsharp", Hex("00000000 0000803F 0000003F 0B000000")},
      {"Overlay", Hex("00000000 02000000 9A9999999999E93F")},
      {"Deblur", Hex("50000000")},
      {"Measure", Hex("01000000 02000000 02413D 02543D 024D3D 02523D 02533D 02443D 02503D 024C3D"
                      "01000000 01000000 01000000 01000000 01000000 01000000"
                      "00000000 00000000 00000000 C8C8FF00 00000000") +
                      kFont + Hex("00000000 00000000 00000000")},
      {"JPEG", Hex("00000000")},
      {"LUT", Hex("00000000 00000000 00000000 0000803F 0000803F")},
      {"Pano", Hex("02000000 02000000 10000000 20000000 32000000 00000000")},
      {"Micrometer", Hex("02756D 0000000000005940 06313030 20756D 000000000000F03F 00000000 00000000 00000000"
                         "03000000 05000000 FBFFFFFF") +
                         kFont},
      {"Grid", Hex("00000000 00000000 10000000 00000000 00000000 10000000")},
      {"BitmapOverlay", Hex("00000000 00000000 00000000 00000000 00")},
      {"Annotation", Hex("00000000 00000000 01000000 00000000 00000000 C0FFFF00 08000000 01000000 08000000"
                         "00000000 00000000 00000000 00000000") +
                         kFont},
      {"Path", Hex("01000000") + Zeros(260)},
      {"Fields", Zeros(4 * 260) + Hex("01000000 01000000")},
  };
  const auto all = AllGroups();
  ASSERT_EQ(all.size(), golden.size());
  for (size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i].name, golden[i].first);  // the order the application visits them
    EXPECT_EQ(all[i].defaults(), golden[i].second) << golden[i].first;
  }
  EXPECT_EQ(Group(all, "Annotation").defaults().size(), 112u);
  EXPECT_EQ(Group(all, "System").defaults().size(), 16u);
  EXPECT_EQ(Group(all, "LUT").defaults().size(), 20u);
  EXPECT_EQ(Group(all, "Print").defaults().size(), 24u);
  EXPECT_EQ(Group(all, "Colors").defaults().size(), 39u);
}

TEST(SettingsGroups, NonDefaultValuesLoadFromHandWrittenFiles) {
  // System: 256 fields, 1024 MB, gamma 1, 16 undo steps.
  SystemSettings system;
  ArchiveReader r1(Hex("00010000 00040000 01000000 10000000"));
  system.Load(r1);
  EXPECT_EQ(system.m_nFieldCount, 256);
  EXPECT_EQ(system.m_nPreallocatedMB, 1024);
  EXPECT_EQ(system.m_nScreenGamma, 1);
  EXPECT_EQ(system.m_nUndoSteps, 16);

  // Meter with a UTF-16 unit ("µm" needs no UTF-16, "μm" does) and a negative microns
  // per unit, which conversions treat as "keep micrometres".
  MeterSettings meter;
  ArchiveReader r2(Hex("000000000000E03F 000000000000D03F 0000000000005440 FFFEFF02BC036D00 03786D32 000000000000F0BF"));
  meter.Load(r2);
  EXPECT_EQ(meter.pixelSizeX, 0.5);
  EXPECT_EQ(meter.pixelSizeY, 0.25);
  EXPECT_EQ(meter.magnification, 80.0);
  EXPECT_EQ(meter.linearUnit, "\xCE\xBCm");
  EXPECT_EQ(meter.squareUnit, "xm2");
  EXPECT_EQ(meter.micronsPerUnit, -1.0);

  // Path: type 4 and a path; a JPEG quality of 3.
  PathSettings path;
  // The path is a fixed 260-byte zero-padded block after the four-byte type, so the input is
  // padded to 264 bytes. The string ends at the first zero.
  Bytes p = Hex("04000000") + Bytes{'/', 't', 'm', 'p', '/', 'a', '.', 'j', 'p', 'g'};
  p.resize(4 + 260, 0);
  ArchiveReader r3(p);
  path.Load(r3);
  EXPECT_EQ(path.saveAsType, 4);
  EXPECT_EQ(path.saveAsPath, "/tmp/a.jpg");
  JpegSettings jpeg;
  ArchiveReader r4(Hex("03000000"));
  jpeg.Load(r4);
  EXPECT_EQ(jpeg.m_nQuality, 3);
}

// The second argument of SerializeSettings selects reading (true) or writing (false). Equal bytes
// after reading prove every field survived the file. Differing from defaults proves the perturbed
// values, not defaults, went through it.
TEST(SettingsGroups, EveryGroupRoundTripsThroughItsFile) {
  testing::TempDir dir;
  SettingsGroups out;
  out.ForEach([](auto& g) {
    Perturb p;
    g.Visit(p);
  });
  ASSERT_TRUE(out.SerializeSettings(dir.path(), false));
  SettingsGroups in;
  ASSERT_TRUE(in.SerializeSettings(dir.path(), true));
  std::vector<Bytes> a, b, d;
  out.ForEach([&](auto& g) { a.push_back(g.Bytes()); });
  in.ForEach([&](auto& g) { b.push_back(g.Bytes()); });
  SettingsGroups defaults;
  defaults.ForEach([&](auto& g) { d.push_back(g.Bytes()); });
  ASSERT_EQ(a.size(), 19u);
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i], b[i]) << i;
    EXPECT_NE(a[i], d[i]) << i;  // the round trip carried real values
  }
  EXPECT_EQ(in.measure.areaPrefix, "x\xC3\xA9S=");
  EXPECT_EQ(in.measure.diameterPrefix, "x\xC3\xA9" "D=");
}

// Every prefix length k of every group's perturbed file is loaded onto defaults. Each field that
// ends at or before k must come back perturbed, and every other field, including one cut in the
// middle, must stay at its default. ends[i] is the offset just past field i, so with fields ending
// at 4 and 8, k = 6 keeps field 0 and leaves field 1 at its default.
TEST(SettingsGroups, TruncatedFilesKeepDefaultsForTheMissingFields) {
  for (const auto& g : AllGroups()) {
    const auto full = g.perturbedFields();
    const auto defaults = g.defaultFields();
    Bytes bytes;
    std::vector<size_t> ends;
    for (const auto& f : full) {
      bytes.insert(bytes.end(), f.begin(), f.end());
      ends.push_back(bytes.size());
    }
    for (size_t k = 0; k <= bytes.size(); ++k) {
      const auto got = g.fieldsAfterLoad(Bytes(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(k)));
      ASSERT_EQ(got.size(), full.size());
      for (size_t i = 0; i < got.size(); ++i) {
        const bool complete = ends[i] <= k;
        ASSERT_EQ(got[i], complete ? full[i] : defaults[i]) << g.name << " cut at " << k << ", field " << i;
      }
    }
  }
}

TEST(SettingsGroups, ShortFileLeavesTheOtherFieldsAsTheyWere) {
  SystemSettings s = Perturbed<SystemSettings>();
  const SystemSettings before = s;
  // Only the first field is complete. The two bytes after it are too short for the next field, so
  // they must not overwrite it, and the remaining fields keep their perturbed values instead of
  // returning to defaults.
  ArchiveReader r(Hex("05000000 0700"));
  s.Load(r);
  EXPECT_EQ(s.m_nFieldCount, 5);
  EXPECT_EQ(s.m_nPreallocatedMB, before.m_nPreallocatedMB);
  EXPECT_EQ(s.m_nScreenGamma, before.m_nScreenGamma);
  EXPECT_EQ(s.m_nUndoSteps, before.m_nUndoSteps);

  // The Path and Fields groups clear themselves first.
  PathSettings p = Perturbed<PathSettings>();
  // The type is read, but 100 zero bytes are short of the 260-byte path block. The path therefore
  // stays as the group cleared it, empty, not as it was perturbed.
  ArchiveReader r2(Hex("03000000") + Zeros(100));
  p.Load(r2);
  EXPECT_EQ(p.saveAsType, 3);
  EXPECT_EQ(p.saveAsPath, "");
}

// One group name and bytes that the group must not accept.
struct HostileCase {
  const char* group;
  Bytes bytes;
};

// Each case feeds a group values it must reject, and loading onto defaults must then leave the
// whole group byte for byte equal to its defaults. Some groups appear twice so that two different
// kinds of bad value are each covered.
TEST(SettingsGroups, HostileValuesLoadAsDefaults) {
  const Bytes hugeString = Hex("FF FFFF FFFFFFFF FFFFFFFFFFFFFF7F");
  const Bytes hugeWideString = Hex("FFFEFF FF FFFF FFFFFF7F");
  Bytes badFont = Hex("00000040 07000000 00000000 00000000 BC020000 0000000000000022");
  badFont.resize(badFont.size() + 32, 'A');  // face name without its terminating zero
  const HostileCase cases[] = {
      {"System", Hex("00000000 05000000 91010000 11000000")},
      {"System", Hex("FFFFFFFF FFFFFF7F 00000080 00000000")},
      {"Meter", Hex("000000000000F87F 000000000000F07F 000000000000F0FF") + hugeString},
      {"Meter", Hex("000000000000F03F 000000000000F03F 0000000000005940") + hugeWideString},
      {"Print", Hex("00000000 00000000 000000000000F87F 03000000 02000000")},
      {"Increment", Hex("00000000 81000000 FFFFFFFF")},
      {"Flatfield", Hex("02000000")},
      {"Unsharp", Hex("0000C07F 000080BF 00002041 02000000")},
      {"Overlay", Hex("02000000 0B000000 0000000000000000")},
      {"Deblur", Hex("C9000000")},
      {"Measure", Hex("02000000 10000000") + hugeString},
      {"JPEG", Hex("63000000")},
      {"LUT", Hex("02000000 6666663F 00000000 0000003F 0000803F")},
      {"Pano", Hex("00000000 11000000 FFFFFFFF 1F000000 5B000000 02000000")},
      {"Micrometer", Hex("02756D 0000000000000000 06313030 20756D 000000000000F0BF 00000001")},
      {"Grid", Hex("00000000 00000000 00000000 00000000 00000000 FBFFFFFF")},
      {"Grid", Hex("00000000 00000000 01000000 00000000 00000000 00000080")},
      {"BitmapOverlay", Hex("07000000 02000000 FFFFFFFF 00000080") + hugeString},
      {"Annotation", Hex("02000000 02000000 65000000 09000000 00000001 00000001 00000000 06000000 65000000 06000000 "
                         "FFFFFFFF 04000000 03000000") +
                         badFont},
      {"Path", Hex("00000000")},
      {"Path", Hex("0B000000")},
      {"Fields", Zeros(4 * 260) + Hex("00000000 09000000")},
      {"Fields", Zeros(4 * 260) + Hex("16000000 FFFFFFFF")},
  };
  const auto all = AllGroups();
  for (const auto& c : cases) {
    const auto& g = Group(all, c.group);
    EXPECT_EQ(g.loadIntoDefaults(c.bytes), g.defaults()) << c.group;
  }
}

// Points that lie too close together are replaced by the identity curve on load, while the applied
// flag read from the file is kept.
TEST(SettingsGroups, LutPointsTooCloseFallBackToTheIdentity) {
  LutSettings lut;
  ArchiveReader r(Hex("01000000 0000003F 00000000 CDCC0C3F 0000803F"));  // x1 0.5, x2 0.55
  lut.Load(r);
  EXPECT_EQ(lut.m_bApplied, 1);
  EXPECT_EQ(lut.m_fX1, 0.0f);
  EXPECT_EQ(lut.m_fX2, 1.0f);
  EXPECT_EQ(lut.m_fY2, 1.0f);
}

// Reading a missing file returns false, fills the error text and leaves the perturbed values as
// they were rather than resetting them to defaults.
TEST(SettingsGroups, MissingOrOversizedFilesLeaveValuesUnchanged) {
  testing::TempDir dir;
  GridSettings grid = Perturbed<GridSettings>();
  const Bytes before = grid.Bytes();
  std::string error;
  EXPECT_FALSE(grid.SerializeSettings(dir.path() / "Grid", true, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(grid.Bytes(), before);

  // A file one byte longer than kMaxSettingsFileBytes is refused as a whole, again without
  // touching the values.
  dir.Write("Grid", std::string(kMaxSettingsFileBytes + 1, '\0'));
  EXPECT_FALSE(grid.SerializeSettings(dir.path() / "Grid", true));
  EXPECT_EQ(grid.Bytes(), before);
}

// When one group file is missing, the folder read returns false overall but still loads every
// other group. The missing group keeps its defaults, and the next write creates its file again.
TEST(SettingsGroups, OneMissingGroupFileFallsBackAloneAndIsRecreated) {
  testing::TempDir dir;
  SettingsGroups out;
  out.ForEach([](auto& g) {
    Perturb p;
    g.Visit(p);
  });
  ASSERT_TRUE(out.SerializeSettings(dir.path(), false));
  std::filesystem::remove(dir.path() / "Grid");
  SettingsGroups in;
  EXPECT_FALSE(in.SerializeSettings(dir.path(), true));
  EXPECT_EQ(in.grid.Bytes(), GridSettings().Bytes());
  EXPECT_EQ(in.pano.Bytes(), out.pano.Bytes());
  EXPECT_EQ(in.fields.Bytes(), out.fields.Bytes());
  ASSERT_TRUE(in.SerializeSettings(dir.path(), false));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "Grid"));
  size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 19u);  // no temporary files left behind
}

// A write fails when the parent folder does not exist or when a directory occupies the file's
// name. In the second case the directory must remain, and only that one entry may be in the folder
// afterwards.
TEST(SettingsGroups, WriteFailureIsReported) {
  testing::TempDir dir;
  JpegSettings jpeg;
  jpeg.m_nQuality = 4;
  std::string error;
  EXPECT_FALSE(jpeg.SerializeSettings(dir.path() / "no such folder" / "JPEG", false, &error));
  EXPECT_FALSE(error.empty());
  // A folder where the file should be cannot be replaced, not even by the superuser.
  std::filesystem::create_directories(dir.path() / "JPEG" / "inside");
  EXPECT_FALSE(jpeg.SerializeSettings(dir.path() / "JPEG", false));
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "JPEG" / "inside"));
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1u);  // no temporary file left behind
}

}  // namespace
}  // namespace tesk
