// Replacing the overlay picture while live video stamps it: the preview thread keeps
// drawing, every frame shows one whole picture, and an old picture goes only when the
// camera has let it go.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <string>

#include "camera/bitmap_overlay.h"
#include "camera/tests/support/camera_test_support.h"
#include "camera/tests/support/test_view.h"
#include "platform/testing/temp_dir.h"

namespace tesk::testing {
namespace {

void FillGrey(uint8_t* bits, int width, int height, int) { std::fill(bits, bits + int64_t(width) * height * 3, 90); }

std::string WritePicture(const TempDir& dir, const std::string& name, QColor colour) {
  QImage image(64, 48, QImage::Format_RGB888);
  image.fill(colour);
  const std::string path = (dir.path() / name).string();
  EXPECT_TRUE(image.save(QString::fromStdString(path), "BMP"));
  return path;
}

class OverlaySwap : public FakeCameraTest {};

TEST_F(OverlaySwap, ReplacingThePictureDuringLiveVideoIsClean) {
  TempDir dir;
  const std::string red = WritePicture(dir, "red.bmp", QColor(255, 0, 0));
  const std::string blue = WritePicture(dir, "blue.bmp", QColor(0, 0, 255));
  TestView view(640, 480);  // outlives the camera and its preview thread
  auto camera = OpenCollectingErrors(Family::Welk, FillGrey);
  ASSERT_TRUE(camera);
  CBitmapOverlay overlay;
  overlay.AttachCamera(camera.get());
  overlay.SetOptions(0, 1, 0, 0);  // stamped into live video, top left
  camera->StartPreviewFit(&view);
  ASSERT_TRUE(view.WaitFrames(1));

  std::weak_ptr<const OverlayBitmap> previous;
  for (int round = 0; round < 12; ++round) {
    const bool isRed = round % 2 == 0;
    ASSERT_TRUE(overlay.ChooseFile(isRed ? red : blue));
    overlay.SetOptions(0, 1, 0, 0);
    // The picture replaced a round ago is gone: the camera let go of it at the swap.
    EXPECT_TRUE(previous.expired());
    previous = overlay.Bitmap(1);
    // Two frames later the new picture is in the video: the top-left display pixel.
    const int seen = view.Frames();
    ASSERT_TRUE(view.WaitFrames(seen + 2));
    const QColor corner(view.LastFrame().pixel(2, 2));
    EXPECT_EQ(corner, isRed ? QColor(255, 0, 0) : QColor(0, 0, 255)) << round;
  }
  camera->StopPreview();
  EXPECT_EQ(Errors(), 0u);
}

}  // namespace
}  // namespace tesk::testing
