// The export of our source manager library: one manager per process.
#include "twain_source/dsm/source_manager.h"

namespace {
tesk::twain::SourceManager g_manager;
}  // namespace

extern "C" __attribute__((visibility("default"))) TW_UINT16 DSM_Entry(TW_IDENTITY* origin,
                                                                      TW_IDENTITY* dest, TW_UINT32 dg,
                                                                      TW_UINT16 dat, TW_UINT16 msg,
                                                                      TW_MEMREF data) {
  return g_manager.Entry(origin, dest, dg, dat, msg, data);
}
