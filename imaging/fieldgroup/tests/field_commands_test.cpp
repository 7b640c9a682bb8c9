/*
 * Checks that export names number images from 01 and wrap to 00 at the hundredth, that type codes
 * 1 and 8 have extensions while 0 and 9 have none, and how import paths are sorted.
 */
#include "imaging/fieldgroup/field_commands.h"

#include <gtest/gtest.h>

namespace tesk {

namespace {

TEST(FieldCommands, ExportNamesAndTypes) {
  EXPECT_EQ(tesk::FieldExportName(0), "Image-01");
  EXPECT_EQ(tesk::FieldExportName(1), "Image-02");
  EXPECT_EQ(tesk::FieldExportName(98), "Image-99");
  EXPECT_EQ(tesk::FieldExportName(99), "Image-00") << "the hundredth image";
  EXPECT_STREQ(tesk::FieldExportExtension(1), "bmp");
  EXPECT_STREQ(tesk::FieldExportExtension(8), "tga");
  EXPECT_EQ(tesk::FieldExportExtension(0), nullptr);
  EXPECT_EQ(tesk::FieldExportExtension(9), nullptr);
}

TEST(FieldCommands, ImportSortsWholePathsIgnoringCase) {
  std::vector<std::string> paths = {"/d/b.png", "/d/c.png", "/d/A.png", "/D/z.png"};
  tesk::SortImportPaths(paths);
  // The /D directory sorts with /d, so the case of the whole path is ignored, not only the file
  // name.
  EXPECT_EQ(paths, (std::vector<std::string>{"/d/A.png", "/d/b.png", "/d/c.png", "/D/z.png"}));
}

}  // namespace

}  // namespace tesk
