// Reads arbitrary bytes as a settings-style archive of mixed fields: any input must end in
// a clean error, never a crash or a large allocation.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tesk::ArchiveReader r(std::vector<uint8_t>(data, data + size));
  for (int round = 0; round < 64 && r.ok(); ++round) {
    uint8_t op = 0;
    if (!r.ReadUInt8(op)) break;
    std::string s;
    int32_t i = 0;
    double d = 0;
    std::vector<uint8_t> block;
    uint16_t n = 0;
    switch (op % 5) {
      case 0: r.ReadString(s); break;
      case 1: r.ReadInt32(i); break;
      case 2: r.ReadDouble(d); break;
      case 3: if (r.ReadUInt16(n)) r.ReadFixedText(s, n); break;
      case 4: if (r.ReadUInt16(n)) r.ReadBlock(block, n, 4096); break;
    }
  }
  return 0;
}
