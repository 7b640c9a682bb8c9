/*
 * Runs the source manager. MSG_OPENDSM scans the source folders for ".ds" libraries, loads each
 * briefly to ask its identity, and keeps those supporting both DG_CONTROL and DG_IMAGE, numbered
 * from 2 in sorted path order. Entry routes each triplet: a source's DAT_NULL goes to FromSource
 * and DAT_PARENT to Parent; after the caller is checked as the open application, status,
 * entry-point, identity and callback triplets are answered here and all others are passed to the
 * destination's DS_Entry. A source's library stays loaded only from MSG_OPENDS to MSG_CLOSEDS, and
 * Fail keeps the last condition until DAT_STATUS reads it.
 */
#include "twain_source/dsm/source_manager.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "twain_source/twain_memory.h"

// Declared so dladdr can locate this library and so handed-out entry points name the exported
// function.
extern "C" TW_UINT16 DSM_Entry(TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT32 dg, TW_UINT16 dat,
                               TW_UINT16 msg, TW_MEMREF data);

namespace tesk::twain {
namespace {

// The application always gets id 1 and sources start at 2, so no source id equals the
// application's.
constexpr TW_UINT32 kApplicationId = 1;
constexpr TW_UINT32 kFirstSourceId = 2;

// A bare ".ds" of size 3 does not count.
bool EndsWithDs(const std::string& name) {
  return name.size() > 3 && name.compare(name.size() - 3, 3, ".ds") == 0;
}

// Where the public manager for Linux looks; the package puts copies of its sources there.
constexpr const char* kPublicFolder = "/usr/local/lib/twain";

// One file reached by two paths (a link), or a byte-for-byte copy of it.
bool SameSource(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  if (std::filesystem::equivalent(a, b, ec)) return true;
  const auto size = std::filesystem::file_size(a, ec);
  // Both size calls share ec, so a failure of either, or unequal sizes, means not the same.
  if (ec || size != std::filesystem::file_size(b, ec) || ec) return false;
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  std::vector<char> ba(1 << 16), bb(1 << 16);
  // Compares in 64 KiB chunks; a chunk of different length or bytes ends the comparison at once.
  while (fa && fb) {
    fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
    fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
    if (fa.gcount() != fb.gcount() || !std::equal(ba.begin(), ba.begin() + fa.gcount(), bb.begin()))
      return false;
  }
  // Equal only if both streams stopped at end of file rather than on a read error.
  return fa.eof() && fb.eof();
}

// The sources in `folder` and, as the public manager lays them out, one folder below it
// (one folder per source, with what the source loads beside it). A source found again (a
// link, or the copy the package puts in the public manager's folder) is listed once.
void AddSources(const std::filesystem::path& folder, int depth, std::vector<std::string>& paths) {
  std::error_code ec;
  // With an error code, a missing or unreadable folder yields no entries instead of throwing.
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
    if (e.is_regular_file(ec) && EndsWithDs(e.path().filename().string())) {
      auto real = std::filesystem::canonical(e.path(), ec);
      // Resolving links makes two names of one file give one path; if that fails the path as found
      // is kept.
      const std::string path = ec ? e.path().string() : real.string();
      // A duplicate needs both the same file name and the same file or bytes; same name with
      // different content is listed twice.
      const bool known = std::any_of(paths.begin(), paths.end(), [&](const std::string& p) {
        return std::filesystem::path(p).filename() == e.path().filename() && SameSource(p, path);
      });
      if (!known) paths.push_back(path);
    } else if (depth > 0 && e.is_directory(ec)) {
      AddSources(e.path(), depth - 1, paths);
    }
  }
}

}  // namespace

SourceManager::~SourceManager() {
  for (auto& s : m_sources)
    if (s.library) dlclose(s.library);
}

std::vector<std::string> SourceManager::SourceFolders() {
  // A non-empty environment folder replaces the others, the public folder included.
  const char* dir = std::getenv("TESK_TWAIN_DS_DIR");
  if (dir && *dir) return {dir};
  std::vector<std::string> folders;
  // The sources lie at the same place relative to this library in the build tree and in
  // an installed copy, wherever its prefix.
  Dl_info self{};
  // dladdr on the exported entry gives the file of this loaded library, and canonical follows
  // links to its real place.
  if (dladdr(reinterpret_cast<void*>(&DSM_Entry), &self) && self.dli_fname) {
    std::error_code ec;
    auto lib = std::filesystem::canonical(self.dli_fname, ec);
    if (!ec) folders.push_back((lib.parent_path() / TESK_TWAIN_DS_FROM_MANAGER).lexically_normal().string());
  }
  folders.push_back(kPublicFolder);
  return folders;
}

// Records cc for the next DAT_STATUS and returns TWRC_FAILURE.
TW_UINT16 SourceManager::Fail(TW_UINT16 cc) {
  m_conditionCode = cc;
  return TWRC_FAILURE;
}

// Only the identity given id 1 at MSG_OPENDSM counts, and only while the manager is open.
bool SourceManager::IsApplication(const TW_IDENTITY* id) const {
  return m_open && id && id->Id == m_app.Id;
}

SourceManager::Source* SourceManager::FindSource(TW_UINT32 id) {
  for (auto& s : m_sources)
    if (s.identity.Id == id) return &s;
  return nullptr;
}

TW_UINT16 SourceManager::Entry(TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT32 dg,
                               TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
  if (!origin) return Fail(TWCC_BADPROTOCOL);
  // A source announcing something to its application.
  if (dat == DAT_NULL && dg == DG_CONTROL) return FromSource(origin, dest, msg);

  // Comes before the application test since MSG_OPENDSM arrives before the application has an id.
  if (dg == DG_CONTROL && dat == DAT_PARENT) return Parent(origin, msg);
  if (!IsApplication(origin)) return Fail(TWCC_SEQERROR);
  // Status without a destination reads the manager's own condition and clears it; with one, it
  // goes to the source.
  if (dg == DG_CONTROL && dat == DAT_STATUS && !dest) {
    if (msg != MSG_GET || !data) return Fail(TWCC_BADPROTOCOL);
    static_cast<TW_STATUS*>(data)->ConditionCode = m_conditionCode;
    m_conditionCode = TWCC_SUCCESS;
    return TWRC_SUCCESS;
  }
  // Every other triplet clears the old condition, so status reflects only the latest call.
  m_conditionCode = TWCC_SUCCESS;
  if (dg == DG_CONTROL && dat == DAT_ENTRYPOINT) {
    if (msg != MSG_GET || !data) return Fail(TWCC_BADPROTOCOL);
    auto* ep = static_cast<TW_ENTRYPOINT*>(data);
    // A smaller structure is refused rather than written past.
    if (ep->Size < sizeof(TW_ENTRYPOINT)) return Fail(TWCC_BADVALUE);
    *ep = MakeEntryPoint(&::DSM_Entry, DefaultMemory());
    return TWRC_SUCCESS;
  }
  if (dg == DG_CONTROL && dat == DAT_IDENTITY) return Identity(origin, msg, static_cast<TW_IDENTITY*>(data));
  if (!dest) return Fail(TWCC_BADDEST);
  Source* source = FindSource(dest->Id);
  // entry is set only between MSG_OPENDS and MSG_CLOSEDS, so a closed source is a bad destination.
  if (!source || !source->entry) return Fail(TWCC_BADDEST);
  if (dg == DG_CONTROL && dat == DAT_CALLBACK) {
    if (msg != MSG_REGISTER_CALLBACK || !data) return Fail(TWCC_BADPROTOCOL);
    source->callback = *static_cast<TW_CALLBACK*>(data);
    return TWRC_SUCCESS;
  }
  // A held message is delivered once, at the next MSG_PROCESSEVENT, then cleared; other events go
  // to the source.
  if (dg == DG_CONTROL && dat == DAT_EVENT && msg == MSG_PROCESSEVENT && source->waiting != MSG_NULL &&
      data) {
    static_cast<TW_EVENT*>(data)->TWMessage = source->waiting;
    source->waiting = MSG_NULL;
    return TWRC_DSEVENT;
  }
  // The source receives the stored application identity, not the caller's pointer.
  return source->entry(&m_app, dg, dat, msg, data);
}

TW_UINT16 SourceManager::Parent(TW_IDENTITY* app, TW_UINT16 msg) {
  switch (msg) {
    case MSG_OPENDSM:
      if (m_open) return Fail(TWCC_SEQERROR);
      // The caller's id is overwritten, and DF_DSM2 is echoed only when it declares DF_APP2.
      app->Id = kApplicationId;
      if (app->SupportedGroups & DF_APP2) app->SupportedGroups |= DF_DSM2;
      m_app = *app;
      m_open = true;
      // Rescanned at every open, so sources added since are seen.
      Scan(app);
      return TWRC_SUCCESS;
    case MSG_CLOSEDSM:
      if (!IsApplication(app)) return Fail(TWCC_SEQERROR);
      for (auto& s : m_sources)
        if (s.library) return Fail(TWCC_SEQERROR);  // a source is still open
      m_sources.clear();
      m_open = false;
      m_app = TW_IDENTITY{};
      return TWRC_SUCCESS;
    default:
      return Fail(TWCC_BADPROTOCOL);
  }
}

void SourceManager::Scan(TW_IDENTITY* app) {
  m_sources.clear();
  std::vector<std::string> paths;
  for (const auto& folder : SourceFolders()) AddSources(folder, 1, paths);
  // Sorting makes ids stable across scans of the same files.
  std::sort(paths.begin(), paths.end());
  TW_UINT32 id = kFirstSourceId;
  for (const auto& path : paths) {
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) continue;
    auto entry = reinterpret_cast<DSENTRYPROC>(dlsym(lib, "DS_Entry"));
    TW_IDENTITY identity{};
    // A library without DS_Entry, failing the identity query, or lacking either group is skipped.
    const bool ok = entry && entry(app, DG_CONTROL, DAT_IDENTITY, MSG_GET, &identity) == TWRC_SUCCESS &&
                    (identity.SupportedGroups & (DG_CONTROL | DG_IMAGE)) == (DG_CONTROL | DG_IMAGE);
    dlclose(lib);
    if (!ok) continue;
    Source s;
    s.path = path;
    s.identity = identity;
    // Ids go only to kept sources, so they run 2, 3, 4 without gaps.
    s.identity.Id = id++;
    m_sources.push_back(std::move(s));
  }
}

TW_UINT16 SourceManager::Identity(TW_IDENTITY* app, TW_UINT16 msg, TW_IDENTITY* data) {
  if (!data) return Fail(TWCC_BADVALUE);
  switch (msg) {
    case MSG_GETFIRST:
      m_next = 0;
      // GETFIRST resets the cursor then answers as GETNEXT: with two sources, GETFIRST, GETNEXT,
      // GETNEXT give first, second, TWRC_ENDOFLIST.
      [[fallthrough]];
    case MSG_GETNEXT:
      if (m_next >= m_sources.size()) return TWRC_ENDOFLIST;
      *data = m_sources[m_next++].identity;
      return TWRC_SUCCESS;
    case MSG_GETDEFAULT:
    // There is no selection dialog: both answer the first source in sorted order.
    case MSG_USERSELECT:
      if (m_sources.empty()) return Fail(TWCC_NODS);
      *data = m_sources.front().identity;
      return TWRC_SUCCESS;
    case MSG_OPENDS:
      return OpenSource(app, data);
    case MSG_CLOSEDS: {
      Source* s = FindSource(data->Id);
      if (!s || !s->library) return Fail(TWCC_BADDEST);
      return CloseSource(app, *s);
    }
    default:
      return Fail(TWCC_BADPROTOCOL);
  }
}

TW_UINT16 SourceManager::OpenSource(TW_IDENTITY* app, TW_IDENTITY* wanted) {
  Source* s = nullptr;
  if (wanted->Id != 0) {
    s = FindSource(wanted->Id);
  } else if (wanted->ProductName[0] != '\0') {
    // Matching by product name keeps the last match; a zero id and empty name pick the first
    // source.
    for (auto& c : m_sources)
      if (std::strncmp(c.identity.ProductName, wanted->ProductName, sizeof wanted->ProductName) == 0) s = &c;
  } else if (!m_sources.empty()) {
    s = &m_sources.front();
  }
  if (!s) return Fail(TWCC_NODS);
  if (s->library) return Fail(TWCC_SEQERROR);
  s->library = dlopen(s->path.c_str(), RTLD_NOW | RTLD_LOCAL);
  s->entry = s->library ? reinterpret_cast<DSENTRYPROC>(dlsym(s->library, "DS_Entry")) : nullptr;
  // Any later failure undoes the load, so a failed open leaves no library loaded.
  auto unload = [&](TW_UINT16 cc) {
    if (s->library) dlclose(s->library);
    s->library = nullptr;
    s->entry = nullptr;
    return Fail(cc);
  };
  if (!s->entry) return unload(TWCC_OPERATIONERROR);
  // Sources declaring DF_DS2 get the manager's entry point and memory functions before they are
  // opened.
  if (s->identity.SupportedGroups & DF_DS2) {
    TW_ENTRYPOINT ep = MakeEntryPoint(&::DSM_Entry, DefaultMemory());
    if (s->entry(app, DG_CONTROL, DAT_ENTRYPOINT, MSG_SET, &ep) != TWRC_SUCCESS)
      return unload(TWCC_OPERATIONERROR);
  }
  TW_IDENTITY identity = s->identity;
  if (s->entry(app, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &identity) != TWRC_SUCCESS) {
    TW_STATUS status{};
    // The source's own condition is passed on; zero becomes TWCC_BUMMER.
    s->entry(app, DG_CONTROL, DAT_STATUS, MSG_GET, &status);
    return unload(status.ConditionCode ? status.ConditionCode : TWCC_BUMMER);
  }
  // Clears callback and held message left from an earlier session.
  s->callback = TW_CALLBACK{};
  s->waiting = MSG_NULL;
  *wanted = s->identity;
  return TWRC_SUCCESS;
}

TW_UINT16 SourceManager::CloseSource(TW_IDENTITY* app, Source& s) {
  TW_IDENTITY identity = s.identity;
  const TW_UINT16 rc = s.entry(app, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &identity);
  // A source refusing to close stays loaded, and its code is returned without setting the
  // manager's condition.
  if (rc != TWRC_SUCCESS) return rc;
  dlclose(s.library);
  s.library = nullptr;
  s.entry = nullptr;
  s.callback = TW_CALLBACK{};
  return TWRC_SUCCESS;
}

TW_UINT16 SourceManager::FromSource(TW_IDENTITY* source, TW_IDENTITY* app, TW_UINT16 msg) {
  Source* s = FindSource(source->Id);
  // The source must be open and the destination must be the open application.
  if (!s || !s->entry || !IsApplication(app)) return Fail(TWCC_BADDEST);
  if (msg != MSG_XFERREADY && msg != MSG_CLOSEDSREQ && msg != MSG_CLOSEDSOK && msg != MSG_DEVICEEVENT)
    return Fail(TWCC_BADPROTOCOL);
  // A registered callback is called at once, with the source as origin and RefCon as data.
  if (s->callback.CallBackProc) {
    auto proc = reinterpret_cast<DSMENTRYPROC>(s->callback.CallBackProc);
    return proc(&s->identity, &m_app, DG_CONTROL, DAT_NULL, msg,
                reinterpret_cast<TW_MEMREF>(static_cast<uintptr_t>(s->callback.RefCon)));
  }
  // Held until the next event; a second message before then replaces the first.
  s->waiting = msg;
  return TWRC_SUCCESS;
}

}  // namespace tesk::twain
