#pragma once
// A family's data source: the protocol layer over the family's driver, with the camera
// dialog and the live preview window on the source's window thread.
#include <memory>

#include "twain_source/ds_driver.h"
#include "twain_source/my_ds.h"

namespace tesk::twain {

std::unique_ptr<CMyDS> MakeFamilySource(const darv::DriverTable& driver);

}  // namespace tesk::twain
