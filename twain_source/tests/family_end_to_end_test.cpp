// Each family's data source through our source manager, on a simulated camera looking at a
// still colour gradient: the image the application receives equals a capture of the same
// scene through the family's driver directly, with the settings the source applies.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "drivers/records/driver_table.h"
#include "platform/testing/env_guard.h"
#include "platform/testing/temp_dir.h"
#include "platform/testing/test_process.h"
#include "platform/win_types.h"
#include "twain_source/twain_defs.h"

namespace tesk::twain::testing {
using tesk::BITMAPINFOHEADER;
namespace {

int g_ready = 0;
TW_UINT16 Callback(TW_IDENTITY*, TW_IDENTITY*, TW_UINT32, TW_UINT16, TW_UINT16 msg, TW_MEMREF) {
  if (msg == MSG_XFERREADY) ++g_ready;
  return TWRC_SUCCESS;
}

struct FamilyCase {
  const char* name;     // source and export prefix
  const char* cameras;  // TESK_CAMERAS
  const char* driver;   // the driver library's file
  int hFlip, vFlip;     // the driver flags the source applies by default
  bool still;           // the capture is a still
};

// What a direct caller of the driver gets with the source's default settings: one frame
// after a dropped one, rows top-down, 24-bit, padded.
std::vector<uint8_t> DirectCapture(const FamilyCase& c, int* width, int* height) {
  void* lib = dlopen(c.driver, RTLD_NOW | RTLD_NOLOAD);
  if (!lib) lib = dlopen(c.driver, RTLD_NOW);
  EXPECT_NE(lib, nullptr) << dlerror();
  if (!lib) return {};
  auto fn = [&](const char* op) {
    void* f = dlsym(lib, (std::string(c.name) + "_" + op).c_str());
    EXPECT_NE(f, nullptr) << op;
    return f;
  };
  // Each export is called through its own type (a call through another is undefined).
  using SetF = DarvSetFloatFn*;
  EXPECT_EQ(reinterpret_cast<DarvInitializeFn*>(fn("Initialize"))(0), 0);
  const std::string family = c.name;
  if (family == "Welk") {
    FrameFormat f{}, lo{}, hi{};
    reinterpret_cast<DarvGetFrameFormatFn*>(fn("GetFrameFormat"))(&f, &lo, &hi);
    f = FrameFormat{0, 0, hi.width, hi.height, 1, 1, 1, 1};
    reinterpret_cast<DarvSetFrameFormatFn*>(fn("SetFrameFormat"))(&f);
  } else if (family == "Tarn") {
    const int one = 1;
    reinterpret_cast<DarvConstIntFn*>(fn("SetDecimation"))(&one);
  }
  const float exposure = 30, one = 1, two = 2, half = 0.5f, zero = 0;
  reinterpret_cast<SetF>(fn(c.still ? "SetStillExposureTime" : "SetExposureTime"))(&exposure);
  reinterpret_cast<SetF>(fn("SetGlobalGain"))(&one);
  reinterpret_cast<SetF>(fn("SetRedGain"))(&two);
  if (family != "Tarn") reinterpret_cast<SetF>(fn("SetGreenGain"))(&two);
  reinterpret_cast<SetF>(fn("SetBlueGain"))(&two);
  reinterpret_cast<SetF>(fn("SetGamma"))(&one);
  reinterpret_cast<SetF>(fn("SetSaturation"))(&half);
  reinterpret_cast<SetF>(fn("SetContrast"))(&zero);
  reinterpret_cast<DarvSetFlipFn*>(fn("SetImageFlip"))(&c.hFlip, &c.vFlip);
  reinterpret_cast<SetF>(fn("SetKelvin"))(&zero);
  auto get = reinterpret_cast<DarvGetBitmapFn*>(fn(c.still ? "GetStillBitmap" : "GetBitmap"));
  DARV_BITMAPINFOHEADER h{};
  get(&h, nullptr);
  *width = h.biWidth;
  *height = std::abs(h.biHeight);
  std::vector<uint8_t> frame(static_cast<size_t>((*width * 3 + 3) & ~3) * *height);
  EXPECT_EQ(get(&h, frame.data()), 0);
  EXPECT_EQ(get(&h, frame.data()), 0);
  reinterpret_cast<DarvNoArgFn*>(fn("Uninitialize"))();
  return frame;
}

// Luminance of a bottom-up 24-bit picture on a coarse grid, rows from the top: pictures of
// one scene at different sizes and with different colour settings compare on it.
constexpr int kGridW = 32, kGridH = 24;
std::vector<double> Grid(const uint8_t* rows, int width, int height) {
  const size_t stride = static_cast<size_t>(width * 3 + 3) & ~size_t{3};
  std::vector<double> grid;
  for (int gy = 0; gy < kGridH; ++gy)
    for (int gx = 0; gx < kGridW; ++gx) {
      const int x = (2 * gx + 1) * width / (2 * kGridW), y = (2 * gy + 1) * height / (2 * kGridH);
      const uint8_t* p = rows + (height - 1 - y) * stride + x * 3;
      grid.push_back(0.114 * p[0] + 0.587 * p[1] + 0.299 * p[2]);
    }
  return grid;
}

// Normalised cross-correlation of two grids, the second mirrored as asked.
double Correlation(const std::vector<double>& a, const std::vector<double>& b, bool mirrorX, bool mirrorY) {
  double ma = 0, mb = 0;
  for (size_t i = 0; i < a.size(); ++i) ma += a[i] / a.size(), mb += b[i] / b.size();
  double ab = 0, aa = 0, bb = 0;
  for (int y = 0; y < kGridH; ++y)
    for (int x = 0; x < kGridW; ++x) {
      const double u = a[y * kGridW + x] - ma;
      const double v = b[(mirrorY ? kGridH - 1 - y : y) * kGridW + (mirrorX ? kGridW - 1 - x : x)] - mb;
      ab += u * v, aa += u * u, bb += v * v;
    }
  return ab / std::sqrt(aa * bb);
}

// A frame of the family's camera as a capture application gets it through the capture
// filter (the test graph's command in processes of its own): rows bottom-up.
std::vector<uint8_t> FilterFrame(const FamilyCase& c, const std::filesystem::path& folder, int* width, int* height) {
  const std::vector<std::pair<std::string, std::string>> variables = {
      {"TESK_COM_REGISTRATION", (folder / "com_classes.txt").string()}};
  const auto registered = tesk::testing::RunProcess({TESK_VANDREL_GRAPH, "register", TESK_VANDREL_SO}, variables);
  EXPECT_EQ(registered.status, 0) << registered.output;
  const auto frames = folder / "frames.bgr";
  const auto pulled = tesk::testing::RunProcess({TESK_VANDREL_GRAPH, "pull", c.name, "2", frames.string()}, variables);
  EXPECT_EQ(pulled.status, 0) << pulled.output;
  int fps = 0;
  if (std::sscanf(pulled.output.c_str(), "%d %d %d", width, height, &fps) != 3) return {};
  std::ifstream in(frames, std::ios::binary);
  const std::vector<uint8_t> both((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t frame = (static_cast<size_t>(*width * 3 + 3) & ~size_t{3}) * *height;
  if (both.size() != 2 * frame) return {};
  return std::vector<uint8_t>(both.begin() + frame, both.end());
}

class TwainFamilyEndToEnd : public ::testing::TestWithParam<FamilyCase> {};

TEST_P(TwainFamilyEndToEnd, TheApplicationReceivesWhatTheDriverDelivers) {
  const FamilyCase& c = GetParam();
  tesk::testing::TempDir data, runtime;
  tesk::testing::ScopedEnv env;
  env.Set("TESK_CAMERAS", c.cameras);
  env.Set("TESK_SIMULATOR_PLUGIN", TESK_TWAIN_GRADIENT_PLUGIN);
  env.Set("TESK_DATA_DIR", data.path().string());
  env.Set("TESK_RUNTIME_DIR", runtime.path().string());
  env.Set("TESK_TWAIN_DS_DIR", TESK_TWAIN_FAMILY_DIR);

  void* dsmLib = dlopen(TESK_TWAIN_DSM_SO, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(dsmLib, nullptr) << dlerror();
  auto dsm = reinterpret_cast<DSMENTRYPROC>(dlsym(dsmLib, "DSM_Entry"));
  TW_IDENTITY app{};
  app.ProtocolMajor = 2;
  app.ProtocolMinor = 4;
  app.SupportedGroups = DF_APP2 | DG_CONTROL | DG_IMAGE;
  std::strcpy(app.ProductName, "end to end");
  ASSERT_EQ(dsm(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, nullptr), TWRC_SUCCESS);
  TW_ENTRYPOINT ep{};
  ep.Size = sizeof ep;
  ASSERT_EQ(dsm(&app, nullptr, DG_CONTROL, DAT_ENTRYPOINT, MSG_GET, &ep), TWRC_SUCCESS);
  TW_IDENTITY source{};
  std::strcpy(source.ProductName, c.name);
  ASSERT_EQ(dsm(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source), TWRC_SUCCESS);
  TW_CALLBACK cb{};
  cb.CallBackProc = reinterpret_cast<TW_MEMREF>(&Callback);
  ASSERT_EQ(dsm(&app, &source, DG_CONTROL, DAT_CALLBACK, MSG_REGISTER_CALLBACK, &cb), TWRC_SUCCESS);
  g_ready = 0;
  TW_USERINTERFACE ui{};
  ASSERT_EQ(dsm(&app, &source, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
  ASSERT_EQ(g_ready, 1);
  TW_HANDLE handle = nullptr;
  ASSERT_EQ(dsm(&app, &source, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &handle), TWRC_XFERDONE);
  const auto* dib = static_cast<const uint8_t*>(ep.DSM_MemLock(handle));
  BITMAPINFOHEADER header;
  std::memcpy(static_cast<void*>(&header), dib, sizeof header);
  const std::vector<uint8_t> received(dib + 40, dib + 40 + ((header.biWidth * 3 + 3) & ~3) * header.biHeight);
  ep.DSM_MemUnlock(handle);
  ep.DSM_MemFree(handle);
  TW_PENDINGXFERS pending{};
  ASSERT_EQ(dsm(&app, &source, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
  ASSERT_EQ(dsm(&app, &source, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
  ASSERT_EQ(dsm(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source), TWRC_SUCCESS);
  ASSERT_EQ(dsm(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, nullptr), TWRC_SUCCESS);

  int width = 0, height = 0;
  const std::vector<uint8_t> direct = DirectCapture(c, &width, &height);
  ASSERT_EQ(header.biWidth, width);
  ASSERT_EQ(header.biHeight, height);  // bottom-up
  ASSERT_EQ(header.biBitCount, 24);
  const size_t stride = static_cast<size_t>(width * 3 + 3) & ~size_t{3};
  int differing = 0;
  for (int top = 0; top < height; ++top)
    differing += std::memcmp(received.data() + (height - 1 - top) * stride, direct.data() + top * stride,
                             static_cast<size_t>(width) * 3) != 0;
  EXPECT_EQ(differing, 0) << "rows of " << height << " differ";
  // The gradient runs blue to red from left to right and dark to green from top to bottom, so
  // a mirrored or upside-down image cannot pass as the same.
  const uint8_t* topLeft = direct.data();
  const uint8_t* bottomRight = direct.data() + (height - 1) * stride + (width - 1) * 3;
  EXPECT_NE(std::memcmp(topLeft, bottomRight, 3), 0);

  // The capture filter shows the same camera the same way round (at its own size and with
  // its own colour settings): its picture correlates with the application's as it is,
  // better than once mirrored either way.
  int filterWidth = 0, filterHeight = 0;
  const std::vector<uint8_t> filtered = FilterFrame(c, data.path(), &filterWidth, &filterHeight);
  ASSERT_FALSE(filtered.empty());
  const auto twain = Grid(received.data(), width, height);
  const auto filter = Grid(filtered.data(), filterWidth, filterHeight);
  const double asIs = Correlation(twain, filter, false, false);
  const double mirroredX = Correlation(twain, filter, true, false), mirroredY = Correlation(twain, filter, false, true);
  EXPECT_GT(asIs, 0.9) << "mirrored left-right " << mirroredX << ", upside down " << mirroredY;
  EXPECT_GT(asIs, mirroredX + 0.05);
  EXPECT_GT(asIs, mirroredY + 0.05);
  dlclose(dsmLib);
}

INSTANTIATE_TEST_SUITE_P(
    Families, TwainFamilyEndToEnd,
    ::testing::Values(FamilyCase{"Welk", "welk:2b3tq", TESK_DARV_WELK_SO, 1, 0, false},
                      FamilyCase{"Tarn", "tarn:2a1tq", TESK_DARV_TARN_SO, 0, 1, false},
                      FamilyCase{"Quor", "quor:2c2tq", TESK_DARV_QUOR_SO, 1, 0, true}),
    [](const ::testing::TestParamInfo<FamilyCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tesk::twain::testing

namespace tesk::twain::testing {
namespace {

// A host without a Qt application of its own (as most TWAIN applications): the source
// shows its dialog and live preview on a window thread it starts, twice in one session,
// and closes them again when disabled.
TEST(TwainFamilySource, ShowsItsDialogOnItsOwnWindowThreadInAHostWithoutOne) {
  tesk::testing::TempDir data, runtime;
  tesk::testing::ScopedEnv env;
  env.Set("TESK_CAMERAS", "welk:2b3tq");
  env.Set("TESK_SIMULATOR_PLUGIN", TESK_TWAIN_GRADIENT_PLUGIN);
  env.Set("TESK_DATA_DIR", data.path().string());
  env.Set("TESK_RUNTIME_DIR", runtime.path().string());
  env.Set("TESK_TWAIN_DS_DIR", TESK_TWAIN_FAMILY_DIR);
  env.Set("QT_QPA_PLATFORM", "offscreen");
  void* dsmLib = dlopen(TESK_TWAIN_DSM_SO, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(dsmLib, nullptr) << dlerror();
  auto dsm = reinterpret_cast<DSMENTRYPROC>(dlsym(dsmLib, "DSM_Entry"));
  TW_IDENTITY app{};
  app.ProtocolMajor = 2;
  app.ProtocolMinor = 4;
  app.SupportedGroups = DF_APP2 | DG_CONTROL | DG_IMAGE;
  std::strcpy(app.ProductName, "no window toolkit");
  ASSERT_EQ(dsm(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, nullptr), TWRC_SUCCESS);
  TW_IDENTITY source{};
  std::strcpy(source.ProductName, "Welk");
  ASSERT_EQ(dsm(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source), TWRC_SUCCESS);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    TW_USERINTERFACE ui{};
    ui.ShowUI = 1;
    ASSERT_EQ(dsm(&app, &source, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
    // With the dialog up nothing is captured until the user asks.
    TW_PENDINGXFERS pending{};
    EXPECT_EQ(dsm(&app, &source, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_FAILURE);
    ASSERT_EQ(dsm(&app, &source, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
  }
  ASSERT_EQ(dsm(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source), TWRC_SUCCESS);
  ASSERT_EQ(dsm(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, nullptr), TWRC_SUCCESS);
  // Disabling wrote the settings file of the session.
  EXPECT_EQ(std::filesystem::file_size(data.path() / "TWAIN_32" / "Welk.ls"), 63u);
  dlclose(dsmLib);
}

}  // namespace
}  // namespace tesk::twain::testing
