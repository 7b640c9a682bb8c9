/*
 * Checks how LutCurveOverSettings turns a request to switch the LUT curve on or off into the
 * points a camera receives and the m_bApplied flag left in LutSettings. CurveOver connects the
 * curve to a fake camera callback that records each LutPoints it gets in a Sent and answers
 * kNothing, kAccepted or kRefused according to Camera. The table test drives Apply(on) case by
 * case, and the second test drives Reset. Each checks the returned LutSent, IsApplied() afterwards
 * and which points were sent, if any.
 */
#include "shell/core/lut_curve.h"

#include <gtest/gtest.h>

#include <vector>

#include "shell/core/settings_groups.h"

namespace tesk {
namespace {

// kNone means no camera is attached: the callback records nothing and reports kNothing, and the
// flag is left alone.
enum class Camera { kNone, kTakes, kRefuses };

struct Sent {
  std::vector<LutPoints> curves;
};

// The settings are taken by reference, so the tests read s afterwards to see what Apply or Reset
// wrote into it. The lambda captures sent by reference, so sent must outlive the returned curve.
LutCurveOverSettings CurveOver(LutSettings& s, Camera camera, Sent& sent) {
  return LutCurveOverSettings(s, [camera, &sent](const LutPoints& p) {
    if (camera == Camera::kNone) return LutSent::kNothing;
    sent.curves.push_back(p);
    return camera == Camera::kTakes ? LutSent::kAccepted : LutSent::kRefused;
  });
}

TEST(LutCurve, TheAppliedFlagFollowsWhatTheCameraTook) {
  struct Case {
    const char* what;
    LutPoints points;
    bool appliedBefore, on;
    Camera camera;
    LutSent result;
    bool sent;  // the points (on) or the identity (off) reached the camera
    bool appliedAfter;
  };
  // damaged has x1 0.5 and x2 0.55, close enough that the curve refuses them without calling the
  // camera (sixth case). Switching the curve off over the same points still sends the identity
  // (seventh case).
  const LutPoints good{0.2f, 0.1f, 0.7f, 0.9f}, damaged{0.5f, 0.0f, 0.55f, 1.0f};
  const Case cases[] = {
      {"on, taken", good, false, true, Camera::kTakes, LutSent::kAccepted, true, true},
      {"on, refused", good, true, true, Camera::kRefuses, LutSent::kRefused, true, false},
      {"on without a camera", good, true, true, Camera::kNone, LutSent::kNothing, false, true},
      {"off, taken", good, true, false, Camera::kTakes, LutSent::kAccepted, true, false},
      {"off, refused: the curve stays on the camera", good, true, false, Camera::kRefuses, LutSent::kRefused,
       true, true},
      {"points too close never reach the camera", damaged, true, true, Camera::kTakes, LutSent::kRefused, false,
       false},
      {"the identity still goes out over damaged points", damaged, true, false, Camera::kTakes,
       LutSent::kAccepted, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LutSettings s;
    s.m_fX1 = c.points.x1;
    s.m_fY1 = c.points.y1;
    s.m_fX2 = c.points.x2;
    s.m_fY2 = c.points.y2;
    s.m_bApplied = c.appliedBefore;
    Sent sent;
    LutCurveOverSettings curve = CurveOver(s, c.camera, sent);
    EXPECT_EQ(curve.Apply(c.on), c.result);
    EXPECT_EQ(curve.IsApplied(), c.appliedAfter);
    ASSERT_EQ(sent.curves.size(), c.sent ? 1u : 0u);
    if (c.sent) {
      // Switching off sends a default-constructed LutPoints, which these cases treat as the
      // identity curve.
      const LutPoints expected = c.on ? c.points : LutPoints{};
      EXPECT_EQ(sent.curves[0].x1, expected.x1);
      EXPECT_EQ(sent.curves[0].x2, expected.x2);
      EXPECT_EQ(sent.curves[0].y2, expected.y2);
    }
  }
}

// Reset always writes the identity back into the settings (x1 becomes 0, y2 becomes 1) but calls
// the camera only when the curve was applied. The applied flag keeps the value it had before.
TEST(LutCurve, ResetSendsTheIdentityOnlyToACameraWithTheCurveApplied) {
  for (const bool applied : {false, true}) {
    SCOPED_TRACE(applied);
    LutSettings s;
    s.m_fX1 = 0.3f;
    s.m_fY2 = 0.4f;
    s.m_bApplied = applied;
    Sent sent;
    LutCurveOverSettings curve = CurveOver(s, Camera::kTakes, sent);
    curve.Reset();
    EXPECT_EQ(s.m_fX1, 0.0f);
    EXPECT_EQ(s.m_fY2, 1.0f);
    EXPECT_EQ(curve.IsApplied(), applied);
    ASSERT_EQ(sent.curves.size(), applied ? 1u : 0u);
    if (applied) {
      EXPECT_EQ(sent.curves[0].x1, 0.0f);
    }
  }
}

}  // namespace
}  // namespace tesk
