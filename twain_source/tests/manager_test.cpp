// Our source manager with the built data sources: finding them, opening, the announcement
// to the application, transfers, and many load/open/close/unload cycles.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>

#include "platform/testing/env_guard.h"
#include "twain_source/testing/scripted_frames.h"
#include "twain_source/twain_defs.h"

namespace tesk::twain::testing {
namespace {

int g_xferReady = 0;

TW_UINT16 Callback(TW_IDENTITY*, TW_IDENTITY*, TW_UINT32, TW_UINT16, TW_UINT16 msg, TW_MEMREF) {
  if (msg == MSG_XFERREADY) ++g_xferReady;
  return TWRC_SUCCESS;
}

// An application that answers the source's "transfer ready" inside its callback: the
// transfer and its end, on the thread the source announced it from.
struct AnswerInCallback {
  DSMENTRYPROC dsm = nullptr;
  TW_IDENTITY* app = nullptr;
  TW_IDENTITY* source = nullptr;
  TW_ENTRYPOINT* entry = nullptr;
  TW_UINT16 transfer = TWRC_FAILURE, end = TWRC_FAILURE;
};
AnswerInCallback g_answer;

TW_UINT16 TransferringCallback(TW_IDENTITY*, TW_IDENTITY*, TW_UINT32, TW_UINT16, TW_UINT16 msg,
                               TW_MEMREF) {
  if (msg != MSG_XFERREADY) return TWRC_SUCCESS;
  AnswerInCallback& a = g_answer;
  TW_HANDLE h = nullptr;
  a.transfer = a.dsm(a.app, a.source, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &h);
  if (h) a.entry->DSM_MemFree(h);
  TW_PENDINGXFERS p{};
  a.end = a.dsm(a.app, a.source, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &p);
  return TWRC_SUCCESS;
}

class TwainOurManager : public ::testing::Test {
 protected:
  void Load(const std::string& folder) {
    m_env.Set("TESK_TWAIN_DS_DIR", folder);
    m_lib = dlopen(TESK_TWAIN_DSM_SO, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(m_lib, nullptr) << dlerror();
    m_dsm = reinterpret_cast<DSMENTRYPROC>(dlsym(m_lib, "DSM_Entry"));
    ASSERT_NE(m_dsm, nullptr);
    std::memset(&m_app, 0, sizeof m_app);
    m_app.ProtocolMajor = 2;
    m_app.ProtocolMinor = 4;
    m_app.SupportedGroups = DF_APP2 | DG_CONTROL | DG_IMAGE;
    std::strcpy(m_app.ProductName, "manager test");
  }
  void TearDown() override {
    if (m_lib) dlclose(m_lib);
  }
  TW_UINT16 Call(TW_IDENTITY* dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data) {
    return m_dsm(&m_app, dest, dg, dat, msg, data);
  }
  TW_UINT16 SourceStatus() {
    TW_STATUS s{};
    Call(&m_source, DG_CONTROL, DAT_STATUS, MSG_GET, &s);
    return s.ConditionCode;
  }
  void OpenManager() {
    ASSERT_EQ(Call(nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, nullptr), TWRC_SUCCESS);
    TW_ENTRYPOINT ep{};
    ep.Size = sizeof ep;
    ASSERT_EQ(Call(nullptr, DG_CONTROL, DAT_ENTRYPOINT, MSG_GET, &ep), TWRC_SUCCESS);
    m_entry = ep;
  }
  // `alone`: the folder holds no other source.
  void OpenSource(const char* name, bool alone = true) {
    TW_IDENTITY id{};
    ASSERT_EQ(Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &id), TWRC_SUCCESS);
    if (alone) {
      EXPECT_STREQ(id.ProductName, name);
      EXPECT_EQ(Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &id), TWRC_ENDOFLIST);
    }
    m_source = TW_IDENTITY{};
    std::strcpy(m_source.ProductName, name);
    ASSERT_EQ(Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &m_source), TWRC_SUCCESS);
    EXPECT_NE(+m_source.Id, 0u);
  }
  void EnableWelkWithoutCamera() {
    const std::filesystem::path welk = TESK_TWAIN_WELK_DS;
    Load(welk.parent_path().string());
    ASSERT_NO_FATAL_FAILURE(OpenManager());
    ASSERT_NO_FATAL_FAILURE(OpenSource("Welk", false));
    EXPECT_TRUE(m_source.SupportedGroups & DF_DS2);
    TW_USERINTERFACE ui{};
    EXPECT_EQ(Call(&m_source, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_FAILURE);
    EXPECT_EQ(SourceStatus(), TWCC_OPERATIONERROR);
    // The status in words says which case it is; the block is the application's to free.
    TW_STATUSUTF8 words{};
    words.Status.ConditionCode = TWCC_OPERATIONERROR;
    ASSERT_EQ(Call(&m_source, DG_CONTROL, DAT_STATUSUTF8, MSG_GET, &words), TWRC_SUCCESS);
    ASSERT_TRUE(words.UTF8string);
    const std::string text(static_cast<const char*>(words.UTF8string));
    EXPECT_EQ(words.Size, text.size() + 1);
    EXPECT_EQ(text.rfind("No camera was found.", 0), 0u) << text;
    std::free(words.UTF8string);
    ASSERT_NO_FATAL_FAILURE(CloseAll());
  }
  // A sources folder holding a copy of the scripted source in each of `subfolders`: the
  // manager must list that source alone, and open and close it.
  void OpenScriptedAloneFromCopiesIn(std::initializer_list<const char*> subfolders) {
    const std::filesystem::path folder =
        std::filesystem::path(::testing::TempDir()) / ("tesk-ds-" + std::to_string(::getpid()));
    for (const char* sub : subfolders) {
      std::filesystem::create_directories(folder / sub);
      std::filesystem::copy_file(std::string(TESK_TWAIN_SCRIPTED_DIR) + "/Scripted.ds",
                                 folder / sub / "Scripted.ds",
                                 std::filesystem::copy_options::overwrite_existing);
    }
    Load(folder.string());
    ASSERT_NO_FATAL_FAILURE(OpenManager());
    ASSERT_NO_FATAL_FAILURE(OpenSource(TESK_SCRIPTED_NAME));
    ASSERT_NO_FATAL_FAILURE(CloseAll());
    std::filesystem::remove_all(folder);
  }
  void CloseAll() {
    ASSERT_EQ(Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &m_source), TWRC_SUCCESS);
    ASSERT_EQ(Call(nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, nullptr), TWRC_SUCCESS);
  }

  tesk::testing::ScopedEnv m_env;
  void* m_lib = nullptr;
  DSMENTRYPROC m_dsm = nullptr;
  TW_IDENTITY m_app{};
  TW_IDENTITY m_source{};
  TW_ENTRYPOINT m_entry{};
};

TEST_F(TwainOurManager, HundredSessionsLoadOpenTransferCloseAndUnloadTheSource) {
  Load(TESK_TWAIN_SCRIPTED_DIR);
  g_xferReady = 0;
  for (int i = 0; i < 100; ++i) {
    SCOPED_TRACE(i);
    ASSERT_NO_FATAL_FAILURE(OpenManager());
    ASSERT_NO_FATAL_FAILURE(OpenSource(TESK_SCRIPTED_NAME));
    TW_CALLBACK cb{};
    cb.CallBackProc = reinterpret_cast<TW_MEMREF>(&Callback);
    ASSERT_EQ(Call(&m_source, DG_CONTROL, DAT_CALLBACK, MSG_REGISTER_CALLBACK, &cb), TWRC_SUCCESS);
    TW_USERINTERFACE ui{};
    ASSERT_EQ(Call(&m_source, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
    ASSERT_EQ(g_xferReady, i + 1);
    TW_HANDLE h = nullptr;
    ASSERT_EQ(Call(&m_source, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &h), TWRC_XFERDONE);
    const auto* dib = static_cast<const uint8_t*>(m_entry.DSM_MemLock(h));
    int32_t width = 0;
    std::memcpy(&width, dib + 4, 4);
    EXPECT_EQ(width, TESK_SCRIPTED_WIDTH);
    m_entry.DSM_MemUnlock(h);
    m_entry.DSM_MemFree(h);
    TW_PENDINGXFERS p{};
    ASSERT_EQ(Call(&m_source, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &p), TWRC_SUCCESS);
    ASSERT_EQ(Call(&m_source, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
    ASSERT_NO_FATAL_FAILURE(CloseAll());
  }
}

// Enabled without a user interface, the source announces its image from inside
// MSG_ENABLEDS, so the application's answer comes in while that triplet still runs.
TEST_F(TwainOurManager, AnApplicationMayTransferFromInsideItsCallback) {
  Load(TESK_TWAIN_SCRIPTED_DIR);
  ASSERT_NO_FATAL_FAILURE(OpenManager());
  ASSERT_NO_FATAL_FAILURE(OpenSource(TESK_SCRIPTED_NAME));
  g_answer = AnswerInCallback{m_dsm, &m_app, &m_source, &m_entry};
  TW_CALLBACK cb{};
  cb.CallBackProc = reinterpret_cast<TW_MEMREF>(&TransferringCallback);
  ASSERT_EQ(Call(&m_source, DG_CONTROL, DAT_CALLBACK, MSG_REGISTER_CALLBACK, &cb), TWRC_SUCCESS);
  TW_USERINTERFACE ui{};
  ASSERT_EQ(Call(&m_source, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
  EXPECT_EQ(g_answer.transfer, TWRC_XFERDONE);
  EXPECT_EQ(g_answer.end, TWRC_SUCCESS);
  ASSERT_EQ(Call(&m_source, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
  ASSERT_NO_FATAL_FAILURE(CloseAll());
}

TEST_F(TwainOurManager, WithoutCallbackTheAnnouncementWaitsForTheNextEvent) {
  Load(TESK_TWAIN_SCRIPTED_DIR);
  ASSERT_NO_FATAL_FAILURE(OpenManager());
  ASSERT_NO_FATAL_FAILURE(OpenSource(TESK_SCRIPTED_NAME));
  TW_USERINTERFACE ui{};
  ASSERT_EQ(Call(&m_source, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
  int message = 0;
  TW_EVENT ev{&message, MSG_NULL};
  EXPECT_EQ(Call(&m_source, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &ev), TWRC_DSEVENT);
  EXPECT_EQ(+ev.TWMessage, MSG_XFERREADY);
  EXPECT_EQ(Call(&m_source, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &ev), TWRC_NOTDSEVENT);
  // Closing from state 6 disables first.
  ASSERT_NO_FATAL_FAILURE(CloseAll());
}

TEST_F(TwainOurManager, WelkSourceWithoutACameraRefusesToEnable) {
  // A source stays loaded for the life of the process (-z nodelete), and its driver library
  // keeps the cameras it saw: the check runs in a process of its own, without cameras
  // whatever this one has seen or was given.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        m_env.Unset("TESK_CAMERAS");
        m_env.Set("TESK_USB_PLUGIN", "/nonexistent/libtesk_usb_cameras.so");  // no bus at all
        EnableWelkWithoutCamera();
        std::exit(HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Installed sources lie one folder each under the sources folder, as the public manager lays
// them out; without a setting the manager looks beside itself (../twain), where the build and
// the install put the family sources.
TEST_F(TwainOurManager, FindsSourcesInTheirOwnFoldersAndBesideItselfWithoutASetting) {
  ASSERT_NO_FATAL_FAILURE(OpenScriptedAloneFromCopiesIn({"Scripted"}));

  ::unsetenv("TESK_TWAIN_DS_DIR");
  ASSERT_NO_FATAL_FAILURE(OpenManager());
  std::string names;
  TW_IDENTITY id{};
  for (TW_UINT16 msg = MSG_GETFIRST; Call(nullptr, DG_CONTROL, DAT_IDENTITY, msg, &id) == TWRC_SUCCESS;
       msg = MSG_GETNEXT)
    names += std::string(id.ProductName) + ";";
  for (const char* family : {"Tarn;", "Welk;", "Quor;"}) EXPECT_NE(names.find(family), std::string::npos) << names;
  ASSERT_EQ(Call(nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, nullptr), TWRC_SUCCESS);
}

// The package puts copies of its sources into the public manager's folder, which ours also
// searches: a byte-for-byte copy in another folder is the same source, listed once.
TEST_F(TwainOurManager, ACopyOfASourceInAnotherFolderIsListedOnce) {
  ASSERT_NO_FATAL_FAILURE(OpenScriptedAloneFromCopiesIn({"Scripted", "Copy"}));
}

TEST(TwainDataSourceObjects, ExportOnlyDsEntryAndStayLoaded) {
  for (const std::string& path :
       {std::string(TESK_TWAIN_WELK_DS), std::string(TESK_TWAIN_SCRIPTED_DIR) + "/Scripted.ds"}) {
    SCOPED_TRACE(path);
    const std::string command = "nm -D --defined-only '" + path + "'";
    FILE* nm = ::popen(command.c_str(), "r");
    ASSERT_NE(nm, nullptr);
    std::string exported;
    char line[512];
    while (std::fgets(line, sizeof line, nm)) {
      // Sanitizer builds add their own interface symbols; ours are the rest.
      if (std::strstr(line, " __") || std::strstr(line, " _init") || std::strstr(line, " _fini")) continue;
      exported += line;
    }
    ASSERT_EQ(::pclose(nm), 0) << "nm could not read " << path;
    EXPECT_NE(exported.find(" T DS_Entry\n"), std::string::npos) << exported;
    EXPECT_EQ(exported.find('\n'), exported.rfind('\n')) << "more than DS_Entry: " << exported;

    const std::string readelf = "readelf -d '" + path + "'";
    FILE* re = ::popen(readelf.c_str(), "r");
    ASSERT_NE(re, nullptr);
    std::string dynamic;
    while (std::fgets(line, sizeof line, re)) dynamic += line;
    ::pclose(re);
    EXPECT_NE(dynamic.find("NODELETE"), std::string::npos);
  }
}

}  // namespace
}  // namespace tesk::twain::testing
