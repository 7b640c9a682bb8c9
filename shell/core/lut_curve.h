#pragma once
// The camera's two-point tone curve over the "LUT" settings group: the points, the applied
// flag and what goes to the camera. The "LUT for Camera" dialog, its menu commands and the
// Histogram pane's curve editor all work through it.
#include <functional>

namespace tesk {

struct LutSettings;

struct LutPoints {
  float x1 = 0.0f, y1 = 0.0f, x2 = 1.0f, y2 = 1.0f;
};

// What became of a curve sent to the camera.
enum class LutSent { kNothing, kAccepted, kRefused };

class ILutCurve {
 public:
  virtual ~ILutCurve() = default;
  virtual LutPoints Points() const = 0;
  // Refused (false, nothing changes) unless every value lies in [0, 1] and x2 - x1 > 0.1.
  virtual bool SetPoints(float x1, float y1, float x2, float y2) = 0;
  virtual bool IsApplied() const = 0;
  // Without a camera nothing happens (kNothing). On: the points go to the camera; off: the
  // identity curve. The applied flag follows only what the camera accepted.
  virtual LutSent Apply(bool on) = 0;
};

// The rule SetPoints follows; the camera's table divides by x2 - x1.
bool LutPointsAcceptable(float x1, float y1, float x2, float y2);

// Sends a curve to the current camera: kNothing without one, else what it answered.
using LutSender = std::function<LutSent(const LutPoints&)>;

// The curve kept in the "LUT" settings group and sent through `send`.
class LutCurveOverSettings : public ILutCurve {
 public:
  LutCurveOverSettings(LutSettings& settings, LutSender send) : m_settings(settings), m_send(std::move(send)) {}
  LutPoints Points() const override;
  bool SetPoints(float x1, float y1, float x2, float y2) override;
  bool IsApplied() const override;
  // Points that a damaged file left unusable never go out: refused, not applied.
  LutSent Apply(bool on) override;
  // The points back to (0, 0) and (1, 1); a camera with the curve applied gets the identity
  // (the flag stays as it is).
  void Reset();

 private:
  LutSettings& m_settings;
  LutSender m_send;
};

}  // namespace tesk
