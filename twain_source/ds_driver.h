#pragma once
// How the three families' data sources differ. Each data source build takes the driver
// table (drivers/records/driver_table.h) of the one driver library it links; the camera
// code is the same body for all three.
#include "drivers/records/driver_table.h"

namespace tesk::twain {

using DsFamily = darv::Family;

// The options in which the three builds differ.
struct DsFamilyTraits {
  DsFamily family;
  const char* name;            // "Welk"
  const char* settingsFile;    // "Welk.ls"
  const char* windowClass;     // "WelkWINDOW"
  const char* captionFormat;   // "%ix%i@%i%%"
  bool hasGreenGain;
  bool hasAveraging;
  int maxBinning;              // highest binning choice (Welk 2, Tarn 1, Quor none: 0)
  bool hasStill;               // Quor: still and video captures
};

const DsFamilyTraits& TraitsOf(DsFamily family);

// The table of the family a data source is built for (entry/family_driver.cpp, compiled
// into each family's build only).
const darv::DriverTable& BuildDriver();

}  // namespace tesk::twain
