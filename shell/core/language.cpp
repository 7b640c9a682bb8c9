/*
 * Builds the list of available language files, keeps the choice of one of them and turns its
 * values into the texts of menus, prompts, tooltips and dialogs. LangScanFolder filters directory
 * entries and hands them to LangAddFile, which inserts by name and keeps m_current on the same
 * language. RebuildPopup then numbers the popup items as m_firstCommand plus their list index, so
 * list order, popup order and command ids stay in step. LangSelect loads the chosen file into
 * m_file and sets the code page and font; Translation, TranslateItems and LoadLangString read
 * m_file and otherwise fall back to the built-in StringTable. The chosen id is kept in the profile
 * under Settings, key CurrentLanguage, which LangSelectSaved reads first.
 */
#include "shell/core/language.h"

#include <algorithm>
#include <cstdlib>

#include "resources/builtin_texts.h"
#include "resources/ui_data.h"
#include "shell/core/code_page.h"
#include "shell/core/lang_format.h"
#include "shell/core/profile.h"

namespace tesk {
namespace {

constexpr std::string_view kInfo = "Info";
constexpr std::string_view kFont = "Font";
constexpr std::string_view kMenu = "MENU";
constexpr std::string_view kCommonDialog = "DLG_COMMON_ID";
constexpr std::string_view kStringTable = "STRINGTABLE";
constexpr std::string_view kProfileSection = "Settings";
constexpr std::string_view kProfileLanguage = "CurrentLanguage";
// Byte limits for values cut from a file; nine bytes of LanguageID hold "$" and eight hexadecimal
// digits.
constexpr size_t kMaxNameBytes = 63;
constexpr size_t kMaxLangIdChars = 9;
constexpr size_t kMaxProductBytes = 99;
constexpr size_t kMaxFaceBytes = 31;
constexpr size_t kMaxMenuTextBytes = 255;
constexpr uint32_t kFallbackCodePage = 1252;

// Key("ID", 37058) gives "ID37058"; LangFile lookups lower-case it, so a file may write either
// case.
std::string Key(const char* prefix, uint32_t id) { return prefix + std::to_string(id); }

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

// '?' matches one character and '*' any run, without regard to case.
bool WildcardMatch(std::string_view pattern, std::string_view name) {
  // A '*' tries every suffix of the name, from the whole name down to the empty one; a match needs
  // pattern and name to run out together.
  if (pattern.empty()) return name.empty();
  if (pattern.front() == '*') {
    for (size_t i = 0; i <= name.size(); ++i)
      if (WildcardMatch(pattern.substr(1), name.substr(i))) return true;
    return false;
  }
  if (name.empty()) return false;
  if (pattern.front() != '?' && LowerAscii(pattern.front()) != LowerAscii(name.front())) return false;
  return WildcardMatch(pattern.substr(1), name.substr(1));
}

uint32_t CodePageOf(uint16_t langId) {
  const auto* locale = FindLocale(langId);
  return locale ? locale->codePage : kFallbackCodePage;
}

struct FileIdentity {
  uint32_t langId;
  QString name;
};

// LanguageID is read in 1252 because the code page is not known yet. The name is then cut to 63
// bytes and decoded in the code page of that id, or in 1252 for ids above 0xFFFF.
FileIdentity ReadIdentity(const LangFile& file) {
  const uint32_t id = ParseLangId(file.ValueCut(kInfo, "LanguageID", kMaxLangIdChars, kFallbackCodePage));
  const uint32_t cp = id <= 0xFFFF ? CodePageOf(static_cast<uint16_t>(id)) : kFallbackCodePage;
  return {id, DecodeCodePage(cp, file.ValueCut(kInfo, "Language", kMaxNameBytes, cp))};
}

}  // namespace

StringTable StringTable::FromLangFileBytes(std::string_view bytes) {
  const LangFile file = LangFile::Parse(bytes);
  const uint32_t langId = ParseLangId(file.ValueCut(kInfo, "LanguageID", kMaxLangIdChars, kFallbackCodePage));
  const uint32_t cp = langId <= 0xFFFF ? CodePageOf(static_cast<uint16_t>(langId)) : kFallbackCodePage;
  StringTable table;
  for (const auto& key : file.Keys(kStringTable)) {
    // Only "id" followed by one to ten digits with no leading zero is taken. "id37058" gives
    // 37058, "id0" and "id007" are skipped, and "id4294967296" fails the UINT32_MAX check.
    if (key.size() < 3 || key.compare(0, 2, "id") != 0) continue;
    if (key[2] == '0' || key.size() > 12) continue;  // the key format has no leading zeros
    uint64_t id = 0;
    bool digits = true;
    for (size_t i = 2; i < key.size(); ++i) {
      if (key[i] < '0' || key[i] > '9') { digits = false; break; }
      id = id * 10 + static_cast<uint64_t>(key[i] - '0');
    }
    if (!digits || id > UINT32_MAX) continue;
    // The key came from Keys, so Value finds it and the dereference holds.
    std::string text(*file.Value(kStringTable, key));
    // Escapes are resolved before decoding and in the same code page, so a trail byte is not taken
    // for a backslash.
    UnescapeLangText(text, cp);
    table.m_strings[static_cast<uint32_t>(id)] = DecodeCodePage(cp, text);
  }
  return table;
}

StringTable StringTable::Builtin() {
  const QByteArray bytes = res::BuiltinLanguageFileBytes();
  return FromLangFileBytes(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

std::optional<QString> StringTable::Find(uint32_t id) const {
  const auto it = m_strings.find(id);
  if (it == m_strings.end()) return std::nullopt;
  return it->second;
}

LanguageModule::LanguageModule(uint32_t firstCommand, int maxLanguages, Profile* profile, StringTable builtin)
    : m_firstCommand(firstCommand),
      m_maxLanguages(std::max(0, maxLanguages)),
      m_profile(profile),
      m_builtin(std::move(builtin)),
      m_userDefault(SystemDefaultLangId()) {}

int LanguageModule::LangScanFolder(const std::filesystem::path& folder, std::string_view pattern,
                                   std::string_view product) {
  std::error_code ec;
  const auto full = std::filesystem::absolute(folder, ec);
  std::vector<std::filesystem::directory_entry> entries;
  // An unreadable folder leaves only the entries read before the error, possibly none; the scan
  // then accepts fewer files and the popup is still rebuilt.
  if (!ec) {
    for (std::filesystem::directory_iterator it(full, ec), end; !ec && it != end; it.increment(ec))
      entries.push_back(*it);
  }
  // Name order decides which of two files with the same language wins.
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  int accepted = 0;
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    // With the equal length required, the stars of a pattern together match as many characters as
    // there are stars, so "lang_*.lng" accepts "lang_x.lng" but not "lang_de.lng".
    if (name.size() != pattern.size() || !WildcardMatch(pattern, name)) continue;
    std::error_code dirEc;
    if (entry.is_directory(dirEc)) continue;
    // Each candidate is read here to check it and read again by LangAddFile.
    const auto file = LangFile::Load(entry.path());
    if (!file) continue;
    if (!product.empty() &&
        !EqualsIgnoreCase(file->ValueCut(kInfo, "Product", kMaxProductBytes, kFallbackCodePage), product))
      continue;
    const uint32_t id = ReadIdentity(*file).langId;
    // Ids above 0xFFFF or without a known locale are skipped before they are counted.
    if (id > 0xFFFF || !FindLocale(static_cast<uint16_t>(id))) continue;
    ++accepted;
    // rebuild is false so the popup is rebuilt once, after the loop.
    LangAddFile(entry.path(), false);
    // With a menu, the scan stops once accepted reaches m_maxLanguages + 1; LangAddFile already
    // refuses files beyond m_maxLanguages.
    if (m_firstCommand != 0 && accepted >= m_maxLanguages + 1) break;
  }
  RebuildPopup();
  return accepted;
}

const LANGUAGEINFO* LanguageModule::LangAddFile(const std::filesystem::path& path, bool rebuild) {
  const auto file = LangFile::Load(path);
  if (!file) return nullptr;
  const FileIdentity ident = ReadIdentity(*file);
  const auto langId = static_cast<uint16_t>(ident.langId);
  for (const auto& info : m_list)
    if (info.langId == langId) return nullptr;
  if (m_firstCommand != 0 && static_cast<int>(m_list.size()) >= m_maxLanguages) return nullptr;
  // Before existing equal names, so the newer of two equally named files comes first.
  const auto pos = std::lower_bound(m_list.begin(), m_list.end(), ident.name, [](const LANGUAGEINFO& info, const QString& n) {
    return QString::compare(info.name, n, Qt::CaseInsensitive) < 0;
  });
  const auto index = pos - m_list.begin();
  // m_current follows its language. With Deutsch and English listed and English current at 1,
  // adding Dansk inserts at 0 and m_current becomes 2; a value of -1 stays -1.
  if (m_current >= index) ++m_current;
  m_list.insert(pos, LANGUAGEINFO{langId, ident.name, std::filesystem::absolute(path)});
  if (rebuild) RebuildPopup();
  // The pointer is into m_list, so a later insertion may move the element it names.
  return &m_list[static_cast<size_t>(index)];
}

void LanguageModule::LangFreeList() {
  m_list.clear();
  // Selecting nothing after the clear drops the file, code page and font, so no translation
  // outlives the list.
  LangSelect(nullptr);
  RebuildPopup();
}

void LanguageModule::LangSelectSaved(uint16_t defaultLangId, bool useProfile) {
  auto exact = [&](uint32_t id) -> const LANGUAGEINFO* {
    for (const auto& info : m_list)
      if (info.langId == id) return &info;
    return nullptr;
  };
  const LANGUAGEINFO* found = nullptr;
  // The saved id is read with default 0. The tries run in order: the saved id, the exact user
  // default, then the first listed language with the same PrimaryLangId as the user default. Last
  // comes defaultLangId, which leaves no current language when it is not listed.
  if (useProfile && m_profile) found = exact(static_cast<uint32_t>(m_profile->GetInt(kProfileSection, kProfileLanguage, 0)));
  if (!found) found = exact(m_userDefault);
  if (!found) {
    for (const auto& info : m_list) {
      if (PrimaryLangId(info.langId) == PrimaryLangId(m_userDefault)) {
        found = &info;
        break;
      }
    }
  }
  LangSelectById(found ? found->langId : defaultLangId);
}

void LanguageModule::LangSaveSelection(uint16_t langId) {
  if (m_profile) m_profile->WriteInt(kProfileSection, kProfileLanguage, langId);
}

void LanguageModule::LangSelect(const LANGUAGEINFO* info) {
  m_file.reset();
  m_current = -1;
  m_codePage = 0;
  m_fontFace.clear();
  m_fontPointSize = 0;
  // Every field was reset above, so null or a pointer that is not an element of m_list leaves no
  // current language.
  if (info && info >= m_list.data() && info < m_list.data() + m_list.size()) {
    m_current = static_cast<int>(info - m_list.data());
    m_codePage = CodePageOf(info->langId);
    auto file = LangFile::Load(info->path);
    // A file that went away since the scan translates nothing but stays chosen.
    m_file = std::make_unique<LangFile>(file ? std::move(*file) : LangFile::Parse({}));
    // The face is cut to 31 bytes before decoding; a missing or non-numeric Size gives 0.
    m_fontFace = DecodeCodePage(m_codePage, m_file->ValueCut(kFont, "Name", kMaxFaceBytes, m_codePage));
    m_fontPointSize = m_file->ValueInt(kFont, "Size", 0);
  }
  if (m_firstCommand != 0) LangCheckCurrent();
}

void LanguageModule::LangSelectById(uint16_t langId) {
  const LANGUAGEINFO* found = nullptr;
  for (const auto& info : m_list)
    if (info.langId == langId) found = &info;
  LangSelect(found);
}

bool LanguageModule::LangOnCommand(uint32_t commandId, bool save) {
  const LANGUAGEINFO* info = LangFromCommand(commandId);
  // Both tests are needed: LangFromCommand maps ids even when m_firstCommand is 0, while
  // LangIsLanguageCommand also requires a menu.
  if (!info || !LangIsLanguageCommand(commandId)) return false;
  const uint16_t id = info->langId;
  LangSelect(info);
  if (save) LangSaveSelection(id);
  return true;
}

const LANGUAGEINFO* LanguageModule::LangFromCommand(uint32_t commandId) const {
  if (commandId < m_firstCommand) return nullptr;
  // With firstCommand 1000 and three languages, 1002 gives the third entry and 1003 gives null.
  const uint64_t pos = commandId - m_firstCommand;
  return pos < m_list.size() ? &m_list[pos] : nullptr;
}

bool LanguageModule::LangIsLanguageCommand(uint32_t commandId) const {
  return m_firstCommand != 0 && commandId >= m_firstCommand && commandId - m_firstCommand < m_list.size();
}

std::optional<QString> LanguageModule::LangGetCurrentName() const {
  if (m_current < 0) return std::nullopt;
  return m_list[static_cast<size_t>(m_current)].name;
}

const LANGUAGEINFO* LanguageModule::current() const {
  return m_current < 0 ? nullptr : &m_list[static_cast<size_t>(m_current)];
}

void LanguageModule::LangAppendMenu(MenuNode& menu, bool separator) const {
  if (m_list.empty()) return;
  if (separator) menu.items.push_back(MenuNode::Separator());
  menu.items.push_back(m_popup);
}

void LanguageModule::LangCheckCurrent() {
  // Item i is checked only when i equals m_current, which holds only while the popup was built
  // from the current list order.
  for (size_t i = 0; i < m_popup.items.size(); ++i) m_popup.items[i].checked = static_cast<int>(i) == m_current;
}

void LanguageModule::RebuildPopup() {
  m_popup.items.clear();
  if (m_firstCommand == 0) return;
  for (size_t i = 0; i < m_list.size(); ++i) {
    // Item ids are m_firstCommand plus the list index, so any insertion renumbers later items and
    // the popup must be rebuilt.
    m_popup.items.push_back(MenuNode::Item(m_list[i].name, m_firstCommand + static_cast<uint32_t>(i)));
    m_popup.items.back().checked = static_cast<int>(i) == m_current;
  }
}

std::optional<MenuNode> LanguageModule::LangLoadMenu(uint32_t resourceId) const {
  auto menu = LoadMenuResource(resourceId);
  if (menu) LangTranslateMenu(*menu);
  return menu;
}

std::optional<QString> LanguageModule::Translation(std::string_view section, std::string_view key) const {
  // With no current language m_file is null and nothing is translated; otherwise escapes are
  // resolved in the current code page before decoding.
  if (!m_file) return std::nullopt;
  const auto raw = m_file->Value(section, key);
  if (!raw) return std::nullopt;
  std::string bytes(*raw);
  UnescapeLangText(bytes, m_codePage);
  return DecodeCodePage(m_codePage, bytes);
}

void LanguageModule::LangTranslateMenu(MenuNode& menu) const {
  if (!m_file) return;
  TranslateItems(menu.items, nullptr);
}

void LanguageModule::TranslateItems(std::vector<MenuNode>& items, QString* caption) const {
  auto menuText = [&](const char* prefix, uint32_t id) -> std::optional<QString> {
    const auto raw = m_file->Value(kMenu, Key(prefix, id));
    if (!raw) return std::nullopt;
    // The raw value is cut to 255 bytes before escapes are resolved, so the limit counts escape
    // sequences as written.
    std::string bytes(CutToCharBoundary(*raw, kMaxMenuTextBytes, m_codePage));
    UnescapeLangText(bytes, m_codePage);
    return DecodeCodePage(m_codePage, bytes);
  };
  for (auto& item : items) {
    switch (item.kind) {
      case MenuNode::Kind::Separator:
        break;
      case MenuNode::Kind::Popup: {
        QString own;
        // A nested popup takes its caption from its own items' PID entries; the top level passes
        // null, so its items set no caption.
        TranslateItems(item.items, &own);
        // When the deciding PID entry is empty, the popup keeps its text.
        if (!own.isEmpty()) item.text = own;
        break;
      }
      case MenuNode::Kind::Item: {
        // An empty translation leaves the item as it is; it must not become the bare
        // accelerator text.
        if (auto text = menuText("ID", item.id); text && !text->isEmpty()) {
          const auto tab = item.text.indexOf(u'\t');
          // "&Open", a tab and "Ctrl+O" translated as "&Öffnen" keeps the tab and "Ctrl+O" after
          // the new text; a translation with its own tab is used as it stands.
          if (tab >= 0 && !text->contains(u'\t')) text->append(item.text.mid(tab));
          item.text = *text;
        }
        if (caption) {
          // The last item of the popup that names a caption decides it.
          if (auto pid = menuText("PID", item.id)) *caption = *pid;
        }
        break;
      }
    }
  }
}

bool LanguageModule::LoadLangString(uint32_t id, QString& text) const {
  const auto builtin = m_builtin.Find(id);
  if (!builtin) return false;
  text = *builtin;
  // Only ids present in the built-in table can be translated; an empty translation keeps the
  // built-in text.
  if (const auto t = Translation(kStringTable, Key("ID", id)); t && !t->isEmpty()) text = *t;
  return true;
}

bool LanguageModule::LangGetCommandPrompt(uint32_t commandId, QString& text) const {
  if (LangIsLanguageCommand(commandId)) {
    QString format;
    // The string whose id is m_firstCommand is the prompt format; its %s takes the language's
    // name.
    if (!LoadLangString(m_firstCommand, format)) format = QStringLiteral("Changes interface language to %s");
    // indexOf gives -1 without a newline, and left(-1) keeps the whole string.
    format = format.left(format.indexOf(u'\n'));
    text = FormatLangText(format, {LangFromCommand(commandId)->name});
    return true;
  }
  QString s;
  if (!LoadLangString(commandId, s)) return false;
  text = s.left(s.indexOf(u'\n'));
  return true;
}

bool LanguageModule::LangGetCommandTooltip(uint32_t commandId, QString& text) const {
  QString s;
  if (!LoadLangString(commandId, s)) return false;
  const auto parts = s.split(u'\n');
  // For "Open", a newline and "Open file", the tooltip is "Open file"; a one-line string gives an
  // empty tooltip but still returns true.
  text = parts.size() > 1 ? parts[1] : QString();
  return true;
}

std::optional<QString> LanguageModule::DialogControlText(uint32_t dialogId, uint32_t controlId) const {
  const std::string key = Key("ID", controlId);
  // The dialog's section is "DLG_" plus its id; a missing or empty entry falls through to
  // DLG_COMMON_ID.
  if (auto t = Translation(Key("DLG_", dialogId), key); t && !t->isEmpty()) return t;
  if (auto t = Translation(kCommonDialog, key); t && !t->isEmpty()) return t;
  return std::nullopt;
}

std::optional<QString> LanguageModule::DialogCaption(uint32_t dialogId) const {
  if (auto t = Translation(Key("DLG_", dialogId), "CAPTION"); t && !t->isEmpty()) return t;
  return std::nullopt;
}

bool LanguageModule::IsRightToLeft() const {
  if (m_current < 0) return false;
  switch (PrimaryLangId(m_list[static_cast<size_t>(m_current)].langId)) {
    case 0x01:  // Arabic
    case 0x0D:  // Hebrew
    case 0x20:  // Urdu
    case 0x29:  // Farsi
      return true;
    default:
      return false;
  }
}

uint16_t SystemDefaultLangId() {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(var);
    // The first non-empty variable decides even when LangIdFromLocaleName does not recognise it,
    // which then gives 0x409.
    if (value && *value) {
      const uint16_t id = LangIdFromLocaleName(value);
      return id ? id : 0x409;
    }
  }
  return 0x409;
}

std::filesystem::path LangGuideFolder(const LanguageModule& lang, const std::filesystem::path& programFolder) {
  const auto guide = programFolder / "Guide";
  const auto name = lang.LangGetCurrentName();
  if (!name || name->isEmpty() || *name == u"." || *name == u".." || name->contains(u'/') ||
      name->contains(u'\\') || name->contains(QChar(0)))
    return guide;
  // toStdString gives the name as UTF-8 bytes for the path.
  return guide / name->toStdString();
}

std::optional<QUrl> WebAddress(const QString& text) {
  // Spaces around the text are dropped first; StrictMode rejects malformed input instead of
  // repairing it.
  const QUrl url(text.trimmed(), QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
  // Any scheme other than http and https gives none, even with a valid host.
  if (url.scheme() != u"http" && url.scheme() != u"https") return std::nullopt;
  return url;
}

std::optional<QUrl> SupportAddress(const LanguageModule& lang) {
  QString text;
  if (!lang.LoadLangString(res::IDS_SUPPORT_ADDRESS, text)) return std::nullopt;
  return WebAddress(text);
}

}  // namespace tesk
