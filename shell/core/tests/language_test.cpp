/*
 * Tests LanguageModule, which finds language files, chooses one, and translates the interface from
 * it. A module is built from a first command id, a list capacity and an optional Profile backed by
 * an INI QSettings file. LangScanFolder or LangAddFile fill a language list sorted by name, and
 * the LangSelect functions set the current language. Menu, string, prompt, dialog and font lookups
 * then try the current file first and fall back to the built-in texts. The Language popup's item
 * ids follow list positions. The helpers LangGuideFolder, SupportAddress and FormatLangText are
 * covered too.
 */
#include "shell/core/language.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "resources/ui_data.h"
#include "shell/core/lang_format.h"
#include "shell/core/profile.h"
#include "platform/testing/temp_dir.h"

namespace tesk {
namespace {

using testing::TempDir;

// Builds the text of a language file: an [Info] section with Language and LanguageID, then a
// Product line unless product is empty, then body, all with CRLF line ends. For example,
// Lng("$407", "Deutsch") gives
// "[Info]\r\nLanguage=Deutsch\r\nLanguageID=$407\r\nProduct=Tesk\r\n".
std::string Lng(const std::string& id, const std::string& name, const std::string& body = {},
                const std::string& product = "Tesk") {
  std::string s = "[Info]\r\nLanguage=" + name + "\r\nLanguageID=" + id + "\r\n";
  if (!product.empty()) s += "Product=" + product + "\r\n";
  return s + body;
}

// Searches depth first through nested popups and returns the first plain item with the id; popups
// and separators never match.
const MenuNode* FindItem(const MenuNode& menu, uint32_t id) {
  for (const auto& item : menu.items) {
    if (item.kind == MenuNode::Kind::Item && item.id == id) return &item;
    if (item.kind == MenuNode::Kind::Popup)
      if (const auto* found = FindItem(item, id)) return found;
  }
  return nullptr;
}

// Returns the first popup whose caption equals text, checking each popup before descending into
// it; null when none matches.
const MenuNode* FindPopup(const MenuNode& menu, const QString& text) {
  for (const auto& item : menu.items) {
    if (item.kind != MenuNode::Kind::Popup) continue;
    if (item.text == text) return &item;
    if (const auto* found = FindPopup(item, text)) return found;
  }
  return nullptr;
}

// --- scanning and the choice at start ------------------------------------------------

struct ScanCase {
  const char* name;
  // Files to write under the Language folder, keyed by file name.
  std::map<std::string, std::string> files;
  // Stands for the user's system language and is passed to SetUserDefaultLangId before scanning.
  uint16_t userDefault;
  // When set, it is stored as Settings/CurrentLanguage before the module is built; when unset, the
  // profile has no such key.
  std::optional<int> profileLanguage;
  // Expected return of LangScanFolder. It can exceed the listed count when a file is accepted but
  // its language is already listed, as in DuplicateLanguageIdFirstByNameWins with 2 accepted and 1
  // listed.
  int accepted;
  std::vector<uint16_t> listed;  // in list order
  uint16_t chosen;               // 0: no current language
};

class ScanAndChoose : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanAndChoose, ListsAcceptedFilesAndPicksTheLanguage) {
  const auto& c = GetParam();
  TempDir dir;
  for (const auto& [name, content] : c.files) dir.Write("Language/" + name, content);
  // A directory whose name fits the pattern; no case counts it, so the scan must pass over entries
  // that are not files.
  std::filesystem::create_directories(dir.path() / "Language" / "TeskDIR.lng");
  QSettings settings(QString::fromStdString((dir.path() / "profile.ini").string()), QSettings::IniFormat);
  Profile profile(settings);
  if (c.profileLanguage) profile.WriteInt("Settings", "CurrentLanguage", *c.profileLanguage);

  LanguageModule lang(res::ID_LANGUAGE_FIRST, res::kMaxLanguages, &profile);
  lang.SetUserDefaultLangId(c.userDefault);
  // Each '?' in the pattern matches exactly one character, so Tesk01 and TeskFRAX are refused
  // while case is ignored. The Product value must match case-insensitively, and a file without
  // Product is refused. Ids unknown to the locale table, empty, missing or wider than 16 bits are
  // refused.
  EXPECT_EQ(lang.LangScanFolder(dir.path() / "Language", "Tesk???.lng", "Tesk"), c.accepted);
  std::vector<uint16_t> listed;
  for (const auto& info : lang.languages()) listed.push_back(info.langId);
  EXPECT_EQ(listed, c.listed);
  // The saved profile language wins if it is listed. Next comes an exact match for the user
  // default, then its primary language (0x807 falls to 0x407), then 1033. If none of these is
  // listed, no language is current.
  lang.LangSelectSaved(1033, true);
  EXPECT_EQ(lang.current() ? lang.current()->langId : 0, c.chosen);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ScanAndChoose,
    ::testing::Values(
        ScanCase{"NamePattern",
                 {{"TeskDEU.lng", Lng("$407", "Deutsch")},
                  {"Tesk01.lng", Lng("$40C", "Francais")},
                  {"TeskFRAX.lng", Lng("$40C", "Francais")},
                  {"Other01.lng", Lng("$410", "Italiano")},
                  {"TeskITA.txt", Lng("$410", "Italiano")}},
                 0x407, std::nullopt, 1, {0x407}, 0x407},
        ScanCase{"NameCaseIgnored", {{"TESKdeu.LNG", Lng("$407", "Deutsch")}}, 0x407, std::nullopt, 1, {0x407}, 0x407},
        ScanCase{"Product",
                 {{"TeskAAA.lng", Lng("$407", "Deutsch", "", "tEsK")},
                  {"TeskBBB.lng", Lng("$40C", "Francais", "", "Other")},
                  {"TeskCCC.lng", Lng("$410", "Italiano", "", "")}},
                 0x407, std::nullopt, 1, {0x407}, 0x407},
        ScanCase{"DuplicateLanguageIdFirstByNameWins",
                 {{"TeskDE1.lng", Lng("$407", "Deutsch")}, {"TeskDE2.lng", Lng("$407", "Deutsch 2")}},
                 0x407, std::nullopt, 2, {0x407}, 0x407},
        ScanCase{"UnknownOrMissingLanguageId",
                 {{"TeskAAA.lng", Lng("$7FFF", "Unknown")},
                  {"TeskBBB.lng", Lng("$", "Empty")},
                  {"TeskCCC.lng", "[Info]\nLanguage=None\nProduct=Tesk\n"},
                  {"TeskDDD.lng", Lng("$10409", "Too wide")},
                  {"TeskEEE.lng", Lng("$409", "English")}},
                 0x409, std::nullopt, 1, {0x409}, 0x409},
        ScanCase{"SortedByNameIgnoringCase",
                 {{"TeskAAA.lng", Lng("$40C", "francais")},
                  {"TeskBBB.lng", Lng("$407", "Deutsch")},
                  {"TeskCCC.lng", Lng("$409", "English")}},
                 0x409, std::nullopt, 3, {0x407, 0x409, 0x40C}, 0x409},
        ScanCase{"UserLanguageExact",
                 {{"TeskDEU.lng", Lng("$407", "Deutsch")},
                  {"TeskDES.lng", Lng("$807", "Deutsch (Schweiz)")},
                  {"TeskENU.lng", Lng("$409", "English")}},
                 0x807, std::nullopt, 3, {0x407, 0x807, 0x409}, 0x807},
        ScanCase{"UserPrimaryLanguage",
                 {{"TeskDEU.lng", Lng("$407", "Deutsch")}, {"TeskENU.lng", Lng("$409", "English")}},
                 0x807, std::nullopt, 2, {0x407, 0x409}, 0x407},
        ScanCase{"Fallback1033",
                 {{"TeskDEU.lng", Lng("$407", "Deutsch")}, {"TeskENU.lng", Lng("$409", "English")}},
                 0x411, std::nullopt, 2, {0x407, 0x409}, 0x409},
        ScanCase{"NoFileForAnyChoice", {{"TeskDEU.lng", Lng("$407", "Deutsch")}}, 0x411, std::nullopt, 1, {0x407}, 0},
        ScanCase{"ProfileWins",
                 {{"TeskDEU.lng", Lng("$407", "Deutsch")}, {"TeskFRA.lng", Lng("$40C", "Francais")}},
                 0x407, 0x40C, 2, {0x407, 0x40C}, 0x40C},
        ScanCase{"ProfileLanguageGone",
                 {{"TeskDEU.lng", Lng("$407", "Deutsch")}, {"TeskFRA.lng", Lng("$40C", "Francais")}},
                 0x407, 0x416, 2, {0x407, 0x40C}, 0x407},
        ScanCase{"NoFolder", {}, 0x409, std::nullopt, 0, {}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// With first id 32000 and capacity 2, the scan accepts one file past the capacity, returns 3 and
// keeps 2; a first id of 0 means no popup and no limit, so all 5 are listed.
TEST(LanguageModule, ListNeverExceedsItsCapacityAndScanStopsAfterOneMore) {
  TempDir dir;
  const char* ids[] = {"$407", "$409", "$40C", "$410", "$413"};
  for (int i = 0; i < 5; ++i) dir.Write("TeskL0" + std::to_string(i) + ".lng", Lng(ids[i], std::string("L") + char('A' + i)));
  LanguageModule lang(32000, 2);
  EXPECT_EQ(lang.LangScanFolder(dir.path(), "Tesk???.lng", "Tesk"), 3);
  EXPECT_EQ(lang.languages().size(), 2u);
  // Without a menu there is no limit.
  LanguageModule noMenu(0, 2);
  EXPECT_EQ(noMenu.LangScanFolder(dir.path(), "Tesk???.lng", "Tesk"), 5);
  EXPECT_EQ(noMenu.languages().size(), 5u);
}

// --- commands of the Language popup --------------------------------------------------

TEST(LanguageModule, LanguageCommandsSelectSaveAndCheck) {
  TempDir dir;
  dir.Write("TeskDEU.lng", Lng("$407", "Deutsch"));
  dir.Write("TeskENU.lng", Lng("$409", "English"));
  QSettings settings(QString::fromStdString((dir.path() / "profile.ini").string()), QSettings::IniFormat);
  Profile profile(settings);
  LanguageModule lang(32000, 64, &profile);
  lang.LangScanFolder(dir.path(), "Tesk???.lng", "Tesk");

  // Popup command ids are the first id plus the list position, so two languages use 32000 and
  // 32001, and 32002 or an unrelated id such as 57601 is refused.
  EXPECT_TRUE(lang.LangIsLanguageCommand(32001));
  EXPECT_FALSE(lang.LangIsLanguageCommand(32002));
  EXPECT_FALSE(lang.LangOnCommand(32002, true));
  EXPECT_FALSE(lang.LangOnCommand(57601, true));

  // Deutsch sorts first and so owns 32000; the command selects it, writes CurrentLanguage to the
  // profile and moves the check mark.
  ASSERT_TRUE(lang.LangOnCommand(32000, true));
  EXPECT_EQ(lang.current()->langId, 0x407);
  EXPECT_EQ(profile.GetInt("Settings", "CurrentLanguage", 0), 0x407);
  ASSERT_EQ(lang.popup().items.size(), 2u);
  EXPECT_TRUE(lang.popup().items[0].checked);
  EXPECT_FALSE(lang.popup().items[1].checked);

  // Picking the current language again stores it again.
  profile.WriteInt("Settings", "CurrentLanguage", 0);
  ASSERT_TRUE(lang.LangOnCommand(32000, true));
  EXPECT_EQ(profile.GetInt("Settings", "CurrentLanguage", 0), 0x407);

  QString prompt;
  // The built-in prompt text gets the language name substituted into it.
  ASSERT_TRUE(lang.LangGetCommandPrompt(32001, prompt));
  EXPECT_EQ(prompt, "Changes interface language to English");
}

TEST(LanguageModule, LanguagePopupIsAppendedOnlyWithLanguages) {
  LanguageModule none(32000, 64);
  MenuNode view = MenuNode::Popup("&View");
  // With an empty list nothing is appended, not even the separator.
  none.LangAppendMenu(view, true);
  EXPECT_TRUE(view.items.empty());

  TempDir dir;
  dir.Write("TeskDEU.lng", Lng("$407", "Deutsch"));
  LanguageModule lang(32000, 64);
  lang.LangScanFolder(dir.path(), "Tesk???.lng", "Tesk");
  // One separator and one "&Language" popup are appended, with an item per listed language.
  lang.LangAppendMenu(view, true);
  ASSERT_EQ(view.items.size(), 2u);
  EXPECT_EQ(view.items[0].kind, MenuNode::Kind::Separator);
  EXPECT_EQ(view.items[1].text, "&Language");
  ASSERT_EQ(view.items[1].items.size(), 1u);
  EXPECT_EQ(view.items[1].items[0].id, 32000u);
  EXPECT_EQ(view.items[1].items[0].text, "Deutsch");
}

// Adding files keeps the list sorted by name and renumbers popup ids by position, while current
// stays on the same record.
TEST(LanguageModule, AddingAndFreeingFilesKeepsListPopupAndSelectionInStep) {
  TempDir dir;
  const auto de = dir.Write("a.lng", Lng("$407", "Deutsch"));
  const auto de2 = dir.Write("b.lng", Lng("$407", "Deutsch again"));
  const auto en = dir.Write("c.lng", Lng("$409", "english"));
  const auto same = dir.Write("d.lng", Lng("$40C", "Deutsch"));
  LanguageModule lang(32000, 64);
  ASSERT_NE(lang.LangAddFile(en, true), nullptr);
  lang.LangSelectById(0x409);
  ASSERT_NE(lang.LangAddFile(de, true), nullptr);
  // LangAddFile returns null both for a language already listed and for a file that cannot be
  // read.
  EXPECT_EQ(lang.LangAddFile(de2, true), nullptr);  // its language is listed already
  EXPECT_EQ(lang.LangAddFile(dir.path() / "missing.lng", true), nullptr);
  // A new name goes before an equal one.
  ASSERT_NE(lang.LangAddFile(same, true), nullptr);
  ASSERT_EQ(lang.languages().size(), 3u);
  // The new "Deutsch" from d.lng goes before the existing "Deutsch", and "english" sorts after
  // both because case is ignored.
  EXPECT_EQ(lang.languages()[0].langId, 0x40C);
  EXPECT_EQ(lang.languages()[1].langId, 0x407);
  EXPECT_EQ(lang.languages()[2].langId, 0x409);
  // The selection followed its record; the popup shows the list in order.
  ASSERT_NE(lang.current(), nullptr);
  EXPECT_EQ(lang.current()->langId, 0x409);
  ASSERT_EQ(lang.popup().items.size(), 3u);
  // English moved from position 0 to 2, so its popup id is now 32002 and it keeps the check mark.
  EXPECT_EQ(lang.popup().items[2].id, 32002u);
  EXPECT_EQ(lang.popup().items[2].text, "english");
  EXPECT_TRUE(lang.popup().items[2].checked);
  EXPECT_EQ(lang.LangFromCommand(32001)->langId, 0x407);

  // The list, the popup and the selection are cleared together, so current() does not point into a
  // freed list.
  lang.LangFreeList();
  EXPECT_TRUE(lang.languages().empty());
  EXPECT_TRUE(lang.popup().items.empty());
  EXPECT_EQ(lang.current(), nullptr);
  EXPECT_FALSE(lang.LangGetCurrentName().has_value());
}

// The name is substituted as an argument into the prompt and is never used as the format, so its %
// sequences appear literally.
TEST(LanguageModule, LanguageNameIsNeverAFormat) {
  TempDir dir;
  dir.Write("TeskDEU.lng", Lng("$407", "%s%n%s%d"));
  LanguageModule lang(32000, 64);
  lang.LangScanFolder(dir.path(), "Tesk???.lng", "Tesk");
  QString prompt;
  ASSERT_TRUE(lang.LangGetCommandPrompt(32000, prompt));
  EXPECT_EQ(prompt, "Changes interface language to %s%n%s%d");
}

// --- translation ------------------------------------------------------------------------

class Translated : public ::testing::Test {
 protected:
  // Writes one file, scans and selects the id parsed from the same "$hex" text; ASSERT_NE inside a
  // void helper ends only Use, so the calling test continues after a failed setup.
  void Use(const std::string& id, const std::string& body) {
    m_dir.Write("TeskXXX.lng", Lng(id, "Test", body));
    m_lang.LangScanFolder(m_dir.path(), "Tesk???.lng", "Tesk");
    m_lang.LangSelectById(static_cast<uint16_t>(ParseLangId(id)));
    ASSERT_NE(m_lang.current(), nullptr);
  }
  TempDir m_dir;
  // First command id 32000, room for 64 languages, no profile.
  LanguageModule m_lang{32000, 64};
};

TEST_F(Translated, MenuItemsKeepAcceleratorsAndPopupsTakeCaptions) {
  Use("$407",
      "[MENU]\r\n"
      "ID57601=&\xD6"
      "ffnen\r\n"
      "ID57603=&Speichern\\tStrg+S\r\n"
      "ID32857=\r\n"
      "PID57600=Erste\r\n"
      "PID57665=&Datei\r\n"
      "PID33033=Kennlinie\r\n"
      "PID57643=\r\n");
  // An ID entry in [MENU] replaces an item's text; the built-in accelerator after the tab is kept
  // unless the translation brings its own tab text, and an empty entry keeps the built-in text.
  const auto menu = m_lang.LangLoadMenu(res::IDR_TESKTYPE);
  ASSERT_TRUE(menu.has_value());
  // The translation has no tab, so the built-in "\tCtrl+O" is appended; 57603's own "\tStrg+S" is
  // used instead of the built-in one.
  EXPECT_EQ(FindItem(*menu, 57601)->text, QString::fromUtf8("&Öffnen\tCtrl+O"));
  EXPECT_EQ(FindItem(*menu, 57603)->text, "&Speichern\tStrg+S");
  EXPECT_EQ(FindItem(*menu, 32857)->text, "Capt&ure\tCtrl+G");  // empty translation keeps the text
  EXPECT_EQ(FindItem(*menu, 57604)->text, "Save &As...");
  // The last item of the File popup that names a caption decides it; the LUT popup's
  // items caption only their own popup; an empty caption leaves the Edit popup alone.
  EXPECT_NE(FindPopup(*menu, "&Datei"), nullptr);
  EXPECT_NE(FindPopup(*menu, "Kennlinie"), nullptr);
  EXPECT_NE(FindPopup(*menu, "&Edit"), nullptr);
  EXPECT_EQ(FindPopup(*menu, "&File"), nullptr);
  EXPECT_EQ(FindPopup(*menu, "Erste"), nullptr);
}

TEST_F(Translated, DoubleByteMenuTextWhoseTrailByteIsABackslash) {
  // 0x95 0x5C 0x8E 0xA6 is Japanese "display"; its 0x5C must not start an escape.
  Use("$411", "[MENU]\r\nID57601=\x95\x5C\x8E\xA6\\n\r\nID57602=\x83\x5Cnext\r\n");
  const auto menu = m_lang.LangLoadMenu(res::IDR_TESKTYPE);
  // The escape after the double-byte text is still resolved, and the built-in accelerator is still
  // appended.
  EXPECT_EQ(FindItem(*menu, 57601)->text, QString::fromUtf8("表示\n\tCtrl+O"));
  // The 0x5C here is a trail byte, so the following n stays a letter.
  EXPECT_EQ(FindItem(*menu, 57602)->text, QString::fromUtf8("ソnext"));
}

// Only ids with a built-in text can be translated. 99999 appears only in the file and is still not
// found, while an empty translation falls back to the built-in text.
TEST_F(Translated, StringsFallBackToBuiltInTexts) {
  Use("$407",
      "[STRINGTABLE]\r\n"
      "ID37063=Bild\\nzweite Zeile\r\n"
      "ID37064=\r\n"
      "ID99999=nur hier\r\n"
      "ID37100=%s%s%s%n\r\n");
  QString s;
  ASSERT_TRUE(m_lang.LoadLangString(37063, s));
  EXPECT_EQ(s, "Bild\nzweite Zeile");
  ASSERT_TRUE(m_lang.LoadLangString(37064, s));
  EXPECT_EQ(s, "Control Panel");
  EXPECT_FALSE(m_lang.LoadLangString(99999, s));
  ASSERT_TRUE(m_lang.LoadLangString(37100, s));
  // LoadLangString does no formatting, so % sequences in a translation come back unchanged.
  EXPECT_EQ(s, "%s%s%s%n");
  ASSERT_TRUE(m_lang.LoadLangString(37133, s));
  EXPECT_EQ(s, "completed. ");  // quotes keep the trailing blank of the built-in text
}

// The prompt is the text before the first newline and the tooltip the text after it. A one-line
// text is still found, with an empty tooltip, and an unknown id makes both calls return false.
TEST_F(Translated, PromptIsTheFirstLineAndTooltipTheSecond) {
  Use("$407", "[STRINGTABLE]\r\nID32969=Handbuch \xF6" "ffnen\\nHandbuch\r\nID32970=Nur eine Zeile\r\n");
  struct Case {
    uint32_t id;
    bool found;
    QString prompt;
    QString tooltip;
  };
  const Case cases[] = {
      {32857, true, "Acquire an image from the camera", "Capture"},
      {32969, true, QString::fromUtf8("Handbuch öffnen"), "Handbuch"},
      {32970, true, "Nur eine Zeile", ""},
      {12345, false, "", ""},
  };
  for (const auto& c : cases) {
    QString prompt, tip;
    EXPECT_EQ(m_lang.LangGetCommandPrompt(c.id, prompt), c.found) << c.id;
    EXPECT_EQ(m_lang.LangGetCommandTooltip(c.id, tip), c.found) << c.id;
    if (!c.found) continue;
    EXPECT_EQ(prompt, c.prompt) << c.id;
    EXPECT_EQ(tip, c.tooltip) << c.id;
  }
}

// A control's text comes from [DLG_<id>] when present and not empty, and from [DLG_COMMON_ID]
// otherwise. The dialog's own entry beats the common one, and escapes such as \t are resolved. A
// caption has no common fallback, so dialog 139 gets none.
TEST_F(Translated, DialogTextsFallBackToTheCommonSection) {
  Use("$407",
      "[DLG_138]\r\nCAPTION=Einstellungen\r\nID1048=Anzahl der Felder\r\nID2=\r\n"
      "[DLG_COMMON_ID]\r\nID1=OK\\tjetzt\r\nID2=Abbrechen\r\nID1048=nicht diese\r\n");
  EXPECT_EQ(m_lang.DialogCaption(138), "Einstellungen");
  EXPECT_EQ(m_lang.DialogControlText(138, 1048), "Anzahl der Felder");
  EXPECT_EQ(m_lang.DialogControlText(138, 2), "Abbrechen");
  EXPECT_EQ(m_lang.DialogControlText(138, 1), "OK\tjetzt");
  EXPECT_EQ(m_lang.DialogControlText(139, 1048), "nicht diese");
  EXPECT_EQ(m_lang.DialogControlText(138, 1050), std::nullopt);
  EXPECT_EQ(m_lang.DialogCaption(139), std::nullopt);
}

TEST_F(Translated, FontAndReadingDirection) {
  // Face and size come from the [Font] section, while reading direction and code page follow from
  // the language id.
  Use("$401", "[Font]\r\nName=Noto Naskh\r\nSize=11\r\n");
  EXPECT_TRUE(m_lang.IsRightToLeft());
  EXPECT_EQ(m_lang.fontFace(), "Noto Naskh");
  EXPECT_EQ(m_lang.fontPointSize(), 11);
  EXPECT_EQ(m_lang.codePage(), 1256u);
}

TEST(LanguageModule, ReadingDirectionPerLanguage) {
  const std::pair<const char*, bool> cases[] = {{"$401", true}, {"$0C01", true}, {"$40D", true}, {"$420", true},
                                                {"$429", true}, {"$407", false}, {"$411", false}};
  // Each id gets its own folder and module so no earlier selection carries over.
  for (const auto& [id, rtl] : cases) {
    TempDir dir;
    dir.Write("TeskXXX.lng", Lng(id, "X"));
    LanguageModule lang(32000, 64);
    lang.LangScanFolder(dir.path(), "Tesk???.lng", "Tesk");
    lang.LangSelectById(static_cast<uint16_t>(ParseLangId(id)));
    EXPECT_EQ(lang.IsRightToLeft(), rtl) << id;
  }
}

// Texts from the previous file must not linger after a switch: an id the new file lacks returns
// the built-in text again.
TEST(LanguageModule, SwitchingLanguagesRestoresUntranslatedTexts) {
  TempDir dir;
  dir.Write("TeskDEU.lng", Lng("$407", "Deutsch", "[STRINGTABLE]\r\nID37063=Bild\r\n[MENU]\r\nID57601=&Oeffnen\r\n"));
  dir.Write("TeskFRA.lng", Lng("$40C", "Francais", "[STRINGTABLE]\r\nID37064=Panneau\r\n"));
  LanguageModule lang(32000, 64);
  lang.LangScanFolder(dir.path(), "Tesk???.lng", "Tesk");
  lang.LangSelectById(0x407);
  QString s;
  lang.LoadLangString(37063, s);
  EXPECT_EQ(s, "Bild");
  lang.LangSelectById(0x40C);
  lang.LoadLangString(37063, s);
  EXPECT_EQ(s, "Video");
  EXPECT_EQ(FindItem(*lang.LangLoadMenu(res::IDR_MAINFRAME), 57601)->text, "&Open...\tCtrl+O");
  // 0x999 is not listed, so the selection becomes empty rather than staying on Francais, and
  // built-in texts return.
  lang.LangSelectById(0x999);
  EXPECT_EQ(lang.current(), nullptr);
  lang.LoadLangString(37064, s);
  EXPECT_EQ(s, "Control Panel");
}

TEST(LanguageModule, CyrillicNameIsDecodedWithItsCodePage) {
  TempDir dir;
  dir.Write("TeskRUS.lng", Lng("$419", "\xD0\xF3\xF1\xF1\xEA\xE8\xE9"));
  LanguageModule lang(32000, 64);
  lang.LangScanFolder(dir.path(), "Tesk???.lng", "Tesk");
  ASSERT_EQ(lang.languages().size(), 1u);
  // The name is decoded with the code page of its language id, not read as UTF-8.
  EXPECT_EQ(lang.languages()[0].name, QString::fromUtf8("Русский"));
}

// --- the Guide folder and Online Help -----------------------------------------------

TEST(LanguageModule, GuideFolderStaysInsideGuide) {
  // The language name is used as a folder under Guide only when it is a plain single name. ".",
  // "..", names with separators and absolute paths all fall back to Guide itself, as does having
  // no current language.
  const std::pair<std::string, std::string> cases[] = {
      {"Deutsch", "/prog/Guide/Deutsch"}, {"..", "/prog/Guide"},          {".", "/prog/Guide"},
      {"../../etc", "/prog/Guide"},       {"a\\\\..\\\\b", "/prog/Guide"}, {"/etc", "/prog/Guide"},
  };
  for (const auto& [name, expected] : cases) {
    TempDir dir;
    dir.Write("TeskXXX.lng", Lng("$407", name));
    LanguageModule lang(32000, 64);
    lang.LangScanFolder(dir.path(), "Tesk???.lng", "Tesk");
    lang.LangSelectById(0x407);
    EXPECT_EQ(LangGuideFolder(lang, "/prog"), std::filesystem::path(expected)) << name;
  }
  LanguageModule none(32000, 64);
  EXPECT_EQ(LangGuideFolder(none, "/prog"), std::filesystem::path("/prog/Guide"));
}

TEST(LanguageModule, OnlineHelpOpensOnlyWebAddresses) {
  // The program names no outside address of its own: Online Help shows its Guide pages
  // unless the profile or a language file names one.
  LanguageModule builtin(32000, 64);
  // With no language file and no profile there is no address at all.
  EXPECT_FALSE(SupportAddress(builtin).has_value());

  // Only http and https with something after "//" are accepted, and the scheme's case is ignored;
  // every other scheme or a bare path is refused.
  const std::pair<const char*, bool> cases[] = {
      {"http://example.org/help", true}, {"HTTPS://example.org/", true},   {"file:///bin/sh", false},
      {"javascript:alert(1)", false},    {"/usr/bin/xterm", false},        {"smb://host/share", false},
      {"https://", false},               {"mailto:someone@example.org", false},
  };
  for (const auto& [address, allowed] : cases) {
    TempDir dir;
    // The address comes from string 37058 of the current file.
    dir.Write("TeskXXX.lng", Lng("$407", "X", std::string("[STRINGTABLE]\r\nID37058=") + address + "\r\n"));
    LanguageModule lang(32000, 64);
    lang.LangScanFolder(dir.path(), "Tesk???.lng", "Tesk");
    lang.LangSelectById(0x407);
    EXPECT_EQ(SupportAddress(lang).has_value(), allowed) << address;
  }
}

// Each conversion is replaced only when the next argument has a matching type: QString for %s,
// int64_t for %i. A conversion without such an argument stays literal, "%%" becomes "%", and a
// lone "%" stays.
TEST(FormatLangText, SubstitutesOnlyMatchingConversions) {
  EXPECT_EQ(FormatLangText("to %s", {QString("Deutsch")}), "to Deutsch");
  EXPECT_EQ(FormatLangText("%i/%i done", {int64_t{3}, int64_t{7}}), "3/7 done");
  EXPECT_EQ(FormatLangText("%s %s %n %x", {QString("a")}), "a %s %n %x");
  EXPECT_EQ(FormatLangText("%i", {QString("not a number")}), "%i");
  EXPECT_EQ(FormatLangText("100%% %", {}), "100% %");
}

}  // namespace
}  // namespace tesk
