#include "platform/folders.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace tesk {
namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

bool MakeFolder(const std::filesystem::path& p, std::string* error) {
  std::error_code ec;
  std::filesystem::create_directories(p, ec);
  if (ec || !std::filesystem::is_directory(p, ec)) {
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
    base = std::filesystem::path(Env("HOME")) / ".local" / "share" / "Microscopy";
  }
  for (const char* sub : {"Settings", "Buffer", "DbImgFiles"}) MakeFolder(base / sub, error);
  return base;
}

std::filesystem::path ProgramFolder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::filesystem::current_path(ec);
  return exe.parent_path();
}

std::filesystem::path ModuleFolderOf(const void* addr) {
  Dl_info info{};
  if (dladdr(addr, &info) && info.dli_fname && info.dli_fname[0]) {
    std::error_code ec;
    auto p = std::filesystem::canonical(info.dli_fname, ec);
    if (!ec) return p.parent_path();
  }
  return ProgramFolder();
}

std::filesystem::path RuntimeFolder(std::string* error) {
  std::filesystem::path dir;
  if (auto d = Env("TESK_RUNTIME_DIR"); !d.empty()) {
    dir = d;
  } else if (auto x = Env("XDG_RUNTIME_DIR"); !x.empty()) {
    dir = std::filesystem::path(x) / "tesk";
  } else {
    dir = "/tmp/tesk-" + std::to_string(::getuid());
  }
  if (MakeFolder(dir, error)) ::chmod(dir.c_str(), 0700);
  return dir;
}

}  // namespace tesk
