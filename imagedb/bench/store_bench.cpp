// Storing a camera-sized image against writing its native file alone, and a search of
// 10,000 records against the same query run directly on the database file.
#include <sqlite3.h>

#include <memory>
#include <vector>

#include "imagedb/image_database.h"
#include "imaging/image_history.h"
#include "platform/archive.h"
#include "platform/testing/bench_pairs.h"
#include "platform/testing/temp_dir.h"

namespace tesk {

namespace {

using tesk::bench::RegisterPair;

// A camera-sized three-channel image whose bytes come from a multiplicative hash of each index
// rather than a constant value.
std::unique_ptr<CImageHistory> CameraImage() {
  const int w = 2592, h = 1944;
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 3);
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
  return std::make_unique<CImageHistory>(1, std::make_unique<CPlanarImage>(w, h, 3, px.data()));
}

tesk::DbPaths PathsIn(const std::filesystem::path& root) { return tesk::DbPaths::Under(root); }

// Pairs a database store, writing the exchange file and then calling StoreImage, with serializing
// the same image to one plain file. StoreImage refuses a caption that exists unless replace is
// set, so each record is deleted outside the timed part and every pass stores a new record.
void RegisterStore() {
  RegisterPair(
      "Store/2592x1944",
      [](benchmark::State& st) {
        tesk::testing::TempDir dir;
        tesk::CImageDatabase db(PathsIn(dir.path()));
        if (!db.OpenDatabase()) return st.SkipWithError(db.error().c_str());
        const auto image = CameraImage();
        for (auto _ : st) {
          if (!db.WriteExchangeFile(*image) ||
              db.StoreImage({"bench", "2024-01-01 10:00:00", "A", ""}, false) !=
                  tesk::StoreOutcome::Stored) {
            return st.SkipWithError(db.error().c_str());
          }
          st.PauseTiming();
          db.DeleteRecords({"bench"});
          st.ResumeTiming();
        }
      },
      [](benchmark::State& st) {
        tesk::testing::TempDir dir;
        const auto image = CameraImage();
        for (auto _ : st) {
          tesk::ArchiveWriter ar;
          image->Serialize(ar);
          if (!ar.SaveTo(dir.path() / "image.tkf")) return st.SkipWithError("save failed");
        }
      });
}

// 10,000 records, one in ten with "stain" in its description.
void Fill(const tesk::DbPaths& paths) {
  // Rows are written straight through a connection in one transaction; OpenDatabase runs first
  // only to create the schema. Rows with i % 10 == 0 get the stain text, so 1000 rows match, and
  // dates cycle through 20 days.
  tesk::CImageDatabase db(paths);
  db.OpenDatabase();
  tesk::db::Connection c;
  c.Open(paths.database);
  tesk::db::Transaction t(c);
  auto ins = c.Prepare(
      "INSERT INTO tblImageList (Caption, Date, Author, Description, FilePath)"
      " VALUES (?1, ?2, 'Smith', ?3, '/none')");
  for (int i = 0; i < 10000; ++i) {
    ins.Reset();
    const std::string date = "2024-01-" + std::to_string(10 + i % 20) + " 10:00:00";
    ins.Bind(1, "Record " + std::to_string(i)).Bind(2, date);
    ins.Bind(3, i % 10 ? "liver section " + std::to_string(i) : "HE stain " + std::to_string(i));
    ins.Run();
  }
  t.Commit();
}

// Same columns and order as Search gives after Refresh, but plain LIKE on the stored text, without
// casefold and without escaping the argument.
constexpr const char* kDirectQuery =
    "SELECT ID, Caption, Date, Author, Description FROM tblImageList"
    " WHERE Description LIKE '%' || ?1 || '%' ESCAPE '\\' ORDER BY Date DESC, ID DESC";

// Both sides find the same 1000 rows; the database side goes through Search with the date sort
// Refresh set, the direct side prepares and finalizes its statement on every pass.
void RegisterSearch() {
  RegisterPair(
      "Search/10000",
      [](benchmark::State& st) {
        tesk::testing::TempDir dir;
        Fill(PathsIn(dir.path()));
        tesk::CImageDatabase db(PathsIn(dir.path()));
        db.OpenDatabase();
        db.Refresh();
        tesk::SearchInput in;
        in.field = tesk::SearchField::Description;
        in.text = "stain";
        for (auto _ : st) {
          if (db.Search(in) != tesk::SearchOutcome::Filled) return st.SkipWithError("not found");
          benchmark::DoNotOptimize(db.records().data());
        }
      },
      [](benchmark::State& st) {
        tesk::testing::TempDir dir;
        Fill(PathsIn(dir.path()));
        sqlite3* c = nullptr;
        sqlite3_open_v2(PathsIn(dir.path()).database.c_str(), &c, SQLITE_OPEN_READONLY, nullptr);
        struct Row {
          int64_t id;
          std::string caption, date, author, description;
        };
        // A null column becomes an empty string; the byte count keeps the text whole even with
        // embedded null bytes.
        const auto text = [](sqlite3_stmt* s, int col) {
          const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
          return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(s, col)))
                   : std::string();
        };
        for (auto _ : st) {
          sqlite3_stmt* s = nullptr;
          sqlite3_prepare_v2(c, kDirectQuery, -1, &s, nullptr);
          sqlite3_bind_text(s, 1, "stain", -1, SQLITE_STATIC);
          std::vector<Row> rows;
          while (sqlite3_step(s) == SQLITE_ROW) {
            rows.push_back({sqlite3_column_int64(s, 0), text(s, 1), text(s, 2), text(s, 3),
                            text(s, 4)});
          }
          sqlite3_finalize(s);
          benchmark::DoNotOptimize(rows.data());
        }
        sqlite3_close(c);
      });
}

// The comma expression runs both registrations while statics are initialized.
const int registered = (RegisterStore(), RegisterSearch(), 0);

}  // namespace

}  // namespace tesk
