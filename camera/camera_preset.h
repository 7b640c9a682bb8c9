#pragma once
// A named snapshot of a camera's settings with the calibration of the objective in use.
// The camera applies it (CEzUsbCamera::ApplyPreset); copying copies the flat-field model.
// The user's presets are kept in a list saved as "Settings/Defined.Preset"; each camera's
// own state at exit is one record in "Settings/Default-<label>".
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tesk {

class ArchiveReader;
class ArchiveWriter;
class CEzUsbCamera;

// The system calibration a preset carries with the camera's settings.
struct PresetCalibration {
  double pixelSizeX = 1.0;  // um per pixel
  double pixelSizeY = 1.0;
  double magnification = 100.0;
  std::string linearUnit = "um";
  std::string squareUnit = "um2";
  double micrometresPerUnit = 1.0;
};

class CCameraPreset {
 public:
  static constexpr const char* kAnyCamera = "Vandrel";

  std::string modelText = kAnyCamera;
  float exposure = 39.0f;  // ms
  float gain = 1.6f;
  float gamma = 1.0f;
  float saturation = 0.5f;
  float hue = 0.0f;
  float contrast = 0.0f;
  float redGain = 2.0f;
  float greenGain = 2.0f;
  float blueGain = 2.0f;
  float kelvin = 0.0f;  // 0 = off
  int32_t averaging = 1;
  int32_t binning = 1;
  int32_t rotation = 0;  // not applied
  int32_t mirrorX = 0;
  int32_t mirrorY = 0;
  int32_t autoExposureOffset = 0;
  int32_t continuousAutoExposure = 1;
  int32_t flatField = 0;
  double pixelSizeX = 1.0;  // um per pixel
  double pixelSizeY = 1.0;
  double magnification = 100.0;
  int32_t mainsFrequency = 50;
  std::vector<uint8_t> flatFieldModel;  // the driver's model, empty when none
  std::string linearUnit = "um";
  std::string squareUnit = "um2";
  double micrometresPerUnit = 1.0;

  void CopyTo(CCameraPreset& other) const { other = *this; }

  // The camera's cached settings and members with the given calibration: what Add, Update
  // and the default preset store.
  static CCameraPreset FromCamera(CEzUsbCamera& camera, const PresetCalibration& calibration);
  PresetCalibration Calibration() const;

  // The record in file order. Read starts from the defaults; on a short or damaged record
  // it returns 0 and keeps what was read. The flat-field model is taken only up to
  // kMaxFlatFieldModelBytes.
  int Read(ArchiveReader& ar);
  void Write(ArchiveWriter& ar) const;
};

// The largest model a sensor of the families can have, with room to spare.
inline constexpr uint64_t kMaxFlatFieldModelBytes = 1u << 20;
// Bytes of the smallest record: empty strings, no model.
inline constexpr uint64_t kMinPresetRecordBytes = 1 + 10 * 4 + 8 * 4 + 3 * 8 + 1 + 1 + 8 + 4 + 4;
// The largest preset file read: a few thousand presets with models.
inline constexpr uint64_t kMaxPresetFileBytes = 256ull << 20;

// The default preset file: one record and nothing else. Read gives false (preset unchanged)
// when the file is missing or damaged; Write replaces the file atomically.
bool ReadPresetFile(const std::filesystem::path& path, CCameraPreset& preset);
bool WritePresetFile(const std::filesystem::path& path, const CCameraPreset& preset,
                     std::string* error = nullptr);

// The user's presets in file order. Position n for a camera is the n-th entry whose model
// text equals the camera's.
class CCameraPresetList {
 public:
  static constexpr const char* kFileName = "Defined.Preset";  // in the Settings folder
  // More entries than any microscope has objectives and set-ups.
  static constexpr int32_t kMaxPresets = 100000;

  struct Entry {
    std::string name;
    std::string modelText;
    CCameraPreset preset;
  };

  // 0 when the file cannot be read (list unchanged) or is damaged (list emptied).
  int Load(const std::filesystem::path& path);
  // Count, then name, model text and record per entry; 0 and an empty list on damage.
  int Read(ArchiveReader& ar);
  void Write(ArchiveWriter& ar) const;
  // An empty list writes nothing and gives 0; otherwise the file is replaced atomically and
  // a failure is given as 0 with the reason in *error.
  int Save(const std::filesystem::path& path, std::string* error = nullptr) const;

  void Add(const std::string& name, const std::string& modelText, const CCameraPreset& preset);
  // The n-th entry for the model text; nothing when there is none.
  void Remove(int n, const std::string& modelText);
  bool Replace(int n, const std::string& modelText, const CCameraPreset& preset);
  bool GetForCamera(int n, const std::string& modelText, CCameraPreset& preset) const;
  bool GetNameForCamera(int n, const std::string& modelText, std::string& name) const;
  int CountForCamera(const std::string& modelText) const;
  void Clear() { m_entries.clear(); }

  int Count() const { return static_cast<int>(m_entries.size()); }
  const std::vector<Entry>& Entries() const { return m_entries; }

 private:
  // Index in the list of the camera's n-th entry, or -1.
  int IndexForCamera(int n, const std::string& modelText) const;

  std::vector<Entry> m_entries;
};

}  // namespace tesk
