#include "usb/tests/support/long_stills.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "drivers/Darv_Quor.h"

namespace tesk::usb::testing {

std::vector<Picture> TakeLongStills(int number) {
  Picture opened("quor");
  // Opening starts streaming and waits for a first frame, which a loaded machine may miss at
  // the shipped read time-out (the emulated bus answers far slower than a camera); that is
  // not what is looked at here, so an open that fails so is tried again.
  for (int i = 0; i < 3 && opened.result != CAM_OK; ++i) opened.result = Quor_Initialize(number);
  if (opened.result != CAM_OK) return {opened};
  // From the quarter frame: the library goes back to it after each still without telling
  // how that went, so each result is the still's alone (the streaming between two stills
  // is not what is looked at here).
  const int quarter = 2;
  Quor_SetFrameMode(&quarter);
  std::vector<Picture> taken;
  for (const float ms : kLongStillsMs) {
    Quor_SetStillExposureTime(&ms);
    Picture p("quor-" + std::to_string(static_cast<int>(ms)));
    DARV_BITMAPINFOHEADER header{};
    if ((p.result = Quor_GetStillBitmap(&header, nullptr)) == CAM_OK) {
      p.bits.assign(static_cast<size_t>(header.biWidth) * static_cast<size_t>(-header.biHeight) * 3,
                    0);
      p.result = Quor_GetStillBitmap(&header, p.bits.data());
    }
    taken.push_back(std::move(p));
  }
  Quor_Uninitialize();
  return taken;
}

bool SavePictures(const std::string& folder, const std::vector<Picture>& pictures) {
  for (const Picture& p : pictures) {
    std::ofstream out(std::filesystem::path(folder) / p.name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&p.result), sizeof p.result);
    out.write(reinterpret_cast<const char*>(p.bits.data()),
              static_cast<std::streamsize>(p.bits.size()));
    if (!out) return false;
  }
  return true;
}

std::vector<Picture> LoadPictures(const std::string& folder) {
  std::vector<Picture> pictures;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    Picture p{entry.path().filename().string()};
    std::ifstream in(entry.path(), std::ios::binary);
    in.read(reinterpret_cast<char*>(&p.result), sizeof p.result);
    p.bits.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    pictures.push_back(std::move(p));
  }
  return pictures;
}

}  // namespace tesk::usb::testing
