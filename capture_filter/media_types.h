#pragma once
// Media types of the video stream: identifiers, the 88-byte video format block, the stream
// capabilities record, and the media type that carries them between pins.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "capture_filter/com_basics.h"
#include "platform/win_types.h"

namespace tesk::vandrel {

using REFERENCE_TIME = int64_t;  // 100-nanosecond units
inline constexpr REFERENCE_TIME kUnitsPerSecond = 10'000'000;

// {73646976-0000-0010-8000-00AA00389B71}
inline constexpr GUID MEDIATYPE_Video{0x73646976, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
// {E436EB7D-524F-11CE-9F53-0020AF0BA770}
inline constexpr GUID MEDIASUBTYPE_RGB24{0xE436EB7D, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// {05589F80-C356-11CE-BF01-00AA0055595A}
inline constexpr GUID FORMAT_VideoInfo{0x05589F80, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
// {860BB310-5D01-11D0-BD3B-00A0C911CE86}
inline constexpr GUID CLSID_VideoInputDeviceCategory{0x860BB310, 0x5D01, 0x11D0, {0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
// {083863F1-70DE-11D0-BD40-00A0C911CE86}
inline constexpr GUID CLSID_LegacyAmFilterCategory{0x083863F1, 0x70DE, 0x11D0, {0xBD, 0x40, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
// {9B00F101-1567-11D1-B3F1-00AA003761C5}
inline constexpr GUID AMPROPSETID_Pin{0x9B00F101, 0x1567, 0x11D1, {0xB3, 0xF1, 0x00, 0xAA, 0x00, 0x37, 0x61, 0xC5}};
// {FB6C4281-0353-11D1-905F-0000C0CC16BA}
inline constexpr GUID PIN_CATEGORY_CAPTURE{0xFB6C4281, 0x0353, 0x11D1, {0x90, 0x5F, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA}};

// The video format block: 88 bytes.
struct VIDEOINFOHEADER {
  RECT rcSource;
  RECT rcTarget;
  uint32_t dwBitRate = 0;
  uint32_t dwBitErrorRate = 0;
  REFERENCE_TIME AvgTimePerFrame = 0;
  BITMAPINFOHEADER bmiHeader;
};
static_assert(sizeof(VIDEOINFOHEADER) == 88);
static_assert(offsetof(VIDEOINFOHEADER, dwBitRate) == 32);
static_assert(offsetof(VIDEOINFOHEADER, AvgTimePerFrame) == 40);
static_assert(offsetof(VIDEOINFOHEADER, bmiHeader) == 48);

struct SIZE {
  int32_t cx = 0;
  int32_t cy = 0;
};

// What IAMStreamConfig::GetStreamCaps reports beside the media type: 128 bytes.
struct VIDEO_STREAM_CONFIG_CAPS {
  GUID guid;
  uint32_t VideoStandard = 0;
  SIZE InputSize;
  SIZE MinCroppingSize;
  SIZE MaxCroppingSize;
  int32_t CropGranularityX = 0;
  int32_t CropGranularityY = 0;
  int32_t CropAlignX = 0;
  int32_t CropAlignY = 0;
  SIZE MinOutputSize;
  SIZE MaxOutputSize;
  int32_t OutputGranularityX = 0;
  int32_t OutputGranularityY = 0;
  int32_t StretchTapsX = 0;
  int32_t StretchTapsY = 0;
  int32_t ShrinkTapsX = 0;
  int32_t ShrinkTapsY = 0;
  int64_t MinFrameInterval = 0;
  int64_t MaxFrameInterval = 0;
  int32_t MinBitsPerSecond = 0;
  int32_t MaxBitsPerSecond = 0;
};
static_assert(sizeof(VIDEO_STREAM_CONFIG_CAPS) == 128);
static_assert(offsetof(VIDEO_STREAM_CONFIG_CAPS, MinFrameInterval) == 104);

// A media type with its format block.
struct AM_MEDIA_TYPE {
  GUID majortype;
  GUID subtype;
  bool bFixedSizeSamples = false;
  bool bTemporalCompression = false;
  uint32_t lSampleSize = 0;
  GUID formattype;
  std::vector<uint8_t> format;  // cbFormat = format.size()

  // The video format block, or null when the format is not one.
  const VIDEOINFOHEADER* VideoInfo() const {
    return formattype == FORMAT_VideoInfo && format.size() >= sizeof(VIDEOINFOHEADER)
               ? reinterpret_cast<const VIDEOINFOHEADER*>(format.data())
               : nullptr;
  }
  bool operator==(const AM_MEDIA_TYPE&) const = default;
};

// Frees a media type handed out by GetStreamCaps or GetFormat.
inline void DeleteMediaType(AM_MEDIA_TYPE* type) { delete type; }

// Bytes of one 24-bit row, padded to four bytes as the drivers write them.
constexpr uint32_t RowStride24(int32_t width) {
  return (static_cast<uint32_t>(width) * 3u + 3u) & ~3u;
}

}  // namespace tesk::vandrel
