/*
 * Maps a family to its fixed traits. The three records are function-local statics, built on first
 * use and returned by reference, so they live as long as the program.
 */
#include "twain_source/ds_driver.h"

namespace tesk::twain {

const DsFamilyTraits& TraitsOf(DsFamily family) {
  static const DsFamilyTraits kWelk{DsFamily::Welk, "Welk", "Welk.ls", "WelkWINDOW", "%ix%i@%i%%",
                                    true,           true,   2,         false};
  static const DsFamilyTraits kTarn{DsFamily::Tarn, "Tarn", "Tarn.ls", "TarnWINDOW", "%ix%i@%i%%",
                                    false,          true,   1,         false};
  static const DsFamilyTraits kQuor{
      DsFamily::Quor, "Quor", "Quor.ls", "QuorWINDOW", "Preview %ix%i@%i%%", true, false, 0, true};
  switch (family) {
    case DsFamily::Tarn:
      return kTarn;
    case DsFamily::Quor:
      return kQuor;
    case DsFamily::Welk:
      break;
  }
  // Welk's case and any family value outside the switch both end here and get Welk's traits.
  return kWelk;
}

}  // namespace tesk::twain
