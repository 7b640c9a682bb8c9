#pragma once
// The two 8-bit families (Tarn, Welk) as one core: the module state they share and the
// export bodies that are the same for both. A family's export file keeps its extern "C"
// names, each a one-line call into EightBitExports<Family>, and the family traits give
// what differs:
//   using StateType = ...;              // derives from EightBitState, has the frame slots
//   static StateType& Get();            // the module state
//   static OutputSize Output(StateType&);
//   static constexpr std::chrono::milliseconds kBitmapWait;
//   static constexpr bool kWaitsForFirstRate;   // GetFrameRate sleeps while none is known
//   static RawAccess8 Raw(StateType&);
//   static bool FlatField(StateType&, uint8_t* frame, const int32_t* table);
//   static CAM_RESULT WriteExposureMs(StateType&, float ms);
//   static void Close(StateType&);                      // everything Initialize opened
//   static bool ReadIdentity(StateType&, int* high, int* low);
//   static int ModelCode(const StateType&);             // CAM_MODEL_..., 0 when unknown
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "drivers/common/analysis8.h"
#include "drivers/common/module_core.h"
#include "drivers/common/processing8.h"

namespace tesk::darv {

// Module state of an 8-bit library. core.open and the geometry change only in Initialize,
// Uninitialize and the exports that restart streaming; the acquisition thread writes
// streaming (on a failed read) and frameRate, which are atomics for that reason.
struct EightBitState {
  ModuleCore core;
  int model = 0;
  int columns = 0;  // sensor size
  int rows = 0;
  uint32_t rawFrameSize = 0;
  std::atomic<bool> streaming{false};
  std::atomic<float> frameRate{0};
  std::thread thread;  // acquisition
  SettingsClock settingsClock;  // set before each start, then the thread's
  AlignedArray<uint8_t> frameBuffer;
  size_t slotBytes = 0;
  Processing8 processing;  // settings kept across openings
  RawAnalysis8 analysis;   // temperature and flat-field switch kept; the gain map is not

  // The frame buffer, made once for the largest frame of `frameBytes` (with room for what
  // a read brings past a frame): four slots, the read area, two that take turns as the
  // newest and the taken frame, and the working copy. False when it cannot be had.
  bool AllocateFrameBuffer(size_t frameBytes) {
    slotBytes = (frameBytes + 31) / 32 * 32;
    frameBuffer = AllocateAligned<uint8_t>(4 * slotBytes);
    if (!frameBuffer) return false;
    MutexLock readers(core.readerLock);
    MutexLock lock(core.frameLock);
    core.SetFrameSlots(frameBuffer.get() + slotBytes, frameBuffer.get() + 2 * slotBytes);
    return true;
  }
  uint8_t* ReadSlot() { return frameBuffer.get(); }
  uint8_t* WorkSlot() { return frameBuffer.get() + 3 * slotBytes; }
};

// The traits both families give alike, through their own namespace's functions of their
// state (RawAccess, ApplyFlatFieldLocked, WriteExposure, TransportOf), found by
// argument-dependent lookup (ReadExposure filling the family's exposure record, which has
// value, min and max in ms). A family's traits derive from this.
template <typename State, typename ExposureRecord>
struct EightBitTraits {
  using StateType = State;
  static CAM_RESULT ReadExposureMs(State& s, float* value, float* min, float* max) {
    ExposureRecord e;
    const CAM_RESULT r = ReadExposure(s, &e);
    *value = e.value, *min = e.min, *max = e.max;
    return r;
  }
  static RawAccess8 Raw(State& s) { return RawAccess(s); }
  static bool FlatField(State& s, uint8_t* frame, const int32_t* table) {
    return ApplyFlatFieldLocked(s, frame, table);
  }
  static CAM_RESULT WriteExposureMs(State& s, float ms) { return WriteExposure(s, ms); }
  static bool ReadIdentity(State& s, int* high, int* low) {
    auto t = TransportOf(s);
    return ReadIdentityHalves(t, s.core.device, high, low);
  }
};

template <typename F>
struct EightBitExports {
  static ProcessingExports Processing() { return ProcessingExports(F::Get().core, F::Get().processing); }

  static CAM_RESULT Uninitialize() {
    auto& s = F::Get();
    if (!s.core.open) return CAM_E_NOT_INITIALIZED;
    F::Close(s);
    return CAM_OK;
  }

  static CAM_RESULT GetCameraID(int* model, int* high, int* low) {
    auto& s = F::Get();
    if (!s.core.open) return CAM_E_NOT_INITIALIZED;
    if (AnyNull(model, high, low)) return CAM_E_INVALID_ARG;
    int idHigh = 0, idLow = 0;
    if (!F::ReadIdentity(s, &idHigh, &idLow)) return CAM_E_IO;
    const int code = F::ModelCode(s);
    if (!code) return CAM_E_UNKNOWN_SENSOR;
    *model = code;
    *high = idHigh;
    *low = idLow;
    return CAM_OK;
  }

  static CAM_RESULT GetBitmap(DARV_BITMAPINFOHEADER* header, uint8_t* bits) {
    auto& s = F::Get();
    if (!s.core.open) return CAM_E_NOT_INITIALIZED;
    const FrameSource8 source{s.core,
                              s.streaming,
                              [&s] { return F::Output(s); },
                              F::kBitmapWait,
                              s.WorkSlot(),
                              F::kBayer,
                              s.processing,
                              [&s](uint8_t* frame, OutputSize, const int32_t* table) {
                                return F::FlatField(s, frame, table);
                              },
                              [&s] { return s.analysis.Applies(); }};
    return GetBitmap8(source, header, bits);
  }

  static CAM_RESULT GetFrameRate(float* fps) {
    auto& s = F::Get();
    if (!s.core.open) return CAM_E_NOT_INITIALIZED;
    if (!fps) return CAM_E_INVALID_ARG;
    if (!s.streaming) return CAM_E_FAIL;
    if (F::kWaitsForFirstRate && s.frameRate < 0.01f) s.core.Sleep(1200);  // no window measured yet
    *fps = s.frameRate;
    return CAM_OK;
  }

  static CAM_RESULT GetExposureTime(float* value, float* min, float* max) {
    auto& s = F::Get();
    if (!s.core.open) return CAM_E_NOT_INITIALIZED;
    if (!value) return CAM_E_INVALID_ARG;
    float v = 0, lo = 0, hi = 0;
    if (const CAM_RESULT r = F::ReadExposureMs(s, &v, &lo, &hi); r != CAM_OK) return r;
    return ReturnWithRange(value, min, max, v, lo, hi);
  }
  static CAM_RESULT SetExposureTime(const float* value) {
    auto& s = F::Get();
    if (!s.core.open) return CAM_E_NOT_INITIALIZED;
    if (!value) return CAM_E_INVALID_ARG;
    if (!Finite(*value)) return CAM_E_OUT_OF_RANGE;
    return F::WriteExposureMs(s, *value);
  }

  static CAM_RESULT GetKelvin(float* value, float* min, float* max) {
    return F::Get().analysis.GetKelvin(F::Get().core, value, min, max);
  }
  static CAM_RESULT SetKelvin(const float* value) { return F::Get().analysis.SetKelvin(F::Get().core, value); }
  static CAM_RESULT GetHistogram(int* histogram, int* bytes) {
    auto& s = F::Get();
    return s.analysis.GetHistogram(F::Raw(s), histogram, bytes);
  }
  static CAM_RESULT FfcMemory(int* bytes) {
    auto& s = F::Get();
    return s.analysis.FfcMemory(s.core, s.rows, bytes);
  }
  static CAM_RESULT FfcImport(const void* model) {
    auto& s = F::Get();
    return s.analysis.FfcImport(s.core, s.columns, s.rows, model);
  }
  static CAM_RESULT FfcGet(int* enabled) { return F::Get().analysis.FfcGet(F::Get().core, enabled); }
  static CAM_RESULT FfcSet(const int* enabled) { return F::Get().analysis.FfcSet(F::Get().core, enabled); }
};

}  // namespace tesk::darv
