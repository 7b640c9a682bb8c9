/*
 * Drives a CMyDS data source as a source manager would, sending each triplet through
 * DispatchTriplet with a fixed application identity, over a scripted camera and, optionally, a
 * scripted dialog whose states the test holds through shared pointers. The constructor registers
 * the harness in one static slot and, unless told otherwise, hands the source a manager entry that
 * routes the source's calls back to that harness, recording each DAT_NULL message and its
 * destination id. Only one harness can be live at a time, since construction overwrites the slot
 * and destruction clears it.
 */
#pragma once
// A data source over the scripted camera and a scripted dialog, driven triplet by triplet as
// a source manager would, with a manager entry that records what the source announces.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "twain_source/my_ds.h"
#include "twain_source/testing/scripted_camera.h"
#include "twain_source/twain_defs.h"

namespace tesk::twain::testing {

// The state lives outside the dialog so the test can script it beforehand and read it after the
// source has destroyed the ScriptedDialog it owns.
struct ScriptedDialogState {
  bool canCreate = true;
  bool takesEvents = false;
  bool created = false;
  int shows = 0;
  int destroys = 0;
};

class ScriptedDialog : public DsUserInterface {
 public:
  explicit ScriptedDialog(std::shared_ptr<ScriptedDialogState> s) : m_s(std::move(s)) {}
  // Creation succeeds only when canCreate allows it, so a refused creation also leaves HasWindow
  // false.
  bool Create() override { return m_s->created = m_s->canCreate; }
  void Show() override { ++m_s->shows; }
  void Destroy() override {
    m_s->created = false;
    ++m_s->destroys;
  }
  bool HasWindow() const override { return m_s->created; }
  // takesEvents decides whether every event offered to the dialog is reported as handled by it.
  bool ProcessEvent(void*) override { return m_s->takesEvents; }

 private:
  std::shared_ptr<ScriptedDialogState> m_s;
};

class DsHarness {
 public:
  explicit DsHarness(bool withDialog = true, bool entryPoints = true) {
    camera = std::make_shared<ScriptedCameraState>();
    dialog = std::make_shared<ScriptedDialogState>();
    FamilyConfig config;
    config.family = "Welk";
    config.noCameraText = "Please attach an Welk camera!";
    // The state is captured by value, so every camera the source makes shares the one scripted
    // state the test holds.
    config.cameraFactory = [c = camera] { return std::make_unique<ScriptedCamera>(c); };
    config.messageBox = [this](const std::string& text, const std::string& caption) {
      messageBoxes.push_back(caption + ": " + text);
    };
    // Without a dialog factory the source is given no way to make a dialog.
    if (withDialog)
      config.dialogFactory = [d = dialog](CMyDS&) { return std::make_unique<ScriptedDialog>(d); };
    ds = std::make_unique<CMyDS>(std::move(config));
    std::memset(&app, 0, sizeof app);
    app.Id = 1;
    std::strcpy(app.ProductName, "harness");
    // Registered before the entry point is handed over, so ManagerEntry finds this harness
    // whenever the source calls its manager.
    Current() = this;
    // What a manager does once it has loaded the source.
    if (!entryPoints) return;
    TW_ENTRYPOINT ep = MakeEntryPoint(&ManagerEntry, DefaultMemory());
    EXPECT_EQ(Call(DG_CONTROL, DAT_ENTRYPOINT, MSG_SET, &ep), TWRC_SUCCESS);
  }
  ~DsHarness() {
    // The source is destroyed before the slot is cleared, so calls it makes to its manager while
    // closing still reach this harness.
    ds.reset();
    Current() = nullptr;
  }

  TW_UINT16 Call(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data) {
    return ds->DispatchTriplet(&app, dg, dat, msg, data);
  }
  TW_UINT16 Status() {
    TW_STATUS s{};
    Call(DG_CONTROL, DAT_STATUS, MSG_GET, &s);
    return s.ConditionCode;
  }

  TW_UINT16 Open() {
    TW_IDENTITY id{};
    id.Id = 7;
    return Call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &id);
  }
  TW_UINT16 Enable(bool showUI) {
    TW_USERINTERFACE ui{};
    ui.ShowUI = showUI ? 1 : 0;
    return Call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui);
  }
  // Brings the source to a state: 4 open, 5 enabled with the dialog, 6 a capture made,
  // 7 the capture handed over natively.
  void ToState(int state) {
    // The steps are cumulative: state 7 opens, enables with the dialog, captures and then
    // transfers natively.
    if (state >= 4) {
      ASSERT_EQ(Open(), TWRC_SUCCESS);
    }
    if (state >= 5) {
      ASSERT_EQ(Enable(true), TWRC_SUCCESS);
    }
    if (state >= 6) {
      ASSERT_TRUE(ds->Capture());
    }
    if (state >= 7) {
      TW_HANDLE h = nullptr;
      ASSERT_EQ(Call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &h), TWRC_XFERDONE);
      // The native transfer hands the bitmap's handle to the caller, so the harness frees it.
      DefaultMemory().free(h);
    }
    // Confirms the steps together moved the source exactly to the requested state.
    ASSERT_EQ(ds->state(), state);
  }

  // Capability helpers.
  TW_UINT16 SetCap(uint16_t cap, const Container& c) {
    TW_CAPABILITY tc{};
    tc.Cap = cap;
    tc.ConType = c.conType;
    // The container is built in the harness's memory and freed after the call, whatever the call
    // returned.
    tc.hContainer = NewContainerBlock(DefaultMemory(), c);
    const TW_UINT16 rc = Call(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &tc);
    DefaultMemory().free(tc.hContainer);
    return rc;
  }
  // The answer of a capability message, read back through the checked reader.
  TW_UINT16 GetCap(uint16_t msg, uint16_t cap, Container* out) {
    TW_CAPABILITY tc{};
    tc.Cap = cap;
    const TW_UINT16 rc = Call(DG_CONTROL, DAT_CAPABILITY, msg, &tc);
    if (tc.hContainer) {
      const auto* p = static_cast<const uint8_t*>(tc.hContainer);
      std::string why;
      // A malformed answer fails the test with the reader's reason; the block belongs to the
      // caller and is freed either way.
      EXPECT_TRUE(ReadContainer(tc.ConType, p, RequiredBlockSize(tc.ConType, p, 16), out, &why)) << why;
      DefaultMemory().free(tc.hContainer);
    }
    return rc;
  }
  double Current(uint16_t cap) {
    Container c;
    EXPECT_EQ(GetCap(MSG_GETCURRENT, cap, &c), TWRC_SUCCESS);
    // -999 marks an answer with no items, so a comparison fails instead of reading past the end.
    return c.items.empty() ? -999 : c.items[0];
  }

  static TW_UINT16 ManagerEntry(TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT32 dg, TW_UINT16 dat,
                                TW_UINT16 msg, TW_MEMREF) {
    DsHarness* h = Current();
    // Fails any call made with no harness registered, with a missing identity, or other than a
    // DG_CONTROL/DAT_NULL message.
    if (!h || !origin || !dest || dg != DG_CONTROL || dat != DAT_NULL) return TWRC_FAILURE;
    h->announced.push_back(msg);
    h->announcedTo.push_back(dest->Id);
    return TWRC_SUCCESS;
  }

  std::shared_ptr<ScriptedCameraState> camera;
  std::shared_ptr<ScriptedDialogState> dialog;
  std::unique_ptr<CMyDS> ds;
  TW_IDENTITY app;
  std::vector<TW_UINT16> announced;  // DAT_NULL messages the source sent to its manager
  std::vector<TW_UINT32> announcedTo;
  std::vector<std::string> messageBoxes;

 private:
  // A function-local static lets the static ManagerEntry reach the live harness; it holds a plain
  // pointer and owns nothing.
  static DsHarness*& Current() {
    static DsHarness* current = nullptr;
    return current;
  }
};

}  // namespace tesk::twain::testing
