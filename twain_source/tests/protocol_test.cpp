// Triplet dispatch and states: which triplet each state allows, the condition codes, enable
// with and without a dialog, closing, pending transfers and the identity.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "twain_source/tests/ds_harness.h"

namespace tesk::twain::testing {
namespace {

// One row of the table: the source is brought to `state`, sent the triplet (dg, dat, msg), and
// then must return `rc`, report `cc` through DAT_STATUS, and be left in `after`.
struct TripletCase {
  const char* name;
  int state;  // state the source is brought to first
  TW_UINT32 dg;
  TW_UINT16 dat;
  TW_UINT16 msg;
  TW_UINT16 rc;
  TW_UINT16 cc;
  int after;  // state afterwards
};

// Data for a triplet: a zeroed record of the right type, filled where the triplet reads it.
struct TripletData {
  // One zeroed buffer serves as whichever TW_ record the row's triplet takes; the 8-byte alignment
  // lets it be reinterpreted as any of those records.
  alignas(8) uint8_t bytes[512] = {};
  // Application-owned strip of 1 << 20 = 1,048,576 bytes for DAT_IMAGEMEMXFER; the "memory in 6,
  // one strip" row expects TWRC_XFERDONE from a single call, so the whole image must fit in it.
  std::vector<uint8_t> strip = std::vector<uint8_t>(1 << 20);
  // Container block this object made for a DAT_CAPABILITY row, kept so Release can free it even
  // when the source has put its own block into hContainer.
  TW_HANDLE handle = nullptr;

  // Returns the data pointer for the row's triplet: the buffer with only the fields that triplet
  // reads filled in, left zeroed for every other DAT, or no data at all for a file transfer.
  void* For(const TripletCase& c) {
    switch (c.dat) {
      case DAT_USERINTERFACE:
        // ShowUI set makes the table's enable go the dialog way, so "enable in 4" ends in state 5
        // rather than announcing at once and reaching 6.
        reinterpret_cast<TW_USERINTERFACE*>(bytes)->ShowUI = 1;
        break;
      case DAT_IDENTITY:
        reinterpret_cast<TW_IDENTITY*>(bytes)->Id = 7;
        break;
      case DAT_CAPABILITY: {
        auto* cap = reinterpret_cast<TW_CAPABILITY*>(bytes);
        // A one-value INT16 of 1 for CAP_XFERCOUNT gives the MSG_SET rows a valid value; the get
        // rows may overwrite hContainer with a block of the source's.
        cap->Cap = CAP_XFERCOUNT;
        cap->ConType = TWON_ONEVALUE;
        handle = NewContainerBlock(DefaultMemory(), Container::OneValue(TWTY_INT16, 1));
        cap->hContainer = handle;
        break;
      }
      case DAT_IMAGEMEMXFER: {
        auto* mx = reinterpret_cast<TW_IMAGEMEMXFER*>(bytes);
        // The application owns the buffer, and TheMem is a plain pointer to it, not a handle the
        // source would have to lock.
        mx->Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
        mx->Memory.Length = static_cast<TW_UINT32>(strip.size());
        mx->Memory.TheMem = strip.data();
        break;
      }
      case DAT_SETUPFILEXFER:
        reinterpret_cast<TW_SETUPFILEXFER*>(bytes)->Format = TWFF_BMP;
        break;
      case DAT_IMAGEFILEXFER:
        // The file transfer rows pass no data record at all.
        return nullptr;
      default:
        break;
    }
    return bytes;
  }
  // Blocks the source handed back belong to the caller.
  void Release(const TripletCase& c) {
    // After a capability get, hContainer may hold a block the source allocated for the caller;
    // that block is freed only if it differs from ours, so a set or a failed get, where it is
    // still ours, frees the block just once.
    if (c.dat == DAT_CAPABILITY) {
      auto* cap = reinterpret_cast<TW_CAPABILITY*>(bytes);
      if (cap->hContainer && cap->hContainer != handle) DefaultMemory().free(cap->hContainer);
      DefaultMemory().free(handle);
    }
    // A native transfer writes the image's handle into the start of the buffer, and that handle is
    // the caller's to free.
    if (c.dat == DAT_IMAGENATIVEXFER) DefaultMemory().free(*reinterpret_cast<TW_HANDLE*>(bytes));
  }
};

// Short names keep each table row on one line.
constexpr TW_UINT16 OK = TWRC_SUCCESS, FAIL = TWRC_FAILURE, DONE = TWRC_XFERDONE;
constexpr TW_UINT16 NONE = TWCC_SUCCESS, SEQ = TWCC_SEQERROR, PROTO = TWCC_BADPROTOCOL;
constexpr TW_UINT32 CTL = DG_CONTROL, IMG = DG_IMAGE;

// States are the TWAIN states 3 to 7. Rows with PROTO send a triplet the source does not support
// at all, and rows with SEQ send a supported one in the wrong state; every failing row expects the
// state to stay where it was.
const TripletCase kTriplets[] = {
    {"identity get in 3", 3, CTL, DAT_IDENTITY, MSG_GET, OK, NONE, 3},
    {"identity get in 6", 6, CTL, DAT_IDENTITY, MSG_GET, OK, NONE, 6},
    {"open in 3", 3, CTL, DAT_IDENTITY, MSG_OPENDS, OK, NONE, 4},
    {"open in 4", 4, CTL, DAT_IDENTITY, MSG_OPENDS, FAIL, SEQ, 4},
    {"close in 3", 3, CTL, DAT_IDENTITY, MSG_CLOSEDS, FAIL, SEQ, 3},
    {"close in 4", 4, CTL, DAT_IDENTITY, MSG_CLOSEDS, OK, NONE, 3},
    {"close in 5", 5, CTL, DAT_IDENTITY, MSG_CLOSEDS, OK, NONE, 3},
    {"close in 7", 7, CTL, DAT_IDENTITY, MSG_CLOSEDS, OK, NONE, 3},
    {"identity getfirst", 4, CTL, DAT_IDENTITY, MSG_GETFIRST, FAIL, PROTO, 4},
    {"enable in 3", 3, CTL, DAT_USERINTERFACE, MSG_ENABLEDS, FAIL, SEQ, 3},
    {"enable in 4", 4, CTL, DAT_USERINTERFACE, MSG_ENABLEDS, OK, NONE, 5},
    {"enable in 5", 5, CTL, DAT_USERINTERFACE, MSG_ENABLEDS, FAIL, SEQ, 5},
    {"disable in 4", 4, CTL, DAT_USERINTERFACE, MSG_DISABLEDS, FAIL, SEQ, 4},
    {"disable in 5", 5, CTL, DAT_USERINTERFACE, MSG_DISABLEDS, OK, NONE, 4},
    {"disable in 6", 6, CTL, DAT_USERINTERFACE, MSG_DISABLEDS, OK, NONE, 4},
    {"disable in 7", 7, CTL, DAT_USERINTERFACE, MSG_DISABLEDS, OK, NONE, 4},
    {"enable ui only", 4, CTL, DAT_USERINTERFACE, MSG_ENABLEDSUIONLY, FAIL, PROTO, 4},
    {"capability get in 3", 3, CTL, DAT_CAPABILITY, MSG_GET, OK, NONE, 3},
    {"capability get in 7", 7, CTL, DAT_CAPABILITY, MSG_GETCURRENT, OK, NONE, 7},
    {"capability set in 4", 4, CTL, DAT_CAPABILITY, MSG_SET, OK, NONE, 4},
    {"capability set in 3", 3, CTL, DAT_CAPABILITY, MSG_SET, FAIL, SEQ, 3},
    {"capability set in 5", 5, CTL, DAT_CAPABILITY, MSG_SET, FAIL, SEQ, 5},
    {"capability reset in 6", 6, CTL, DAT_CAPABILITY, MSG_RESET, FAIL, SEQ, 6},
    {"capability query support", 4, CTL, DAT_CAPABILITY, MSG_QUERYSUPPORT, FAIL, PROTO, 4},
    {"pending get in 3", 3, CTL, DAT_PENDINGXFERS, MSG_GET, OK, NONE, 3},
    {"end transfer in 5", 5, CTL, DAT_PENDINGXFERS, MSG_ENDXFER, FAIL, SEQ, 5},
    {"end transfer in 6", 6, CTL, DAT_PENDINGXFERS, MSG_ENDXFER, OK, NONE, 5},
    {"end transfer in 7", 7, CTL, DAT_PENDINGXFERS, MSG_ENDXFER, OK, NONE, 5},
    {"pending reset in 6", 6, CTL, DAT_PENDINGXFERS, MSG_RESET, OK, NONE, 5},
    {"pending reset in 7", 7, CTL, DAT_PENDINGXFERS, MSG_RESET, FAIL, SEQ, 7},
    {"pending set", 6, CTL, DAT_PENDINGXFERS, MSG_SET, FAIL, PROTO, 6},
    {"memory setup in 3", 3, CTL, DAT_SETUPMEMXFER, MSG_GET, FAIL, SEQ, 3},
    {"memory setup in 4", 4, CTL, DAT_SETUPMEMXFER, MSG_GET, OK, NONE, 4},
    {"memory setup in 6", 6, CTL, DAT_SETUPMEMXFER, MSG_GET, OK, NONE, 6},
    {"memory setup in 7", 7, CTL, DAT_SETUPMEMXFER, MSG_GET, FAIL, SEQ, 7},
    {"memory setup set", 4, CTL, DAT_SETUPMEMXFER, MSG_SET, FAIL, PROTO, 4},
    {"file setup in 5", 5, CTL, DAT_SETUPFILEXFER, MSG_GET, FAIL, SEQ, 5},
    {"file setup in 6", 6, CTL, DAT_SETUPFILEXFER, MSG_SET, OK, NONE, 6},
    {"file setup in 4", 4, CTL, DAT_SETUPFILEXFER, MSG_SET, FAIL, SEQ, 4},
    {"status get", 5, CTL, DAT_STATUS, MSG_GET, OK, NONE, 5},
    {"status set", 5, CTL, DAT_STATUS, MSG_SET, FAIL, PROTO, 5},
    {"transfer group", 4, CTL, DAT_XFERGROUP, MSG_GET, OK, NONE, 4},
    {"event", 4, CTL, DAT_EVENT, MSG_GET, FAIL, PROTO, 4},
    {"parent", 4, CTL, DAT_PARENT, MSG_OPENDSM, FAIL, PROTO, 4},
    {"image info in 5", 5, IMG, DAT_IMAGEINFO, MSG_GET, FAIL, SEQ, 5},
    {"image info in 6", 6, IMG, DAT_IMAGEINFO, MSG_GET, OK, NONE, 6},
    {"image info set", 6, IMG, DAT_IMAGEINFO, MSG_SET, FAIL, PROTO, 6},
    {"layout get in 3", 3, IMG, DAT_IMAGELAYOUT, MSG_GET, FAIL, SEQ, 3},
    {"layout get in 6", 6, IMG, DAT_IMAGELAYOUT, MSG_GETDEFAULT, OK, NONE, 6},
    {"layout get in 7", 7, IMG, DAT_IMAGELAYOUT, MSG_GET, FAIL, SEQ, 7},
    {"layout set in 4", 4, IMG, DAT_IMAGELAYOUT, MSG_SET, OK, NONE, 4},
    {"layout set in 5", 5, IMG, DAT_IMAGELAYOUT, MSG_SET, FAIL, SEQ, 5},
    {"layout reset in 4", 4, IMG, DAT_IMAGELAYOUT, MSG_RESET, OK, NONE, 4},
    {"layout getcurrent", 4, IMG, DAT_IMAGELAYOUT, MSG_GETCURRENT, FAIL, PROTO, 4},
    {"native in 5", 5, IMG, DAT_IMAGENATIVEXFER, MSG_GET, FAIL, SEQ, 5},
    {"native in 6", 6, IMG, DAT_IMAGENATIVEXFER, MSG_GET, DONE, NONE, 7},
    {"native in 7", 7, IMG, DAT_IMAGENATIVEXFER, MSG_GET, FAIL, SEQ, 7},
    {"native set", 6, IMG, DAT_IMAGENATIVEXFER, MSG_SET, FAIL, PROTO, 6},
    {"memory in 5", 5, IMG, DAT_IMAGEMEMXFER, MSG_GET, FAIL, SEQ, 5},
    {"memory in 6, one strip", 6, IMG, DAT_IMAGEMEMXFER, MSG_GET, DONE, NONE, 7},
    {"memory in 7 after native", 7, IMG, DAT_IMAGEMEMXFER, MSG_GET, FAIL, TWCC_OPERATIONERROR, 7},
    {"file before setup", 6, IMG, DAT_IMAGEFILEXFER, MSG_GET, FAIL, PROTO, 6},
    {"file in 5", 5, IMG, DAT_IMAGEFILEXFER, MSG_GET, FAIL, SEQ, 5},
    {"file set", 6, IMG, DAT_IMAGEFILEXFER, MSG_SET, FAIL, PROTO, 6},
    {"palette", 6, IMG, DAT_PALETTE8, MSG_GET, FAIL, PROTO, 6},
    {"other image type", 6, IMG, DAT_CIECOLOR, MSG_GET, FAIL, PROTO, 6},
    {"other group", 4, DG_AUDIO, DAT_NULL, MSG_GET, FAIL, PROTO, 4},
};

// Each row gets a fresh harness, so no row sees what an earlier one left behind; Release runs
// after the checks so that any block the call returned is freed.
TEST(TwainTripletTable, EachTripletInEachState) {
  for (const auto& c : kTriplets) {
    SCOPED_TRACE(c.name);
    DsHarness h;
    h.ToState(c.state);
    TripletData data;
    EXPECT_EQ(h.Call(c.dg, c.dat, c.msg, data.For(c)), c.rc);
    EXPECT_EQ(h.Status(), c.cc);
    EXPECT_EQ(h.ds->state(), c.after);
    data.Release(c);
  }
}

// DAT_STATUS does not clear the code it reports; the last failure stays until some other triplet
// succeeds and sets TWCC_SUCCESS.
TEST(TwainConditionCodes, StatusKeepsTheLastFailureUntilAnotherTriplet) {
  DsHarness h;
  h.ToState(4);
  TW_USERINTERFACE ui{};
  EXPECT_EQ(h.Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_FAILURE);
  EXPECT_EQ(h.Status(), TWCC_SEQERROR);
  EXPECT_EQ(h.Status(), TWCC_SEQERROR);  // a second DAT_STATUS still sees it
  TW_IDENTITY id{};
  EXPECT_EQ(h.Call(DG_CONTROL, DAT_IDENTITY, MSG_GET, &id), TWRC_SUCCESS);
  EXPECT_EQ(h.Status(), TWCC_SUCCESS);
}

// A triplet whose origin carries a different Id (99) than the application that opened the source
// returns success yet does nothing: the source stays open in 4 and keeps application Id 1.
TEST(TwainConditionCodes, AnotherApplicationChangesNothing) {
  DsHarness h;
  h.ToState(4);
  TW_IDENTITY other = h.app;
  other.Id = 99;
  TW_IDENTITY id{};
  EXPECT_EQ(h.ds->DispatchTriplet(&other, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &id), TWRC_SUCCESS);
  EXPECT_EQ(h.ds->state(), 4);
  EXPECT_EQ(+h.ds->applicationIdentity().Id, 1u);
}

// A null origin is reported as TWCC_BADPROTOCOL and a null data pointer as TWCC_BADVALUE; in both
// cases the source stays in state 4.
TEST(TwainConditionCodes, MissingOriginOrDataIsRefused) {
  DsHarness h;
  h.ToState(4);
  TW_IDENTITY id{};
  EXPECT_EQ(h.ds->DispatchTriplet(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &id), TWRC_FAILURE);
  EXPECT_EQ(h.ds->state(), 4);
  EXPECT_EQ(h.Status(), TWCC_BADPROTOCOL);
  EXPECT_EQ(h.Call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, nullptr), TWRC_FAILURE);
  EXPECT_EQ(h.Status(), TWCC_BADVALUE);
  EXPECT_EQ(h.Call(DG_CONTROL, DAT_CAPABILITY, MSG_GET, nullptr), TWRC_FAILURE);
  EXPECT_EQ(h.ds->state(), 4);
}

// Before any open the source already answers MSG_GET with its fixed identity: protocol 2, the
// control and image groups plus DF_DS2, version 2.72 and its texts.
TEST(TwainIdentity, ReportsA2xSourceWithItsTexts) {
  DsHarness h;
  TW_IDENTITY id{};
  ASSERT_EQ(h.Call(DG_CONTROL, DAT_IDENTITY, MSG_GET, &id), TWRC_SUCCESS);
  EXPECT_EQ(id.ProtocolMajor, 2);
  EXPECT_EQ(+id.SupportedGroups, DG_CONTROL | DG_IMAGE | DF_DS2);
  EXPECT_EQ(id.Version.MajorNum, 2);
  EXPECT_EQ(id.Version.MinorNum, 72);
  EXPECT_STREQ(id.Version.Info, "Version 2.72  build 0");
  EXPECT_STREQ(id.Manufacturer, "Vandrel");
  EXPECT_STREQ(id.ProductFamily, "Welk");
  EXPECT_STREQ(id.ProductName, "Welk");
  // After the open the source carries the identifier the manager assigned.
  ASSERT_EQ(h.Open(), TWRC_SUCCESS);
  ASSERT_EQ(h.Call(DG_CONTROL, DAT_IDENTITY, MSG_GET, &id), TWRC_SUCCESS);
  EXPECT_EQ(+id.Id, 7u);  // unary plus: packed members by value
}

// Entry points with DSM_Entry but no memory functions are refused as a bad value in state 3. In
// state 4 the same incomplete record gets TWCC_SEQERROR, so the state is checked before the
// record's contents.
TEST(TwainEntryPoints, IncompleteOrLateEntryPointsAreRefused) {
  DsHarness h;
  TW_ENTRYPOINT ep{};
  ep.Size = sizeof ep;
  ep.DSM_Entry = &DsHarness::ManagerEntry;  // no memory functions
  EXPECT_EQ(h.Call(DG_CONTROL, DAT_ENTRYPOINT, MSG_SET, &ep), TWRC_FAILURE);
  EXPECT_EQ(h.Status(), TWCC_BADVALUE);
  h.ToState(4);
  EXPECT_EQ(h.Call(DG_CONTROL, DAT_ENTRYPOINT, MSG_SET, &ep), TWRC_FAILURE);
  EXPECT_EQ(h.Status(), TWCC_SEQERROR);
}

// The open must reach a manager; with no entry points and no DSM_Entry to find, it fails with
// TWCC_BUMMER and leaves the source closed in state 3.
TEST(TwainOpen, WithoutAManagerToAnnounceToTheOpenFails) {
  DsHarness h(true, false);  // no entry points, and no DSM_Entry in this process
  EXPECT_EQ(h.Open(), TWRC_FAILURE);
  EXPECT_EQ(h.Status(), TWCC_BUMMER);
  EXPECT_EQ(h.ds->state(), 3);
}

// With ShowUI false, MSG_ENABLEDS captures and sends MSG_XFERREADY to application Id 1 before it
// returns, going straight to state 6 with one pending transfer; no preview and no dialog are
// shown.
TEST(TwainEnable, WithoutUserInterfaceAnnouncesTheImageBeforeReturning) {
  DsHarness h;
  ASSERT_EQ(h.Open(), TWRC_SUCCESS);
  ASSERT_EQ(h.Enable(false), TWRC_SUCCESS);
  EXPECT_EQ(h.announced, std::vector<TW_UINT16>{MSG_XFERREADY});
  EXPECT_EQ(h.announcedTo, std::vector<TW_UINT32>{1});
  EXPECT_EQ(h.ds->state(), 6);
  EXPECT_FALSE(h.camera->lastShowPreview);
  EXPECT_EQ(h.dialog->shows, 0);
  TW_PENDINGXFERS p{};
  ASSERT_EQ(h.Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_GET, &p), TWRC_SUCCESS);
  EXPECT_EQ(p.Count, 1);
}

// With the dialog, enabling shows the preview once and starts the timer but announces nothing;
// only Capture moves the source from 5 to 6 with MSG_XFERREADY.
TEST(TwainEnable, WithUserInterfaceWaitsForTheCapture) {
  DsHarness h;
  h.ToState(5);
  EXPECT_TRUE(h.announced.empty());
  EXPECT_TRUE(h.camera->lastShowPreview);
  EXPECT_EQ(h.dialog->shows, 1);
  EXPECT_TRUE(h.ds->timerRunning());
  ASSERT_TRUE(h.ds->Capture());
  EXPECT_EQ(h.announced, std::vector<TW_UINT16>{MSG_XFERREADY});
  EXPECT_EQ(h.ds->state(), 6);
  // A second capture in state 6 replaces the image without another announcement.
  ASSERT_TRUE(h.ds->Capture());
  EXPECT_EQ(h.announced.size(), 1u);
}

// Without a camera the enable fails with TWCC_OPERATIONERROR, leaves the source open in 4 with one
// message box, and starts no timer.
TEST(TwainEnable, WithoutCameraShowsTheMessageAndStaysOpen) {
  DsHarness h;
  h.camera->attached = false;
  ASSERT_EQ(h.Open(), TWRC_SUCCESS);
  EXPECT_EQ(h.Enable(true), TWRC_FAILURE);
  EXPECT_EQ(h.Status(), TWCC_OPERATIONERROR);
  EXPECT_EQ(h.ds->state(), 4);
  EXPECT_EQ(h.messageBoxes, std::vector<std::string>{"Welk: Please attach an Welk camera!"});
  EXPECT_FALSE(h.ds->timerRunning());
}

// A camera that is there but refused: the message and the status's text say why, and the
// text goes with the failure it explains.
TEST(TwainEnable, ARefusedCameraIsExplainedInTheMessageAndTheStatusText) {
  // When the camera reports why it is missing, that reason is appended after a blank line to the
  // usual message.
  DsHarness h;
  h.camera->attached = false;
  h.camera->whyMissing = "The camera 7e10:7e12 on USB port 1-3 is in use by another program.";
  ASSERT_EQ(h.Open(), TWRC_SUCCESS);
  EXPECT_EQ(h.Enable(true), TWRC_FAILURE);
  EXPECT_EQ(h.messageBoxes, std::vector<std::string>{"Welk: Please attach an Welk camera!\n\n" +
                                                     h.camera->whyMissing});
  // Asks DAT_STATUSUTF8 for the text of one condition code; Size counts the terminating NUL, and
  // the block is freed here with std::free because it is the caller's.
  auto words = [&](TW_UINT16 code) {
    TW_STATUSUTF8 s{};
    s.Status.ConditionCode = code;
    EXPECT_EQ(h.Call(DG_CONTROL, DAT_STATUSUTF8, MSG_GET, &s), TWRC_SUCCESS);
    if (!s.UTF8string) return std::string("no text");
    const std::string text(static_cast<const char*>(s.UTF8string));
    EXPECT_EQ(s.Size, text.size() + 1);
    std::free(s.UTF8string);
    return text;
  };
  EXPECT_EQ(h.Status(), TWCC_OPERATIONERROR);  // DAT_STATUS keeps the failure and its words
  EXPECT_EQ(words(TWCC_OPERATIONERROR), h.camera->whyMissing);
  // Only the code of the last failure carries its reason; any other code gets the generic text,
  // here "condition code 6" for TWCC_BADCAP.
  EXPECT_EQ(words(TWCC_BADCAP), "condition code 6");
  // The next triplet's outcome replaces both.
  TW_IDENTITY identity{};
  EXPECT_EQ(h.Call(DG_CONTROL, DAT_IDENTITY, MSG_GET, &identity), TWRC_SUCCESS);
  // After the successful MSG_GET the stored reason is gone, so even TWCC_OPERATIONERROR (5) gets
  // only the generic text.
  EXPECT_EQ(words(TWCC_OPERATIONERROR), "condition code 5");
}

// Two ways the dialog can fail: the harness has none (TWCC_BUMMER), or it cannot be created
// (TWCC_LOWMEMORY). Either way the source stays in 4 with no camera left open and no timer
// running.
TEST(TwainEnable, AFailedDialogLeavesNoCameraOpen) {
  struct Case {
    const char* name;
    bool withDialog;
    bool canCreate;
    TW_UINT16 cc;
  };
  for (const Case& c : {Case{"no dialog", false, true, TWCC_BUMMER},
                        Case{"dialog not created", true, false, TWCC_LOWMEMORY}}) {
    SCOPED_TRACE(c.name);
    DsHarness h(c.withDialog);
    h.dialog->canCreate = c.canCreate;
    ASSERT_EQ(h.Open(), TWRC_SUCCESS);
    EXPECT_EQ(h.Enable(true), TWRC_FAILURE);
    EXPECT_EQ(h.Status(), c.cc);
    EXPECT_EQ(h.ds->state(), 4);
    EXPECT_EQ(h.camera->openCameras, 0);
    EXPECT_FALSE(h.ds->timerRunning());
  }
}

// Closing from states 5, 6 or 7 must undo the enable as well: back to 3, timer stopped, camera
// closed, dialog destroyed once, and the application identity cleared to Id 0.
TEST(TwainClose, FromAnEnabledStateDisablesStopsTheTimerAndClosesTheCamera) {
  for (int state : {5, 6, 7}) {
    SCOPED_TRACE(state);
    DsHarness h;
    h.ToState(state);
    EXPECT_EQ(h.camera->openCameras, 1);
    TW_IDENTITY id{};
    ASSERT_EQ(h.Call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &id), TWRC_SUCCESS);
    EXPECT_EQ(h.ds->state(), 3);
    EXPECT_FALSE(h.ds->timerRunning());
    EXPECT_EQ(h.camera->openCameras, 0);
    EXPECT_EQ(h.dialog->destroys, 1);
    EXPECT_EQ(+h.ds->applicationIdentity().Id, 0u);
  }
}

// CAP_XFERCOUNT counts down by one per ended transfer: 1 goes to 0 and 3 to 2, while -1 stays -1
// and is not counted.
TEST(TwainPendingTransfers, EndingATransferCountsItAgainstTheTransferCount) {
  struct Case {
    int xferCount;
    int remainingAfter;
  };
  for (const Case& c : {Case{-1, -1}, Case{1, 0}, Case{3, 2}}) {
    SCOPED_TRACE(c.xferCount);
    DsHarness h;
    ASSERT_EQ(h.Open(), TWRC_SUCCESS);
    ASSERT_EQ(h.SetCap(CAP_XFERCOUNT, Container::OneValue(TWTY_INT16, c.xferCount)), TWRC_SUCCESS);
    ASSERT_EQ(h.Enable(true), TWRC_SUCCESS);
    ASSERT_TRUE(h.ds->Capture());
    // A memory transfer finished in its first strip is a transfer too.
    std::vector<uint8_t> strip(1 << 20);
    TW_IMAGEMEMXFER mx{};
    mx.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
    mx.Memory.Length = static_cast<TW_UINT32>(strip.size());
    mx.Memory.TheMem = strip.data();
    ASSERT_EQ(h.Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &mx), TWRC_XFERDONE);
    EXPECT_EQ(h.ds->state(), 7);
    TW_PENDINGXFERS p{};
    ASSERT_EQ(h.Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &p), TWRC_SUCCESS);
    // Count reports the images still waiting, and one capture yields one image, so it is 0 after
    // the end and the source drops back to 5 whatever the transfer count says.
    EXPECT_EQ(p.Count, 0);  // one image per capture
    EXPECT_EQ(h.ds->state(), 5);
    EXPECT_EQ(h.ds->remainingTransfers(), c.remainingAfter);
  }
}

// MSG_RESET ignores the Count the caller passes in (5), writes 0 into it, drops the captured image
// and returns from 6 to 5.
TEST(TwainPendingTransfers, ResetDropsTheImage) {
  DsHarness h;
  h.ToState(6);
  TW_PENDINGXFERS p{};
  p.Count = 5;
  ASSERT_EQ(h.Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &p), TWRC_SUCCESS);
  EXPECT_EQ(p.Count, 0);
  EXPECT_EQ(h.ds->state(), 5);
  ASSERT_EQ(h.Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_GET, &p), TWRC_SUCCESS);
  EXPECT_EQ(p.Count, 0);
}

// In state 5 an event is the source's only if the dialog takes it; then TWRC_DSEVENT is returned
// and TWMessage, here MSG_XFERREADY going in, is rewritten to MSG_NULL.
TEST(TwainEvents, TheDialogTakesOnlyWhatItProcesses) {
  DsHarness h;
  h.ToState(5);
  int message = 0;
  TW_EVENT ev{&message, MSG_XFERREADY};
  EXPECT_EQ(h.Call(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &ev), TWRC_NOTDSEVENT);
  h.dialog->takesEvents = true;
  EXPECT_EQ(h.Call(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &ev), TWRC_DSEVENT);
  EXPECT_EQ(ev.TWMessage, MSG_NULL);
  // Without an enabled dialog nothing is the source's.
  TW_USERINTERFACE ui{};
  ASSERT_EQ(h.Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
  // After disabling, back in state 4, the event is refused even though takesEvents is still true.
  EXPECT_EQ(h.Call(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &ev), TWRC_NOTDSEVENT);
}

// RequestClose only announces MSG_CLOSEDSREQ to the application; the source stays enabled in 5
// until the application disables it.
TEST(TwainEvents, ClosingTheDialogAsksTheApplication) {
  DsHarness h;
  h.ToState(5);
  h.ds->RequestClose();
  EXPECT_EQ(h.announced, std::vector<TW_UINT16>{MSG_CLOSEDSREQ});
  EXPECT_EQ(h.ds->state(), 5);
}

// The value starts with all bits set, so a write that filled only its low 16 bits would leave
// 0xFFFF0002 on a little-endian machine instead of DG_IMAGE.
TEST(TwainTransferGroup, WritesTheWholeValue) {
  DsHarness h;
  TW_UINT32 group = 0xFFFFFFFF;
  ASSERT_EQ(h.Call(DG_CONTROL, DAT_XFERGROUP, MSG_GET, &group), TWRC_SUCCESS);
  EXPECT_EQ(group, DG_IMAGE);
}

}  // namespace
}  // namespace tesk::twain::testing
