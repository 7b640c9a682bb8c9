// The shared libraries as delivered: their export tables, and three libraries loaded in
// one process keeping their own state.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "drivers/Darv_Common.h"
#include "drivers/tests/darv_test_support.h"

namespace tesk::darv::testing {
namespace {

struct Library {
  const char* path;
  const char* family;
};

const Library kLibraries[] = {{DARV_Tarn_SO, "Tarn"}, {DARV_Welk_SO, "Welk"}, {DARV_Quor_SO, "Quor"}};

// Names of nm's listing: options "-D --defined-only" for the exports, "-C" for every
// symbol of the symbol table, demangled.
std::set<std::string> Symbols(const char* path, const char* options) {
  std::set<std::string> names;
  const std::string command = std::string("nm ") + options + " '" + path + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return names;
  char line[512];
  while (std::fgets(line, sizeof line, pipe)) {
    // 16 columns of address (blank when undefined), the type, then the name, which may
    // hold spaces once demangled.
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (text.size() > 19) names.insert(text.substr(19));
  }
  ::pclose(pipe);
  return names;
}

std::set<std::string> DefinedDynamicSymbols(const char* path) {
  return Symbols(path, "-D --defined-only");
}

// The functions the public header declares.
std::set<std::string> DeclaredExports(const std::string& family) {
  std::set<std::string> names;
  std::ifstream header(std::string(TESK_SOURCE_DIR) + "/drivers/Darv_" + family + ".h");
  const std::regex declaration("DARV_API CAM_RESULT (" + family + "_\\w+)\\(");
  std::string line;
  while (std::getline(header, line)) {
    std::smatch m;
    if (std::regex_search(line, m, declaration)) names.insert(m[1]);
  }
  return names;
}

TEST(DarvSharedLibrary, ExportsExactlyWhatItsHeaderDeclares) {
  for (const Library& lib : kLibraries) {
    SCOPED_TRACE(lib.path);
    const std::set<std::string> declared = DeclaredExports(lib.family);
    EXPECT_GE(declared.size(), 4u);
    EXPECT_TRUE(declared.count(std::string(lib.family) + "_Initialize"));
    EXPECT_EQ(DefinedDynamicSymbols(lib.path), declared);
  }
}

// The operations of the Tarn and Welk libraries, name for name: 35 and 37.
TEST(DarvSharedLibrary, TarnAndWelkExportTheirThirtyFiveAndThirtySevenOperations) {
  const char* shared[] = {"EnumCamera",    "Initialize",   "Uninitialize",    "GetCameraID",  "GetFrameRate",
                          "GetBitmap",     "GetImageFlip", "SetImageFlip",    "GetExposureTime",
                          "SetExposureTime", "GetGlobalGain", "SetGlobalGain", "GetRedGain",   "SetRedGain",
                          "GetBlueGain",   "SetBlueGain",  "GetSaturation",   "SetSaturation", "GetContrast",
                          "SetContrast",   "GetGamma",     "SetGamma",        "GetKelvin",    "SetKelvin",
                          "LUT",           "WhiteBalance", "AutoExposure",    "GetHistogram", "FFC_Memory",
                          "FFC_Create",    "FFC_Import",   "FFC_Get",         "FFC_Set"};
  const struct {
    const Library& lib;
    std::vector<const char*> own;
    size_t count;
  } cases[] = {{kLibraries[0], {"GetDecimation", "SetDecimation"}, 35},
               {kLibraries[1], {"GetGreenGain", "SetGreenGain", "GetFrameFormat", "SetFrameFormat"}, 37}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lib.family);
    std::set<std::string> expected;
    for (const char* op : shared) expected.insert(std::string(c.lib.family) + "_" + op);
    for (const char* op : c.own) expected.insert(std::string(c.lib.family) + "_" + op);
    ASSERT_EQ(expected.size(), c.count);
    EXPECT_EQ(DefinedDynamicSymbols(c.lib.path), expected);
  }
}

// The simulated cameras are a back end loaded at run time: no library carries any of
// the simulator, in its exports or in its symbol table.
TEST(DarvSharedLibrary, CarriesNoSimulator) {
  for (const Library& lib : kLibraries) {
    SCOPED_TRACE(lib.path);
    const std::set<std::string> all = Symbols(lib.path, "-C");
    const std::set<std::string> exported = Symbols(lib.path, "-D -C");
    EXPECT_GT(all.size(), 100u);  // the symbol table is there to be searched
    for (const auto* set : {&all, &exported})
      for (const std::string& name : *set)
        EXPECT_TRUE(name.find("tesk::sim::") == std::string::npos &&
                    name.find("SimulatedBus") == std::string::npos)
            << name;
  }
  // And the back end offers its entry alone.
  EXPECT_EQ(DefinedDynamicSymbols(DARV_SIMULATOR_PLUGIN),
            std::set<std::string>{"tesk_device_plugin"});
}

void ThreeLibrariesKeepTheirOwnCamera() {
  PrivateRuntimeFolder runtime;
  tesk::testing::ScopedEnv env;
  env.Set("TESK_CAMERAS", "welk:2b2tq,tarn:2a2tq,quor:2c1tq");
  void* handles[3] = {};
  for (int i = 0; i < 3; ++i) {
    handles[i] = ::dlopen(kLibraries[i].path, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handles[i], nullptr) << ::dlerror();
  }
  using Init = CAM_RESULT (*)(int);
  using Uninit = CAM_RESULT (*)();
  using GetId = CAM_RESULT (*)(int*, int*, int*);
  const int codes[3] = {0x2A2, 0x2B2, 0x2C1};
  for (int i = 0; i < 3; ++i) {
    const std::string f = kLibraries[i].family;
    auto init = reinterpret_cast<Init>(::dlsym(handles[i], (f + "_Initialize").c_str()));
    auto getId = reinterpret_cast<GetId>(::dlsym(handles[i], (f + "_GetCameraID").c_str()));
    ASSERT_TRUE(init && getId);
    Dl_info info{};
    ASSERT_NE(::dladdr(reinterpret_cast<void*>(init), &info), 0);
    EXPECT_EQ(std::string(info.dli_fname), kLibraries[i].path);  // not this program's copy
    EXPECT_EQ(init(0), CAM_OK) << f;
    int model = 0, high = 0, low = 0;
    EXPECT_EQ(getId(&model, &high, &low), CAM_OK);
    EXPECT_EQ(model, codes[i]);
  }
  // Each library serves one camera: a second open is busy in that library only.
  for (int i = 0; i < 3; ++i) {
    const std::string f = kLibraries[i].family;
    auto init = reinterpret_cast<Init>(::dlsym(handles[i], (f + "_Initialize").c_str()));
    auto uninit = reinterpret_cast<Uninit>(::dlsym(handles[i], (f + "_Uninitialize").c_str()));
    EXPECT_EQ(init(0), CAM_E_BUSY);
    EXPECT_EQ(uninit(), CAM_OK);
    EXPECT_EQ(uninit(), CAM_E_NOT_INITIALIZED);
  }
  for (void* h : handles) ::dlclose(h);
}

// In a process of its own: a library stays loaded after dlclose (its C++ unique symbols
// pin it), keeping the cameras of its first loading, which other tests of this program
// may have made with another camera list.
TEST(DarvSharedLibrary, ThreeLibrariesInOneProcessKeepTheirOwnCamera) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ThreeLibrariesKeepTheirOwnCamera();
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tesk::darv::testing
