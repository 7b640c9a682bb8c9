// Profile values live in a settings file the user may edit by hand: any content gives, for
// every key, either its number or the caller's default, and a value written reads back.
#include <unistd.h>

#include <QSettings>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "shell/core/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path =
      (std::filesystem::temp_directory_path() / ("tesk_fuzz_profile_" + std::to_string(::getpid()) + ".ini"))
          .string();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  {
    QSettings settings(QString::fromStdString(path), QSettings::IniFormat);
    tesk::Profile profile(settings);
    for (const QString& key : settings.allKeys()) {
      const std::string k = key.toStdString();
      const size_t slash = k.find('/');
      const std::string section = slash == std::string::npos ? std::string("General") : k.substr(0, slash);
      const std::string name = slash == std::string::npos ? k : k.substr(slash + 1);
      bool isNumber = false;
      const int expected = settings.value(key).toInt(&isNumber);
      const int got = profile.GetInt(section, name, -12345);
      if (slash != std::string::npos && got != (isNumber ? expected : -12345)) __builtin_trap();
    }
    for (const char* key : {"LanguageID", "CameraType", "JpegQuality"}) {
      profile.WriteInt("Settings", key, 4711);
      if (profile.GetInt("Settings", key, 0) != 4711) __builtin_trap();
    }
  }
  std::remove(path.c_str());
  return 0;
}
