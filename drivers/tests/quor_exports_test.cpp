// The Quor library as delivered exports exactly the 42 operations of its interface.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

namespace {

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
  ASSERT_EQ(expected.size(), 42u);
  // Every defined dynamic symbol of the ELF file, functions and data alike.
  FILE* nm = ::popen("nm -D --defined-only --format=just-symbols '" DARV_Quor_SO "'", "r");
  ASSERT_NE(nm, nullptr);
  std::set<std::string> exported;
  char name[512];
  while (std::fscanf(nm, "%511s", name) == 1) exported.insert(name);
  ASSERT_EQ(::pclose(nm), 0);
  EXPECT_EQ(exported, expected);
}

}  // namespace
