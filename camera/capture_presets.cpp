/*
 * Keeps the combo's names in step with the presets in the list whose model text is the open
 * camera's. ResetForCamera rebuilds both from the file. Add, Remove and Update change the list and
 * the name at the same index, then write the file. Select applies the stored preset through the
 * camera's locked call. An index here is both a position in m_names and the camera's nth preset in
 * the list, so the two must stay in the same order. Every change clears the update flag, which
 * EnableUpdateButton sets again.
 */
#include "camera/capture_presets.h"

#include "camera/ez_usb_camera.h"

namespace tesk {

bool CapturePresets::CameraOpen() const { return m_camera && m_camera->IsOpen(); }

void CapturePresets::ResetForCamera(CEzUsbCamera* camera) {
  m_camera = camera;
  m_names.clear();
  m_list.Clear();
  m_selection = -1;
  m_updateEnabled = false;
  // Without an open camera nothing is read and the names stay empty.
  if (!CameraOpen()) return;
  m_list.Load(m_file);
  const std::string& model = m_camera->GetModelText();
  const int count = m_list.CountForCamera(model);
  for (int n = 0; n < count; ++n) {
    std::string name;
    // A name that cannot be read ends the listing, so there can be fewer names than count, but
    // those listed keep their indices.
    if (!m_list.GetNameForCamera(n, model, name)) break;
    m_names.push_back(std::move(name));
  }
}

bool CapturePresets::HasPresetsForCamera() const {
  return CameraOpen() && m_list.CountForCamera(m_camera->GetModelText()) > 0;
}

// The list's Save succeeds on any nonzero result.
bool CapturePresets::Save(std::string* error) { return m_list.Save(m_file, error) != 0; }

bool CapturePresets::Add(const std::string& name, const PresetCalibration& calibration, std::string* error) {
  if (!CameraOpen()) return false;
  m_list.Add(name, m_camera->GetModelText(), CCameraPreset::FromCamera(*m_camera, calibration));
  m_names.push_back(name);
  // The new preset is the camera's last one, so with three names before Add the selection becomes
  // 3.
  m_selection = static_cast<int>(m_names.size()) - 1;
  m_updateEnabled = false;
  return Save(error);
}

bool CapturePresets::Remove(std::string* error) {
  // With one name left, nothing is removed and the call returns false.
  if (!CameraOpen() || m_selection < 0 || m_names.size() <= 1) return false;
  m_list.Remove(m_selection, m_camera->GetModelText());
  m_names.erase(m_names.begin() + m_selection);
  // The names after the removed one have moved down by one, so no selection is kept.
  m_selection = -1;
  m_updateEnabled = false;
  return Save(error);
}

std::optional<PresetCalibration> CapturePresets::Select(int n) {
  if (!CameraOpen() || n < 0 || n >= static_cast<int>(m_names.size())) return std::nullopt;
  CCameraPreset preset;
  if (!m_list.GetForCamera(n, m_camera->GetModelText(), preset)) return std::nullopt;
  m_selection = n;
  m_camera->ApplyPresetLocked(preset);
  m_updateEnabled = false;
  return preset.Calibration();
}

bool CapturePresets::Update(const PresetCalibration& calibration, std::string* error) {
  if (!CameraOpen() || m_selection < 0) return false;
  m_list.Replace(m_selection, m_camera->GetModelText(), CCameraPreset::FromCamera(*m_camera, calibration));
  m_updateEnabled = false;
  return Save(error);
}

bool CapturePresets::Export(const std::filesystem::path& path, std::string* error) const {
  return m_list.Save(path, error) != 0;
}

}  // namespace tesk
