// Each family's data source through our source manager and its capture filter, on a
// simulated camera looking at a still colour gradient with the scene's mark: every transfer
// and the filter's frames show the scene upright, or mirrored exactly as the user asked, and
// the image the application receives equals a capture of the same scene through the family's
// driver directly, with the settings the source applies.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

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
#include "simulator/testing/mark_probe.h"
#include "twain_source/camera_settings.h"
#include "twain_source/twain_defs.h"

namespace tesk::twain::testing {
using tesk::BITMAPINFOHEADER;
using tesk::sim::testing::MarkReading;
using tesk::sim::testing::Mirror;
using tesk::sim::testing::ReadMark;
namespace {

int g_ready = 0;
TW_UINT16 Callback(TW_IDENTITY*, TW_IDENTITY*, TW_UINT32, TW_UINT16, TW_UINT16 msg, TW_MEMREF) {
  if (msg == MSG_XFERREADY) ++g_ready;
  return TWRC_SUCCESS;
}

struct FamilyCase {
  DsFamily family;
  const char* name;     // source and export prefix
  const char* cameras;  // TESK_CAMERAS
  const char* driver;   // the driver library's file
  int hFlip, vFlip;     // the driver flags the source applies by default
  bool still;           // the capture is a still
};

// What a direct caller of the driver gets with the source's default settings: one frame
// (a still, or a video frame) after a dropped one, rows top-down, 24-bit, padded.
std::vector<uint8_t> DirectCapture(const FamilyCase& c, bool still, int* width, int* height) {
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
  const char* setExposure = still              ? "SetStillExposureTime"
                            : family == "Quor" ? "SetVideoExposureTime"
                                               : "SetExposureTime";
  reinterpret_cast<SetF>(fn(setExposure))(&exposure);
  reinterpret_cast<SetF>(fn("SetGlobalGain"))(&one);
  reinterpret_cast<SetF>(fn("SetRedGain"))(&two);
  if (family != "Tarn") reinterpret_cast<SetF>(fn("SetGreenGain"))(&two);
  reinterpret_cast<SetF>(fn("SetBlueGain"))(&two);
  reinterpret_cast<SetF>(fn("SetGamma"))(&one);
  reinterpret_cast<SetF>(fn("SetSaturation"))(&half);
  reinterpret_cast<SetF>(fn("SetContrast"))(&zero);
  reinterpret_cast<DarvSetFlipFn*>(fn("SetImageFlip"))(&c.hFlip, &c.vFlip);
  reinterpret_cast<SetF>(fn("SetKelvin"))(&zero);
  const char* bitmap = still ? "GetStillBitmap" : family == "Quor" ? "GetVideoBitmap" : "GetBitmap";
  auto get = reinterpret_cast<DarvGetBitmapFn*>(fn(bitmap));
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

// A frame of the family's camera as a capture application gets it through the capture
// filter (the test graph's command in processes of its own), mirrored as its property page
// asks: rows bottom-up.
std::vector<uint8_t> FilterFrame(const FamilyCase& c, const std::filesystem::path& folder,
                                 Mirror mirror, int* width, int* height) {
  const std::vector<std::pair<std::string, std::string>> variables = {
      {"TESK_COM_REGISTRATION", (folder / "com_classes.txt").string()}};
  const auto registered = tesk::testing::RunProcess({TESK_VANDREL_GRAPH, "register", TESK_VANDREL_SO}, variables);
  EXPECT_EQ(registered.status, 0) << registered.output;
  const auto frames = folder / "frames.bgr";
  const auto pulled =
      tesk::testing::RunProcess({TESK_VANDREL_GRAPH, "pull", c.name, "2", frames.string(),
                                 mirror.x ? "1" : "0", mirror.y ? "1" : "0"},
                                variables);
  EXPECT_EQ(pulled.status, 0) << pulled.output;
  int fps = 0;
  if (std::sscanf(pulled.output.c_str(), "%d %d %d", width, height, &fps) != 3) return {};
  std::ifstream in(frames, std::ios::binary);
  const std::vector<uint8_t> both((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t frame = (static_cast<size_t>(*width * 3 + 3) & ~size_t{3}) * *height;
  if (both.size() != 2 * frame) return {};
  return std::vector<uint8_t>(both.begin() + frame, both.end());
}

// The scene's mark in a picture of padded 24-bit rows, bottom-up or top-down.
MarkReading MarkOf(const uint8_t* rows, int width, int height, bool bottomUp) {
  const size_t stride = static_cast<size_t>(width * 3 + 3) & ~size_t{3};
  return ReadMark(width, height, [&](int x, int y) {
    const uint8_t* p = rows + (bottomUp ? height - 1 - y : y) * stride + x * 3;
    return p[0] + p[1] + p[2];
  });
}

// One session of the source through our manager: enabled without its dialog, one transfer
// of the given mechanism, then closed again.
class Session {
 public:
  explicit Session(const FamilyCase& c) {
    m_lib = dlopen(TESK_TWAIN_DSM_SO, RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(m_lib, nullptr) << dlerror();
    if (!m_lib) return;
    m_dsm = reinterpret_cast<DSMENTRYPROC>(dlsym(m_lib, "DSM_Entry"));
    m_app.ProtocolMajor = 2;
    m_app.ProtocolMinor = 4;
    m_app.SupportedGroups = DF_APP2 | DG_CONTROL | DG_IMAGE;
    std::strcpy(m_app.ProductName, "end to end");
    std::strcpy(m_source.ProductName, c.name);
  }
  ~Session() {
    if (m_lib) dlclose(m_lib);
  }
  // Opens, enables and leaves the source ready to transfer (state 6).
  void Open() {
    ASSERT_EQ(m_dsm(&m_app, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, nullptr), TWRC_SUCCESS);
    m_ep.Size = sizeof m_ep;
    ASSERT_EQ(m_dsm(&m_app, nullptr, DG_CONTROL, DAT_ENTRYPOINT, MSG_GET, &m_ep), TWRC_SUCCESS);
    ASSERT_EQ(m_dsm(&m_app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &m_source),
              TWRC_SUCCESS);
    TW_CALLBACK cb{};
    cb.CallBackProc = reinterpret_cast<TW_MEMREF>(&Callback);
    ASSERT_EQ(m_dsm(&m_app, &m_source, DG_CONTROL, DAT_CALLBACK, MSG_REGISTER_CALLBACK, &cb),
              TWRC_SUCCESS);
    g_ready = 0;
    ASSERT_EQ(m_dsm(&m_app, &m_source, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &m_ui),
              TWRC_SUCCESS);
    ASSERT_EQ(g_ready, 1);
  }
  void Close() {
    TW_PENDINGXFERS pending{};
    EXPECT_EQ(m_dsm(&m_app, &m_source, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending),
              TWRC_SUCCESS);
    EXPECT_EQ(m_dsm(&m_app, &m_source, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &m_ui),
              TWRC_SUCCESS);
    EXPECT_EQ(m_dsm(&m_app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &m_source),
              TWRC_SUCCESS);
    EXPECT_EQ(m_dsm(&m_app, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, nullptr), TWRC_SUCCESS);
  }
  // The native transfer's bitmap: its header and its rows as they lie in memory.
  void Native(BITMAPINFOHEADER* header, std::vector<uint8_t>* rows) {
    TW_HANDLE handle = nullptr;
    ASSERT_EQ(m_dsm(&m_app, &m_source, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &handle),
              TWRC_XFERDONE);
    const auto* dib = static_cast<const uint8_t*>(m_ep.DSM_MemLock(handle));
    std::memcpy(static_cast<void*>(header), dib, sizeof *header);
    rows->assign(dib + 40, dib + 40 + ((header->biWidth * 3 + 3) & ~3) * header->biHeight);
    m_ep.DSM_MemUnlock(handle);
    m_ep.DSM_MemFree(handle);
  }
  // The memory transfer's strips put together: rows top-down, red, green, blue.
  void Memory(int* width, int* height, std::vector<uint8_t>* rows) {
    TW_IMAGEINFO info{};
    ASSERT_EQ(m_dsm(&m_app, &m_source, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
    *width = info.ImageWidth;
    *height = info.ImageLength;
    const size_t stride = static_cast<size_t>(*width * 3 + 3) & ~size_t{3};
    rows->assign(stride * *height, 0);
    std::vector<uint8_t> strip(stride * 512);
    for (TW_UINT16 rc = TWRC_SUCCESS; rc == TWRC_SUCCESS;) {
      TW_IMAGEMEMXFER mx{};
      mx.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
      mx.Memory.Length = static_cast<TW_UINT32>(strip.size());
      mx.Memory.TheMem = strip.data();
      rc = m_dsm(&m_app, &m_source, DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &mx);
      ASSERT_TRUE(rc == TWRC_SUCCESS || rc == TWRC_XFERDONE) << rc;
      ASSERT_LE(mx.YOffset + mx.Rows, static_cast<TW_UINT32>(*height));
      std::memcpy(rows->data() + mx.YOffset * stride, strip.data(), mx.Rows * stride);
    }
  }
  // The file transfer's BMP as another reader sees it (OpenCV: rows top-down, B, G, R).
  cv::Mat File(const std::filesystem::path& path) {
    TW_SETUPFILEXFER fx{};
    std::snprintf(fx.FileName, sizeof fx.FileName, "%s", path.c_str());
    fx.Format = TWFF_BMP;
    EXPECT_EQ(m_dsm(&m_app, &m_source, DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &fx), TWRC_SUCCESS);
    EXPECT_EQ(m_dsm(&m_app, &m_source, DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr),
              TWRC_XFERDONE);
    return cv::imread(path.string(), cv::IMREAD_COLOR);
  }

 private:
  void* m_lib = nullptr;
  DSMENTRYPROC m_dsm = nullptr;
  TW_IDENTITY m_app{}, m_source{};
  TW_ENTRYPOINT m_ep{};
  TW_USERINTERFACE m_ui{};
};

class TwainFamilyEndToEnd : public ::testing::TestWithParam<FamilyCase> {};

// Unmirrored, the application receives exactly what the family's driver delivers at the
// source's default settings, and that is the scene upright, as the capture filter shows it
// too; the source's mirrors and the filter's turn exactly their axis, in every transfer.
TEST_P(TwainFamilyEndToEnd, EveryTransferAndTheFilterShowTheSceneAsTheUserMirroredIt) {
  const FamilyCase& c = GetParam();
  tesk::testing::TempDir data, runtime;
  tesk::testing::ScopedEnv env;
  env.Set("TESK_CAMERAS", c.cameras);
  env.Set("TESK_SIMULATOR_PLUGIN", TESK_TWAIN_GRADIENT_PLUGIN);
  env.Set("TESK_DATA_DIR", data.path().string());
  env.Set("TESK_RUNTIME_DIR", runtime.path().string());
  env.Set("TESK_TWAIN_DS_DIR", TESK_TWAIN_FAMILY_DIR);

  const Mirror mirrors[] = {{false, false}, {true, false}, {false, true}};
  for (const Mirror& mirror : mirrors) {
    SCOPED_TRACE(::testing::Message() << "mirror x " << mirror.x << " y " << mirror.y);
    // The source's flips as its dialog stores them: the driver's, from the family's unflipped ones.
    CameraSettings settings = DefaultSettings(c.family);
    settings.driverHFlip ^= mirror.x;
    settings.driverVFlip ^= mirror.y;
    std::string why;
    ASSERT_TRUE(SaveSettings(SettingsPath(c.family), c.family, settings, LibraryValues{}, &why))
        << why;

    BITMAPINFOHEADER header{};
    std::vector<uint8_t> received;
    {
      Session session(c);
      ASSERT_NO_FATAL_FAILURE(session.Open());
      ASSERT_NO_FATAL_FAILURE(session.Native(&header, &received));
      session.Close();
    }
    ASSERT_GT(header.biHeight, 0);  // bottom-up
    ASSERT_EQ(header.biBitCount, 24);
    const MarkReading native = MarkOf(received.data(), header.biWidth, header.biHeight, true);
    EXPECT_TRUE(native.Clear()) << native;
    EXPECT_EQ(native.mirror, mirror) << "native transfer: " << native;

    {
      Session session(c);
      ASSERT_NO_FATAL_FAILURE(session.Open());
      int width = 0, height = 0;
      std::vector<uint8_t> strips;
      ASSERT_NO_FATAL_FAILURE(session.Memory(&width, &height, &strips));
      const MarkReading memory = MarkOf(strips.data(), width, height, false);
      EXPECT_TRUE(memory.Clear()) << memory;
      EXPECT_EQ(memory.mirror, mirror) << "memory transfer: " << memory;
      session.Close();
    }
    {
      Session session(c);
      ASSERT_NO_FATAL_FAILURE(session.Open());
      const cv::Mat file = session.File(data.path() / "scan.bmp");
      ASSERT_FALSE(file.empty());
      const MarkReading inFile = ReadMark(file.cols, file.rows, [&](int x, int y) {
        const cv::Vec3b p = file.at<cv::Vec3b>(y, x);
        return p[0] + p[1] + p[2];
      });
      EXPECT_EQ(inFile.mirror, mirror) << "file transfer: " << inFile;
      session.Close();
    }

    int filterWidth = 0, filterHeight = 0;
    const std::vector<uint8_t> filtered =
        FilterFrame(c, data.path(), mirror, &filterWidth, &filterHeight);
    ASSERT_FALSE(filtered.empty());
    const MarkReading filter = MarkOf(filtered.data(), filterWidth, filterHeight, true);
    EXPECT_TRUE(filter.Clear()) << filter;
    EXPECT_EQ(filter.mirror, mirror) << "capture filter: " << filter;

    if (mirror.x || mirror.y) continue;
    int width = 0, height = 0;
    const std::vector<uint8_t> direct = DirectCapture(c, c.still, &width, &height);
    ASSERT_EQ(header.biWidth, width);
    ASSERT_EQ(header.biHeight, height);
    // The bitmap holds the driver's rows in the order the driver wrote them.
    const size_t stride = static_cast<size_t>(width * 3 + 3) & ~size_t{3};
    int differing = 0;
    for (int row = 0; row < height; ++row)
      differing += std::memcmp(received.data() + row * stride, direct.data() + row * stride,
                               static_cast<size_t>(width) * 3) != 0;
    EXPECT_EQ(differing, 0) << "rows of " << height << " differ";
  }
}

// What every user of the drivers relies on: at the flips at which the family's picture is
// upright, the driver's top-down bitmap, read top row first, holds the scene upside down (the
// mark at the bottom left, turned over). Each user reads those rows as a bottom-up bitmap and
// so shows the scene upright, which the test above and the program's tests hold them to.
TEST_P(TwainFamilyEndToEnd, AtTheUnflippedFlipsTheDriversTopDownBitmapHoldsTheSceneUpsideDown) {
  const FamilyCase& c = GetParam();
  tesk::testing::TempDir runtime;
  tesk::testing::ScopedEnv env;
  env.Set("TESK_CAMERAS", c.cameras);
  env.Set("TESK_SIMULATOR_PLUGIN", TESK_TWAIN_GRADIENT_PLUGIN);
  env.Set("TESK_RUNTIME_DIR", runtime.path().string());
  // Quor: the video frames of the preview and the filter, and the stills of a capture.
  std::vector<bool> kinds = {false};
  if (c.still) kinds.push_back(true);
  for (const bool still : kinds) {
    SCOPED_TRACE(still ? "still" : "video frame");
    int width = 0, height = 0;
    const std::vector<uint8_t> direct = DirectCapture(c, still, &width, &height);
    ASSERT_GT(width, 0);
    ASSERT_EQ(direct.size(), (static_cast<size_t>(width * 3 + 3) & ~size_t{3}) * height);
    const MarkReading topDown = MarkOf(direct.data(), width, height, false);
    EXPECT_TRUE(topDown.Clear()) << topDown;
    EXPECT_EQ(topDown.mirror, (Mirror{false, true})) << "driver's bitmap: " << topDown;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Families, TwainFamilyEndToEnd,
    ::testing::Values(
        FamilyCase{DsFamily::Welk, "Welk", "welk:2b3tq", TESK_DARV_WELK_SO, 1, 0, false},
        FamilyCase{DsFamily::Tarn, "Tarn", "tarn:2a1tq", TESK_DARV_TARN_SO, 0, 1, false},
        FamilyCase{DsFamily::Quor, "Quor", "quor:2c2tq", TESK_DARV_QUOR_SO, 1, 0, true}),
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
