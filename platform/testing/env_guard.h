#pragma once
// Environment variables a test sets for its own length. Each is put back as it was (its old
// value, or unset) when the guard ends, so that a test leaves the process's environment as
// it found it and the tests after it in the same process see what they would alone.
#include <cstdlib>
#include <string>
#include <vector>

namespace tesk::testing {

class ScopedEnv {
 public:
  ScopedEnv() = default;
  ~ScopedEnv() {
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
      if (it->had)
        ::setenv(it->name.c_str(), it->value.c_str(), 1);
      else
        ::unsetenv(it->name.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  void Set(const std::string& name, const std::string& value) {
    Save(name);
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  // Only where the variable is not set already (setenv's "no overwrite").
  void SetDefault(const std::string& name, const std::string& value) {
    if (!std::getenv(name.c_str())) Set(name, value);
  }
  // Put back at the end, whatever the test does to it meanwhile.
  void Keep(const std::string& name) { Save(name); }
  void Unset(const std::string& name) {
    Save(name);
    ::unsetenv(name.c_str());
  }

 private:
  struct Saved {
    std::string name;
    bool had;
    std::string value;
  };
  void Save(const std::string& name) {
    const char* old = std::getenv(name.c_str());
    m_saved.push_back({name, old != nullptr, old ? old : ""});
  }
  std::vector<Saved> m_saved;
};

}  // namespace tesk::testing
