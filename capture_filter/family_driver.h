#pragma once
// A camera family as the filter serves it: the family's driver exports (the drivers' one
// table), the class of its filter, and what it programs before streaming. The filter, its
// pin and its camera control are written once over it.
#include "capture_filter/com_basics.h"
#include "drivers/records/driver_table.h"

namespace tesk::vandrel {

struct FamilyDriver {
  const darv::DriverTable& exports;
  CLSID clsid;
  // What the family programs before streaming to a capture application (results unchecked).
  void (*prepareStream)(const darv::DriverTable& exports);
};

extern const FamilyDriver kTarnDriver;
extern const FamilyDriver kWelkDriver;
extern const FamilyDriver kQuorDriver;

}  // namespace tesk::vandrel
