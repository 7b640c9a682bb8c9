/*
 * Converts GUIDs to and from their braced text form, runs class factories that remember why a
 * creation failed, hands out class objects from a template table, and reads, edits and writes the
 * registration file. A creation function that fails calls SetCreationError on its own thread.
 * CreateInstance then copies that text into the factory under its lock, GetReason copies it out,
 * and CreationErrorOf fetches it from any object. The registration file is read whole under a size
 * limit and parsed into local lists that replace the stored ones only when every line parses. Save
 * refuses names that would break the format, then writes the text from Text atomically.
 */
#include "capture_filter/com_basics.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <span>

#include "platform/atomic_file.h"

namespace tesk::vandrel {

// 38 characters plus the terminating zero, so 40 always suffices; Data4 splits 2 and 6 bytes
// around the fourth dash.
std::string GuidToString(const GUID& g) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1,
                g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

namespace {

// -1 marks any character that is not a hex digit, in either case.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The caller must make sure text[at] to text[at + digits - 1] exist; up to 16 digits fit in the
// result, and the value is reset first so one variable can be reused.
bool Hex(std::string_view text, size_t at, size_t digits, uint64_t* value) {
  *value = 0;
  for (size_t i = 0; i < digits; ++i) {
    const int d = HexDigit(text[at + i]);
    if (d < 0) return false;
    *value = *value << 4 | static_cast<uint64_t>(d);
  }
  return true;
}

}  // namespace

// The length of exactly 38 and the four dash positions (9, 14, 19, 24) are checked first, so every
// later Hex read stays inside the text: Data1 is at 1 to 8, Data2 at 10 to 13, Data3 at 15 to 18.
std::optional<GUID> GuidFromString(std::string_view t) {
  if (t.size() != 38 || t.front() != '{' || t.back() != '}' || t[9] != '-' || t[14] != '-' ||
      t[19] != '-' || t[24] != '-')
    return std::nullopt;
  GUID g;
  uint64_t v = 0;
  if (!Hex(t, 1, 8, &v)) return std::nullopt;
  g.Data1 = static_cast<uint32_t>(v);
  if (!Hex(t, 10, 4, &v)) return std::nullopt;
  g.Data2 = static_cast<uint16_t>(v);
  if (!Hex(t, 15, 4, &v)) return std::nullopt;
  g.Data3 = static_cast<uint16_t>(v);
  // Start of each Data4 byte pair: two before the dash at 24, six after it, ending just before the
  // closing brace at 37.
  const size_t at[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!Hex(t, at[i], 2, &v)) return std::nullopt;
    g.Data4[i] = static_cast<uint8_t>(v);
  }
  return g;
}

// A function-local static is built on first call, so objects created during any static
// initialisation still count correctly.
std::atomic<int>& ServerLifetime::Count() {
  static std::atomic<int> count{0};
  return count;
}

namespace {
// One slot per thread, so concurrent creations on different threads do not overwrite each other's
// reason.
thread_local std::string t_creationError;
}  // namespace

void SetCreationError(std::string text) { t_creationError = std::move(text); }

HRESULT CClassFactory::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (iid == IID_IUnknown || iid == IID_IClassFactory)
    return GetInterface(static_cast<IClassFactory*>(this), object);
  if (iid == IID_ICreationError) return GetInterface(static_cast<ICreationError*>(this), object);
  return E_NOINTERFACE;
}

// The length is always the full reason, even when the copy is cut short. For example, with "no
// camera" (9 bytes) and size 5, "no c" and a zero are copied and length is 9.
HRESULT CClassFactory::GetReason(char* text, uint32_t size, uint32_t* length) {
  if (!length || (size > 0 && !text)) return E_POINTER;
  MutexLock lock(m_errorLock);
  *length = static_cast<uint32_t>(std::min<size_t>(m_error.size(), UINT32_MAX));
  if (size > 0) {
    const size_t n = std::min<size_t>(m_error.size(), size - 1);
    std::memcpy(text, m_error.data(), n);
    text[n] = '\0';
  }
  return S_OK;
}

std::string CreationErrorOf(IUnknown* object) {
  ICreationError* source = nullptr;
  if (!object ||
      FAILED(object->QueryInterface(IID_ICreationError, reinterpret_cast<void**>(&source))))
    return {};
  std::string reason;
  uint32_t length = 0;
  // Another thread's failure may change the reason between the two calls: ask again
  // until it fits.
  HRESULT hr = source->GetReason(nullptr, 0, &length);
  // Stops on failure or an empty reason; each pass allocates one byte more than the last reported
  // length, for the zero.
  while (SUCCEEDED(hr) && length > 0) {
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    uint32_t now = 0;
    hr = source->GetReason(buffer.data(), static_cast<uint32_t>(buffer.size()), &now);
    // A reason that shrank still fits and is taken; one that grew past the buffer sets the new
    // length and the loop asks again.
    if (SUCCEEDED(hr) && now <= length) {
      reason.assign(buffer.data(), now);
      break;
    }
    length = now;
  }
  source->Release();
  return reason;
}

// Aggregation is refused. The thread's error slot is cleared before the creator runs, so only this
// call's message is kept; a success leaves the previous failure in m_error.
HRESULT CClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  HRESULT hr = S_OK;
  t_creationError.clear();
  IUnknown* created = m_entry.create(nullptr, &hr);
  if (!created) {
    MutexLock lock(m_errorLock);
    m_error = t_creationError;
    // A creator that returns null without a failure code is reported as E_OUTOFMEMORY.
    return FAILED(hr) ? hr : E_OUTOFMEMORY;
  }
  // The reference QueryInterface takes is the caller's; without it the object goes.
  created->AddRef();
  hr = created->QueryInterface(iid, object);
  created->Release();
  return hr;
}

// Locks share the same count as live objects, so a locked server reports in use.
HRESULT CClassFactory::LockServer(bool lock) {
  ServerLifetime::Lock(lock);
  return S_OK;
}

// The interface is checked before the table, so an unsupported iid gives E_NOINTERFACE even for an
// unknown class. A new factory starts at zero references, and GetInterface adds the caller's
// single reference.
HRESULT GetClassObjectFromTable(const CFactoryTemplate* table, size_t count, REFCLSID clsid,
                                REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (iid != IID_IUnknown && iid != IID_IClassFactory) return E_NOINTERFACE;
  for (size_t i = 0; i < count; ++i) {
    if (table[i].clsid != clsid) continue;
    auto* factory = new CClassFactory(table[i]);
    return GetInterface(static_cast<IClassFactory*>(factory), object);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

// ---------------------------------------------------------------------------------------
// Registration file

std::filesystem::path RegistrationFile::DefaultPath() {
  // Empty environment values are treated as unset; with neither HOME nor XDG_CONFIG_HOME, the file
  // lives under the temporary directory.
  if (const char* explicitPath = std::getenv("TESK_COM_REGISTRATION"); explicitPath && *explicitPath)
    return explicitPath;
  std::filesystem::path base;
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config) {
    base = config;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::filesystem::path(home) / ".config";
  } else {
    base = std::filesystem::temp_directory_path();
  }
  return base / "Vandrel" / "com_classes.txt";
}

namespace {

// Always returns at least one part: empty text gives one empty part, and "a\tb\t" gives "a", "b",
// "". That is why callers may read parts[0] without a check.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// One to eight digits, so the value always fits in 32 bits; no sign, prefix or spaces are
// accepted.
bool ParseHex32(std::string_view text, uint32_t* value) {
  if (text.empty() || text.size() > 8) return false;
  uint64_t v = 0;
  if (!Hex(text, 0, text.size(), &v)) return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

// Always eight upper-case digits, which ParseHex32 reads back unchanged.
std::string Hex32(uint32_t value) {
  char text[12];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

// Rejects every separator Split uses at any level, plus line ends and NUL, so a saved name parses
// back as one field.
bool Printable(std::string_view field) {
  return std::none_of(field.begin(), field.end(), [](char c) {
    return c == '\t' || c == '\n' || c == '\r' || c == ';' || c == ',' || c == '\0';
  });
}

}  // namespace

// A path that does not exist yields an empty registry and success. The size limit is checked
// before anything is read.
bool RegistrationFile::Load(const std::filesystem::path& path, std::string* error) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    m_classes.clear();
    m_filters.clear();
    return true;
  }
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size > kMaxBytes) {
    if (error) *error = "the registration file " + path.string() + " cannot be read or is too large";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  std::string text(static_cast<size_t>(size), '\0');
  if (!in.read(text.data(), static_cast<std::streamsize>(text.size()))) {
    if (error) *error = "the registration file " + path.string() + " cannot be read";
    return false;
  }
  return Parse(text, error);
}

// Line numbers count from 1, and 0 stands for the whole text. On any failure the stored lists are
// left as they were.
bool RegistrationFile::Parse(std::string_view text, std::string* error) {
  std::vector<RegisteredClass> classes;
  std::vector<RegisteredFilter> filters;
  auto fail = [&](size_t line, const char* what) {
    if (error) *error = "registration file, line " + std::to_string(line) + ": " + what;
    return false;
  };
  if (text.size() > kMaxBytes) return fail(0, "too large");
  size_t lineNumber = 0;
  for (std::string_view line : Split(text, '\n')) {
    ++lineNumber;
    // Accepts files with CRLF line endings.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    // Checked before a record is added, so at most kMaxRecords are ever kept.
    if (classes.size() + filters.size() >= kMaxRecords) return fail(lineNumber, "too many records");
    const auto f = Split(line, '\t');
    if (f[0] == "class") {
      // Fields are the keyword, clsid, server and name; the server must not be empty, but the name
      // may be.
      if (f.size() != 4) return fail(lineNumber, "a class record has 4 fields");
      const auto clsid = GuidFromString(f[1]);
      if (!clsid || f[2].empty()) return fail(lineNumber, "bad class record");
      classes.push_back({*clsid, std::string(f[2]), std::string(f[3])});
    } else if (f[0] == "filter") {
      if (f.size() != 6) return fail(lineNumber, "a filter record has 6 fields");
      RegisteredFilter filter;
      const auto category = GuidFromString(f[1]);
      const auto clsid = GuidFromString(f[2]);
      if (!category || !clsid || !ParseHex32(f[4], &filter.merit))
        return fail(lineNumber, "bad filter record");
      filter.category = *category;
      filter.clsid = *clsid;
      filter.name = std::string(f[3]);
      // An empty pins field means no pins. Otherwise every ';' piece must have four ',' fields, so
      // an empty piece, as in "a;;b", fails.
      if (!f[5].empty()) {
        for (std::string_view pinText : Split(f[5], ';')) {
          const auto p = Split(pinText, ',');
          RegisteredPin pin;
          std::optional<GUID> major, sub;
          if (p.size() != 4 || !ParseHex32(p[1], &pin.flags) || !(major = GuidFromString(p[2])) ||
              !(sub = GuidFromString(p[3])))
            return fail(lineNumber, "bad pin");
          pin.name = std::string(p[0]);
          pin.majorType = *major;
          pin.subType = *sub;
          filter.pins.push_back(std::move(pin));
        }
      }
      filters.push_back(std::move(filter));
    } else {
      return fail(lineNumber, "unknown record");
    }
  }
  m_classes = std::move(classes);
  m_filters = std::move(filters);
  return true;
}

// Records come out in stored order. A filter without pins ends with an empty field, which Parse
// reads back as no pins.
std::string RegistrationFile::Text() const {
  std::string text = "# In-process servers and filter categories. Written by the servers' registration.\n";
  for (const auto& c : m_classes)
    text += "class\t" + GuidToString(c.clsid) + "\t" + c.server + "\t" + c.name + "\n";
  for (const auto& f : m_filters) {
    text += "filter\t" + GuidToString(f.category) + "\t" + GuidToString(f.clsid) + "\t" + f.name + "\t" +
            Hex32(f.merit) + "\t";
    for (size_t i = 0; i < f.pins.size(); ++i) {
      const auto& p = f.pins[i];
      if (i) text += ";";
      text += p.name + "," + Hex32(p.flags) + "," + GuidToString(p.majorType) + "," + GuidToString(p.subType);
    }
    text += "\n";
  }
  return text;
}

// Names are checked before any directory is made; GUIDs and numbers are formatted here and need no
// check. An error from create_directories is ignored at this point.
bool RegistrationFile::Save(const std::filesystem::path& path, std::string* error) const {
  for (const auto& c : m_classes)
    if (!Printable(c.server) || !Printable(c.name)) {
      if (error) *error = "a name or path holds a separator of the registration file";
      return false;
    }
  for (const auto& f : m_filters) {
    bool ok = Printable(f.name);
    for (const auto& p : f.pins) ok = ok && Printable(p.name);
    if (!ok) {
      if (error) *error = "a name holds a separator of the registration file";
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  const std::string text = Text();
  return AtomicWriteFile(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), error);
}

// Classes are erased first, gathering their clsids, because the filter pass drops filters by those
// clsids.
void RegistrationFile::DropMissingServers(std::vector<std::string>* notes) {
  std::vector<CLSID> gone;
  std::erase_if(m_classes, [&](const RegisteredClass& c) {
    std::error_code ec;
    // A file that cannot be looked at (no permission) is not known to be gone; a relative
    // path is refused where a class is created.
    if (!std::filesystem::path(c.server).is_absolute() ||
        std::filesystem::status(c.server, ec).type() != std::filesystem::file_type::not_found)
      return false;
    gone.push_back(c.clsid);
    if (notes)
      notes->push_back(
          "the registration of \"" + c.name + "\" " + GuidToString(c.clsid) + " names " + c.server +
          ", which is gone: it is ignored, and dropped when the registration is next written");
    return true;
  });
  std::erase_if(m_filters, [&](const RegisteredFilter& f) {
    return std::find(gone.begin(), gone.end(), f.clsid) != gone.end();
  });
}

// Removing before appending keeps at most one entry per clsid; a replaced entry moves to the end.
void RegistrationFile::AddClass(RegisteredClass entry) {
  RemoveClass(entry.clsid);
  m_classes.push_back(std::move(entry));
}

void RegistrationFile::RemoveClass(REFCLSID clsid) {
  std::erase_if(m_classes, [&](const RegisteredClass& c) { return c.clsid == clsid; });
}

// Keeps at most one entry per category and clsid pair.
void RegistrationFile::AddFilter(RegisteredFilter entry) {
  RemoveFilter(entry.category, entry.clsid);
  m_filters.push_back(std::move(entry));
}

// True when at least one entry was removed.
bool RegistrationFile::RemoveFilter(REFCLSID category, REFCLSID clsid) {
  return std::erase_if(m_filters, [&](const RegisteredFilter& f) {
           return f.category == category && f.clsid == clsid;
         }) != 0;
}

// The first match; the pointer stays valid only until the class list next changes.
const RegisteredClass* RegistrationFile::FindClass(REFCLSID clsid) const {
  for (const auto& c : m_classes)
    if (c.clsid == clsid) return &c;
  return nullptr;
}

// Returns copies, so the result does not change when the registry is edited later.
std::vector<RegisteredFilter> RegistrationFile::FiltersIn(REFCLSID category) const {
  std::vector<RegisteredFilter> found;
  for (const auto& f : m_filters)
    if (f.category == category) found.push_back(f);
  return found;
}

}  // namespace tesk::vandrel
