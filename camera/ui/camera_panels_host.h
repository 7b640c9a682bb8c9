#pragma once
// What the camera panels need of the program around them; the main frame implements it.
#include <cstdint>
#include <optional>
#include <string>

#include <QString>

#include "camera/camera_preset.h"

namespace tesk {

class ICaptureHost;
class IFieldGroup;

class ICameraPanelsHost {
 public:
  virtual ~ICameraPanelsHost() = default;
  // A string of the string table in the current language.
  virtual QString Text(uint32_t id) = 0;

  // The system calibration, and a preset's calibration taking its place.
  virtual PresetCalibration Calibration() = 0;
  virtual void SetCalibration(const PresetCalibration& calibration) = 0;

  // Where captures go besides files, and the windows the capture command opens.
  virtual IFieldGroup* FieldGroup() = 0;
  virtual ICaptureHost& CaptureHost() = 0;

  // Live video: Video On (the first live window, or a new one) and Video Off; the views
  // that drag an area for auto exposure and white balance; the previewing view after a
  // flip or a rotation. Each does nothing when there is no view for it.
  virtual void VideoOn() = 0;
  virtual void VideoOff() = 0;
  virtual void BeginExposureArea() = 0;
  virtual void BeginWhiteBalanceArea() = 0;
  virtual void PreviewRegionChanged() = 0;
  // False when no view previews (the camera then takes the rotation itself).
  virtual bool RestartPreview(int degrees) = 0;

  // Prompts: the "Preset Name" dialog (empty when cancelled), an OK/Cancel question, a
  // message the user answers, and the Save dialog of a file name (empty when cancelled).
  virtual std::optional<std::string> AskPresetName() = 0;
  virtual bool Confirm(const QString& question) = 0;
  virtual void Message(const QString& text) = 0;
  // A message that does not wait for the user: what asked for it goes on, and the rest of
  // the program stays in reach, while it is shown.
  virtual void Notice(const QString& text) = 0;
  virtual std::string ChooseSaveFile(const QString& filter, const QString& defaultSuffix,
                                     const std::string& initial) = 0;
  virtual std::string ChooseOpenFile(const QString& filter) = 0;
};

}  // namespace tesk
