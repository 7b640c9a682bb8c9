/*
 * Keeps the capture panel's options, saves and loads them as an archive, and runs a capture from
 * camera frame to file, Field Group and preview window. ResetForCamera rebuilds the options from
 * defaults, the settings file and the camera. Every camera call depends on the pointer it binds
 * and on CameraOpen. Capture takes a full-field frame or a snapshot of the view, turns it into a
 * planar image scaled by the camera's pixel-size factor, then saves it, appends it to the group
 * and hands it to the host. NextFileName moves the counter on after each saved file and stores the
 * options.
 */
#include "camera/capture_control.h"

#include <cmath>
#include <limits>
#include <system_error>

#include "camera/ez_usb_camera.h"
#include "imaging/fieldgroup/field_group_target.h"
#include "imaging/path_helpers.h"
#include "imaging/planar_image.h"
#include "platform/archive.h"

namespace tesk {

namespace {

// The settings file holds a handful of short strings.
constexpr uint64_t kMaxSettingsFileBytes = 1u << 20;

// Flags must be exactly 0 or 1; any other value counts as damage.
bool IsWhole01(int32_t v) { return v == 0 || v == 1; }

}  // namespace

// ---- the options file -----------------------------------------------------------------

bool CaptureOptions::Read(ArchiveReader& ar) {
  // Everything is read into a copy, so a short or unsound file changes nothing. A counter of
  // kFirstFileCounter - 1 is accepted because Browse stores that value before numbering.
  CaptureOptions o = *this;
  bool ok = ar.ReadInt32(o.target) && ar.ReadString(o.path) && ar.ReadString(o.folder) &&
            ar.ReadString(o.title) && ar.ReadString(o.extension) && ar.ReadInt32(o.fileCounter);
  for (int32_t* flag : {&o.fullField, &o.previewCaptured, &o.verifyFileName, &o.autoIncrement,
                        &o.extendedEnable})
    ok = ok && ar.ReadInt32(*flag);
  ok = ok && ar.ReadFloat(o.extendedExposure) && ar.ReadInt32(o.resetGain);
  if (!ok) return false;
  // Values no panel writes would reach the camera or the numbering: the file is damaged.
  const bool sound = o.target >= kCaptureToFile && o.target <= kCaptureToBoth &&
                     o.fileCounter >= kFirstFileCounter - 1 && o.fileCounter <= kLastFileCounter &&
                     IsWhole01(o.fullField) && IsWhole01(o.previewCaptured) && IsWhole01(o.verifyFileName) &&
                     IsWhole01(o.autoIncrement) && IsWhole01(o.extendedEnable) && IsWhole01(o.resetGain) &&
                     std::isfinite(o.extendedExposure) && o.extendedExposure >= 0.0f;
  if (!sound) {
    ar.Fail("capture options out of range");
    return false;
  }
  *this = std::move(o);
  return true;
}

// Averaging, subsampling and the exposure limits are not stored; they come from the camera in
// ResetForCamera and UpdateFromCamera.
void CaptureOptions::Write(ArchiveWriter& ar) const {
  ar.WriteInt32(target);
  ar.WriteString(path);
  ar.WriteString(folder);
  ar.WriteString(title);
  ar.WriteString(extension);
  ar.WriteInt32(fileCounter);
  for (int32_t flag : {fullField, previewCaptured, verifyFileName, autoIncrement, extendedEnable})
    ar.WriteInt32(flag);
  ar.WriteFloat(extendedExposure);
  ar.WriteInt32(resetGain);
}

// ---- the panel's logic ----------------------------------------------------------------

CaptureControl::CaptureControl(std::filesystem::path settingsFile, std::string bufferFolder)
    : m_settingsFile(std::move(settingsFile)), m_bufferFolder(std::move(bufferFolder)) {}

bool CaptureControl::CameraOpen() const { return m_camera && m_camera->IsOpen(); }

bool CaptureControl::SaveSettings(std::string* error) const {
  ArchiveWriter w;
  m_options.Write(w);
  return w.SaveTo(m_settingsFile, error);
}

bool CaptureControl::LoadSettings() {
  ArchiveReader r = ArchiveReader::FromFile(m_settingsFile, kMaxSettingsFileBytes);
  return r.ok() && m_options.Read(r);
}

void CaptureControl::ResetForCamera(CEzUsbCamera* camera) {
  m_camera = camera;
  m_quor = camera && camera->GetFamilyType() == kFamilyQuor;
  CaptureOptions o;
  // Stays 0 when no camera is open; otherwise the camera's still exposure range replaces it below.
  o.maximumExposure = 0.0f;
  if (CameraOpen()) {
    // Defaults are set before LoadSettings, so a missing or rejected file leaves these. The path
    // is the name NextFileName gives counter 1000000.
    o.folder = m_bufferFolder;
    o.fileCounter = kFirstFileCounter;
    o.title = "Image";
    o.extension = "bmp";
    o.path = m_bufferFolder + "Image-000000.bmp";
    m_options = o;
    LoadSettings();
    UpdateFromCamera();
    // Quor snapshots use still frames, which only the full-field path takes.
    if (m_quor) m_options.fullField = 1;
    float value = 0.0f;
    // Only the minimum and maximum are kept; the middle value is discarded.
    m_camera->GetStillExposure(&m_options.minimumExposure, &value, &m_options.maximumExposure);
  } else {
    m_options = o;
  }
  // With a camera open, this also saves the options, so a forced Quor full field is written back
  // to the file.
  SetFullField(m_options.fullField);
}

void CaptureControl::UpdateFromCamera() {
  if (!CameraOpen()) return;
  const int binning = m_camera->GetBinning();
  // Binning 1..4 maps to index 0..3. Any other value, and any averaging other than 2, 4 or 8,
  // gives index 0.
  m_options.subsamplingIndex = binning >= 1 && binning <= 4 ? binning - 1 : 0;
  switch (m_camera->GetAveraging()) {
    case 2: m_options.averagingIndex = 1; break;
    case 4: m_options.averagingIndex = 2; break;
    case 8: m_options.averagingIndex = 3; break;
    default: m_options.averagingIndex = 0;
  }
}

void CaptureControl::SetAveraging(int averagingIndex, int subsamplingIndex) {
  if (!CameraOpen() || averagingIndex < 0 || averagingIndex > 3 || subsamplingIndex < 0 ||
      subsamplingIndex > 3)
    return;
  m_options.averagingIndex = averagingIndex;
  m_options.subsamplingIndex = subsamplingIndex;
  // Example: indexes 3 and 2 set binning 4 and averaging 1 << 2 = 4 frames.
  m_camera->SetBinning(subsamplingIndex + 1);
  m_camera->SetAveraging(1 << averagingIndex);
}

void CaptureControl::SetFullField(int on) {
  // Reads as (on || m_quor) ? 1 : 0, so a Quor camera cannot turn full field off.
  m_options.fullField = on || m_quor ? 1 : 0;
  if (CameraOpen()) SaveSettings();
}

bool CaptureControl::SetExtendedExposure(double ms) {
  // The upper bound keeps the cast to float from overflowing to infinity.
  if (!std::isfinite(ms) || ms < 0.0 || ms > std::numeric_limits<float>::max()) return false;
  m_options.extendedExposure = static_cast<float>(ms);
  return true;
}

bool CaptureControl::AutoExtended() {
  if (!CameraOpen()) return false;
  float exposure = 0.0f, gain = 0.0f;
  if (!m_camera->GetExposure(&exposure) || !m_camera->GetGain(&gain)) return false;
  // Example: 40 ms at gain 2.5 gives 100 ms.
  m_options.extendedExposure = exposure * gain;
  return true;
}

std::string CaptureControl::NumberedPath(int32_t counter) const {
  // The counter's first digit becomes the hyphen.
  std::string number = std::to_string(counter);
  // Example: 1000042 becomes "-000042", giving folder + "Image-000042.bmp".
  number[0] = '-';
  return m_options.folder + m_options.title + number + "." + m_options.extension;
}

bool CaptureControl::NextFileName() {
  if (!m_options.autoIncrement) return true;
  int32_t counter = m_options.fileCounter;
  // An out-of-range counter restarts just before the first number, so the first step gives
  // 1000000.
  if (counter < kFirstFileCounter - 1 || counter > kLastFileCounter) counter = kFirstFileCounter - 1;
  // After -999999 the numbering starts again; names whose files exist are passed over, so
  // neither the wrap nor files put there since ever get a capture written over them.
  for (int32_t tried = 0; tried <= kLastFileCounter - kFirstFileCounter; ++tried) {
    counter = counter >= kLastFileCounter ? kFirstFileCounter : counter + 1;
    const std::string path = NumberedPath(counter);
    std::error_code ec;
    // The error_code overload keeps a failing existence check from throwing.
    if (std::filesystem::exists(path, ec)) continue;
    m_options.fileCounter = counter;
    m_options.path = path;
    SaveSettings();
    return true;
  }
  // Counter and path keep their old values.
  return false;
}

void CaptureControl::Browse(const std::string& chosenPath) {
  const std::filesystem::path chosen(chosenPath);
  m_options.path = chosenPath;
  m_options.folder = GetFolderOfPath(chosenPath);
  m_options.title = chosen.stem().string();
  const std::string ext = chosen.extension().string();
  // extension() includes the dot, which substr(1) drops.
  m_options.extension = ext.empty() ? std::string() : ext.substr(1);
  SaveSettings();
  // With Auto Increment, the next number tried is -000000. Without it, NextFileName returns at
  // once and the chosen path stays.
  m_options.fileCounter = kFirstFileCounter - 1;
  NextFileName();
}

CaptureOutcome CaptureControl::Capture(ICaptureHost& host, IFieldGroup* fieldGroup,
                                       const PresetCalibration& calibration, std::time_t now,
                                       FullFieldGroup full) {
  CaptureOutcome out;
  if (!CameraOpen()) return out;
  // o is a reference, so the numbering changes NextFileName makes are visible through it below.
  const CaptureOptions& o = m_options;
  int factor = 1;
  std::unique_ptr<CCameraFrame> frame;
  if (o.fullField || m_quor) {
    // Options edited in place are checked here too: only a real exposure reaches the camera.
    const bool usable = std::isfinite(o.extendedExposure) && o.extendedExposure >= 0.0f;
    // When the exposure is not finite and non-negative, extended exposure is switched off as well
    // as zeroed.
    frame = m_camera->CaptureFullField(
        CaptureRequest{&factor, usable ? o.extendedExposure : 0.0f, o.resetGain, usable ? o.extendedEnable : 0});
  } else {
    frame = m_camera->SnapshotView(&factor);
  }
  // No frame: the camera has reported its failure itself.
  if (!frame) return out;

  // 24-bit frames give 3 channels, 8-bit frames give 1.
  const int channels = frame->BitCount() / 8;
  auto image = std::make_unique<CPlanarImage>();
  // PixelsFit is checked first, so CreateFromDib never reads rows past the block. Example: factor
  // 2 with 0.5 um pixels gives 1.0 um pixels.
  if (!frame->PixelsFit() ||
      !image->CreateFromDib(frame->Width(), frame->Height(), channels, frame->RowStride(), frame->Pixels(),
                            calibration.pixelSizeX * factor, calibration.pixelSizeY * factor,
                            calibration.magnification)) {
    out.error = "The captured frame could not be made into an image.";
    host.ReportCaptureFailure(out.error);
    return out;
  }
  frame.reset();
  out.captured = true;
  out.factor = factor;

  if (o.ToFile()) {
    std::string path = o.path;
    // An empty result means the dialog was cancelled, and the panel's path is used.
    if (o.verifyFileName) {
      std::string chosen = host.VerifyFileName(path);
      if (!chosen.empty()) path = std::move(chosen);
    }
    std::string error;
    if (path.empty()) error = "no file name is set";
    // The writer's own reason is kept; the general text is used only when the write fails without
    // one.
    if (error.empty() && !image->SaveWithFreeImage(path, 0, &error) && error.empty()) error = "the file could not be written";
    if (!error.empty()) {
      // The number stays, so the next capture tries the same name again.
      out.error = "The captured image could not be saved as \"" + path + "\": " + error;
      host.ReportCaptureFailure(out.error);
    } else {
      out.savedPath = path;
      // The counter moves on only after a successful save.
      if (!NextFileName()) {
        out.error = "Every numbered file name for \"" + o.title + "\" is taken: choose another name.";
        host.ReportCaptureFailure(out.error);
      }
    }
  }
  if (o.ToFieldGroup() && fieldGroup) {
    // kCallerTells appends without a box and puts any full-group text in out.fieldGroupFull.
    out.appended = full == FullFieldGroup::kCallerTells
                       ? fieldGroup->AppendImageQuietly(*image, &out.fieldGroupFull)
                       : fieldGroup->AppendImage(*image);
  }
  if (o.previewCaptured) {
    // The image is moved to the host here, so this must stay its last use.
    host.OpenCapturedImage(std::move(image), CapturedWindowTitle(now));
    out.opened = true;
  }
  return out;
}

std::string CapturedWindowTitle(std::time_t now) {
  // Example: now = 1000 gives "Captured-1000".
  return "Captured-" + std::to_string(static_cast<unsigned>(now));
}

}  // namespace tesk
