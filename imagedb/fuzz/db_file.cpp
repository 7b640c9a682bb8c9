// A database file from outside (damaged, or written by another program): opening, listing,
// searching and loading must refuse what they cannot use, never read or write outside the
// image folder, and never crash.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "imagedb/image_database.h"

namespace {

namespace fs = std::filesystem;

// Kept for the whole process and removed at its end.
const fs::path& Root() {
  static const fs::path* root = [] {
    // Memory-backed when there is one: every run syncs the file it writes.
    const fs::path base =
        fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string t = (base / "tesk-dbfuzz-XXXXXX").string();
    if (!::mkdtemp(t.data())) std::abort();
    auto* p = new fs::path(t);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(Root(), ec);
    });
    return p;
  }();
  return *root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path root = Root();
  const tesk::DbPaths paths = tesk::DbPaths::Under(root);
  std::error_code ec;
  fs::remove(root / "TeskDB.sqlite-journal", ec);
  std::ofstream(paths.database, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  // A file outside the image folder that no record may reach.
  std::ofstream(root / "outside.df") << "outside";

  tesk::CImageDatabase db(paths);
  if (db.OpenDatabase()) {
    db.Refresh();
    for (const auto field : {tesk::SearchField::Author, tesk::SearchField::Description}) {
      tesk::SearchInput in;
      in.field = field;
      in.text = "a%";
      db.Search(in);
    }
    tesk::SearchInput dates;
    dates.field = tesk::SearchField::Date;
    dates.fromDate = "2000-01-01";
    dates.toDate = "2100-01-01";
    db.Search(dates);
    const std::vector<tesk::ImageRecord> records = db.records();
    for (const auto& r : records) {
      std::vector<tesk::MEASUREITEMINFO> list;
      db.LoadMeasurements(r.caption, list);
      db.ProposeStoreTexts(r.caption, "title");
      if (db.FetchImage(r.caption)) {
        // Whatever was fetched came from inside the image folder.
        std::ifstream in(db.paths().exchangeFile, std::ios::binary);
        std::string got((std::istreambuf_iterator<char>(in)), {});
        if (got == "outside") __builtin_trap();
      }
    }
    db.DeleteRecords({records.empty() ? std::string("x") : records.front().caption});
  }
  std::ifstream out(root / "outside.df");
  std::string kept((std::istreambuf_iterator<char>(out)), {});
  if (kept != "outside") __builtin_trap();
  return 0;
}
