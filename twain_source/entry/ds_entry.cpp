// The one export of a data source. The source object is made when the library is loaded
// and lives until it is unloaded (never, with -z nodelete: until the process ends).
#include <memory>
#include <mutex>

#include "twain_source/my_ds.h"
#include "twain_source/twain_defs.h"

namespace tesk::twain {
// Each build supplies its family's source.
std::unique_ptr<CMyDS> MakeSource();
}  // namespace tesk::twain

namespace {
const std::unique_ptr<tesk::twain::CMyDS> g_source = tesk::twain::MakeSource();
}  // namespace

extern "C" __attribute__((visibility("default"))) TW_UINT16 DS_Entry(TW_IDENTITY* origin, TW_UINT32 dg,
                                                                     TW_UINT16 dat, TW_UINT16 msg,
                                                                     TW_MEMREF data) {
  std::lock_guard lock(g_source->EntryLock());
  return g_source->DispatchTriplet(origin, dg, dat, msg, data);
}
