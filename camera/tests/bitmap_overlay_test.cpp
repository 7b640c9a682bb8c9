// The bitmap overlay: the two copies made from a BMP file, the files refused before
// anything is decoded, and what reaches the camera.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <cstring>
#include <string>
#include <vector>

#include "camera/bitmap_overlay.h"
#include "camera/tests/support/camera_test_support.h"
#include "platform/testing/temp_dir.h"

namespace tesk::testing {
namespace {

std::string WriteBmp(const TempDir& dir, const std::string& name, int width, int height,
                     QColor colour = QColor(10, 200, 30)) {
  QImage image(width, height, QImage::Format_RGB888);
  image.fill(colour);
  const std::string path = (dir.path() / name).string();
  EXPECT_TRUE(image.save(QString::fromStdString(path), "BMP"));
  return path;
}

// A BMP's headers with the given size claims and no more than `pixelBytes` after them.
std::vector<uint8_t> Headers(int32_t width, int32_t height, uint16_t bits, uint32_t pixelBytes) {
  std::vector<uint8_t> b(54 + pixelBytes, 0);
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
  auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&b[at], &v, 2); };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, uint32_t(b.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, uint32_t(width));
  put32(22, uint32_t(height));
  put16(26, 1);
  put16(28, bits);
  return b;
}

TEST(OverlayPictures, FullAndHalfSizeCopies) {
  TempDir dir;
  struct Case {
    int width, height, fullWidth, halfWidth, halfHeight;
  };
  const Case cases[] = {{100, 60, 100, 52, 30}, {98, 60, 100, 52, 30}, {32, 32, 32, 16, 16}, {33, 41, 36, 16, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const std::string path = WriteBmp(dir, "p.bmp", c.width, c.height);
    std::string error;
    const auto pictures = LoadOverlayFile(path, &error);
    ASSERT_TRUE(pictures) << error;
    EXPECT_EQ(pictures->full->width, c.fullWidth);
    EXPECT_EQ(pictures->full->height, c.height);
    EXPECT_EQ(pictures->half->width, c.halfWidth);
    EXPECT_EQ(pictures->half->height, c.halfHeight);
    ASSERT_EQ(pictures->full->pixels.size(), size_t(c.fullWidth) * c.height * 3);
    ASSERT_EQ(pictures->half->pixels.size(), size_t(c.halfWidth) * c.halfHeight * 3);
    // B, G, R of the plain colour, everywhere.
    EXPECT_EQ(pictures->full->pixels[0], 30);
    EXPECT_EQ(pictures->full->pixels[1], 200);
    EXPECT_EQ(pictures->full->pixels[2], 10);
    EXPECT_EQ(pictures->half->pixels.back(), 10);
  }
}

TEST(OverlayPictures, RowsAreStoredBottomFirst) {
  TempDir dir;
  QImage image(40, 40, QImage::Format_RGB888);
  image.fill(Qt::blue);
  for (int x = 0; x < 40; ++x) image.setPixelColor(x, 0, Qt::red);  // the top row
  const std::string path = (dir.path() / "rows.bmp").string();
  ASSERT_TRUE(image.save(QString::fromStdString(path), "BMP"));
  const auto pictures = LoadOverlayFile(path);
  ASSERT_TRUE(pictures);
  const auto& px = pictures->full->pixels;
  EXPECT_EQ(px[px.size() - 1], 255);  // last stored row: the top, red (B, G, R)
  EXPECT_EQ(px[0], 255);              // first stored row: the bottom, blue
}

TEST(OverlayPictures, FilesRefusedBeforeAnythingIsDecoded) {
  TempDir dir;
  std::string error;
  EXPECT_FALSE(LoadOverlayFile(WriteBmp(dir, "narrow.bmp", 31, 100), &error));
  EXPECT_FALSE(LoadOverlayFile(WriteBmp(dir, "low.bmp", 100, 31), &error));
  EXPECT_FALSE(LoadOverlayFile(dir.path() / "missing.bmp", &error));
  QImage png(64, 64, QImage::Format_RGB888);
  png.fill(Qt::green);
  ASSERT_TRUE(png.save(QString::fromStdString((dir.path() / "p.png").string()), "PNG"));
  EXPECT_FALSE(LoadOverlayFile(dir.path() / "p.png", &error));

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> core = Headers(64, 64, 24, 64 * 64 * 3);
  core[14] = 12;  // a core header claims 16-bit sizes where the long one has its fields
  std::vector<uint8_t> rle = Headers(4000, 4000, 8, 64);
  rle[30] = 1;  // run-length coded 8-bit pixels, 64 bytes of runs
  std::vector<uint8_t> truncated = Headers(64, 64, 24, 0);
  truncated.resize(30);
  const Case cases[] = {
      // Sizes whose product overflows 32 bits, and pixel counts over the cap.
      {"2^31 x 2^31", Headers(0x7fffffff, 0x7fffffff, 24, 16)},
      {"65536 x 65536", Headers(65536, 65536, 24, 16)},
      {"over the pixel cap", Headers(6000, 5000, 8, 16)},
      {"most negative height", Headers(64, int32_t(0x80000000), 24, 16)},
      {"rows beyond the file", Headers(64, 64, 24, 64 * 64 * 3 - 1)},
      {"zero width", Headers(0, 64, 24, 64)},
      {"bit depth", Headers(64, 64, 7, 64 * 64 * 3)},
      {"truncated header", truncated},
      {"core header sizes", core},
      {"run-length pixels the runs cannot draw", rle},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(CheckBmpHeaders(c.bytes.data(), c.bytes.size()));
    EXPECT_FALSE(MakeOverlayPictures(c.bytes.data(), c.bytes.size()));
  }
  // The same headers whole are read.
  const auto sound = Headers(64, -64, 24, 64 * 64 * 3);
  EXPECT_TRUE(CheckBmpHeaders(sound.data(), sound.size()));
  EXPECT_TRUE(MakeOverlayPictures(sound.data(), sound.size()));
}

// Frames that do not change from one read to the next.
void FillStill(uint8_t* bits, int width, int height, int) {
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int k = 0; k < 3; ++k) bits[(int64_t(y) * width + x) * 3 + k] = uint8_t(20 + x + y + 40 * k);
}

class Overlay : public FakeCameraTest {
 protected:
  void SetUp() override {
    FakeCameraTest::SetUp();
    Fake(Family::Welk).fill = FillStill;
    Fake(Family::Tarn).fill = FillStill;
  }
};

TEST_F(Overlay, ChosenFileReachesTheCameraAndARefusedOneClearsEverything) {
  TempDir dir;
  auto camera = OpenFake(Family::Welk);
  ASSERT_TRUE(camera);
  CBitmapOverlay overlay;
  // Without a camera the switches and the file do nothing.
  EXPECT_FALSE(overlay.ChooseFile(WriteBmp(dir, "a.bmp", 16, 8, Qt::white)));
  overlay.SetOptions(1, 1, 1, 4);
  EXPECT_EQ(overlay.values, BitmapOverlayValues{});

  overlay.AttachCamera(camera.get());
  overlay.SetOptions(0, 0, 1, 0);  // on captures, top left
  QImage picture(40, 40, QImage::Format_RGB888);
  picture.fill(Qt::white);  // white is transparent
  for (int x = 0; x < 20; ++x)
    for (int y = 0; y < 40; ++y) picture.setPixelColor(x, y, QColor(255, 0, 0));
  const std::string path = (dir.path() / "logo.bmp").string();
  ASSERT_TRUE(picture.save(QString::fromStdString(path), "BMP"));
  ASSERT_TRUE(overlay.ChooseFile(path));
  EXPECT_EQ(overlay.values.filePath, path);

  auto plain = OpenFake(Family::Tarn);  // another family, same frames, draws no overlay
  auto still = camera->Acquire(1, 1);
  auto reference = plain->Acquire(1, 1);
  ASSERT_TRUE(still && reference);
  const int top = still->Height() - 1;
  const uint8_t* row = still->Pixels() + int64_t(top) * still->RowStride();
  const uint8_t* refRow = reference->Pixels() + int64_t(top) * reference->RowStride();
  // Red where the picture is red; the video where it is white; the video past it.
  EXPECT_EQ((std::vector<int>{row[0], row[1], row[2]}), (std::vector<int>{0, 0, 255}));
  EXPECT_EQ(std::memcmp(row + 25 * 3, refRow + 25 * 3, 10 * 3), 0);
  EXPECT_EQ(std::memcmp(row + 45 * 3, refRow + 45 * 3, 10 * 3), 0);

  // A file too small clears switches, position and path; the camera gets none.
  EXPECT_FALSE(overlay.ChooseFile(WriteBmp(dir, "small.bmp", 31, 100)));
  EXPECT_EQ(overlay.values, BitmapOverlayValues{});
  EXPECT_FALSE(overlay.Loaded());
  auto after = camera->Acquire(1, 1);
  const uint8_t* afterRow = after->Pixels() + int64_t(top) * after->RowStride();
  EXPECT_EQ(std::memcmp(afterRow, refRow, 3 * 3), 0);
}

TEST_F(Overlay, AttachWithAnEmptyPathLeavesTheCameraAsItIs) {
  auto camera = OpenFake(Family::Welk);
  CBitmapOverlay overlay;
  overlay.values.showCrosshairs = 1;  // from the settings, with no file
  overlay.AttachCamera(camera.get());
  EXPECT_EQ(overlay.values.showCrosshairs, 1);
  EXPECT_FALSE(overlay.Loaded());
}

}  // namespace
}  // namespace tesk::testing
