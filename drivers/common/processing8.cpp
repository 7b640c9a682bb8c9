/*
 * Implements the 8-bit settings, their exports and GetBitmap8. Setters build tone tables outside
 * the frame lock and swap them in under it. GetBitmap8 takes a frame and a settings snapshot under
 * the frame lock, then runs RunPipeline8 with only the reader lock held. Each export holds the
 * reader lock around its setter, so a setter waits for a running pipeline before it swaps out and
 * frees the table that pipeline reads.
 */
#include "drivers/common/processing8.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tesk::darv {
namespace {

std::array<int32_t, 256> IdentityLut() {
  std::array<int32_t, 256> lut{};
  for (int i = 0; i < 256; ++i) lut[i] = i;
  return lut;
}

}  // namespace

CAM_RESULT CheckLutPoints(float x1, float y1, float x2, float y2) {
  for (float v : {x1, y1, x2, y2})
    if (!Finite(v)) return CAM_E_OUT_OF_RANGE;
  // Only finiteness and the gap between x1 and x2 are checked here; BuildLutCurve checks the
  // 0..255 range.
  if (x2 - x1 < 0.01f) return CAM_E_INVALID_ARG;
  return CAM_OK;
}

bool Processing8::Open() {
  m_lut = IdentityLut();
  m_tone = MakeSaturatingTable(65536);
  m_clamp = MakeSaturatingTable(65536);
  RestoreSaturationTables();
  // This is false when either 65,536-entry table could not be allocated.
  return m_tone && m_clamp;
}

void Processing8::Close() {
  m_tone.reset();
  m_clamp.reset();
  FreeSaturationTables();
}

CAM_RESULT Processing8::SetGamma(float g, Mutex& frameLock) {
  if (GammaOutOfRange(g)) return CAM_E_OUT_OF_RANGE;
  std::array<int32_t, 256> lut;
  {
    MutexLock lock(frameLock);
    lut = m_lut;
  }
  // The table is built outside the lock; when the allocation fails, nothing changes.
  AlignedArray<int32_t> tone = BuildToneTable(lut, g);
  if (!tone) return CAM_E_OUT_OF_MEMORY;
  MutexLock lock(frameLock);
  m_gamma = g;
  m_tone.swap(tone);
  m_toneFlag = true;
  return CAM_OK;
}

CAM_RESULT Processing8::SetLut(float x1, float y1, float x2, float y2, Mutex& frameLock) {
  if (const CAM_RESULT r = CheckLutPoints(x1, y1, x2, y2); r != CAM_OK) return r;
  std::array<int32_t, 256> lut;
  if (!BuildLutCurve(x1, y1, x2, y2, &lut)) return CAM_E_OUT_OF_RANGE;
  AlignedArray<int32_t> tone = BuildToneTable(lut, m_gamma);
  if (!tone) return CAM_E_OUT_OF_MEMORY;
  MutexLock lock(frameLock);
  m_lut = lut;
  m_tone.swap(tone);
  m_toneFlag = true;
  return CAM_OK;
}

PipelineSettings Processing8::SettingsLocked() const {
  PipelineSettings s;
  // Until the first SetGamma or LUT the pointer is null, and RunPipeline8 skips the tone step.
  s.tone = m_toneFlag ? m_tone.get() : nullptr;
  s.contrast = Contrast();
  s.saturation = SaturationTablesLocked();
  s.flipH = FlipH();
  s.flipV = FlipV();
  return s;
}

CAM_RESULT ProcessingExports::GetImageFlip(int* horizontal, int* vertical) {
  if (!m_core.open) return CAM_E_NOT_INITIALIZED;
  if (horizontal) *horizontal = m_p.FlipH() ? 1 : 0;
  if (vertical) *vertical = m_p.FlipV() ? 1 : 0;
  return CAM_OK;
}

CAM_RESULT ProcessingExports::SetImageFlip(const int* horizontal, const int* vertical) {
  if (!m_core.open) return CAM_E_NOT_INITIALIZED;
  MutexLock readers(m_core.readerLock);
  m_p.SetFlip(horizontal, vertical, m_core.frameLock);
  return CAM_OK;
}

CAM_RESULT ProcessingExports::GetSaturation(float* value, float* min, float* max) {
  if (!m_core.open) return CAM_E_NOT_INITIALIZED;
  // S in 1..511 is reported as (S − 1)/510, so the neutral 256 reads 0.5.
  return ReturnWithRange(value, min, max, Processing8::SaturationValue(m_p.Saturation()), 0.0f, 1.0f);
}

CAM_RESULT ProcessingExports::SetSaturation(const float* value) {
  if (!m_core.open) return CAM_E_NOT_INITIALIZED;
  if (!value) return CAM_E_INVALID_ARG;
  MutexLock readers(m_core.readerLock);
  return m_p.SetSaturation(*value, m_core.frameLock);
}

CAM_RESULT ProcessingExports::GetContrast(float* value, float* min, float* max) {
  if (!m_core.open) return CAM_E_NOT_INITIALIZED;
  return ReturnWithRange(value, min, max, Processing8::ContrastValue(m_p.Contrast()), -1.0f, 1.0f);
}

CAM_RESULT ProcessingExports::SetContrast(const float* value) {
  if (!m_core.open) return CAM_E_NOT_INITIALIZED;
  if (!value) return CAM_E_INVALID_ARG;
  MutexLock readers(m_core.readerLock);
  return m_p.SetContrast(*value, m_core.frameLock);
}

CAM_RESULT ProcessingExports::GetGamma(float* value, float* min, float* max) {
  if (!m_core.open) return CAM_E_NOT_INITIALIZED;
  return ReturnWithRange(value, min, max, static_cast<float>(m_p.Gamma()), 0.01f, 100.0f);
}

CAM_RESULT ProcessingExports::SetGamma(const float* value) {
  if (!m_core.open) return CAM_E_NOT_INITIALIZED;
  if (!value) return CAM_E_INVALID_ARG;
  MutexLock readers(m_core.readerLock);
  return m_p.SetGamma(*value, m_core.frameLock);
}

CAM_RESULT ProcessingExports::LUT(float x1, float y1, float x2, float y2) {
  if (!m_core.open) return CAM_E_NOT_INITIALIZED;
  MutexLock readers(m_core.readerLock);
  return m_p.SetLut(x1, y1, x2, y2, m_core.frameLock);
}

void FillBitmapHeader(DARV_BITMAPINFOHEADER* header, int width, int height) {
  BITMAPINFOHEADER h{};
  h.biSize = 40;
  h.biWidth = width;
  // A negative height marks the rows as top-down.
  h.biHeight = -height;
  h.biPlanes = 1;
  h.biBitCount = 24;
  *header = ToPublic(h);
}

CAM_RESULT GetBitmap8(const FrameSource8& src, DARV_BITMAPINFOHEADER* header, uint8_t* bits) {
  if (!src.core.open) return CAM_E_NOT_INITIALIZED;
  if (!src.streaming) return CAM_E_FAIL;
  if (!header) return CAM_E_INVALID_ARG;
  const OutputSize size = src.size();
  FillBitmapHeader(header, size.width, size.height);
  // With bits null the caller gets only the header.
  if (!bits) return CAM_OK;
  // One deadline covers every retry, so repeated wakeups never lengthen the total wait.
  const auto deadline = std::chrono::steady_clock::now() + src.wait;
  for (;;) {
    // A signal without a frame nobody has taken (a dropped frame, or one a reader took
    // before this wait ended) waits for the next: no caller gets a frame twice.
    if (!src.core.frameEvent->Wait(RemainingUntil(deadline))) return CAM_E_TIMEOUT;
    MutexLock readers(src.core.readerLock);
    const uint8_t* frame = nullptr;
    PipelineSettings settings;
    {
      MutexLock lock(src.core.frameLock);
      // A geometry change since the header was filled fails here instead of overrunning bits.
      if (!(src.size() == size)) return CAM_E_FAIL;
      frame = src.core.TakeNewestLocked();
      // With no unread frame, the loop waits again for the time still left.
      if (!frame) continue;
      settings = src.processing.SettingsLocked();
    }
    settings.maxLevel = src.maxLevel;
    // The taken frame stays as it came (the exports that measure it read it until a newer
    // one arrives): the steps that change samples work on a copy.
    const bool flat = src.flatFieldOn && src.flatFieldOn();
    // These are the cases in which RunPipeline8 or the flat field writes into the samples: tone,
    // or contrast without saturation. Only then is the frame copied; otherwise the pipeline reads
    // the taken frame where it lies.
    const bool changesFrame = flat || settings.tone ||
                              (settings.contrast != 0 && !(settings.saturation && settings.saturation->S != 256));
    uint8_t* raw = const_cast<uint8_t*>(frame);
    if (changesFrame) {
      std::memcpy(src.work, frame, static_cast<size_t>(size.width) * size.height);
      raw = src.work;
    }
    if (flat && src.flatField(raw, size, settings.tone ? settings.tone : src.processing.ClampTable()))
      settings.tone = nullptr;
    RunPipeline8(raw, size.width, size.height, src.bayer, settings, bits);
    return CAM_OK;
  }
}

}  // namespace tesk::darv
