#pragma once
// The language module: finds the language files beside the program, keeps them in a list
// sorted by name that backs the Language popup, remembers the chosen language in the
// profile, and supplies translated texts for menus, dialogs and the string table. Without a
// current language every text is the built-in one.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QString>
#include <QUrl>

#include "shell/core/lang_file.h"
#include "shell/core/menu_model.h"

namespace tesk {

class Profile;

// The built-in string table: the texts of the string resources by id.
class StringTable {
 public:
  // Reads the [STRINGTABLE] section of a language file in its code page.
  static StringTable FromLangFileBytes(std::string_view bytes);
  // The program's own table.
  static StringTable Builtin();

  std::optional<QString> Find(uint32_t id) const;
  const std::map<uint32_t, QString>& all() const { return m_strings; }

 private:
  std::map<uint32_t, QString> m_strings;
};

struct LANGUAGEINFO {
  uint16_t langId = 0;
  QString name;  // the Language popup's item text
  std::filesystem::path path;
};

class LanguageModule {
 public:
  // LangInitialize: firstCommand 0 means no Language menu. The profile, when given, is
  // borrowed and must outlive the module.
  LanguageModule(uint32_t firstCommand, int maxLanguages, Profile* profile = nullptr,
                 StringTable builtin = StringTable::Builtin());

  // Accepts every directory entry that matches the pattern ('?' one character, '*' any),
  // has exactly as many characters as the pattern, names the product (when one is given)
  // and a known locale. Entries are visited in name order. Returns the number accepted,
  // including files refused as duplicates.
  int LangScanFolder(const std::filesystem::path& folder, std::string_view pattern,
                     std::string_view product);
  // Adds a file to the list in name order; null when its language is listed already or the
  // list is full.
  const LANGUAGEINFO* LangAddFile(const std::filesystem::path& path, bool rebuild);
  void LangFreeList();

  void LangSelectSaved(uint16_t defaultLangId, bool useProfile);
  void LangSaveSelection(uint16_t langId);
  void LangSelect(const LANGUAGEINFO* info);
  void LangSelectById(uint16_t langId);
  bool LangOnCommand(uint32_t commandId, bool save);

  const LANGUAGEINFO* LangFromCommand(uint32_t commandId) const;
  bool LangIsLanguageCommand(uint32_t commandId) const;
  // The current language's name, none without a current language.
  std::optional<QString> LangGetCurrentName() const;
  const LANGUAGEINFO* current() const;
  const std::vector<LANGUAGEINFO>& languages() const { return m_list; }

  // Menus: the Language popup appended (after a separator when asked) when at least one
  // language is listed; the current language's item checked.
  void LangAppendMenu(MenuNode& menu, bool separator) const;
  void LangCheckCurrent();
  const MenuNode& popup() const { return m_popup; }
  std::optional<MenuNode> LangLoadMenu(uint32_t resourceId) const;
  void LangTranslateMenu(MenuNode& menu) const;

  // Strings: the built-in text replaced by a non-empty translation. False when the string
  // is not built in.
  bool LoadLangString(uint32_t id, QString& text) const;
  // Status prompt (first line) and tooltip (second line) of a command.
  bool LangGetCommandPrompt(uint32_t commandId, QString& text) const;
  bool LangGetCommandTooltip(uint32_t commandId, QString& text) const;

  // Dialog texts of the current language: the dialog's own entry, else the common one.
  std::optional<QString> DialogControlText(uint32_t dialogId, uint32_t controlId) const;
  std::optional<QString> DialogCaption(uint32_t dialogId) const;

  // Reading direction and font of the current language.
  bool IsRightToLeft() const;
  uint32_t codePage() const { return m_codePage; }
  const QString& fontFace() const { return m_fontFace; }  // empty: the default interface font
  int fontPointSize() const { return m_fontPointSize; }

  // The language the user's environment asks for (LANG and the like); tests set it.
  uint16_t userDefaultLangId() const { return m_userDefault; }
  void SetUserDefaultLangId(uint16_t id) { m_userDefault = id; }

 private:
  std::optional<QString> Translation(std::string_view section, std::string_view key) const;
  void TranslateItems(std::vector<MenuNode>& items, QString* caption) const;
  void RebuildPopup();

  uint32_t m_firstCommand;
  int m_maxLanguages;
  Profile* m_profile;
  StringTable m_builtin;
  std::vector<LANGUAGEINFO> m_list;
  int m_current = -1;
  std::unique_ptr<LangFile> m_file;  // the current language's file
  MenuNode m_popup = MenuNode::Popup(QStringLiteral("&Language"));
  uint32_t m_codePage = 0;
  QString m_fontFace;
  int m_fontPointSize = 0;
  uint16_t m_userDefault;
};

// The user's language from the C library's locale settings; 0x409 when unknown.
uint16_t SystemDefaultLangId();

// The Guide folder of the current language below the program folder. A language name that
// is not one plain folder name (separators, "." or "..") cannot lead elsewhere: it is
// treated as no name.
std::filesystem::path LangGuideFolder(const LanguageModule& lang, const std::filesystem::path& programFolder);

// The text as an http or https address with a host; none otherwise.
std::optional<QUrl> WebAddress(const QString& text);

// The support address of Help > Online Help (string 37058), only when it is an http or https
// address with a host; none otherwise.
std::optional<QUrl> SupportAddress(const LanguageModule& lang);

}  // namespace tesk
