#pragma once
// Our minimal TWAIN source manager: one application at a time, data sources found as
// "*.ds" shared objects in the source folders, every triplet for a source passed to its DS_Entry,
// the source's DAT_NULL messages delivered to the application's registered callback (or
// at its next DAT_EVENT when it registered none), and the manager's memory functions.
#include <string>
#include <vector>

#include "twain_source/twain_defs.h"

namespace tesk::twain {

class SourceManager {
 public:
  SourceManager() = default;
  ~SourceManager();
  SourceManager(const SourceManager&) = delete;
  SourceManager& operator=(const SourceManager&) = delete;

  TW_UINT16 Entry(TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT32 dg, TW_UINT16 dat,
                  TW_UINT16 msg, TW_MEMREF data);

  // The folders searched for sources, each with one level of sub-folders:
  // $TESK_TWAIN_DS_DIR, else the folder the sources are installed in and the public
  // manager's /usr/local/lib/twain.
  static std::vector<std::string> SourceFolders();

 private:
  struct Source {
    std::string path;
    TW_IDENTITY identity{};
    void* library = nullptr;
    DSENTRYPROC entry = nullptr;
    TW_CALLBACK callback{};
    TW_UINT16 waiting = MSG_NULL;  // a message for an application without a callback
  };

  TW_UINT16 Fail(TW_UINT16 cc);
  TW_UINT16 Parent(TW_IDENTITY* app, TW_UINT16 msg);
  TW_UINT16 Identity(TW_IDENTITY* app, TW_UINT16 msg, TW_IDENTITY* data);
  TW_UINT16 OpenSource(TW_IDENTITY* app, TW_IDENTITY* wanted);
  TW_UINT16 CloseSource(TW_IDENTITY* app, Source& source);
  TW_UINT16 FromSource(TW_IDENTITY* source, TW_IDENTITY* app, TW_UINT16 msg);
  void Scan(TW_IDENTITY* app);
  Source* FindSource(TW_UINT32 id);
  bool IsApplication(const TW_IDENTITY* id) const;

  bool m_open = false;
  TW_IDENTITY m_app{};
  std::vector<Source> m_sources;
  size_t m_next = 0;  // for MSG_GETNEXT
  TW_UINT16 m_conditionCode = TWCC_SUCCESS;
};

}  // namespace tesk::twain
