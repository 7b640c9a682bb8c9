#pragma once
// The capture options and the capture command, without a window: where a capture goes, its
// file name and automatic numbering, averaging and subsampling, full field with extended
// exposure. The Capture Options panel shows and edits this; the Capture button, File >
// Capture, a double click on live video and the time lapse all run Capture().
//
// Thread-bound: the user-interface thread owns it. The camera calls it makes take the
// camera's frame lock.
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

#include "camera/camera_preset.h"

namespace tesk {

class CPlanarImage;

class ArchiveReader;
class ArchiveWriter;
class CEzUsbCamera;
class IFieldGroup;

enum CaptureTarget : int32_t { kCaptureToFile = 0, kCaptureToFieldGroup = 1, kCaptureToBoth = 2 };

// Who tells the user that the Field Group is full: the group, in a box the user answers
// before anything else goes on, or the caller of the capture command, which must not wait
// (a running time lapse; CaptureOutcome::fieldGroupFull holds the text).
enum class FullFieldGroup { kGroupTells, kCallerTells };

// The automatic numbering: the counter runs 1000000..1999999 and its first digit becomes the
// hyphen, so names run title-000000.ext .. title-999999.ext.
inline constexpr int32_t kFirstFileCounter = 1000000;
inline constexpr int32_t kLastFileCounter = 1999999;

struct CaptureOptions {
  int32_t fileCounter = 0;
  std::string folder;  // ends in '/'
  std::string title;
  std::string extension;
  std::string path;
  int32_t target = kCaptureToFieldGroup;
  int32_t subsamplingIndex = 0;  // binning - 1
  int32_t averagingIndex = 0;    // 1, 2, 4, 8 frames
  int32_t previewCaptured = 0;
  int32_t fullField = 1;
  int32_t verifyFileName = 0;
  int32_t autoIncrement = 0;
  int32_t extendedEnable = 0;
  float extendedExposure = 0.0f;  // ms
  float maximumExposure = 2000.0f;
  float minimumExposure = 0.0f;
  int32_t resetGain = 0;

  bool ToFile() const { return target == kCaptureToFile || target == kCaptureToBoth; }
  bool ToFieldGroup() const { return target == kCaptureToFieldGroup || target == kCaptureToBoth; }

  // "Settings/Control-Acquisition": target, path, folder, title, extension, counter, full
  // field, preview, verify, auto increment, extended enable, extended exposure, reset gain.
  // Read takes the file only when all of it is there and sound; otherwise nothing changes.
  bool Read(ArchiveReader& ar);
  void Write(ArchiveWriter& ar) const;
};

// What the capture command needs of the windows around it.
class ICaptureHost {
 public:
  virtual ~ICaptureHost() = default;
  // "Verify File Name on Capture": a Save dialog opened on the path; the chosen path, or
  // empty when cancelled (the capture is then saved under the panel's path).
  virtual std::string VerifyFileName(const std::string& path) = 0;
  // "Preview Captured Image": a new image window that takes the image over.
  virtual void OpenCapturedImage(std::unique_ptr<CPlanarImage> image, const std::string& title) = 0;
  // A capture that could not be saved or numbered: told to the user.
  virtual void ReportCaptureFailure(const std::string& message) = 0;
};

struct CaptureOutcome {
  bool captured = false;  // a frame came and became an image
  int factor = 0;         // the pixel-size factor of the frame
  std::string savedPath;  // empty when not saved to a file
  bool appended = false;  // went to the Field Group
  // The Field Group was full; what says so, when the caller tells the user.
  std::string fieldGroupFull;
  bool opened = false;    // handed to an image window
  std::string error;      // a failure the host was told of
};

class CaptureControl {
 public:
  static constexpr const char* kSettingsName = "Control-Acquisition";

  // settingsFile: "Settings/Control-Acquisition"; bufferFolder: the data folder's "Buffer/".
  CaptureControl(std::filesystem::path settingsFile, std::string bufferFolder);

  // Binds the camera (null when there is none): defaults, the settings file, the camera's
  // averaging and subsampling and exposure limits; a Quor camera always captures full field.
  void ResetForCamera(CEzUsbCamera* camera);
  // Averaging and subsampling indexes from the camera.
  void UpdateFromCamera();
  // The averaging and subsampling radios: written into the camera.
  void SetAveraging(int averagingIndex, int subsamplingIndex);
  void SetFullField(int on);
  // Any other option changed in the panel: saved.
  void OptionsChanged() { SaveSettings(); }
  // The Browse dialog's chosen path: folder, title and extension from it, numbering from
  // -000000 when Auto Increment is on.
  void Browse(const std::string& chosenPath);
  // A typed extended exposure: NaN, infinite or negative values are refused and the last
  // value stays, so they never reach the camera.
  bool SetExtendedExposure(double ms);
  // "Auto": the extended exposure giving the current brightness at gain 1.0.
  bool AutoExtended();
  // With Auto Increment: the next number whose file does not exist yet. False when every
  // name of the numbering is taken (the path then stays).
  bool NextFileName();

  // The capture command. now is the time that titles a preview window.
  CaptureOutcome Capture(ICaptureHost& host, IFieldGroup* fieldGroup,
                         const PresetCalibration& calibration, std::time_t now,
                         FullFieldGroup full = FullFieldGroup::kGroupTells);

  bool SaveSettings(std::string* error = nullptr) const;
  bool LoadSettings();

  bool CameraOpen() const;
  bool Enabled() const { return CameraOpen(); }
  bool FullFieldCheckEnabled() const { return CameraOpen() && !m_quor; }
  // The averaging and subsampling radios, "Enable", "Reset Gain" and the extended exposure.
  bool FullFieldControlsEnabled() const { return CameraOpen() && m_options.fullField; }

  const CaptureOptions& Options() const { return m_options; }
  CaptureOptions& EditOptions() { return m_options; }

 private:
  std::string NumberedPath(int32_t counter) const;

  std::filesystem::path m_settingsFile;
  std::string m_bufferFolder;
  CEzUsbCamera* m_camera = nullptr;
  bool m_quor = false;
  CaptureOptions m_options;
};

// "Captured-%u" with the time in seconds since 1970.
std::string CapturedWindowTitle(std::time_t now);

}  // namespace tesk
