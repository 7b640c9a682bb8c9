#pragma once
// The preset side of the Capture panel without its window: the combo's entries are the
// open camera's presets in list order; Add, Remove and Update save the list at once, and
// choosing one applies it to the camera. Saving failures come back to the panel to show.
//
// Thread-bound: the user-interface thread owns it.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "camera/camera_preset.h"

namespace tesk {

class CEzUsbCamera;

class CapturePresets {
 public:
  // presetFile: "Settings/Defined.Preset".
  explicit CapturePresets(std::filesystem::path presetFile) : m_file(std::move(presetFile)) {}

  // Empties the combo and the list; with an open camera reloads the file and lists the
  // camera's presets, none selected.
  void ResetForCamera(CEzUsbCamera* camera);

  const std::vector<std::string>& Names() const { return m_names; }
  int Selection() const { return m_selection; }
  void ClearSelection() { m_selection = -1; }
  bool UpdateEnabled() const { return m_updateEnabled; }
  // After any change of a camera setting: Update is offered while a preset is selected.
  void EnableUpdateButton() { m_updateEnabled = m_selection >= 0; }
  bool HasPresetsForCamera() const;

  // A snapshot of the camera with the calibration, appended under the name and selected.
  bool Add(const std::string& name, const PresetCalibration& calibration, std::string* error);
  // The selected preset, unless it is the last one shown for the camera.
  bool Remove(std::string* error);
  // Applies preset n of the camera; its calibration for the system calibration, or nothing.
  std::optional<PresetCalibration> Select(int n);
  // The selected preset takes the camera's present state, keeping its name.
  bool Update(const PresetCalibration& calibration, std::string* error);
  // The whole list into a file of the user's choice; nothing written for an empty list.
  bool Export(const std::filesystem::path& path, std::string* error) const;

  const CCameraPresetList& List() const { return m_list; }

 private:
  bool CameraOpen() const;
  bool Save(std::string* error);

  std::filesystem::path m_file;
  CEzUsbCamera* m_camera = nullptr;
  CCameraPresetList m_list;
  std::vector<std::string> m_names;
  int m_selection = -1;
  bool m_updateEnabled = false;
};

}  // namespace tesk
