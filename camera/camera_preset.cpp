/*
 * Turns a camera's cached settings and a calibration into a CCameraPreset record, stores that
 * record field by field through the archive reader and writer, and keeps the user's named presets
 * in a list addressed per camera model. Read and Write share one fixed order: model text, ten
 * floats, eight flags, three doubles, two unit strings, a double, the mains frequency, then the
 * model's byte count and bytes. The default preset file is one bare record. The list file is a
 * count followed by name, model text and record for each entry.
 */
#include "camera/camera_preset.h"

#include "camera/ez_usb_camera.h"
#include "platform/archive.h"

namespace tesk {

// The getters' results are not checked, so each field holds whatever its getter leaves in it,
// starting from the default preset.
CCameraPreset CCameraPreset::FromCamera(CEzUsbCamera& c, const PresetCalibration& calibration) {
  CCameraPreset p;
  p.modelText = c.GetModelText();
  c.GetExposure(&p.exposure);
  c.GetGain(&p.gain);
  c.GetGamma(&p.gamma);
  c.GetSaturation(&p.saturation);
  c.GetHue(&p.hue);
  c.GetContrast(&p.contrast);
  c.GetRedGain(&p.redGain);
  c.GetGreenGain(&p.greenGain);
  c.GetBlueGain(&p.blueGain);
  c.GetKelvin(&p.kelvin);
  p.averaging = c.GetAveraging();
  p.binning = c.GetBinning();
  c.GetRotation(&p.rotation);
  p.mirrorX = c.GetMirrorX();
  p.mirrorY = c.GetMirrorY();
  c.GetAutoExposureOffset(&p.autoExposureOffset);
  p.continuousAutoExposure = c.GetContinuousAutoExposure();
  p.flatField = c.GetFlatField();
  c.GetMainsFrequency(&p.mainsFrequency);
  p.flatFieldModel = c.GetFlatFieldModel();
  p.pixelSizeX = calibration.pixelSizeX;
  p.pixelSizeY = calibration.pixelSizeY;
  p.magnification = calibration.magnification;
  p.linearUnit = calibration.linearUnit;
  p.squareUnit = calibration.squareUnit;
  p.micrometresPerUnit = calibration.micrometresPerUnit;
  return p;
}

PresetCalibration CCameraPreset::Calibration() const {
  return {pixelSizeX, pixelSizeY, magnification, linearUnit, squareUnit, micrometresPerUnit};
}

// Once one read fails, ok short-circuits every later read, so the fields after the failure keep
// the defaults set on the next line.
int CCameraPreset::Read(ArchiveReader& ar) {
  *this = CCameraPreset{};
  bool ok = ar.ReadString(modelText);
  for (float* f : {&exposure, &gain, &gamma, &saturation, &hue, &contrast, &redGain, &greenGain,
                   &blueGain, &kelvin})
    ok = ok && ar.ReadFloat(*f);
  for (int32_t* i : {&averaging, &binning, &rotation, &mirrorX, &mirrorY, &autoExposureOffset,
                     &continuousAutoExposure, &flatField})
    ok = ok && ar.ReadInt32(*i);
  ok = ok && ar.ReadDouble(pixelSizeX) && ar.ReadDouble(pixelSizeY) && ar.ReadDouble(magnification);
  ok = ok && ar.ReadString(linearUnit) && ar.ReadString(squareUnit) && ar.ReadDouble(micrometresPerUnit);
  ok = ok && ar.ReadInt32(mainsFrequency);
  int32_t modelSize = 0;
  ok = ok && ar.ReadInt32(modelSize);
  // Without this check, a negative size would become a huge unsigned request in ReadBlock.
  if (ok && modelSize < 0) {
    ar.Fail("negative flat-field model size");
    ok = false;
  }
  // A size of 0 leaves flatFieldModel empty, matching what Write emits when there is no model.
  if (ok && modelSize > 0) ok = ar.ReadBlock(flatFieldModel, uint64_t(modelSize), kMaxFlatFieldModelBytes);
  return ok ? 1 : 0;
}

void CCameraPreset::Write(ArchiveWriter& ar) const {
  ar.WriteString(modelText);
  for (float f : {exposure, gain, gamma, saturation, hue, contrast, redGain, greenGain, blueGain, kelvin})
    ar.WriteFloat(f);
  for (int32_t i : {averaging, binning, rotation, mirrorX, mirrorY, autoExposureOffset,
                    continuousAutoExposure, flatField})
    ar.WriteInt32(i);
  ar.WriteDouble(pixelSizeX);
  ar.WriteDouble(pixelSizeY);
  ar.WriteDouble(magnification);
  ar.WriteString(linearUnit);
  ar.WriteString(squareUnit);
  ar.WriteDouble(micrometresPerUnit);
  ar.WriteInt32(mainsFrequency);
  ar.WriteInt32(int32_t(flatFieldModel.size()));
  if (!flatFieldModel.empty()) ar.WriteBytes(flatFieldModel.data(), flatFieldModel.size());
}

bool ReadPresetFile(const std::filesystem::path& path, CCameraPreset& preset) {
  // The file limit of twice the model cap leaves room for a record that carries the largest model
  // Read accepts.
  ArchiveReader r = ArchiveReader::FromFile(path, 2 * kMaxFlatFieldModelBytes);
  if (!r.ok()) return false;
  // Reading into a temporary leaves the caller's preset untouched when the record is damaged.
  CCameraPreset read;
  if (!read.Read(r)) return false;
  preset = std::move(read);
  return true;
}

bool WritePresetFile(const std::filesystem::path& path, const CCameraPreset& preset, std::string* error) {
  ArchiveWriter w;
  preset.Write(w);
  return w.SaveTo(path, error);
}

// ---- the list -----------------------------------------------------------------------

int CCameraPresetList::Load(const std::filesystem::path& path) {
  ArchiveReader r = ArchiveReader::FromFile(path, kMaxPresetFileBytes);
  if (!r.ok()) return 0;
  return Read(r);
}

// Clearing first means every failure below returns 0 with an empty list; a good read replaces it
// all at once.
int CCameraPresetList::Read(ArchiveReader& ar) {
  m_entries.clear();
  int32_t count = 0;
  if (!ar.ReadInt32(count)) return 0;
  // Each entry takes at least two empty names and the smallest record, so a count the
  // bytes cannot hold is refused before anything is made for it.
  constexpr uint64_t kMinEntryBytes = 2 + kMinPresetRecordBytes;
  // Example: kMinPresetRecordBytes is 115, so an entry needs at least 117 bytes, and a count of 10
  // is refused unless 1170 bytes remain.
  if (count < 0 || count > kMaxPresets || uint64_t(count) * kMinEntryBytes > ar.remaining()) {
    ar.Fail("preset count out of range");
    return 0;
  }
  std::vector<Entry> entries(static_cast<size_t>(count));
  for (Entry& e : entries) {
    if (!ar.ReadString(e.name) || !ar.ReadString(e.modelText) || !e.preset.Read(ar)) return 0;
  }
  m_entries = std::move(entries);
  return 1;
}

void CCameraPresetList::Write(ArchiveWriter& ar) const {
  ar.WriteInt32(Count());
  for (const Entry& e : m_entries) {
    ar.WriteString(e.name);
    ar.WriteString(e.modelText);
    e.preset.Write(ar);
  }
}

int CCameraPresetList::Save(const std::filesystem::path& path, std::string* error) const {
  if (m_entries.empty()) {
    if (error) *error = "there are no presets to save";
    return 0;
  }
  ArchiveWriter w;
  Write(w);
  return w.SaveTo(path, error) ? 1 : 0;
}

void CCameraPresetList::Add(const std::string& name, const std::string& modelText,
                            const CCameraPreset& preset) {
  m_entries.push_back(Entry{name, modelText, preset});
}

// Because of &&, n-- counts down only on entries with matching model text. Example: n = 1 with
// matches at indexes 2 and 5: at 2, n goes from 1 to 0 without returning; at 5, n is 0 and 5 is
// returned.
int CCameraPresetList::IndexForCamera(int n, const std::string& modelText) const {
  if (n < 0) return -1;
  for (size_t i = 0; i < m_entries.size(); ++i)
    if (m_entries[i].modelText == modelText && n-- == 0) return static_cast<int>(i);
  return -1;
}

void CCameraPresetList::Remove(int n, const std::string& modelText) {
  const int i = IndexForCamera(n, modelText);
  // Erasing shifts later entries, so this camera's positions after n each move down by one.
  if (i >= 0) m_entries.erase(m_entries.begin() + i);
}

bool CCameraPresetList::Replace(int n, const std::string& modelText, const CCameraPreset& preset) {
  const int i = IndexForCamera(n, modelText);
  if (i < 0) return false;
  // Only the settings are replaced; the entry keeps its name and model text.
  m_entries[size_t(i)].preset = preset;
  return true;
}

bool CCameraPresetList::GetForCamera(int n, const std::string& modelText, CCameraPreset& preset) const {
  const int i = IndexForCamera(n, modelText);
  if (i < 0) return false;
  preset = m_entries[size_t(i)].preset;
  return true;
}

bool CCameraPresetList::GetNameForCamera(int n, const std::string& modelText, std::string& name) const {
  const int i = IndexForCamera(n, modelText);
  if (i < 0) return false;
  name = m_entries[size_t(i)].name;
  return true;
}

int CCameraPresetList::CountForCamera(const std::string& modelText) const {
  int n = 0;
  for (const Entry& e : m_entries) n += e.modelText == modelText ? 1 : 0;
  return n;
}

}  // namespace tesk
