// The data source of the family this build is for.
#include <memory>

#include "twain_source/ui/family_source.h"

namespace tesk::twain {

std::unique_ptr<CMyDS> MakeSource() { return MakeFamilySource(BuildDriver()); }

}  // namespace tesk::twain
