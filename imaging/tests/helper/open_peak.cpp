// Opens a common image file as the program does (the decoder helper, the planes, the first
// picture on screen) and writes on standard output what that took out of this process's
// resident memory, beside what the memory budget claims for the picture:
//   <growth of the resident peak> <the budget's claim> <resident bytes per heap byte written>
// The tests run it as a process of its own, so that no test's heap blurs the figures; the
// last figure says what a byte on the heap costs here (more than a byte under a sanitizer).
// A small file opened first brings in the code and the buffers that any opening uses once.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "imaging/decoder/common_decoder.h"
#include "imaging/image_file.h"

namespace {

// A "Vm..." figure of /proc/self/status in bytes; 0 when missing.
uint64_t StatusBytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(field);
  while (std::getline(status, line))
    if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':')
      return std::stoull(line.substr(n + 1)) * 1024;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <small image file> <image file>\n", argv[0]);
    return 2;
  }
  std::string title, native, error;
  if (!tesk::OpenImageHistory(&title, 2, argv[1], &native, &error)) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
    return 1;
  }
  // What a heap block costs in resident memory, written all over.
  const size_t probe = size_t{64} << 20;
  const uint64_t beforeProbe = StatusBytes("VmRSS");
  double perByte = 1.0;
  {
    auto block = std::make_unique<uint8_t[]>(probe);
    std::memset(block.get(), 1, probe);
    perByte = double(StatusBytes("VmRSS") - beforeProbe) / double(probe);
    if (block[probe / 2] != 1) return 3;
  }
  // The peak starts again from what is resident now.
  if (!(std::ofstream("/proc/self/clear_refs") << "5" << std::flush)) {
    std::fprintf(stderr, "the resident peak cannot be reset\n");
    return 2;
  }
  const uint64_t base = StatusBytes("VmRSS");
  auto history = tesk::OpenImageHistory(&title, 2, argv[2], &native, &error);
  if (!history) {
    std::fprintf(stderr, "%s: %s\n", argv[2], error.c_str());
    return 1;
  }
  int w = 0, h = 0;
  if (!history->RenderRgb(&w, &h)) return 1;
  const uint64_t peak = StatusBytes("VmHWM");
  const tesk::CPlanarImage* image = history->GetCurrentImage();
  std::printf("%" PRIu64 " %" PRIu64 " %.4f\n", peak > base ? peak - base : 0,
              tesk::KeptBytes(tesk::DecodeMode::Engine, w, h, image->GetChannels()), perByte);
  return 0;
}
