#pragma once
// The few pieces of the component object model that the capture filters need: result
// codes, class and interface identifiers, reference-counted interfaces, class factories,
// and the registration file that takes the place of the system registry.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/thread_annotations.h"

namespace tesk::vandrel {

using HRESULT = int32_t;
using ULONG = uint32_t;

constexpr HRESULT MakeResult(uint32_t value) { return static_cast<HRESULT>(value); }
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = MakeResult(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = MakeResult(0x80004002);
inline constexpr HRESULT E_POINTER = MakeResult(0x80004003);
inline constexpr HRESULT E_FAIL = MakeResult(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = MakeResult(0x8000FFFF);
inline constexpr HRESULT E_OUTOFMEMORY = MakeResult(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = MakeResult(0x80070057);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = MakeResult(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeResult(0x80040111);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = MakeResult(0x80040154);
inline constexpr HRESULT STG_E_CANTSAVE = MakeResult(0x80030103);

struct GUID {
  uint32_t Data1 = 0;
  uint16_t Data2 = 0;
  uint16_t Data3 = 0;
  uint8_t Data4[8] = {};
  bool operator==(const GUID&) const = default;
};
static_assert(sizeof(GUID) == 16);
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const GUID&;
using REFCLSID = const GUID&;

inline constexpr GUID GUID_NULL{};

// "{7B2E4A11-3C5D-4E6F-8A9B-0C1D2E3F4A51}", upper case.
std::string GuidToString(const GUID& guid);
// Accepts the form above in either case, braces required; nullopt for anything else.
std::optional<GUID> GuidFromString(std::string_view text);

// {00000000-0000-0000-C000-000000000046} and {00000001-0000-0000-C000-000000000046}.
inline constexpr IID IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IClassFactory{0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

class IUnknown {
 public:
  virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;  // objects go away through Release only
};

// Why a class factory's last CreateInstance failed, in words for the user. The server's
// own interface: COM's IErrorInfo has another layout, so a peer asking for that one is told
// there is none rather than handed something it would misread.
// {7B2E4A17-3C5D-4E6F-8A9B-0C1D2E3F4A57}
inline constexpr IID IID_ICreationError{
    0x7B2E4A17, 0x3C5D, 0x4E6F, {0x8A, 0x9B, 0x0C, 0x1D, 0x2E, 0x3F, 0x4A, 0x57}};
class ICreationError : public IUnknown {
 public:
  // Copies the reason into the caller's `text` (at most size - 1 bytes and a terminating
  // zero; nothing when size is 0) and gives its whole length in bytes, without the zero.
  // Length 0: no creation has failed. The copy is the caller's: a later failure does not
  // touch it.
  virtual HRESULT GetReason(char* text, uint32_t size, uint32_t* length) = 0;

 protected:
  ~ICreationError() = default;
};
// What a creation function tells its class factory when it fails (on the creating thread).
void SetCreationError(std::string text);
// The reason an object gives through ICreationError; empty when it gives none.
std::string CreationErrorOf(IUnknown* object);

class IClassFactory : public IUnknown {
 public:
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
  virtual HRESULT LockServer(bool lock) = 0;

 protected:
  ~IClassFactory() = default;
};

// Holds one reference; the smart pointer of everything above the interfaces.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(T* p) : m_p(p) {  // NOLINT: takes a new reference, as COM smart pointers do
    if (m_p) m_p->AddRef();
  }
  ComPtr(const ComPtr& other) : ComPtr(other.m_p) {}
  ComPtr(ComPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(m_p, other.m_p);
    return *this;
  }
  ~ComPtr() { Reset(); }
  // Takes over a reference the caller already owns.
  static ComPtr Adopt(T* p) {
    ComPtr r;
    r.m_p = p;
    return r;
  }
  void Reset() {
    if (m_p) std::exchange(m_p, nullptr)->Release();
  }
  // For out-parameters: releases what is held and gives the slot.
  T** Out() {
    Reset();
    return &m_p;
  }
  void** OutVoid() { return reinterpret_cast<void**>(Out()); }
  T* Get() const { return m_p; }
  T* operator->() const { return m_p; }
  explicit operator bool() const { return m_p != nullptr; }

  template <typename U>
  ComPtr<U> As(REFIID iid) const {
    ComPtr<U> r;
    if (m_p) m_p->QueryInterface(iid, r.OutVoid());
    return r;
  }

 private:
  T* m_p = nullptr;
};

// Objects and server locks alive in this server: what DllCanUnloadNow asks.
class ServerLifetime {
 public:
  static void ObjectCreated() { Count().fetch_add(1); }
  static void ObjectDestroyed() { Count().fetch_sub(1); }
  static void Lock(bool lock) { lock ? Count().fetch_add(1) : Count().fetch_sub(1); }
  static bool InUse() { return Count().load() != 0; }

 private:
  static std::atomic<int>& Count();
};

// Reference counting of an object; the derived class answers its interfaces.
class CUnknown {
 public:
  CUnknown() { ServerLifetime::ObjectCreated(); }
  virtual ~CUnknown() { ServerLifetime::ObjectDestroyed(); }
  CUnknown(const CUnknown&) = delete;
  CUnknown& operator=(const CUnknown&) = delete;

  ULONG NonDelegatingAddRef() { return m_refs.fetch_add(1) + 1; }
  ULONG NonDelegatingRelease() {
    const ULONG left = m_refs.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::atomic<ULONG> m_refs{0};
};

// Hands out `self` as the interface asked for and counts the reference.
template <typename Interface>
HRESULT GetInterface(Interface* self, void** object) {
  *object = self;
  self->AddRef();
  return S_OK;
}

// One entry of a server's table: the class it makes and how (the new object's reference
// count is 0; it reports failure through *hr and returns null).
struct CFactoryTemplate {
  using Creator = IUnknown* (*)(IUnknown* outer, HRESULT* hr);
  std::string_view name;
  CLSID clsid;
  Creator create;
};

// The class object of one template entry.
// Thread-safe: applications may create through one class object from several threads.
class CClassFactory final : public CUnknown, public IClassFactory, public ICreationError {
 public:
  explicit CClassFactory(const CFactoryTemplate& entry) : m_entry(entry) {}
  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override { return NonDelegatingAddRef(); }
  ULONG Release() override { return NonDelegatingRelease(); }
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override;
  HRESULT LockServer(bool lock) override;
  HRESULT GetReason(char* text, uint32_t size, uint32_t* length) override
      TESK_EXCLUDES(m_errorLock);

 private:
  const CFactoryTemplate& m_entry;
  Mutex m_errorLock;
  std::string m_error TESK_GUARDED_BY(m_errorLock);  // why the last CreateInstance failed
};

// DllGetClassObject over a template table.
HRESULT GetClassObjectFromTable(const CFactoryTemplate* table, size_t count, REFCLSID clsid,
                                REFIID iid, void** object);

// The registration file: what the system registry holds for in-process servers and
// filter categories. Plain text, one record a line, fields separated by tabs:
//   class    <clsid> <server path> <name>
//   filter   <category clsid> <clsid> <name> <merit, hex> <pins>
// where <pins> is "name,flags,major type,subtype" joined by ';'.
struct RegisteredClass {
  CLSID clsid;
  std::string server;  // absolute path of the shared object
  std::string name;
  bool operator==(const RegisteredClass&) const = default;
};
struct RegisteredPin {
  std::string name;
  uint32_t flags = 0;  // bit 0 rendered, 1 output, 2 zero, 3 many
  GUID majorType;
  GUID subType;
  bool operator==(const RegisteredPin&) const = default;
};
struct RegisteredFilter {
  CLSID category;
  CLSID clsid;
  std::string name;
  uint32_t merit = 0;
  std::vector<RegisteredPin> pins;
  bool operator==(const RegisteredFilter&) const = default;
};

class RegistrationFile {
 public:
  // The file the servers of this user register in: TESK_COM_REGISTRATION when set, else
  // "com_classes.txt" in $XDG_CONFIG_HOME/Vandrel (default ~/.config/Vandrel).
  static std::filesystem::path DefaultPath();

  // Reads the file; a missing file is an empty registry. False with a message when it
  // cannot be read or a line does not parse (lines and records are bounded).
  bool Load(const std::filesystem::path& path, std::string* error);
  // Parses text in the format above.
  bool Parse(std::string_view text, std::string* error);
  std::string Text() const;
  // Atomic replacement of the file; false with a message when it fails.
  bool Save(const std::filesystem::path& path, std::string* error) const;

  // Drops each class whose server file is gone (what an uninstalled program leaves behind)
  // with the filters of that class, and says so in `notes`, one line per class.
  void DropMissingServers(std::vector<std::string>* notes);

  void AddClass(RegisteredClass entry);       // replaces an entry of the same class
  void RemoveClass(REFCLSID clsid);
  void AddFilter(RegisteredFilter entry);     // replaces the same class in the same category
  bool RemoveFilter(REFCLSID category, REFCLSID clsid);

  const RegisteredClass* FindClass(REFCLSID clsid) const;
  std::vector<RegisteredFilter> FiltersIn(REFCLSID category) const;
  const std::vector<RegisteredClass>& Classes() const { return m_classes; }
  const std::vector<RegisteredFilter>& Filters() const { return m_filters; }

  static constexpr size_t kMaxBytes = 1 << 20;
  static constexpr size_t kMaxRecords = 4096;

 private:
  std::vector<RegisteredClass> m_classes;
  std::vector<RegisteredFilter> m_filters;
};

}  // namespace tesk::vandrel
