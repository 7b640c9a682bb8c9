#pragma once
// The scripted driver of the drivers' users' tests (the program's cameras, the data
// sources, the capture filter): one per family, reached through the same table of exports
// as a linked library. It records every call, serves synthetic frames of the size its frame
// format asks for, and can fail, unplug or hold a frame read.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "drivers/records/driver_table.h"

namespace tesk::darv::testing {

enum Param {
  kExposure,
  kGain,
  kRed,
  kGreen,
  kBlue,
  kSaturation,
  kContrast,
  kGamma,
  kKelvin,
  kStillExposure,
  kParamCount
};

struct FakeRange {
  float value = 0.0f;
  float min = 0.0f;
  float max = 0.0f;
};

class FakeDriver {
 public:
  // Everything back to a closed camera with the defaults below.
  void Reset(Family family);

  // Script (set before the camera uses the driver, or under Lock()).
  Family family = Family::Welk;
  int model = 0x2B3;
  int idHigh = 0x01020304, idLow = 0x05060708;  // the rest of the camera's identity
  CAM_RESULT initializeResult = CAM_OK;
  std::vector<CameraListEntry> cameras;          // Tarn, Welk
  std::vector<QuorCameraListEntry> quorCameras;  // Quor
  int fullWidth = 128;  // full frames (Welk skip 1, Tarn decimation 1, Quor stills)
  int fullHeight = 96;
  int quorVideoWidth = 64;
  int quorVideoHeight = 48;
  FakeRange ranges[kParamCount];
  CAM_RESULT setResult = CAM_OK;  // every float setter answers this, having taken the value
  float frameRate = 25.0f;
  // Bytes of each served frame; frameIndex counts the frames served with pixels.
  std::function<void(uint8_t* bits, int width, int height, int frameIndex)> fill;
  int failBitmapAt = -1;     // the frame read with this index fails and unplugs the camera
  bool unplugged = false;    // every call then fails
  bool holdBitmaps = false;  // frame reads wait until released (or time out)
  int ffcMemory = 80 * 96 + 128;
  bool ffcCreateFails = false;
  float autoExposureResult = 42.0f;
  float whiteBalanceRed = 1.5f, whiteBalanceGreen = 1.25f, whiteBalanceBlue = 1.75f;
  // Told of every logged call as it enters, on the caller's thread.
  std::function<void(const std::string& call)> onCall;

  // State the camera changes.
  bool initialized = false;
  FrameFormat frameFormat{0, 0, 128, 96, 1, 1, 1, 1};
  int decimation = 1;
  int frameMode = 1;
  int flip[2] = {0, 0};
  float lut[4] = {};
  int ffcEnabled = 0;
  bool gainMap = false;
  std::vector<uint8_t> importedModel;
  int framesServed = 0;
  // The most calls seen inside the driver at once: frame reads, and configuration calls
  // (getters and setters of the parameters).
  std::atomic<int> maxConcurrentReads{0};
  std::atomic<int> maxConcurrentConfig{0};

  // The call log: "Name(args)" for configuration calls, "GetBitmap(header)" for header
  // reads and "GetBitmap(bits)" for frame reads (Quor: GetVideoBitmap / GetStillBitmap).
  std::vector<std::string> Calls();
  // The log without the arguments: "Name".
  std::vector<std::string> CallNames();
  // Adds a step of the test's own to the log, in its place among the driver's calls.
  void Note(const std::string& step);
  // The values the setter of a parameter was given, in order.
  std::vector<float> ValuesSet(Param p);
  // The getter calls of a parameter that asked for its range (a minimum or a maximum).
  int RangeReads(Param p);
  // The regions of the white balances and auto exposures asked for, in order.
  struct RegionCall {
    int target = 0;      // auto exposure only
    bool given = false;  // false: the whole image (a null region)
    DARV_RECT rect{};
  };
  std::vector<RegionCall> WhiteBalances();
  std::vector<RegionCall> AutoExposures();
  // Forgets the log and the values and regions above.
  void ClearCalls();
  int CountCalls(const std::string& prefix);
  // Frame reads in progress that wait for Release().
  int Waiting();
  void Release();

  std::unique_lock<std::mutex> Lock() { return std::unique_lock(m_mutex); }

  // Entry points behind the table.
  CAM_RESULT Enum(int* count, CameraListEntry* list);
  CAM_RESULT QuorEnum(int* count, QuorCameraListEntry* list);
  CAM_RESULT Initialize(int n);
  CAM_RESULT Uninitialize();
  CAM_RESULT GetCameraID(int* model, int* high, int* low);
  CAM_RESULT Get(Param p, const char* name, float* value, float* min, float* max);
  CAM_RESULT Set(Param p, const char* name, const float* value);
  CAM_RESULT Bitmap(const char* name, int width, int height, DARV_BITMAPINFOHEADER* header,
                    uint8_t* bits);
  CAM_RESULT VideoBitmap(const char* name, DARV_BITMAPINFOHEADER* header, uint8_t* bits);
  CAM_RESULT StillBitmap(DARV_BITMAPINFOHEADER* header, uint8_t* bits);
  CAM_RESULT GetFrameFormat(FrameFormat* current, FrameFormat* min, FrameFormat* max);
  CAM_RESULT SetFrameFormat(const FrameFormat* format);
  CAM_RESULT SetDecimation(const int* value);
  CAM_RESULT GetFrameMode(int* mode);
  CAM_RESULT SetFrameMode(const int* mode);
  CAM_RESULT GetFrameRate(float* fps);
  CAM_RESULT GetImageFlip(int* h, int* v);
  CAM_RESULT SetImageFlip(const int* h, const int* v);
  CAM_RESULT Lut(float x1, float y1, float x2, float y2);
  CAM_RESULT WhiteBalance(const DARV_RECT* region);
  CAM_RESULT AutoExposure(int target, const DARV_RECT* region);
  CAM_RESULT FfcMemory(int* bytes);
  CAM_RESULT FfcCreate(void* model);
  CAM_RESULT FfcImport(const void* model);
  CAM_RESULT FfcSet(const int* enabled);
  CAM_RESULT FfcGet(int* enabled);

 private:
  CAM_RESULT Enter(const std::string& call);  // logs; the error a closed or unplugged camera gives
  struct Inside {
    Inside(std::atomic<int>& now, std::atomic<int>& most);
    ~Inside();
    std::atomic<int>& now;
  };
  std::atomic<int> m_readsInside{0};
  std::atomic<int> m_configInside{0};
  std::mutex m_mutex;
  std::condition_variable m_released;
  int m_waiting = 0;
  uint64_t m_releaseGeneration = 0;
  std::vector<std::string> m_calls;
  std::vector<float> m_valuesSet[kParamCount];
  int m_rangeReads[kParamCount] = {};
  std::vector<RegionCall> m_whiteBalances, m_autoExposures;
};

FakeDriver& Fake(Family family);
const DriverTable& FakeTable(Family family);
// All three reset to closed, with no cameras listed.
void ResetFakes();

// Default frame content: a smooth ramp that changes with the frame index.
void FillRamp(uint8_t* bits, int width, int height, int frameIndex);

}  // namespace tesk::darv::testing
