/*
 * Resolves the data folder, the program folder, a module's folder and a private runtime folder
 * from environment variables with fallbacks. DataFolder creates its subfolders but returns the
 * base even when that fails. RuntimeFolder returns an empty path unless its last folder passes
 * IsPrivateFolder, which checks the folder through a descriptor opened without following links.
 */
#include "platform/folders.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tesk {
namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  // Unset and empty are treated alike by every caller.
  return v ? std::string(v) : std::string();
}

bool MakeFolder(const std::filesystem::path& p, std::string* error) {
  std::error_code ec;
  std::filesystem::create_directories(p, ec);
  if (ec || !std::filesystem::is_directory(p, ec)) {
    // Only the first failure is kept when several folders fail.
    if (error && error->empty()) *error = "cannot create folder " + p.string() + ": " + ec.message();
    return false;
  }
  return true;
}

}  // namespace

std::filesystem::path DataFolder(std::string* error) {
  std::filesystem::path base;
  if (auto d = Env("TESK_DATA_DIR"); !d.empty()) {
    base = d;
  } else if (auto x = Env("XDG_DATA_HOME"); !x.empty()) {
    base = std::filesystem::path(x) / "Microscopy";
  } else {
    // With HOME unset this becomes the relative path .local/share/Microscopy.
    base = std::filesystem::path(Env("HOME")) / ".local" / "share" / "Microscopy";
  }
  // Failures only fill *error; the base path is returned regardless.
  for (const char* sub : {"Settings", "Buffer", "DbImgFiles"}) MakeFolder(base / sub, error);
  return base;
}

std::filesystem::path ProgramFolder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // Falls back to the current folder; if that also fails the path is empty.
  if (ec) return std::filesystem::current_path(ec);
  return exe.parent_path();
}

std::filesystem::path ModuleFolderOf(const void* addr) {
  Dl_info info{};
  if (dladdr(addr, &info) && info.dli_fname && info.dli_fname[0]) {
    std::error_code ec;
    // canonical resolves symbolic links, so this is the real folder of the library.
    auto p = std::filesystem::canonical(info.dli_fname, ec);
    if (!ec) return p.parent_path();
  }
  return ProgramFolder();
}

namespace {

void SetError(std::string* error, const std::string& what) {
  if (error) *error = what;
}

// Lock files decide who may use a camera, so their folder must be ours alone: a folder of
// another user, or one that others may write to, lets them deny cameras or plant links.
bool IsPrivateFolder(const std::filesystem::path& dir, std::string* error) {
  const std::string hint = "; set TESK_RUNTIME_DIR to a folder of your own";
  // EEXIST is accepted, and an existing folder goes through the same checks as a new one.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    SetError(error, "cannot create the runtime folder " + dir.string() + ": " +
                        std::strerror(errno) + hint);
    return false;
  }
  // O_NOFOLLOW fails on a symbolic link and O_DIRECTORY on a non-folder; the checks below then see
  // the opened object, not the name.
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    SetError(error, "the runtime folder " + dir.string() +
                        " is not a folder of its own (" + std::strerror(errno) + ")" + hint);
    return false;
  }
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0;
  if (!ok) {
    SetError(error, "cannot examine the runtime folder " + dir.string() + ": " +
                        std::strerror(errno));
  } else if (st.st_uid != ::geteuid()) {
    ok = false;
    SetError(error, "the runtime folder " + dir.string() + " belongs to another user" + hint);
  } else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    ok = false;
    SetError(error, "others can write to the runtime folder " + dir.string() + hint);
  } else if ((st.st_mode & 0777) != 0700 && ::fchmod(fd, 0700) != 0) {
    ok = false;
    SetError(error, "cannot make the runtime folder " + dir.string() + " private: " +
                        std::strerror(errno));
  }
  ::close(fd);
  return ok;
}

}  // namespace

std::filesystem::path RuntimeFolder(std::string* error) {
  std::filesystem::path dir;
  if (auto d = Env("TESK_RUNTIME_DIR"); !d.empty()) {
    dir = d;
  } else if (auto x = Env("XDG_RUNTIME_DIR"); !x.empty()) {
    dir = std::filesystem::path(x) / "tesk";
  } else {
    dir = "/tmp/tesk-" + std::to_string(::getuid());
  }
  // Only the last component is made private; folders above it are the user's choice.
  if (dir.has_parent_path() && !MakeFolder(dir.parent_path(), error)) return {};
  if (!IsPrivateFolder(dir, error)) return {};
  return dir;
}

}  // namespace tesk
