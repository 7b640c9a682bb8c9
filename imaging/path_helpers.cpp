/*
 * Builds the system's folders and path parts from two platform-layer folders, treating only '/' as
 * a separator. Folder results get a trailing '/' from WithSlash, and name parts begin after the
 * last '/' found by NameStart, so a path without '/' counts as a bare file name.
 */
#include "imaging/path_helpers.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "platform/folders.h"

namespace tesk {

namespace {

std::string WithSlash(std::string s) {
  if (!s.empty() && s.back() != '/') s += '/';
  return s;
}

// Position after the last separator (0 when there is none).
size_t NameStart(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

}  // namespace

std::string GetCommonAppDataFolder(const std::string& subfolder) {
  const std::filesystem::path data = tesk::DataFolder();
  if (data.empty()) return {};
  // The data folder itself is returned when subfolder names its last component or is "Microscopy";
  // any other name becomes a sibling under the data folder's parent.
  if (subfolder == data.filename().string() || subfolder == "Microscopy") {
    return WithSlash(data.string());
  }
  return WithSlash((data.parent_path() / subfolder).string());
}

std::string GetModuleFolder() {
  const std::filesystem::path folder = tesk::ProgramFolder();
  return folder.empty() ? std::string() : WithSlash(folder.string());
}

std::string GetFolderOfPath(const std::string& path) {
  return path.substr(0, NameStart(path));
}

std::string GetFileTitleFromPath(const std::string& path) {
  const std::string name = path.substr(NameStart(path));
  // The last dot counts, so "a.tar.gz" gives "a.tar"; a name without a dot comes back whole.
  const size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string GetFileExtension(const std::string& path) {
  const std::string name = path.substr(NameStart(path));
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos) return {};
  std::string ext = name.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

}  // namespace tesk
