// The Welk data source. Its camera comes from the Welk driver library; until that side is
// connected no camera opens, so enabling shows the no-camera message and fails.
#include <cstdio>
#include <memory>
#include <string>

#include "twain_source/my_ds.h"

namespace tesk::twain {

std::unique_ptr<CMyDS> MakeSource() {
  FamilyConfig config;
  config.family = "Welk";
  config.noCameraText = "Please attach an Welk camera!";
  // No dialog toolkit runs in the host yet: the message goes to the host's error output.
  config.messageBox = [](const std::string& text, const std::string& caption) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  };
  return std::make_unique<CMyDS>(std::move(config));
}

}  // namespace tesk::twain
