// Quor acquisition: the field-assembling read, the acquisition thread, and the way from
// the newest packed frame to samples and to the caller's image.
#include <algorithm>
#include <cstring>
#include <thread>

#include "drivers/quor/quor_module.h"

namespace tesk::darv::quor {
namespace {

// Field rows go to the frame rows slot, slot + n, slot + 2n, ...
void PlaceField(const QuorModel& m, const uint8_t* field, int slot, uint8_t* frame) {
  const size_t rowBytes = static_cast<size_t>(m.columns) * 3 / 2;
  const int fieldRows = m.rows / m.fields;
  for (int j = 0; j < fieldRows; ++j)
    std::memcpy(frame + static_cast<size_t>(slot + j * m.fields) * rowBytes,
                field + static_cast<size_t>(j) * rowBytes, rowBytes);
}

}  // namespace

bool ReadFrame(QuorState& s, uint8_t* target, uint64_t* settings,
               std::chrono::milliseconds fieldWait) {
  RequestStyleTransport t = TransportOf(s);
  // A long exposure sends nothing until it is over: its reads are tried again (the kernel
  // driver fails a read that waits too long) until the field's exposure and readout are
  // over, counted for each field from its own start.
  // Each field read is a unit of the sensor: it carries the writes made well before it.
  const QuorModel& m = *s.model;
  const int n = m.fields;
  int slot = 0;
  auto read = [&](uint8_t* dst, size_t bytes) {
    s.fieldSettings[slot] = s.settingsClock.BeginUnit(s.core.SettingsWrites());
    const auto deadline = std::chrono::steady_clock::now() + fieldWait;
    for (;;) {
      if (t.BulkRead(s.core.device, dst, static_cast<uint32_t>(bytes))) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };
  const size_t frameBytes = s.FullPackedSize();
  const size_t fieldBytes = frameBytes / n;
  // A frame read whole, or one field that is the frame.
  auto whole = [&](bool ok) {
    *settings = s.fieldSettings[0];
    return ok;
  };
  // A frame assembled from the fields of every slot: as old as its oldest field.
  auto assembled = [&](bool ok) {
    *settings = *std::min_element(s.fieldSettings, s.fieldSettings + n);
    return ok;
  };
  if (n == 1) {
    const bool ok = read(target, frameBytes);
    if (s.longExposure) SensorStop(s);
    return whole(ok);
  }
  if (s.readoutByte != 0) return whole(read(target, fieldBytes));  // video or quarter frame
  uint8_t* field = s.fieldBuffer.data();
  if (!s.longExposure) {
    if (!s.assembled) {
      // The first call after a start reads every field in turn, from field 1 on.
      for (int k = 0; k < n; ++k) {
        slot = (k + 1) % n;
        if (!read(field, fieldBytes)) return false;
        PlaceField(m, field, slot, target);
      }
      s.assembled = true;
      return assembled(true);
    }
    // Later calls refresh one field of the assembled frame.
    slot = (s.fieldRotation + 1) % n;
    if (!read(field, fieldBytes)) return false;
    PlaceField(m, field, slot, target);
    s.fieldRotation = (s.fieldRotation + 1) % n;
    return assembled(true);
  }
  // A still: one exposure per field, the sensor restarted for each next field.
  slot = (s.fieldCounter + 1) % n;
  bool ok = read(field, fieldBytes);
  if (ok) PlaceField(m, field, slot, target);
  for (int k = 1; ok && k < n; ++k) {
    SensorStop(s);
    ++s.fieldCounter;
    slot = (s.fieldCounter + 1) % n;
    ok = SensorStart(s, false) && read(field, fieldBytes);
    if (ok) PlaceField(m, field, slot, target);
  }
  SensorStop(s);
  return assembled(ok);
}

void AcquisitionLoop(QuorState& s) {
  FrameRateMeter meter;
  meter.Start();
  while (s.streaming) {
    meter.Count();
    uint64_t settings = 0;
    if (!ReadFrame(s, s.ReadSlot(), &settings)) {
      s.streaming = false;  // the reader learns of it from GetVideoBitmap
      break;
    }
    s.core.Publish(s.ReadSlot(), s.packedFrameSize, settings);
    s.firstFrame = true;  // after the copy, so a start returns with a frame to read
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    s.core.frameEvent->Set();
    meter.Update(s.frameRate);
  }
}

Arrangement CurrentArrangement(const QuorState& s) {
  switch (s.frameMode) {
    case 3: return Arrangement::Video;
    case 2: return Arrangement::QuarterGreenBlue;
    case -2: return Arrangement::QuarterRedGreen;
  }
  return Arrangement::Mosaic;
}

RawFrame Unpack(QuorState& s, const uint8_t* newest, bool averaged) {
  uint16_t* samples = s.WorkSamples();
  if (s.frameMode == 2 || s.frameMode == -2) {
    const size_t packedPixels = static_cast<size_t>(s.columns) * 2 * s.rows;
    if (averaged) {
      UnpackTwelveBitHalving(newest, packedPixels, samples);
    } else {
      // Auto exposure keeps the first two samples of every four.
      for (size_t i = 0; i < packedPixels / 4; ++i, newest += 6) {
        samples[2 * i] = static_cast<uint16_t>((newest[0] << 4) | (newest[1] & 0x0F));
        samples[2 * i + 1] = static_cast<uint16_t>((newest[2] << 4) | (newest[1] >> 4));
      }
    }
  } else {
    UnpackTwelveBit(newest, static_cast<size_t>(s.columns) * s.rows, samples);
  }
  return RawFrame::Samples(samples, s.columns, s.rows);
}

void ProcessFrame(QuorState& s, const uint8_t* packed, const Pipeline12Settings& settings, uint8_t* bgr) {
  const RawFrame frame = Unpack(s, packed, true);
  if (s.flatFieldSwitch != 0 && !s.gainMap.Empty()) {
    // The sensor position of each sample: the same, or the quarter frame's and the video
    // field's rows and columns.
    std::vector<int> rows, columns;
    switch (s.frameMode) {
      case 2: rows = ScaledSensorAxis(2, 1, frame.height); columns = ScaledSensorAxis(2, 0, frame.width); break;
      case -2: rows = ScaledSensorAxis(2, 0, frame.height); columns = ScaledSensorAxis(2, 0, frame.width); break;
      case 3: rows = ScaledSensorAxis(3, 0, frame.height); columns = ScaledSensorAxis(1, 0, frame.width); break;
      default: rows = ScaledSensorAxis(1, 0, frame.height); columns = ScaledSensorAxis(1, 0, frame.width);
    }
    ApplyGainMap(s.WorkSamples(), rows, columns, s.gainMap);
  }
  RunPipeline12(s.WorkSamples(), frame.width, frame.height, CurrentArrangement(s), settings, bgr);
}

}  // namespace tesk::darv::quor
