#pragma once
// A data source driven as our source manager drives it, for tests that hold the source's
// objects themselves: triplets from one application, the open and the enable, and a dialog
// that the test makes on its own.
#include <gtest/gtest.h>

#include "twain_source/my_ds.h"
#include "twain_source/twain_memory.h"

namespace tesk::twain::testing {

// The dialog the source shows while enabled with a user interface: made by the test (or by
// nobody), the source takes it as made and shown.
class TestsOwnDialog : public DsUserInterface {
 public:
  bool Create() override { return true; }
  void Show() override {}
  void Destroy() override {}
  bool HasWindow() const override { return true; }
  bool ProcessEvent(void*) override { return false; }
};

// A triplet from the application (identity 1) under the source's entry lock, as the manager
// passes it on.
inline TW_UINT16 CallSource(CMyDS& ds, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data) {
  TW_IDENTITY app{};
  app.Id = 1;
  MutexLock lock(ds.EntryLock());
  return ds.DispatchTriplet(&app, dg, dat, msg, data);
}

// Hands the source the entry points of `manager`, opens it (identity 2) and enables it: with
// a user interface it waits in state 5; without one it has captured and stands in state 6.
inline void OpenAndEnable(CMyDS& ds, DSMENTRYPROC manager, bool showUI) {
  TW_ENTRYPOINT ep = MakeEntryPoint(manager, DefaultMemory());
  ASSERT_EQ(CallSource(ds, DG_CONTROL, DAT_ENTRYPOINT, MSG_SET, &ep), TWRC_SUCCESS);
  TW_IDENTITY id{};
  id.Id = 2;
  ASSERT_EQ(CallSource(ds, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &id), TWRC_SUCCESS);
  TW_USERINTERFACE ui{};
  ui.ShowUI = showUI ? 1 : 0;
  ASSERT_EQ(CallSource(ds, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
  ASSERT_EQ(ds.state(), showUI ? 5 : 6);
}

}  // namespace tesk::twain::testing
