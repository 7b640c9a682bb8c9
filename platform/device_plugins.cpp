/*
 * Finds a device back end that is a shared object of its own, loads it with dlopen, checks the
 * function table its entry point returns, and wraps one bus from that table as a DeviceBackEnd.
 * LoadDeviceBackEnds picks the simulated or the USB back end by whether TESK_CAMERAS is set,
 * builds candidate paths through PluginCandidates and PluginCandidatesIn, and keeps the first
 * candidate that loads. PluginBackEnd forwards Open, InterfacePaths and Survey to the table, and
 * each Connection holds a shared_ptr to its PluginBackEnd, so the bus outlives every link opened
 * on it. Every failure on the way is gathered into one report on stderr.
 */
#include "platform/device_plugins.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/device_plugin.h"

namespace tesk {
namespace {

// One bus of a loaded back end. Connections keep it alive, so the bus is destroyed only
// after its last link is closed, as the table requires.
class PluginBackEnd : public DeviceBackEnd, public std::enable_shared_from_this<PluginBackEnd> {
 public:
  // The table comes from the library's entry point, and the library is loaded with RTLD_NODELETE,
  // so the pointer stays valid for the whole process.
  PluginBackEnd(const TeskDevicePlugin* table, TeskDeviceBus* bus) : m_table(table), m_bus(bus) {}
  // Runs only when the last shared_ptr is gone, and that includes each Connection's m_owner, so
  // destroy_bus always follows the close of every link.
  ~PluginBackEnd() override { m_table->destroy_bus(m_bus); }

  std::unique_ptr<DeviceConnection> Open(std::string_view name) override {
    // A string_view need not end in a null, so it is copied to give the C table a terminated
    // string.
    const std::string text(name);
    TeskDeviceLink* link = m_table->open(m_bus, text.c_str());
    if (!link) return nullptr;
    // shared_from_this needs this object to be owned by a shared_ptr, which LoadDevicePlugin
    // ensures with make_shared.
    return std::make_unique<Connection>(shared_from_this(), link);
  }

  std::vector<std::string> InterfacePaths(const DeviceGuid& interfaceClass) override {
    // The C++ guid is rebuilt in the table's C layout field by field; d4 goes by memcpy because a
    // std::array and a C array are different types.
    TeskDeviceGuid guid{interfaceClass.d1, interfaceClass.d2, interfaceClass.d3, {}};
    std::memcpy(guid.d4, interfaceClass.d4.data(), sizeof guid.d4);
    std::vector<std::string> paths;
    m_table->interface_paths(
        m_bus, &guid,
        [](void* context, const char* path) {
          // The lambda captures nothing, so it converts to a plain function pointer; the vector
          // travels through the context argument, and null paths are skipped.
          if (path) static_cast<std::vector<std::string>*>(context)->emplace_back(path);
        },
        &paths);
    return paths;
  }

  std::vector<CameraAccess> Survey() override {
    std::vector<CameraAccess> cameras;
    // Older back ends' tables end before the survey.
    if (!TESK_DEVICE_PLUGIN_HAS(m_table, survey) || !m_table->survey) return cameras;
    m_table->survey(
        m_bus,
        [](void* context, const TeskCameraAccess* a) {
          // A record with a state outside TESK_CAMERA_OPENS to TESK_CAMERA_FAILS is dropped, so
          // the cast to CameraAccess::State below only sees values in that range.
          if (!a || a->state < TESK_CAMERA_OPENS || a->state > TESK_CAMERA_FAILS) return;
          // Null strings from the back end become empty strings.
          auto text = [](const char* s) { return std::string(s ? s : ""); };
          static_cast<std::vector<CameraAccess>*>(context)->push_back(
              {text(a->family), a->vendor, a->product, text(a->location),
               static_cast<CameraAccess::State>(a->state), text(a->detail), text(a->rules_file),
               text(a->rule_line)});
        },
        &cameras);
    return cameras;
  }

 private:
  class Connection : public DeviceConnection {
   public:
    Connection(std::shared_ptr<PluginBackEnd> owner, TeskDeviceLink* link)
        : m_owner(std::move(owner)), m_link(link) {}
    // The body runs before the members are destroyed, so m_owner, and with it the bus, is still
    // alive while the link closes.
    ~Connection() override { m_owner->m_table->close(m_link); }
    bool Ioctl(uint32_t code, const void* in, uint32_t inLen, void* out, uint32_t outLen,
               uint32_t* returned) override {
      // Any nonzero result from the table counts as success.
      return m_owner->m_table->ioctl(m_link, code, in, inLen, out, outLen, returned) != 0;
    }

   private:
    std::shared_ptr<PluginBackEnd> m_owner;
    TeskDeviceLink* m_link;
  };

  const TeskDevicePlugin* m_table;
  TeskDeviceBus* m_bus;
};

// The entries a table of this version always has; later ones only where its size says so.
// A larger table than this build knows is fine: the entries it knows are where it knows.
bool TableComplete(const TeskDevicePlugin* t) {
  // The version must equal this build's version exactly, while the size need only reach the first
  // published size.
  return t->version == TESK_DEVICE_PLUGIN_VERSION && t->size >= TESK_DEVICE_PLUGIN_FIRST_SIZE &&
         t->create_bus && t->destroy_bus && t->open && t->close && t->ioctl && t->interface_paths;
}

std::string FolderOf(const std::string& file) {
  // For "/opt/x/lib.so" this gives "/opt/x"; a bare file name gives an empty string.
  return std::filesystem::path(file).parent_path().string();
}

}  // namespace

std::shared_ptr<DeviceBackEnd> LoadDevicePlugin(const std::string& path, std::string* error) {
  // Never unloaded: a back end's threads and the code of its devices may be in use until
  // the process ends.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!handle) {
    // dlerror may return null, so a message of our own stands in.
    const char* why = ::dlerror();
    *error = why ? why : ("cannot load " + path);
    return nullptr;
  }
  // dlsym returns void*, which has to be cast to the entry point's function type before it can be
  // called.
  auto* entry = reinterpret_cast<TeskDevicePluginEntry*>(::dlsym(handle, TESK_DEVICE_PLUGIN_ENTRY));
  if (!entry) {
    *error = path + ": no " TESK_DEVICE_PLUGIN_ENTRY;
    return nullptr;
  }
  // Our version is passed so the library can return a matching table; the table is still checked
  // below.
  const TeskDevicePlugin* table = entry(TESK_DEVICE_PLUGIN_VERSION);
  if (!table || !TableComplete(table)) {
    *error = path + ": does not speak device plug-in version " +
             std::to_string(TESK_DEVICE_PLUGIN_VERSION);
    return nullptr;
  }
  // A bus is created only once the table is known to be complete.
  TeskDeviceBus* bus = table->create_bus();
  if (!bus) {
    *error = path + ": offers no devices";
    return nullptr;
  }
  return std::make_shared<PluginBackEnd>(table, bus);
}

std::vector<std::string> PluginCandidates(const char* file, const char* variable) {
  std::vector<std::string> candidates;
  Dl_info info{};
  // dladdr on this function's own address names the object that holds this code: the driver
  // library when linked into one, else the program.
  if (::dladdr(reinterpret_cast<void*>(&PluginCandidates), &info) && info.dli_fname)
    candidates.push_back(FolderOf(info.dli_fname));
  std::error_code ec;
  // On failure ec is set and the program's folder is skipped.
  const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) candidates.push_back(program.parent_path().string());
  // When the library and the program lie in one folder, PluginCandidatesIn keeps that path once.
  return PluginCandidatesIn(candidates, file, variable);
}

std::vector<std::string> PluginCandidatesIn(const std::vector<std::string>& candidates,
                                            const char* file, const char* variable) {
  // A non-empty variable replaces the search: its value is the only candidate, returned without
  // checking that it exists. An empty value counts as unset.
  if (const char* named = std::getenv(variable); named && *named) return {named};
  std::error_code ec;
  std::vector<std::string> files;
  for (const std::string& folder : candidates) {
    // weakly_canonical normalises the folder, so two spellings of one folder give the same path.
    const std::string path = (std::filesystem::weakly_canonical(folder, ec) / file).string();
    // Duplicates are dropped while the first order is kept; with library and program both in
    // /opt/x there is one candidate.
    if (std::find(files.begin(), files.end(), path) == files.end()) files.push_back(path);
  }
  return files;
}

std::vector<std::shared_ptr<DeviceBackEnd>> LoadDeviceBackEnds() {
  // An empty folder selects the default search.
  return LoadDeviceBackEnds(std::string());
}

std::vector<std::shared_ptr<DeviceBackEnd>> LoadDeviceBackEnds(const std::string& folder) {
  std::vector<std::shared_ptr<DeviceBackEnd>> backEnds;
  // Simulated cameras exactly when they are named; real ones otherwise, so the program,
  // the TWAIN sources and the capture filter find a camera on the desk without a setting.
  const bool simulated = std::getenv("TESK_CAMERAS") != nullptr;
  const char* file = simulated ? kSimulatorPluginFile : kUsbPluginFile;
  const char* variable = simulated ? kSimulatorPluginVariable : kUsbPluginVariable;
  const auto candidates = folder.empty() ? PluginCandidates(file, variable)
                                         : PluginCandidatesIn({folder}, file, variable);
  std::string problems;
  for (const std::string& path : candidates) {
    std::error_code ec;
    // A missing file is noted and not handed to dlopen.
    if (!std::filesystem::exists(path, ec)) {
      problems += "\n  " + path + ": not found";
      continue;
    }
    std::string error;
    if (auto backEnd = LoadDevicePlugin(path, &error)) {
      backEnds.push_back(std::move(backEnd));
      // The first back end that loads ends the search, so the result holds at most one back end.
      return backEnds;
    }
    problems += "\n  " + error;
  }
  // Reached only when nothing loaded; each problem stands on its own indented line, and with no
  // candidates at all the message is printed without any.
  if (simulated)
    std::fprintf(stderr, "TESK_CAMERAS is set but the simulated cameras did not load:%s\n",
                 problems.c_str());
  else
    std::fprintf(stderr, "The USB cameras' back end did not load:%s\n", problems.c_str());
  return backEnds;
}

}  // namespace tesk
