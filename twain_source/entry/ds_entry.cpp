// The one export of a data source. The source object is made when the library is loaded
// and lives until it is unloaded (never, with -z nodelete: until the process ends).
#include <cstdlib>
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

// One triplet under the source's entry lock; on the thread that already holds it (an
// application answering the source's callback at once), under that hold.
template <typename Work>
auto Entered(Work work) {
  tesk::twain::CMyDS& source = *g_source;
  if (source.HeldHere()) return work();
  source.Enter();
  const auto result = work();
  source.Leave();
  return result;
}

// A host that ends with the source enabled never closes it: the source closes itself when
// the process ends. Clean-up at exit runs in the reverse order of registration, and the
// window toolkit registers its own globals as the source's windows first show and paint
// (the dialog is painted before its enable returns); registered after that, the source closes its camera (saving its settings) and ends its
// window thread while the toolkit is still whole.
void CloseAtExit() {
  Entered([] {
    g_source->HostGone();
    return 0;
  });
}

void CloseAtExitOnce() {
  static std::once_flag once;
  std::call_once(once, [] { std::atexit(&CloseAtExit); });
}

}  // namespace

extern "C" __attribute__((visibility("default"))) TW_UINT16 DS_Entry(TW_IDENTITY* origin, TW_UINT32 dg,
                                                                     TW_UINT16 dat, TW_UINT16 msg,
                                                                     TW_MEMREF data) {
  const TW_UINT16 rc =
      Entered([&] { return g_source->DispatchTriplet(origin, dg, dat, msg, data); });
  if (dg == DG_CONTROL && dat == DAT_USERINTERFACE && msg == MSG_ENABLEDS && rc == TWRC_SUCCESS &&
      static_cast<const TW_USERINTERFACE*>(data)->ShowUI)
    CloseAtExitOnce();
  return rc;
}
