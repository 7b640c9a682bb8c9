// The Quor library as delivered exports exactly the 42 operations of its interface.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "drivers/tests/darv_test_support.h"

namespace {

// The library's dynamic symbol table, read through nm, must equal this set exactly, so a missing
// operation and any extra defined symbol both fail the test.
TEST(QuorExports, SharedLibraryExportsExactlyTheFortyTwoOperations) {
  const std::set<std::string> expected = {
      "Quor_EnumCamera",        "Quor_Initialize",           "Quor_Uninitialize",
      "Quor_GetCameraID",       "Quor_GetFrameRate",         "Quor_GetImageFlip",
      "Quor_SetImageFlip",      "Quor_GetGlobalGain",        "Quor_SetGlobalGain",
      "Quor_GetRedGain",        "Quor_SetRedGain",           "Quor_GetBlueGain",
      "Quor_SetBlueGain",       "Quor_GetSaturation",        "Quor_SetSaturation",
      "Quor_GetContrast",       "Quor_SetContrast",          "Quor_GetGamma",
      "Quor_SetGamma",          "Quor_GetKelvin",            "Quor_SetKelvin",
      "Quor_LUT",               "Quor_WhiteBalance",         "Quor_AutoExposure",
      "Quor_GetHistogram",      "Quor_FFC_Memory",           "Quor_FFC_Create",
      "Quor_FFC_Import",        "Quor_FFC_Get",              "Quor_FFC_Set",
      "Quor_GetVideoBitmap",    "Quor_GetStillBitmap",       "Quor_GetVideoExposureTime",
      "Quor_SetVideoExposureTime", "Quor_GetStillExposureTime", "Quor_SetStillExposureTime",
      "Quor_GetGreenGain",      "Quor_SetGreenGain",         "Quor_GetFrameMode",
      "Quor_SetFrameMode",      "Quor_GetVideoMode",         "Quor_SetVideoMode",
  };
  // This checks the literal list itself: a name typed twice would collapse in the set and leave
  // 41, so duplicates in the expectation are caught before the comparison.
  ASSERT_EQ(expected.size(), 42u);
  // Every defined dynamic symbol of the ELF file, functions and data alike.
  FILE* nm = ::popen("nm -D --defined-only --format=just-symbols '" DARV_Quor_SO "'", "r");
  // A null pipe means the command could not be started; a failing nm shows up instead as a nonzero
  // status at pclose.
  ASSERT_NE(nm, nullptr);
  std::set<std::string> exported;
  // With just-symbols each line holds one name; %511s leaves room for the terminator in the
  // 512-byte buffer, and the loop ends at end of output or on a read error.
  char name[512];
  while (std::fscanf(nm, "%511s", name) == 1) exported.insert(name);
  // pclose returns the command's wait status, which is zero only when nm exited normally with code
  // 0, so an unreadable library path fails here.
  ASSERT_EQ(::pclose(nm), 0);
  EXPECT_EQ(exported, expected);
}

// The three libraries loaded as delivered stream side by side, each from its own camera.
TEST(QuorExports, ThreeLibrariesStreamInOneProcess) {
  tesk::darv::testing::PrivateRuntimeFolder runtime;
  tesk::testing::ScopedEnv env;
  // The variable is set before the first dlopen, so each library sees this list from its first
  // load onward.
  env.Set("TESK_CAMERAS", "welk:2b1tq,tarn:2a1tq,quor:2c1tq");
  // The bitmap export differs by family, with Quor using its video bitmap, and width and height
  // are the frame size each library must report.
  const struct {
    const char* path;
    const char* family;
    const char* bitmap;
    int width, height;
  } libraries[] = {{DARV_Welk_SO, "Welk", "Welk_GetBitmap", 2048, 1536},
                   {DARV_Tarn_SO, "Tarn", "Tarn_GetBitmap", 2048, 1536},
                   {DARV_Quor_SO, "Quor", "Quor_GetVideoBitmap", 1360, 1024}};
  using Init = CAM_RESULT (*)(int);
  using Uninit = CAM_RESULT (*)();
  using Bitmap = CAM_RESULT (*)(DARV_BITMAPINFOHEADER*, uint8_t*);
  std::vector<void*> handles;
  for (const auto& lib : libraries) {
    // RTLD_LOCAL keeps each library's symbols out of the global namespace, so same-named internals
    // of the three libraries do not bind to one another; RTLD_NOW fails the load at once on any
    // unresolved symbol.
    void* h = ::dlopen(lib.path, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << ::dlerror();
    handles.push_back(h);
    // The export name is built from the family, so "Quor" gives "Quor_Initialize".
    auto init = reinterpret_cast<Init>(::dlsym(h, (std::string(lib.family) + "_Initialize").c_str()));
    ASSERT_NE(init, nullptr);
    ASSERT_EQ(init(0), CAM_OK) << lib.family;
  }
  // Two rounds alternate over the libraries, so each one is read again after the others have
  // delivered frames.
  for (int round = 0; round < 2; ++round)
    for (size_t i = 0; i < handles.size(); ++i) {
      SCOPED_TRACE(libraries[i].family);
      auto bitmap = reinterpret_cast<Bitmap>(::dlsym(handles[i], libraries[i].bitmap));
      ASSERT_NE(bitmap, nullptr);
      DARV_BITMAPINFOHEADER header{};
      // A null pixel buffer asks for the header alone, which gives the size to allocate; biHeight
      // comes back negative for a top-down bitmap, hence the negated expectation.
      ASSERT_EQ(bitmap(&header, nullptr), CAM_OK);
      EXPECT_EQ(header.biWidth, libraries[i].width);
      EXPECT_EQ(header.biHeight, -libraries[i].height);
      // Three bytes per pixel: for Quor, 1360 × 1024 × 3 = 4,177,920 bytes.
      std::vector<uint8_t> bits(static_cast<size_t>(header.biWidth) * -header.biHeight * 3);
      EXPECT_EQ(bitmap(&header, bits.data()), CAM_OK);
    }
  // Each library is uninitialized through its own handle before that handle is closed.
  for (size_t i = 0; i < handles.size(); ++i) {
    auto uninit = reinterpret_cast<Uninit>(
        ::dlsym(handles[i], (std::string(libraries[i].family) + "_Uninitialize").c_str()));
    EXPECT_EQ(uninit(), CAM_OK);
    ::dlclose(handles[i]);
  }
}

}  // namespace

namespace tesk::darv::testing {
namespace {

// Every export but EnumCamera and Initialize refuses a closed library and touches nothing.
TEST(QuorExports, ClosedLibraryAnswersNotInitialized) {
  PrivateRuntimeFolder runtime;
  // Quor_Initialize is never called, so the library stays closed; the rig's bus counts calls,
  // which is checked at the end.
  Rig rig(FamilyOf(sim::Family::Quor), "quor:2c2tq");
  // Distinct sentinel values in the out-parameters let the checks below tell whether a refused
  // call wrote through its pointers.
  float f = 1.5f, g = 2.5f, h = 3.5f;
  int i = 7, j = 8, k = 9;
  DARV_BITMAPINFOHEADER header{};
  // A width of -1 is one no real frame has, so any header fill would change it.
  header.biWidth = -1;
  uint8_t bits[16] = {};
  int hist[4] = {};
  uint8_t model[16] = {};
  const DARV_RECT region{0, 0, 8, 8};
  // Every call runs while the array is built, in order, before any check is made.
  const CAM_RESULT results[] = {
      Quor_Uninitialize(),
      Quor_GetCameraID(&i, &j, &k),
      Quor_GetFrameRate(&f),
      Quor_GetVideoBitmap(&header, bits),
      Quor_GetStillBitmap(&header, bits),
      Quor_GetVideoExposureTime(&f, &g, &h),
      Quor_SetVideoExposureTime(&f),
      Quor_GetStillExposureTime(&f, &g, &h),
      Quor_SetStillExposureTime(&f),
      Quor_GetImageFlip(&i, &j),
      Quor_SetImageFlip(&i, &j),
      Quor_GetGlobalGain(&f, &g, &h),
      Quor_SetGlobalGain(&f),
      Quor_GetRedGain(&f, &g, &h),
      Quor_SetRedGain(&f),
      Quor_GetGreenGain(&f, &g, &h),
      Quor_SetGreenGain(&f),
      Quor_GetBlueGain(&f, &g, &h),
      Quor_SetBlueGain(&f),
      Quor_GetSaturation(&f, &g, &h),
      Quor_SetSaturation(&f),
      Quor_GetContrast(&f, &g, &h),
      Quor_SetContrast(&f),
      Quor_GetGamma(&f, &g, &h),
      Quor_SetGamma(&f),
      Quor_GetKelvin(&f, &g, &h),
      Quor_SetKelvin(&f),
      Quor_LUT(0, 0, 1, 1),
      Quor_GetFrameMode(&i),
      Quor_SetFrameMode(&i),
      Quor_GetVideoMode(&i),
      Quor_SetVideoMode(&i),
      Quor_WhiteBalance(&region),
      Quor_AutoExposure(50, &region),
      Quor_GetHistogram(hist, &i),
      Quor_FFC_Memory(&i),
      Quor_FFC_Create(model),
      Quor_FFC_Import(model),
      Quor_FFC_Get(&i),
      Quor_FFC_Set(&i),
  };
  ASSERT_EQ(std::size(results), 40u);  // 42 exports less EnumCamera and Initialize
  for (size_t n = 0; n < std::size(results); ++n) EXPECT_EQ(results[n], CAM_E_NOT_INITIALIZED) << n;
  // Unchanged sentinels show that the refused getters wrote nothing back.
  EXPECT_EQ(f, 1.5f);
  EXPECT_EQ(g, 2.5f);
  EXPECT_EQ(i, 7);
  EXPECT_EQ(header.biWidth, -1);
  EXPECT_EQ(hist[0], 0);
  EXPECT_TRUE(rig.bus->Violations().empty());
  // Zero bus calls means each refusal happened inside the library before any camera was reached.
  EXPECT_EQ(rig.bus->CallCount(), 0u);  // nothing reached a camera
}

}  // namespace
}  // namespace tesk::darv::testing
