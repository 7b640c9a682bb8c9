/*
 * Checks the widget helpers against a temporary folder of language files: dialog texts, fonts and
 * right-to-left mirroring, menu bars with their command states, toolbar tooltips, guide pages and
 * the online help address. The Languages fixture writes German, French and Arabic files and scans
 * them into one LanguageModule. Each test picks a language by id before building or relocalizing
 * widgets. FindAction locates menu and toolbar actions by their command id.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>
#include <memory>
#include <string>
#include <vector>

#include "resources/ui_data.h"
#include "shell/core/commands.h"
#include "shell/core/language.h"
#include "platform/testing/temp_dir.h"
#include "shell/widgets/help.h"
#include "shell/widgets/localize.h"
#include "shell/widgets/menus.h"

namespace tesk {
namespace {

using testing::TempDir;

// Puts the [Info] section, with the language's name and id, in front of the body; every line is
// CRLF-ended.
std::string Lng(const std::string& id, const std::string& name, const std::string& body) {
  return "[Info]\r\nLanguage=" + name + "\r\nLanguageID=" + id + "\r\nProduct=Tesk\r\n" + body;
}

class Languages : public ::testing::Test {
 protected:
  void SetUp() override {
    // German is the full file: a font, dialog 138 with caption and control texts, the common OK
    // text, menu texts, and a string table. In that table, one command string has two lines and
    // the support address entry is a local program.
    m_dir.Write("TeskDEU.lng",
                Lng("$407", "Deutsch",
                    "[Font]\r\nName=DejaVu Sans\r\nSize=13\r\n"
                    "[DLG_138]\r\nCAPTION=Einstellungen\r\nID1048=Anzahl der Felder\r\nID1050=9999\r\n"
                    "ID1411=nicht\r\nID1046=Ausrichtung\r\n"
                    "[DLG_COMMON_ID]\r\nID1=OK-de\r\n"
                    "[MENU]\r\nID57601=&\xD6" "ffnen\r\nPID57665=&Datei\r\n"
                    "[STRINGTABLE]\r\nID32857=Bild aufnehmen\\nAufnahme\r\nID37058=file:///bin/sh\r\n"));
    // French translates only one dialog label, so everything else falls back to the dialog's own
    // texts.
    m_dir.Write("TeskFRA.lng", Lng("$40C", "Francais", "[DLG_138]\r\nID1048=Nombre de champs\r\n"));
    // Arabic holds a single label; the tests expect this language to switch the layout to
    // right-to-left.
    m_dir.Write("TeskARA.lng", Lng("$401", "Arabic", "[DLG_138]\r\nID1048=\xC7\r\n"));
    m_lang.LangScanFolder(m_dir.path(), "Tesk???.lng", "Tesk");
  }
  TempDir m_dir;
  LanguageModule m_lang{res::ID_LANGUAGE_FIRST, res::kMaxLanguages};
};

// A hand-built dialog. Each control tagged with SetControlId matches a key of section DLG_138 or
// of the common section, except the untagged label. The edit and combo ids also appear in the
// German file, so the test can show that user values are not replaced. The label and combo get
// fixed places in a 200-wide dialog for the mirroring test.
struct SettingsDialog {
  QDialog dialog;
  QLabel* label = new QLabel("Number of Fields", &dialog);
  QPushButton* ok = new QPushButton("OK", &dialog);
  QLineEdit* edit = new QLineEdit("64", &dialog);
  QComboBox* combo = new QComboBox(&dialog);
  QGroupBox* group = new QGroupBox("Alignment", &dialog);
  QLabel* untagged = new QLabel("stays", &dialog);

  SettingsDialog() {
    dialog.setWindowTitle("Settings");
    dialog.resize(200, 120);
    combo->addItems({"mm", "inch"});
    combo->setEditable(true);
    SetControlId(label, 1048);
    SetControlId(ok, 1);
    SetControlId(edit, 1050);
    SetControlId(combo, 1411);
    SetControlId(group, 1046);
    label->setGeometry(10, 5, 50, 20);
    combo->setGeometry(20, 40, 100, 25);
  }
};

TEST_F(Languages, DialogTextsComeFromTheLanguageAndReturnWhenItLacksThem) {
  SettingsDialog d;
  m_lang.LangSelectById(0x407);
  LocalizeDialog(m_lang, &d.dialog, 138);
  EXPECT_EQ(d.label->text(), "Anzahl der Felder");
  EXPECT_EQ(d.ok->text(), "OK-de");  // from the common section
  EXPECT_EQ(d.group->title(), "Ausrichtung");
  EXPECT_EQ(d.dialog.windowTitle(), "Einstellungen");
  EXPECT_EQ(d.untagged->text(), "stays");
  // Values are the user's, never texts of the language.
  EXPECT_EQ(d.edit->text(), "64");
  EXPECT_EQ(d.combo->count(), 2);
  EXPECT_EQ(d.combo->currentText(), "mm");
  EXPECT_EQ(d.label->font().family(), "DejaVu Sans");
  EXPECT_EQ(d.label->font().pointSize(), 13);

  // French lacks the caption, the OK text, the group title and the font, so the dialog's own texts
  // come back and the German font does not remain.
  m_lang.LangSelectById(0x40C);
  LocalizeDialog(m_lang, &d.dialog, 138);
  EXPECT_EQ(d.label->text(), "Nombre de champs");
  EXPECT_EQ(d.ok->text(), "OK");
  EXPECT_EQ(d.group->title(), "Alignment");
  EXPECT_EQ(d.dialog.windowTitle(), "Settings");
  EXPECT_EQ(d.edit->text(), "64");
  EXPECT_NE(d.label->font().family(), "DejaVu Sans");
}

// Mirroring places a child at parent width minus x minus width. The label goes to 200 − 10 − 50 =
// 140, the combo to 200 − 20 − 100 = 80 and the group to 200 − 0 − 120 = 80. The label inside the
// 120-wide group goes to 120 − 5 − 30 = 85. The label inside the combo box keeps its place but
// takes the direction.
TEST_F(Languages, RightToLeftMirrorsControlsButNotInsideComboBoxes) {
  SettingsDialog d;
  // Children placed by hand: one inside the combo box, one inside a group box.
  auto* inCombo = new QLabel("c", d.combo);
  inCombo->setGeometry(5, 3, 10, 10);
  d.group->setGeometry(0, 70, 120, 40);
  auto* inGroup = new QLabel("g", d.group);
  inGroup->setGeometry(5, 15, 30, 10);

  m_lang.LangSelectById(0x401);
  LocalizeDialog(m_lang, &d.dialog, 138);
  EXPECT_EQ(d.dialog.layoutDirection(), Qt::RightToLeft);
  EXPECT_EQ(d.label->text(), QString::fromUtf8("\xD8\xA7"));
  EXPECT_EQ(d.label->geometry(), QRect(140, 5, 50, 20));
  EXPECT_EQ(d.combo->geometry(), QRect(80, 40, 100, 25));
  EXPECT_EQ(d.group->geometry(), QRect(80, 70, 120, 40));
  EXPECT_EQ(inGroup->geometry(), QRect(85, 15, 30, 10));
  EXPECT_EQ(inCombo->geometry(), QRect(5, 3, 10, 10));
  EXPECT_EQ(inCombo->layoutDirection(), Qt::RightToLeft);

  // Again in the same language: nothing moves twice.
  LocalizeDialog(m_lang, &d.dialog, 138);
  // A second pass in the same language leaves every place unchanged rather than flipping it back.
  EXPECT_EQ(d.label->geometry(), QRect(140, 5, 50, 20));

  // Back in a left-to-right language, every control returns to its first place.
  m_lang.LangSelectById(0x407);
  LocalizeDialog(m_lang, &d.dialog, 138);
  EXPECT_EQ(d.dialog.layoutDirection(), Qt::LeftToRight);
  EXPECT_EQ(d.label->geometry(), QRect(10, 5, 50, 20));
  EXPECT_EQ(d.combo->geometry(), QRect(20, 40, 100, 25));
  EXPECT_EQ(inGroup->geometry(), QRect(5, 15, 30, 10));
  EXPECT_EQ(inCombo->geometry(), QRect(5, 3, 10, 10));
}

TEST_F(Languages, ControlsPlacedByALayoutAreLeftToTheLayout) {
  QDialog dialog;
  auto* layout = new QVBoxLayout(&dialog);
  auto* label = new QLabel("x", &dialog);
  layout->addWidget(label);
  dialog.resize(200, 100);
  dialog.show();
  const QRect before = label->geometry();
  m_lang.LangSelectById(0x401);
  // Called directly on a dialog whose label is placed by a QVBoxLayout: the layout keeps deciding
  // the place, and the call sets only the direction.
  LangApplyLayout(m_lang, &dialog, true);
  EXPECT_EQ(label->layoutDirection(), Qt::RightToLeft);
  EXPECT_EQ(label->geometry().width(), before.width());
  EXPECT_EQ(label->geometry().x(), before.x());  // the layout mirrors a full-width row onto itself
}

// Searches depth-first through submenus and returns the first action with the given command id, or
// nullptr when none has it.
const QAction* FindAction(const QWidget* w, uint32_t id) {
  for (const QAction* a : w->actions()) {
    if (ActionCommandId(a) == id) return a;
    if (a->menu())
      if (const QAction* found = FindAction(a->menu(), id)) return found;
  }
  return nullptr;
}

TEST_F(Languages, MenuBarCarriesTranslatedTextsPromptsAndCommands) {
  m_lang.LangSelectById(0x407);
  // German menu texts, with the language entries appended to the popup that NthPopup picks. The
  // test then expects twelve menus on the bar.
  auto menu = m_lang.LangLoadMenu(res::IDR_TESKTYPE);
  ASSERT_TRUE(menu.has_value());
  m_lang.LangAppendMenu(*NthPopup(*menu, 2), true);
  std::vector<uint32_t> sent;
  QMenuBar bar;
  FillMenuBar(&bar, *menu, m_lang, [&](uint32_t id) { sent.push_back(id); });
  ASSERT_EQ(bar.actions().size(), 12);
  EXPECT_EQ(bar.actions()[0]->text(), "&Datei");

  const QAction* open = FindAction(&bar, 57601);
  ASSERT_NE(open, nullptr);
  // The German entry has no tab part, yet the tab and shortcut remain. The status prompt stays
  // English because German has no string for 57601.
  EXPECT_EQ(open->text(), QString::fromUtf8("&Öffnen\tCtrl+O"));
  EXPECT_EQ(open->statusTip(), "Open image files");
  const QAction* capture = FindAction(&bar, 32857);
  ASSERT_NE(capture, nullptr);
  // The first line of a command string is the status prompt; the second line is the toolbar
  // tooltip.
  EXPECT_EQ(capture->statusTip(), "Bild aufnehmen");

  // The Language popup sits in the View menu, the current language checked.
  const QAction* german = FindAction(&bar, 32001);
  ASSERT_NE(german, nullptr);
  EXPECT_EQ(german->text(), "Deutsch");
  EXPECT_TRUE(german->isChecked());
  EXPECT_EQ(german->statusTip(), "Changes interface language to Deutsch");

  // Triggering reaches the sink in the order of the triggers.
  const_cast<QAction*>(capture)->trigger();
  const_cast<QAction*>(german)->trigger();
  EXPECT_EQ(sent, (std::vector<uint32_t>{32857, 32001}));
}

TEST_F(Languages, MenuStatesFollowRouting) {
  // No language is selected here, and the bar gets an empty sink, since only states are checked.
  auto menu = m_lang.LangLoadMenu(res::IDR_TESKTYPE);
  QMenuBar bar;
  FillMenuBar(&bar, *menu, m_lang, {});
  CommandMap view, frame, app;
  view.On(32847, [](uint32_t) {});
  app.On(32971, [](uint32_t) {});
  frame.On(32946, [](uint32_t) {});
  frame.OnUpdate(32946, [](CmdUI& ui) { ui.SetCheck(true); });
  auto states = [&](const CommandRoute& route) {
    for (QAction* a : bar.actions()) UpdateMenuStates(a->menu(), route);
  };
  // Without a view, 32847 has no handler and is disabled, as is 57603, which has no handler
  // anywhere. App handles 32971, and frame's update handler checks 32946.
  states(CommandRoute{nullptr, nullptr, nullptr, &frame, &app});
  EXPECT_FALSE(FindAction(&bar, 32847)->isEnabled());
  EXPECT_TRUE(FindAction(&bar, 32971)->isEnabled());
  EXPECT_TRUE(FindAction(&bar, 32946)->isChecked());
  EXPECT_FALSE(FindAction(&bar, 57603)->isEnabled());
  // Adding the view that handles 32847 enables it.
  states(CommandRoute{&view, nullptr, nullptr, &frame, &app});
  EXPECT_TRUE(FindAction(&bar, 32847)->isEnabled());
}

TEST_F(Languages, ToolbarTooltipsAreTheSecondLineAndFollowTheLanguage) {
  QToolBar bar;
  // The zero ids of the standard toolbar resource become its seven separators.
  const auto& standard = res::ToolbarResources()[0];
  FillToolBar(&bar, standard, m_lang, {});
  int separators = 0;
  for (const QAction* a : bar.actions()) separators += a->isSeparator();
  EXPECT_EQ(separators, 7);
  // Before any language is selected, the tooltip and prompt are the built-in English ones.
  EXPECT_EQ(FindAction(&bar, 32857)->toolTip(), "Capture");
  EXPECT_EQ(FindAction(&bar, 32857)->statusTip(), "Acquire an image from the camera");
  m_lang.LangSelectById(0x407);
  // After the switch to German, the tooltip becomes the second line of the German string. 57601
  // has no German string and keeps "Open".
  RetextToolBar(&bar, m_lang);
  EXPECT_EQ(FindAction(&bar, 32857)->toolTip(), "Aufnahme");
  EXPECT_EQ(FindAction(&bar, 57601)->toolTip(), "Open");
}

TEST_F(Languages, GuidePagesFallBackToEnglish) {
  TempDir program;
  program.Write("Guide/English/Welcome.htm", "<p>Welcome</p>");
  program.Write("Guide/English/Angle.htm", "<p>Angle</p>");
  program.Write("Guide/Deutsch/Angle.htm", "<p>Winkel</p>");
  const auto guide = program.path() / "Guide";
  // A page found in the language's folder is used, otherwise the English one. A page in neither
  // folder keeps the selected language's folder, as Manual.pdf shows. French has no folder of its
  // own and gets English.
  struct Case {
    uint16_t language;  // 0: no language file chosen
    const char* page;
    std::filesystem::path expected;
  };
  for (const Case& c : {Case{0x407, "Angle.htm", guide / "Deutsch/Angle.htm"},
                        Case{0x407, "Welcome.htm", guide / "English/Welcome.htm"},
                        Case{0x40C, "Welcome.htm", guide / "English/Welcome.htm"},
                        Case{0, "Angle.htm", guide / "English/Angle.htm"},
                        Case{0x407, "Manual.pdf", guide / "Deutsch/Manual.pdf"}}) {
    SCOPED_TRACE(c.page);
    LanguageModule lang(res::ID_LANGUAGE_FIRST, res::kMaxLanguages);
    // Language 0 leaves the module unscanned, so no language file is chosen.
    if (c.language) {
      lang.LangScanFolder(m_dir.path(), "Tesk???.lng", "Tesk");
      lang.LangSelectById(c.language);
    }
    EXPECT_EQ(GuideFile(lang, program.path(), QString::fromUtf8(c.page)), c.expected) << c.language;
  }
}

TEST_F(Languages, OnlineHelpOpensWebAddressesElseTheGuide) {
  TempDir program;
  program.Write("Guide/English/Welcome.htm", "<p>Welcome</p>");
  const QUrl guide = QUrl::fromLocalFile(QString::fromStdString((program.path() / "Guide/English/Welcome.htm").string()));
  m_lang.LangSelectById(0x407);  // its support address is a local program: never opened
  // An empty address and a file address both lead to the English Welcome page of the guide. A web
  // address is used with its surrounding spaces trimmed.
  EXPECT_EQ(OnlineHelpAddress(QString(), m_lang, program.path()), guide);
  EXPECT_EQ(OnlineHelpAddress(QStringLiteral("file:///usr/bin/xterm"), m_lang, program.path()), guide);
  EXPECT_EQ(OnlineHelpAddress(QStringLiteral(" https://help.example.net/tesk "), m_lang, program.path()),
            QUrl(QStringLiteral("https://help.example.net/tesk")));
  TempDir french;
  // This French file's string table gives a web address, so with an empty argument the language's
  // own address is returned.
  french.Write("TeskFRA.lng", Lng("$40C", "Francais", "[STRINGTABLE]\r\nID37058=https://fr.example.net/\r\n"));
  LanguageModule lang(res::ID_LANGUAGE_FIRST, res::kMaxLanguages);
  lang.LangScanFolder(french.path(), "Tesk???.lng", "Tesk");
  lang.LangSelectById(0x40C);
  EXPECT_EQ(OnlineHelpAddress(QString(), lang, program.path()), QUrl(QStringLiteral("https://fr.example.net/")));
}

}  // namespace
}  // namespace tesk
