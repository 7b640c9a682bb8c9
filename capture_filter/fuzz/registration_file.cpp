// The registration file is read from the user's folder: any bytes either parse or are
// refused, and what parses writes back to text that parses to the same records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "capture_filter/com_basics.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using tesk::vandrel::RegistrationFile;
  RegistrationFile file;
  if (!file.Parse(std::string_view(reinterpret_cast<const char*>(data), size), nullptr)) return 0;
  RegistrationFile again;
  if (!again.Parse(file.Text(), nullptr) || again.Classes() != file.Classes() || again.Filters() != file.Filters())
    std::abort();
  return 0;
}
