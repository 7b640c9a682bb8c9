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
  QImage img(30, 30, QImage::Format_RGB32);
  img.fill(Qt::white);
  {
    QPainter p(&img);
    p.setWorldTransform(ImageToDevice());
    o->Draw(p);
  }
  EXPECT_EQ(img.pixel(11, 11), qRgb(0, 128, 0));
  EXPECT_EQ(img.pixel(10, 10), qRgb(0, 0, 0));  // the solid border of an embedded object
  EXPECT_EQ(img.pixel(9, 9), qRgb(255, 255, 255));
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
