// The driver libraries on emulated USB cameras: the USB back end, libusb and usbfs ioctls
// answered by the simulated firmware, compared with the same cameras on the simulated bus.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/camera_access.h"
#include "platform/testing/env_guard.h"
#include "usb/tests/support/long_stills.h"
#include "usb/tests/support/usb_rig.h"
#include "usb/usb_bus.h"

namespace tesk::usb::testing {
namespace {

struct Capture {
  const char* what;
  const FamilyApi& (*api)();
  const char* list;
  UsbIds ids;
  std::function<CAM_RESULT()> setup;  // after Initialize
  CAM_RESULT (*getter)(DARV_BITMAPINFOHEADER*, uint8_t*);
  int frames;  // bitmaps taken in a row
};

std::vector<Bitmap> Take(const Capture& c, std::shared_ptr<DeviceIo> io) {
  const FamilyApi& api = c.api();
  api.core.UseDeviceIo(std::move(io));
  std::vector<Bitmap> taken;
  EXPECT_EQ(api.initialize(1), CAM_OK);
  if (c.setup) {
    EXPECT_EQ(c.setup(), CAM_OK);
  }
  for (int i = 0; i < c.frames; ++i) {
    Bitmap b;
    EXPECT_EQ(ReadBitmap(api, c.getter, &b), CAM_OK) << "bitmap " << i;
    taken.push_back(std::move(b));
  }
  EXPECT_EQ(api.uninitialize(), CAM_OK);
  api.core.UseDeviceIo(nullptr);
  return taken;
}

bool EnvironmentReady() {
  if (EmulatedUsb::Available()) return true;
  ADD_FAILURE() << "the USB tests need umockdev's preload library: run them under umockdev-wrapper";
  return false;
}

// Every capture size of each family: the bitmaps through libusb are those of the
// simulated bus, byte for byte.
TEST(UsbCameras, EveryCaptureMatchesTheSimulatedBus) {
  if (!EnvironmentReady()) return;
  const std::vector<Capture> captures = {
      {"tarn full frame", &Tarn, "tarn:2a1tq", kTarnIds, nullptr, &Tarn_GetBitmap, 3},
      // 2A2TQ reads a full frame as two halves.
      {"tarn 2a2tq full frame", &Tarn, "tarn:2a2tq", kTarnIds, nullptr, &Tarn_GetBitmap, 3},
      {"tarn decimated", &Tarn, "tarn:2a1tq", kTarnIds,
       [] { const int d = 2; return Tarn_SetDecimation(&d); }, &Tarn_GetBitmap, 3},
      {"welk 2b3tq full frame", &Welk, "welk:2b3tq", kWelkIds, nullptr, &Welk_GetBitmap, 3},
      {"welk 2b3tq skipping every other row and column", &Welk, "welk:2b3tq", kWelkIds,
       [] { const FrameFormat f{0, 0, 2048, 1536, 2, 1, 2, 1}; return Welk_SetFrameFormat(&f); },
       &Welk_GetBitmap, 3},
      // 750,000 bytes a frame: the reads carry bytes of the next frame across chunk ends.
      {"welk 2b1tq window of 1000 x 750", &Welk, "welk:2b1tq", kWelk2B1Ids,
       [] { const FrameFormat f{0, 0, 1000, 750, 1, 1, 1, 1}; return Welk_SetFrameFormat(&f); },
       &Welk_GetBitmap, 4},
      {"quor 2c2tq full frame", &Quor, "quor:2c2tq", kQuorIds, nullptr, &Quor_GetVideoBitmap, 3},
      {"quor 2c2tq quarter frame", &Quor, "quor:2c2tq", kQuorIds,
       [] { const int m = 2; return Quor_SetFrameMode(&m); }, &Quor_GetVideoBitmap, 3},
      {"quor 2c3tq video mode (one field of three)", &Quor, "quor:2c3tq", kQuorIds,
       [] { const int m = 1; return Quor_SetVideoMode(&m); }, &Quor_GetVideoBitmap, 3},
      {"quor 2c2tq still", &Quor, "quor:2c2tq", kQuorIds, nullptr, &Quor_GetStillBitmap, 1},
  };
  for (const Capture& c : captures) {
    SCOPED_TRACE(c.what);
    UsbRig rig;
    auto emulated = GradientBus(c.list);
    EmulatedUsb usb;
    usb.Plug(emulated, 0, 2, c.ids);
    const std::vector<Bitmap> viaUsb = Take(c, UsbRig::SystemIo());
    EXPECT_GT(usb.TransfersServed(0), 0u);

    auto simulated = GradientBus(c.list);
    auto io = std::make_shared<DeviceIo>();
    io->AddBackEnd(simulated);
    const std::vector<Bitmap> viaBus = Take(c, io);

    ASSERT_EQ(viaUsb.size(), viaBus.size());
    for (size_t i = 0; i < viaUsb.size(); ++i) {
      ASSERT_FALSE(viaBus[i].empty());
      EXPECT_EQ(viaUsb[i].size(), viaBus[i].size()) << "bitmap " << i;
      EXPECT_EQ(FirstDifference(viaUsb[i], viaBus[i]), -1) << "bitmap " << i;
    }
    EXPECT_TRUE(emulated->Violations().empty()) << emulated->Violations().front();
  }
}

// Each family lists its camera through the USB back end with the model the camera
// reports, only for the ids of the table, and opens it by the listed number.
TEST(UsbCameras, EachFamilyListsAndOpensItsCamera) {
  if (!EnvironmentReady()) return;
  UsbRig rig;
  auto tarn = GradientBus("tarn:2a1tq");
  auto welk = GradientBus("welk:2b3tq,welk:2b1tq");
  auto quor = GradientBus("quor:2c3tq");
  auto stranger = GradientBus("welk:2b3tq");
  EmulatedUsb usb;
  // Plugged out of port order: names follow the ports.
  usb.Plug(welk, 1, 5, kWelk2B1Ids);
  usb.Plug(tarn, 0, 1, kTarnIds);
  usb.Plug(welk, 0, 3, kWelkIds);
  usb.Plug(quor, 0, 4, kQuorIds);
  usb.Plug(stranger, 0, 6, UsbIds{0x7E11, 0x7E12, 0x86, 0x02});  // not in any table
  struct Expect {
    const FamilyApi& api;
    std::vector<std::string> models;
  };
  for (const Expect& e : {Expect{Tarn(), {"2a1tq"}}, Expect{Welk(), {"2b3tq", "2b1tq"}},
                          Expect{Quor(), {"2c3tq"}}}) {
    SCOPED_TRACE(e.api.name);
    e.api.core.UseDeviceIo(UsbRig::SystemIo());
    int count = 0;
    std::vector<std::string> models;
    EXPECT_EQ(e.api.list(&count, &models), CAM_OK);
    EXPECT_EQ(models, e.models);
    for (int n = 1; n <= count; ++n) {
      EXPECT_EQ(e.api.initialize(n), CAM_OK) << "camera " << n;
      Bitmap bits;
      EXPECT_EQ(ReadBitmap(e.api, e.api.bitmap, &bits), CAM_OK);
      EXPECT_EQ(e.api.uninitialize(), CAM_OK);
    }
    e.api.core.UseDeviceIo(nullptr);
  }
  for (const auto& bus : {tarn, welk, quor})
    EXPECT_TRUE(bus->Violations().empty()) << bus->Violations().front();
}

// darv_hold_camera in a process of its own, under the same emulated devices.
class Helper {
 public:
  // prefix: a program (and its arguments) that starts the helper, e.g. as another user.
  explicit Helper(const char* family, std::vector<std::string> prefix = {}) {
    std::vector<std::string> args = std::move(prefix);
    args.insert(args.end(), {DARV_HOLD_CAMERA, family, "1"});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int toChild[2], fromChild[2], errors[2];
    if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0 || ::pipe(errors) != 0) return;
    m_pid = ::fork();
    if (m_pid == 0) {
      ::dup2(toChild[0], 0);
      ::dup2(fromChild[1], 1);
      ::dup2(errors[1], 2);
      ::close(toChild[1]);
      ::close(fromChild[0]);
      ::close(errors[0]);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    ::close(errors[1]);
    m_stdin = toChild[1];
    m_stdout = ::fdopen(fromChild[0], "r");
    m_stderr = ::fdopen(errors[0], "r");
  }
  ~Helper() {
    Release();
    if (m_stdout) std::fclose(m_stdout);
    if (m_stderr) std::fclose(m_stderr);
  }
  // Initialize's result as the helper printed it.
  std::string Result() {
    char line[32] = {};
    if (!m_stdout || !std::fgets(line, sizeof line, m_stdout)) return "no answer";
    return std::string(line, 8);
  }
  // Lets the helper close the camera and end; what it wrote on stderr.
  std::string Release() {
    if (m_stdin >= 0) ::close(m_stdin);
    m_stdin = -1;
    if (m_pid > 0) ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
    std::string text;
    char buf[512];
    while (m_stderr && std::fgets(buf, sizeof buf, m_stderr)) text += buf;
    return text;
  }

 private:
  pid_t m_pid = -1;
  int m_stdin = -1;
  FILE* m_stdout = nullptr;
  FILE* m_stderr = nullptr;
};

std::string Code(CAM_RESULT r) {
  char b[16];
  std::snprintf(b, sizeof b, "%08X", static_cast<unsigned>(r));
  return b;
}

// Another process that wants a camera this one streams finds it busy, through the
// emulated device it reaches as well (once released, it opens it).
TEST(UsbCameras, ASecondProcessFindsTheCameraBusy) {
  if (!EnvironmentReady()) return;
  UsbRig rig;
  struct Case {
    const FamilyApi& api;
    const char* list;
    UsbIds ids;
  };
  for (const Case& c : {Case{Tarn(), "tarn:2a1tq", kTarnIds}, Case{Welk(), "welk:2b3tq", kWelkIds},
                        Case{Quor(), "quor:2c1tq", kQuorIds}}) {
    SCOPED_TRACE(c.api.name);
    auto bus = GradientBus(c.list);
    EmulatedUsb usb;
    usb.Plug(bus, 0, 1, c.ids);
    c.api.core.UseDeviceIo(UsbRig::SystemIo());
    ASSERT_EQ(c.api.initialize(1), CAM_OK);
    {
      Helper second(c.api.name);
      EXPECT_EQ(second.Result(), Code(CAM_E_BUSY));
    }
    EXPECT_EQ(c.api.uninitialize(), CAM_OK);
    c.api.core.UseDeviceIo(nullptr);
    Helper after(c.api.name);
    EXPECT_EQ(after.Result(), Code(CAM_OK));
  }
}

// Waits until the library lists `count` cameras (libusb learns of plugs from uevents).
bool Listed(const FamilyApi& api, int count) {
  for (int i = 0; i < 500; ++i) {
    int n = 0;
    std::vector<std::string> models;
    if (api.list(&n, &models) == CAM_OK && n == count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Reads bitmaps until one fails; the library's own waits bound each try.
CAM_RESULT FirstFailure(const FamilyApi& api) {
  CAM_RESULT r = CAM_OK;
  Bitmap bits;
  for (int i = 0; i < 50 && r == CAM_OK; ++i) r = ReadBitmap(api, api.bitmap, &bits);
  return r;
}

struct StreamCase {
  const FamilyApi& api;
  const char* list;
  UsbIds ids;
};
const StreamCase kStreamCases[] = {{Tarn(), "tarn:2a1tq", kTarnIds}, {Welk(), "welk:2b3tq", kWelkIds},
                                   {Quor(), "quor:2c1tq", kQuorIds}};

// Faults while a camera streams: pulled out, a stalled bulk endpoint, a short bulk read.
// Each fails the read, so streaming ends with one failure (no hang, no retry storm) as the
// libraries expect; a stall is cleared once; afterwards (a pulled camera once it is back)
// the camera opens and streams again.
TEST(UsbCameras, AFaultMidStreamEndsStreamingAndReopenWorks) {
  if (!EnvironmentReady()) return;
  enum class Fault { Removal, Stall, ShortRead };
  for (const Fault fault : {Fault::Removal, Fault::Stall, Fault::ShortRead}) {
    for (const StreamCase& c : kStreamCases) {
      SCOPED_TRACE(std::string(c.api.name) + " fault " + std::to_string(static_cast<int>(fault)));
      UsbRig rig;
      auto bus = GradientBus(c.list);
      EmulatedUsb usb;
      usb.Plug(bus, 0, 1, c.ids);
      c.api.core.UseDeviceIo(UsbRig::SystemIo());
      ASSERT_EQ(c.api.initialize(1), CAM_OK);
      Bitmap bits;
      EXPECT_EQ(ReadBitmap(c.api, c.api.bitmap, &bits), CAM_OK);
      switch (fault) {
        case Fault::Removal: usb.Unplug(0); break;
        case Fault::Stall: usb.StallIn(0); break;
        case Fault::ShortRead: usb.ShortIn(0); break;
      }
      // Streaming ends: not streaming, and stays so.
      EXPECT_EQ(FirstFailure(c.api), CAM_E_FAIL);
      EXPECT_EQ(ReadBitmap(c.api, c.api.bitmap, &bits), CAM_E_FAIL);
      EXPECT_EQ(usb.HaltsCleared(0), fault == Fault::Stall ? 1 : 0);
      EXPECT_EQ(c.api.uninitialize(), CAM_OK);
      if (fault == Fault::Removal) {
        EXPECT_TRUE(Listed(c.api, 0));
        usb.Replug(0);
        ASSERT_TRUE(Listed(c.api, 1));
      }
      ASSERT_EQ(c.api.initialize(1), CAM_OK);
      EXPECT_EQ(ReadBitmap(c.api, c.api.bitmap, &bits), CAM_OK);
      EXPECT_EQ(c.api.uninitialize(), CAM_OK);
      c.api.core.UseDeviceIo(nullptr);
    }
  }
}

// The longest waits for a frame, with the time-outs the back end ships: Quor stills of 0.3
// to 10 s (two fields, an exposure each) and Tarn and Welk frames at the longest exposure
// each allows, five of each, every one whole and equal to the simulated bus's. The cameras
// run at their own pace; the five Quor cameras take their stills at once, in a process each
// (a library holds one camera a process), so the test takes about the time of one set.
TEST(UsbCameras, LongExposuresArriveWholeWithTheShippedTimeOuts) {
  if (!EnvironmentReady()) return;
  UsbRig rig(UsbRig::TimeOuts::Shipped);
  constexpr int kTimes = 5;

  struct Streaming {
    const FamilyApi& api;
    const char* list;
    UsbIds ids;
    CAM_RESULT (*setExposure)(const float*);
  };
  for (const Streaming& c : {Streaming{Tarn(), "tarn:2a2tq", kTarnIds, &Tarn_SetExposureTime},
                             Streaming{Welk(), "welk:2b2tq", kWelk2B2Ids, &Welk_SetExposureTime}}) {
    SCOPED_TRACE(c.api.name);
    auto frames = [&](std::shared_ptr<DeviceIo> io, int count) {
      c.api.core.UseDeviceIo(std::move(io));
      std::vector<Bitmap> taken;
      EXPECT_EQ(c.api.initialize(1), CAM_OK);
      const float longest = 1e6f;  // the setter keeps the longest the camera allows
      EXPECT_EQ(c.setExposure(&longest), CAM_OK);
      Bitmap bits;
      // Frames begun before the change (one may have come already) are shorter exposures.
      for (int i = 0; i < 2; ++i) ReadBitmap(c.api, c.api.bitmap, &bits);
      for (int i = 0; i < count; ++i) {
        EXPECT_EQ(Code(ReadBitmap(c.api, c.api.bitmap, &bits)), Code(CAM_OK)) << "frame " << i;
        taken.push_back(bits);
      }
      EXPECT_EQ(c.api.uninitialize(), CAM_OK);
      c.api.core.UseDeviceIo(nullptr);
      return taken;
    };
    auto emulated = GradientBus(c.list, 1.0);
    EmulatedUsb usb;
    usb.Plug(emulated, 0, 1, c.ids);
    const std::vector<Bitmap> viaUsb = frames(UsbRig::SystemIo(), kTimes);
    auto simulated = GradientBus(c.list);
    auto io = std::make_shared<DeviceIo>();
    io->AddBackEnd(simulated);
    const std::vector<Bitmap> viaBus = frames(io, 1);
    ASSERT_EQ(viaBus.size(), 1u);
    for (size_t i = 0; i < viaUsb.size(); ++i) {
      EXPECT_EQ(viaUsb[i].size(), viaBus[0].size()) << "frame " << i;
      EXPECT_EQ(FirstDifference(viaUsb[i], viaBus[0]), -1) << "frame " << i;
    }
    EXPECT_TRUE(emulated->Violations().empty()) << emulated->Violations().front();
  }

  // Rows that name themselves: a long exposure of a smooth scene would be white all over.
  auto quorBus = [](double timeScale) {
    auto bus = GradientBus("quor:2c2tq", timeScale);
    bus->SetScene(0, sim::Scene{sim::Scene::Kind::Coded});
    return bus;
  };
  // The stills on the simulated bus, at a faster clock (the sensor's exposure, not our
  // clock, sets what it delivers), first: the library locks the camera it opens.
  auto io = std::make_shared<DeviceIo>();
  io->AddBackEnd(quorBus(0.05));
  Quor().core.UseDeviceIo(io);
  const std::vector<Picture> expected = TakeLongStills(1);
  Quor().core.UseDeviceIo(nullptr);
  EXPECT_EQ(expected.size(), std::size(kLongStillsMs));
  for (const Picture& p : expected) {
    EXPECT_EQ(Code(p.result), Code(CAM_OK)) << p.name;
    EXPECT_FALSE(p.bits.empty()) << p.name;
  }

  EmulatedUsb usb;
  std::vector<std::shared_ptr<sim::SimulatedBus>> buses;
  std::vector<pid_t> helpers;
  std::vector<tesk::testing::TempDir> folders(kTimes);
  for (int k = 0; k < kTimes; ++k) {
    buses.push_back(quorBus(1.0));
    usb.Plug(buses.back(), 0, k + 1, kQuorIds);
  }
  for (int k = 0; k < kTimes; ++k) {
    // umockdev answers every emulated request on one thread: the cameras are opened a few
    // seconds apart, so that their opening (streaming, a few hundred requests and the first
    // frame) seldom meets another's.
    if (k > 0) std::this_thread::sleep_for(std::chrono::seconds(4));
    const std::string number = std::to_string(k + 1), folder = folders[k].path().string();
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::execl(USB_TAKE_LONG_STILLS, USB_TAKE_LONG_STILLS, number.c_str(), folder.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    helpers.push_back(pid);
  }
  std::vector<int> statuses(kTimes, 0);
  for (int k = 0; k < kTimes; ++k) ::waitpid(helpers[k], &statuses[k], 0);
  for (int k = 0; k < kTimes; ++k) {
    SCOPED_TRACE("camera " + std::to_string(k + 1));
    EXPECT_TRUE(WIFEXITED(statuses[k]) && WEXITSTATUS(statuses[k]) == 0) << statuses[k];
    const std::vector<Picture> taken = LoadPictures(folders[k].path().string());
    for (const Picture& want : expected) {
      SCOPED_TRACE(want.name);
      const auto got = std::find_if(taken.begin(), taken.end(),
                                    [&](const Picture& p) { return p.name == want.name; });
      if (got == taken.end()) {
        ADD_FAILURE() << "not taken"
                      << (taken.size() == 1 ? ": Initialize " + Code(taken[0].result) : "");
        continue;
      }
      EXPECT_EQ(Code(got->result), Code(CAM_OK));
      EXPECT_EQ(got->bits.size(), want.bits.size());
      EXPECT_EQ(FirstDifference(got->bits, want.bits), -1);
    }
    EXPECT_TRUE(buses[k]->Violations().empty()) << buses[k]->Violations().front();
  }
}

// A camera whose device node the user may not open is reported as such instead of looking
// like no camera at all: a camera of the shipped table names the rules file where it is
// (installed beside the back end, or generated in the build tree); one whose id only the
// user's table names gets the exact rules line to add, since no installed file covers it.
TEST(UsbCameras, PermissionDeniedSaysWhatToInstall) {
  if (!EnvironmentReady()) return;
  struct Case {
    const char* what;
    const char* family;
    const char* list;
    UsbIds ids;
    bool installed;
    const char* ruleLine;  // null: the rules file is named
  };
  const Case cases[] = {
      {"shipped id, build tree", "welk", "welk:2b3tq", kWelkIds, false, nullptr},
      {"shipped id, installed", "welk", "welk:2b3tq", kWelkIds, true, nullptr},
      {"id added by the user", "tarn", "tarn:2a1tq", kTarnIds, true,
       "SUBSYSTEM==\"usb\", ENV{DEVTYPE}==\"usb_device\", ATTR{idVendor}==\"7e20\", "
       "ATTR{idProduct}==\"2a10\", TAG+=\"uaccess\", GROUP=\"plugdev\", MODE=\"0660\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UsbRig rig;
    tesk::testing::ScopedEnv env;
    // An install under a prefix of its own: the back end, its table and the rules.
    tesk::testing::TempDir prefix;
    std::string rules = USB_RULES_FILE;
    if (c.installed) {
      const auto folder = prefix.path() / "lib" / "tesk";
      std::filesystem::create_directories(folder);
      std::filesystem::copy_file(USB_PLUGIN, folder / "libtesk_usb_cameras.so");
      std::filesystem::copy_file(USB_SHIPPED_TABLE, folder / "usb_cameras.txt");
      rules = (folder / USB_RULES_FROM_PLUGIN).lexically_normal().string();
      std::filesystem::create_directories(std::filesystem::path(rules).parent_path());
      std::filesystem::copy_file(USB_RULES_FILE, rules);
      env.Set("TESK_USB_PLUGIN", (folder / "libtesk_usb_cameras.so").string());
    }
    auto bus = GradientBus(c.list);
    EmulatedUsb usb;
    usb.Plug(bus, 0, 1, c.ids);
    std::vector<std::string> prefixArgs;
    ASSERT_EQ(::chmod(usb.NodeFile(0).c_str(), 0600), 0);
    tesk::testing::TempDir runtime;
    if (::geteuid() == 0) {
      // Root opens anything: the helper runs as nobody, who may use the testbed (its udev
      // monitor binds a socket there) and read the test's folders, but not open the
      // root-owned device node.
      for (const auto& dir : {std::filesystem::path(usb.RootDir()), rig.DataDir(), prefix.path()}) {
        ::chmod(dir.c_str(), 0777);
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
          if (!e.is_symlink() && e.path() != usb.NodeFile(0))
            ::chmod(e.path().c_str(), e.is_directory() ? 0777 : e.is_socket() ? 0666 : 0644);
      }
      ASSERT_EQ(::chown(runtime.path().c_str(), 65534, 65534), 0);
      prefixArgs = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    } else {
      ASSERT_EQ(::chmod(usb.NodeFile(0).c_str(), 0), 0);
    }
    env.Set("TESK_RUNTIME_DIR", runtime.path().string());
    Helper helper(c.family, prefixArgs);
    EXPECT_EQ(helper.Result(), Code(CAM_E_NO_CAMERA));
    const std::string said = helper.Release();
    char camera[64];
    std::snprintf(camera, sizeof camera, "%04x:%04x on USB port 1-1", c.ids.vendor, c.ids.product);
    EXPECT_NE(said.find(camera), std::string::npos) << said;
    EXPECT_NE(said.find("permission denied"), std::string::npos) << said;
    EXPECT_NE(said.find("udevadm control --reload"), std::string::npos) << said;
    if (c.ruleLine) {
      EXPECT_NE(said.find(std::string("\n") + c.ruleLine + "\n"), std::string::npos) << said;
      EXPECT_EQ(said.find(kRulesFileName), std::string::npos) << said;
    } else {
      EXPECT_NE(said.find(rules), std::string::npos) << rules << "\n" << said;
    }
  }
}

// Asked after no camera opened, the back end tells the cases apart: a camera whose interface
// another program holds is busy; without a camera of the table there is none to name.
TEST(UsbCameras, TheSurveySaysWhichCaseItIs) {
  if (!EnvironmentReady()) return;
  UsbRig rig;
  const std::filesystem::path folder = std::filesystem::path(USB_PLUGIN).parent_path();
  const CameraAccessTexts english = EnglishCameraAccessTexts();
  {
    EmulatedUsb usb;  // nothing plugged in
    EXPECT_TRUE(SurveyCameras(folder).empty());
    EXPECT_EQ(ExplainNoCamera(SurveyCameras(folder), "welk", false, "Welk", english),
              english.noCamera);
  }
  auto bus = GradientBus("welk:2b3tq");
  EmulatedUsb usb;
  usb.Plug(bus, 0, 3, kWelkIds);
  const CameraAccess free{
      "welk", kWelkIds.vendor, kWelkIds.product, "1-3", CameraAccess::State::Opens, {}, {}, {}};
  EXPECT_EQ(SurveyCameras(folder), std::vector<CameraAccess>{free});
  Helper helper("welk");  // streams from the camera: its interface is claimed
  ASSERT_EQ(helper.Result(), Code(CAM_OK));
  CameraAccess busy = free;
  busy.state = CameraAccess::State::Busy;
  const auto seen = SurveyCameras(folder);
  EXPECT_EQ(seen, std::vector<CameraAccess>{busy});
  EXPECT_EQ(ExplainNoCamera(seen, "welk", false, "Welk", english),
            "The camera 7e10:7e12 on USB port 1-3 is in use by another program.");
  // The Tarn family has no camera here, whatever the Welk one does.
  EXPECT_EQ(ExplainNoCamera(seen, "tarn", false, "Tarn", english), english.noCamera);
  helper.Release();
  EXPECT_EQ(SurveyCameras(folder), std::vector<CameraAccess>{free});
}

// Lines of the data folder's table that do not parse are reported with their numbers and
// skipped; the good lines still name cameras.
TEST(UsbCameras, BrokenTableLinesAreReportedAndSkipped) {
  if (!EnvironmentReady()) return;
  UsbRig rig;
  std::ofstream(rig.DataDir() / "usb_cameras.txt")
      << "# ids\n7e20:2a1x tarn\n7e20:2a10 tarn 2a1tq\n7e30:2c20 quorx\n";
  auto bus = GradientBus("tarn:2a1tq");
  EmulatedUsb usb;
  usb.Plug(bus, 0, 1, kTarnIds);
  Helper helper("tarn");
  EXPECT_EQ(helper.Result(), Code(CAM_OK));
  const std::string said = helper.Release();
  EXPECT_NE(said.find("usb_cameras.txt:2: "), std::string::npos) << said;
  EXPECT_NE(said.find("usb_cameras.txt:4: "), std::string::npos) << said;
  EXPECT_EQ(said.find("usb_cameras.txt:3: "), std::string::npos) << said;
}

}  // namespace
}  // namespace tesk::usb::testing
