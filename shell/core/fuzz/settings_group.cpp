// Settings group files are read at every start: whatever they hold, loading must leave
// every field within its range, and what is loaded must write and load back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "shell/core/settings_groups.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  tesk::SettingsGroups groups;
  groups.ForEach([&](auto& g) {
    tesk::ArchiveReader r(bytes);
    g.Load(r);
    if (!g.IsValid()) std::abort();
    const auto stored = g.Bytes();
    auto again = g;
    again.ResetToDefaults();
    tesk::ArchiveReader r2(stored);
    again.Load(r2);
    if (again.Bytes() != stored) std::abort();
  });
  if (!(groups.lut.m_fX2 - groups.lut.m_fX1 > 0.1f)) std::abort();
  return 0;
}
