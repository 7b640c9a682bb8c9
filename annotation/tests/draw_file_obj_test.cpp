// The external-file object: pictures drawn as themselves, other files as a framed name, and
// the private copy that opening goes through.
#include "annotation/draw_file_obj.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <fstream>
#include <iterator>

#include "platform/testing/temp_dir.h"
#include "render_object.h"

namespace tesk {
namespace {

std::string PngBytes() {
  QImage pic(6, 4, QImage::Format_RGB32);
  pic.fill(qRgb(0, 128, 0));
  pic.setPixel(0, 0, qRgb(255, 0, 0));
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  pic.save(&buf, "PNG");
  return bytes.toStdString();
}

std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(FileObject, EmbeddedPictureTakesItsSizeAndDrawsUpright) {
  testing::TempDir dir;
  const auto file = dir.Write("cells.png", PngBytes());
  std::string error;
  auto o = CDrawFileObj::Embed(RECT{10, -10, 10, -10}, ANNOTATIONDEFAULTS{}, file, &error);
  ASSERT_TRUE(o) << error;
  EXPECT_TRUE(o->isImage());
  EXPECT_TRUE(o->UpdateExtent());
  EXPECT_EQ(o->position, (RECT{10, -10, 16, -14}));
  EXPECT_FALSE(o->UpdateExtent());
  std::filesystem::remove(file);  // embedded: the object no longer needs the file
  const QImage img = Render(*o, 30, 30);
  EXPECT_EQ(img.pixel(11, 11), qRgb(0, 128, 0));
  EXPECT_EQ(img.pixel(10, 10), qRgb(0, 0, 0));  // the solid border of an embedded object
  EXPECT_EQ(img.pixel(9, 9), qRgb(255, 255, 255));
}

// A 6 x 4 Sun raster picture (24 bits, B, G, R): green with one red pixel at (1, 1). The
// decoder helper reads this format; the interface library does not.
std::string SunRasterBytes() {
  std::string out;
  auto be32 = [&](uint32_t v) {
    for (int i = 3; i >= 0; --i) out += static_cast<char>(v >> (8 * i));
  };
  for (uint32_t v : {0x59a66a95u, 6u, 4u, 24u, 6u * 4u * 3u, 1u, 0u, 0u}) be32(v);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) out += x == 1 && y == 1 ? std::string("\0\0\xff", 3) : std::string("\0\x80\0", 3);
  return out;
}

// Pictures from outside are decoded by the decoder helper, like every other image file.
TEST(FileObject, PicturesAreDecodedByTheDecoderHelper) {
  testing::TempDir dir;
  const auto file = dir.Write("scan.ras", SunRasterBytes());
  for (bool link : {false, true}) {
    std::string error;
    auto o = link ? CDrawFileObj::Link(RECT{0, 0, 0, 0}, ANNOTATIONDEFAULTS{}, file, &error)
                  : CDrawFileObj::Embed(RECT{0, 0, 0, 0}, ANNOTATIONDEFAULTS{}, file, &error);
    ASSERT_TRUE(o) << error;
    ASSERT_TRUE(o->isImage()) << link;
    o->UpdateExtent();
    EXPECT_EQ(o->position, (RECT{0, 0, 6, -4}));
    const QImage img = Render(*o, 10, 10);
    EXPECT_EQ(img.pixel(2, 1), qRgb(0, 128, 0));
    EXPECT_EQ(img.pixel(1, 1), qRgb(255, 0, 0));  // upright
    EXPECT_EQ(img.pixel(1, 2), qRgb(0, 128, 0));
  }
  // A file the helper refuses is shown by name.
  const auto bad = dir.Write("loop.xbm", "#define a_width 64\n#define a_height 64\nstatic char a_bits[] = {\n0x");
  auto o = CDrawFileObj::Embed(RECT{}, ANNOTATIONDEFAULTS{}, bad, nullptr);
  ASSERT_TRUE(o);
  EXPECT_FALSE(o->isImage());
}

TEST(FileObject, OtherFilesShowAPlaceholderOfFixedSize) {
  testing::TempDir dir;
  const auto file = dir.Write("notes.txt", "hello");
  auto o = CDrawFileObj::Link(RECT{0, 0, 0, 0}, ANNOTATIONDEFAULTS{}, file, nullptr);
  ASSERT_TRUE(o);
  EXPECT_FALSE(o->isImage());
  EXPECT_TRUE(o->linked());
  o->UpdateExtent();
  EXPECT_EQ(o->position, (RECT{0, 0, CDrawFileObj::kPlaceholderSize, -CDrawFileObj::kPlaceholderSize}));
}

TEST(FileObject, MissingFileIsReported) {
  std::string error;
  EXPECT_FALSE(CDrawFileObj::Embed(RECT{}, ANNOTATIONDEFAULTS{}, "/nonexistent/x.png", &error));
  EXPECT_NE(error.find("/nonexistent/x.png"), std::string::npos);
  error.clear();
  EXPECT_FALSE(CDrawFileObj::Link(RECT{}, ANNOTATIONDEFAULTS{}, "/nonexistent/x.png", &error));
  EXPECT_FALSE(error.empty());
}

TEST(FileObject, PrivateCopyHoldsTheContentAndGoesWithTheObject) {
  testing::TempDir dir;
  const auto file = dir.Write("odd name;$(x).tx t", "payload");
  auto o = CDrawFileObj::Embed(RECT{}, ANNOTATIONDEFAULTS{}, file, nullptr);
  ASSERT_TRUE(o);
  std::string error;
  const auto copy = o->PrivateCopy(&error);
  ASSERT_TRUE(copy) << error;
  EXPECT_EQ(copy->filename(), "object.txt");  // only letters and digits of the extension
  EXPECT_EQ(ReadAll(*copy), "payload");
  std::ofstream(*copy) << "edited by the handler";
  EXPECT_EQ(ReadAll(*o->PrivateCopy(nullptr)), "payload");  // each open shows the object's content
  auto clone = o->Clone(ANNOTATIONDEFAULTS{});
  o.reset();
  EXPECT_FALSE(std::filesystem::exists(*copy));
  EXPECT_FALSE(std::filesystem::exists(copy->parent_path()));
  const auto copy2 = static_cast<CDrawFileObj&>(*clone).PrivateCopy(nullptr);
  ASSERT_TRUE(copy2);
  EXPECT_EQ(ReadAll(*copy2), "payload");
}

TEST(FileObject, LinkedCopyFollowsTheOriginal) {
  testing::TempDir dir;
  const auto file = dir.Write("data.csv", "1,2");
  auto o = CDrawFileObj::Link(RECT{}, ANNOTATIONDEFAULTS{}, file, nullptr);
  ASSERT_TRUE(o);
  dir.Write("data.csv", "3,4");
  EXPECT_EQ(ReadAll(*o->PrivateCopy(nullptr)), "3,4");
  std::filesystem::remove(file);
  std::string error;
  EXPECT_FALSE(o->PrivateCopy(&error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace tesk
