// The data source of the family this build is for.
#include <memory>

#include "twain_source/ui/family_source.h"

namespace tesk::twain {

DsFamily BuildFamily();
DsDriver BuildDriver();

std::unique_ptr<CMyDS> MakeSource() { return MakeFamilySource(BuildFamily(), BuildDriver()); }

}  // namespace tesk::twain
