#pragma once
// A store in a private folder, images whose pixels follow a seed, and direct access to the
// database file beside the store's own connection.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "imagedb/image_database.h"
#include "imaging/image_history.h"
#include "platform/testing/temp_dir.h"

namespace tesk::testing {

inline std::string ReadBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::unique_ptr<CImageHistory> SeededHistory(int seed, int w = 40, int h = 24) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 3);
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * 7 + seed * 31);
  return std::make_unique<CImageHistory>(1, std::make_unique<CPlanarImage>(w, h, 3, px.data()));
}

inline DbPaths PathsIn(const std::filesystem::path& root) { return DbPaths::Under(root); }

// File names in the image folder.
inline std::set<std::string> ImageFiles(const DbPaths& paths) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(paths.imageFolder, ec)) {
    names.insert(e.path().filename().string());
  }
  return names;
}

class ImageDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db = std::make_unique<CImageDatabase>(paths);
    ASSERT_TRUE(db->OpenDatabase()) << db->error();
  }

  // Puts the image of a seed into the exchange file; returns the bytes written.
  std::string PutImage(int seed) {
    EXPECT_TRUE(db->WriteExchangeFile(*SeededHistory(seed))) << db->error();
    return ReadBytes(db->paths().exchangeFile);
  }

  StoreOutcome Store(const std::string& caption, int seed, const std::string& author = "A",
                     const std::string& description = "",
                     const std::string& date = "2024-01-01 10:00:00",
                     const std::vector<MEASUREITEMINFO>* measurements = nullptr,
                     bool replace = false) {
    imageBytes[caption] = PutImage(seed);
    return db->StoreImage({caption, date, author, description}, replace, measurements);
  }

  // A second connection straight to the file, as another program would open it.
  std::unique_ptr<db::Connection> Raw() {
    auto c = std::make_unique<db::Connection>();
    EXPECT_TRUE(c->Open(paths.database)) << c->error();
    return c;
  }

  int64_t Count(const char* sql) {
    auto c = Raw();
    db::Statement s = c->Prepare(sql);
    return s.Step() ? s.Int(0) : -1;
  }

  std::vector<std::string> Captions() const {
    std::vector<std::string> out;
    for (const auto& r : db->records()) out.push_back(r.caption);
    return out;
  }

  TempDir dir;
  DbPaths paths = PathsIn(dir.path());
  std::unique_ptr<CImageDatabase> db;
  std::map<std::string, std::string> imageBytes;
};

}  // namespace tesk::testing
