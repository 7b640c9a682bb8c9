// Store, search, load, replace, delete, compaction and the upgrade of an older table, over a
// real database file in a private folder.
#include <gtest/gtest.h>

#include "imagedb/tests/db_fixture.h"

namespace tesk::testing {
namespace {

namespace fs = std::filesystem;

// A search on one text field; the date fields keep their defaults, so only field and text decide
// which records match.
SearchInput Text(SearchField field, const char* text) {
  SearchInput in;
  in.field = field;
  in.text = text;
  return in;
}

// A date search over whole days; the cases below expect the end day to take in records stamped
// exactly at its midnight (00:00:00) and no later.
SearchInput Dates(const char* from, const char* to) {
  SearchInput in;
  in.field = SearchField::Date;
  in.fromDate = from;
  in.toDate = to;
  return in;
}

// Alternates perimeter and area items with growing values: for n = 3 it gives perimeter 0.1 with
// no unit, area 1.35 in "um2", then perimeter 2.6 with no unit.
std::vector<MEASUREITEMINFO> MeasurementsFor(int n) {
  std::vector<MEASUREITEMINFO> list;
  for (int i = 0; i < n; ++i) {
    list.push_back({kMeasureAreaPerimeter, i % 2 ? kParamArea : kParamPerimeter, 1.25 * i + 0.1,
                    i % 2 ? "um2" : ""});
  }
  return list;
}

// Captions carrying quotes, SQL fragments, path parts, 300 characters, LIKE wildcards, a backslash
// and non-ASCII UTF-8 must each round-trip exactly as data, never as SQL, path or pattern.
TEST_F(ImageDbTest, HostileCaptionsAreStoredAndFoundExactly) {
  const std::string captions[] = {
      "O'Brien",
      "'; DROP TABLE tblImageList; --",
      "\"; DELETE FROM tblParamList; --",
      "../x",
      "a/b",
      "../../../../tmp/escape",
      std::string(300, 'c'),
      "%_",
      "50% of_cells",
      "back\\slash",
      "Pr\xC3\xA4parat 5 \xC2\xB5m",
  };
  // The seed gives every caption its own pixels and, through 1 + seed % 3, a cycle of 1, 2, 3
  // measurement rows.
  int seed = 0;
  for (const std::string& caption : captions) {
    SCOPED_TRACE(caption);
    const auto list = MeasurementsFor(1 + seed % 3);
    ASSERT_EQ(Store(caption, seed++, "Smith", "desc " + caption, "2024-01-01 10:00:00", &list),
              StoreOutcome::Stored)
        << db->error();
  }
  // Counting again from 0 rebuilds the same measurement list each caption was stored with, in the
  // same order.
  seed = 0;
  for (const std::string& caption : captions) {
    SCOPED_TRACE(caption);
    const auto list = MeasurementsFor(1 + seed++ % 3);
    EXPECT_TRUE(db->CaptionExists(caption));
    // FetchImage writes the stored image back to the exchange file, which must hold the very bytes
    // that were there when the record was stored.
    ASSERT_TRUE(db->FetchImage(caption)) << db->error();
    EXPECT_EQ(ReadBytes(db->paths().exchangeFile), imageBytes[caption]);
    std::vector<MEASUREITEMINFO> loaded;
    ASSERT_TRUE(db->LoadMeasurements(caption, loaded));
    EXPECT_EQ(loaded, list);
    const auto& r = db->records();
    // Exactly one record per caption, so "%_" and its neighbours were compared as plain text and
    // not as patterns.
    EXPECT_EQ(std::count_if(r.begin(), r.end(), [&](auto& x) { return x.caption == caption; }), 1);
  }
  // Both tables whole, every file a generated name inside the image folder, nothing beside.
  EXPECT_EQ(Count("SELECT count(*) FROM tblImageList"), std::size(captions));
  EXPECT_GT(Count("SELECT count(*) FROM tblParamList"), 0);
  // One file per record, each with a generated store name, so no caption became part of a file
  // path.
  const auto files = ImageFiles(paths);
  EXPECT_EQ(files.size(), std::size(captions));
  for (const auto& f : files) EXPECT_TRUE(CImageDatabase::IsStoreFileName(f)) << f;
  std::set<std::string> top;
  for (const auto& e : fs::directory_iterator(dir.path())) top.insert(e.path().filename());
  // The store's own connection is still open, so the write-ahead log and its shared-memory index
  // may lie beside the database.
  top.erase("TeskDB.sqlite-wal");  // the write-ahead log and its index while the store is open
  top.erase("TeskDB.sqlite-shm");
  EXPECT_EQ(top, (std::set<std::string>{"Buffer", "DbImgFiles", "TeskDB.sqlite"}));
  // The caption that climbs four folders must not have created anything outside the private
  // folder.
  EXPECT_FALSE(fs::exists(dir.path().parent_path() / "escape"));
}

// An empty caption or author is stored as a single blank, and an empty description as SQL NULL;
// the record is then fetched under the blank.
TEST_F(ImageDbTest, EmptyCaptionAndAuthorBecomeABlankAndEmptyDescriptionIsNull) {
  ASSERT_EQ(Store("", 1, "", ""), StoreOutcome::Stored);
  ASSERT_EQ(db->records().size(), 1u);
  EXPECT_EQ(db->records()[0].caption, " ");
  EXPECT_EQ(db->records()[0].author, " ");
  EXPECT_EQ(Count("SELECT count(*) FROM tblImageList WHERE Description IS NULL"), 1);
  EXPECT_TRUE(db->FetchImage(" "));
}

// Five records one day apart, with authors that differ in case and in where "Smith" appears, and
// descriptions holding % and _ literally.
class ImageDbSearch : public ImageDbTest {
 protected:
  void SetUp() override {
    ImageDbTest::SetUp();
    struct Row {
      const char *caption, *date, *author, *description;
    };
    const Row rows[] = {
        {"A", "2024-03-01 09:00:00", "Smith", "Liver section, HE stain"},
        {"B", "2024-03-02 00:00:00", "Jo Smith", "kidney 100%_ok"},
        {"C", "2024-03-02 14:30:00", "smithers", "LIVER 10x"},
        {"D", "2024-03-03 08:00:00", "Brown", "stain 100% done"},
        {"E", "2024-03-04 10:00:00", "", ""},
    };
    int seed = 0;
    for (const Row& r : rows) {
      ASSERT_EQ(Store(r.caption, seed++, r.author, r.description, r.date), StoreOutcome::Stored);
    }
    // The stores leave the list unfiltered; Refresh reloads it so every case starts from all five.
    ASSERT_TRUE(db->Refresh());
  }
  // The order every NotFound or Unchanged case expects: the list is left showing all records,
  // newest date first.
  const std::vector<std::string> all{"E", "D", "C", "B", "A"};  // newest first
};

TEST_F(ImageDbSearch, FieldsMatchAsRecordsWereAlwaysFound) {
  using F = SearchField;
  struct Case {
    const char* name;
    SearchInput input;
    SearchOutcome outcome;
    std::vector<std::string> shown;
  };
  // Authors match only at their start ("Jo Smith" is missed), descriptions anywhere; "100%_" finds
  // only B's "100%_ok", not D's "100% done".
  const Case cases[] = {
      {"author begins with, any case", Text(F::Author, "Sm"), SearchOutcome::Filled, {"C", "A"}},
      {"author in the middle is not found", Text(F::Author, "Smith"), SearchOutcome::Filled, {"C", "A"}},
      {"percent is literal in author", Text(F::Author, "%"), SearchOutcome::NotFound, all},
      {"underscore is literal in author", Text(F::Author, "_"), SearchOutcome::NotFound, all},
      {"description contains, any case", Text(F::Description, "liver"), SearchOutcome::Filled, {"C", "A"}},
      {"wildcards in description are literal", Text(F::Description, "100%_"), SearchOutcome::Filled, {"B"}},
      {"percent alone", Text(F::Description, "%"), SearchOutcome::Filled, {"D", "B"}},
      {"empty text changes nothing", Text(F::Description, ""), SearchOutcome::Unchanged, all},
      {"quote in the text", Text(F::Author, "O'"), SearchOutcome::NotFound, all},
      {"date range: the end day counts up to its midnight",
       Dates("2024-03-01", "2024-03-02"), SearchOutcome::Filled, {"B", "A"}},
      {"date range without records", Dates("2024-04-01", "2024-04-30"),
       SearchOutcome::NotFound, all},
      {"description without match", Text(F::Description, "zzz"), SearchOutcome::NotFound, all},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A Filled search narrows records(), so each case first restores the full list.
    ASSERT_TRUE(db->Refresh());
    EXPECT_EQ(db->Search(c.input), c.outcome) << db->error();
    EXPECT_EQ(Captions(), c.shown);
  }
}

// casefold lets non-ASCII letters match in either case, while an author still has to begin with
// the text.
TEST_F(ImageDbSearch, EveryLetterMatchesInEitherCaseNotOnlyAToZ) {
  // U and V are dated after E, so they lead the newest-first list.
  ASSERT_EQ(Store("U", 9, "Ørsted", "Zellkerne ÄÖÜ, Ωμέγα", "2024-03-05 08:00:00"), StoreOutcome::Stored);
  ASSERT_EQ(Store("V", 10, "øresund", "zellkerne äöü", "2024-03-06 08:00:00"), StoreOutcome::Stored);
  using F = SearchField;
  const struct {
    SearchInput input;
    std::vector<std::string> shown;
  } cases[] = {
      {Text(F::Description, "äöü"), {"V", "U"}},
      {Text(F::Description, "ÄÖÜ"), {"V", "U"}},
      {Text(F::Description, "ΩΜΈΓΑ"), {"U"}},
      {Text(F::Author, "ØR"), {"V", "U"}},
      {Text(F::Author, "Øre"), {"V"}},
      {Text(F::Author, "sted"), {}},  // still only where the author begins
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.text);
    ASSERT_TRUE(db->Refresh());
    // An empty expectation means NotFound; the list is then not checked.
    EXPECT_EQ(db->Search(c.input), c.shown.empty() ? SearchOutcome::NotFound : SearchOutcome::Filled);
    if (!c.shown.empty()) {
      EXPECT_EQ(Captions(), c.shown);
    }
  }
}

// A store clears the filter, an empty SearchInput repeats the last search only if one ran since
// the last store, and Refresh drops the filter.
TEST_F(ImageDbSearch, NoFieldRunsTheLastSearchAgainAndRefreshShowsAll) {
  ASSERT_EQ(db->Search(Text(SearchField::Author, "sm")), SearchOutcome::Filled);
  // Storing F after the "sm" search leaves all six records listed.
  ASSERT_EQ(Store("F", 9, "Smythe", "", "2024-03-05 08:00:00"), StoreOutcome::Stored);
  // The store cleared the filter: the list shows every record.
  EXPECT_EQ(Captions().size(), 6u);
  ASSERT_EQ(db->Search(Text(SearchField::Author, "sm")), SearchOutcome::Filled);
  ASSERT_EQ(Store("G", 10, "Smart", "", "2024-03-06 08:00:00"), StoreOutcome::Stored);
  // No search has run since G was stored, so the empty input has nothing to repeat and shows all
  // seven.
  EXPECT_EQ(db->Search(SearchInput{}), SearchOutcome::Filled);
  EXPECT_EQ(Captions().size(), 7u);  // no search since the store: no filter
  ASSERT_EQ(db->Search(Text(SearchField::Author, "Sm")), SearchOutcome::Filled);
  // Repeats the "Sm" author search: Smart, Smythe, smithers and Smith, newest first; "Jo Smith"
  // stays out.
  EXPECT_EQ(db->Search(SearchInput{}), SearchOutcome::Filled);
  EXPECT_EQ(Captions(), (std::vector<std::string>{"G", "F", "C", "A"}));
  ASSERT_TRUE(db->Refresh());
  EXPECT_EQ(Captions(), (std::vector<std::string>{"G", "F", "E", "D", "C", "B", "A"}));
}

// ProposeStoreTexts offers the stored texts for a known caption and the window title when the
// caption is empty; storing over a caption needs replace.
TEST_F(ImageDbTest, StoringAgainProposesTheStoredTextsAndReplacesOnlyWhenAsked) {
  const auto first = MeasurementsFor(3), second = MeasurementsFor(1);
  ASSERT_EQ(Store("Slide 1", 1, "Smith", "first", "2024-01-01 10:00:00", &first),
            StoreOutcome::Stored);
  const auto oldFiles = ImageFiles(paths);

  StoreTexts proposed = db->ProposeStoreTexts("Slide 1", "window title");
  EXPECT_EQ(proposed.caption, "Slide 1");
  EXPECT_EQ(proposed.date, "2024-01-01 10:00:00");
  EXPECT_EQ(proposed.author, "Smith");
  EXPECT_EQ(proposed.description, "first");
  EXPECT_EQ(db->ProposeStoreTexts("", "window title").caption, "window title");

  // Another case is the same caption, as records were always found.
  const std::string oldBytes = imageBytes["Slide 1"];
  // Captions compare without case, so "slide 1" is taken; without replace nothing changes, neither
  // the files nor the stored image.
  EXPECT_EQ(Store("slide 1", 2, "Jones", "second", "2024-02-01 10:00:00", &second),
            StoreOutcome::Exists);
  EXPECT_EQ(ImageFiles(paths), oldFiles);
  ASSERT_TRUE(db->FetchImage("Slide 1"));
  EXPECT_EQ(ReadBytes(db->paths().exchangeFile), oldBytes);

  // With replace the record takes the new spelling, texts and image under a newly generated file
  // name, and the old file is gone.
  ASSERT_EQ(Store("slide 1", 2, "Jones", "second", "2024-02-01 10:00:00", &second, true),
            StoreOutcome::Stored)
      << db->error();
  ASSERT_EQ(db->records().size(), 1u);
  EXPECT_EQ(db->records()[0].caption, "slide 1");
  EXPECT_EQ(db->records()[0].author, "Jones");
  const auto newFiles = ImageFiles(paths);
  ASSERT_EQ(newFiles.size(), 1u);
  EXPECT_NE(newFiles, oldFiles);
  ASSERT_TRUE(db->FetchImage("SLIDE 1"));
  EXPECT_EQ(ReadBytes(db->paths().exchangeFile), imageBytes["slide 1"]);
  std::vector<MEASUREITEMINFO> loaded;
  // The measurement rows are those of the second store only, not added to the first.
  ASSERT_TRUE(db->LoadMeasurements("Slide 1", loaded));
  EXPECT_EQ(loaded, second);
}

TEST_F(ImageDbTest, DeletingThreeRecordsRemovesTheirFilesAndCompacts) {
  const std::string big(40000, 'x');  // several pages per record, freed by the deletion
  for (int i = 0; i < 5; ++i) {
    const auto list = MeasurementsFor(2);
    ASSERT_EQ(Store("R" + std::to_string(i), i, "A", big, "2024-01-0" + std::to_string(i + 1) +
                    " 10:00:00", &list),
              StoreOutcome::Stored);
  }
  // Size on disk is the main file plus the write-ahead log when one exists; file_size sets ec when
  // there is no log, and the log then counts as 0.
  const auto onDisk = [&] {
    std::error_code ec;
    const auto wal = fs::file_size(paths.database.string() + "-wal", ec);
    return fs::file_size(paths.database) + (ec ? 0 : wal);
  };
  const auto sizeBefore = onDisk();
  // Read through a second connection, as are all Count() queries.
  const auto pagesBefore = Count("PRAGMA page_count");
  ASSERT_EQ(ImageFiles(paths).size(), 5u);
  ASSERT_TRUE(db->DeleteRecords({"R1", "R2", "R4"})) << db->error();
  // R3 (2024-01-04) before R0 (2024-01-01).
  EXPECT_EQ(Captions(), (std::vector<std::string>{"R3", "R0"}));  // newest first, compacted
  EXPECT_EQ(ImageFiles(paths).size(), 2u);
  EXPECT_FALSE(db->FetchImage("R2"));
  EXPECT_TRUE(db->FetchImage("R3"));
  // No free pages left and fewer pages overall: the file was compacted after the deletion.
  EXPECT_EQ(Count("PRAGMA freelist_count"), 0);
  EXPECT_LT(Count("PRAGMA page_count"), pagesBefore);
  EXPECT_LT(onDisk(), sizeBefore);
  // Their measurement values stay.
  std::vector<MEASUREITEMINFO> kept;
  // Deleting a record removes its image row and file but keeps its measurement rows under the
  // caption.
  ASSERT_TRUE(db->LoadMeasurements("R2", kept));
  EXPECT_EQ(kept.size(), 2u);
}

// A tblParamList without a Unit column gets one when the store opens it, with each row's unit set
// according to its paramID.
TEST(ImageDbUpgrade, OlderParamTableGetsUnitsFromWhatEachValueIs) {
  TempDir dir;
  const DbPaths paths = PathsIn(dir.path());
  struct Row {
    int paramID;
    const char* unit;  // null: no unit
  };
  // Each row expects the unit listed beside it; null means the row keeps NULL in Unit, read back
  // as empty text, and the count after the loop expects exactly one such row.
  const Row rows[] = {{9, nullptr}, {1, " "},  {2, "degree"}, {3, "um"}, {6, "um2"}, {10, "um2"},
                      {4, "um"},    {5, "um"}, {7, "um"},     {8, "um"}, {9, "um"}};
  {
    // The older table is written and the connection closed at the end of the block, before the
    // store opens the file.
    db::Connection c;
    ASSERT_TRUE(c.Open(paths.database));
    ASSERT_TRUE(c.Exec(
        "CREATE TABLE tblParamList (ID INTEGER PRIMARY KEY AUTOINCREMENT, Caption TEXT,"
        " ToolKind INTEGER, paramID INTEGER, Value REAL)"));
    for (const Row& r : rows) {
      // Stored under "old" but loaded as "OLD", so the caption lookup ignores case here too.
      ASSERT_TRUE(c.Prepare("INSERT INTO tblParamList (Caption, ToolKind, paramID, Value)"
                            " VALUES ('old', 5, ?1, 2.5)")
                      .Bind(1, r.paramID)
                      .Run());
    }
  }
  // On the second start the column already exists; the units must read the same and no column may
  // be added again.
  for (int start = 0; start < 2; ++start) {  // the second start finds it upgraded
    SCOPED_TRACE(start);
    CImageDatabase db(paths);
    ASSERT_TRUE(db.OpenDatabase()) << db.error();
    std::vector<MEASUREITEMINFO> loaded;
    ASSERT_TRUE(db.LoadMeasurements("OLD", loaded));
    ASSERT_EQ(loaded.size(), std::size(rows));
    for (size_t i = 0; i < loaded.size(); ++i) {
      EXPECT_EQ(loaded[i].paramID, rows[i].paramID);
      EXPECT_EQ(loaded[i].unit, rows[i].unit ? rows[i].unit : "") << i;
    }
  }
  db::Connection c;
  ASSERT_TRUE(c.Open(paths.database));
  db::Statement s = c.Prepare("SELECT count(*) FROM tblParamList WHERE Unit IS NULL");
  ASSERT_TRUE(s.Step());
  EXPECT_EQ(s.Int(0), 1);
  // The five old columns plus Unit.
  EXPECT_EQ(c.Prepare("SELECT * FROM tblParamList").ColumnCount(), 6);
}

// A store that fails at any step leaves no new record and no new file, and a record it was
// replacing stays with its image and values.
TEST_F(ImageDbTest, FailedStoreLeavesNeitherRecordNorFileAndKeepsTheOldRecord) {
  struct Case {
    const char* name;
    const char* setup;  // SQL run beside the store before it stores
    bool removeExchange;
    bool replacing;
  };
  const Case cases[] = {
      {"exchange file missing", nullptr, true, false},
      {"image row refused",
       "CREATE TRIGGER t BEFORE INSERT ON tblImageList BEGIN SELECT RAISE(ABORT, 'no'); END",
       false, false},
      {"measurement row refused",
       "CREATE TRIGGER t BEFORE INSERT ON tblParamList BEGIN SELECT RAISE(ABORT, 'no'); END", false,
       false},
      {"measurement row refused while replacing",
       "CREATE TRIGGER t BEFORE INSERT ON tblParamList BEGIN SELECT RAISE(ABORT, 'no'); END", false,
       true},
      {"exchange file missing while replacing", nullptr, true, true},
  };
  const auto list = MeasurementsFor(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir d;
    // Each case gets its own folder and store, so a trigger from one case cannot refuse inserts in
    // the next; Raw() and Count() follow the reassigned paths.
    paths = PathsIn(d.path());
    db = std::make_unique<CImageDatabase>(paths);
    ASSERT_TRUE(db->OpenDatabase());
    ASSERT_EQ(Store("Old", 1, "A", "old", "2024-01-01 10:00:00", &list), StoreOutcome::Stored);
    const std::string oldBytes = imageBytes["Old"];
    const auto filesBefore = ImageFiles(paths);
    if (c.setup) {
      // The trigger is created through a second connection and makes the store's next insert into
      // that table abort.
      ASSERT_TRUE(Raw()->Exec(c.setup));
    }
    // The new image goes into the exchange file first, then the missing-file cases remove it.
    PutImage(2);
    if (c.removeExchange) fs::remove(db->paths().exchangeFile);
    const std::string caption = c.replacing ? "Old" : "New";
    // replace is passed in every case; only the caption "Old" has a record to replace.
    EXPECT_EQ(db->StoreImage({caption, "2024-02-01 10:00:00", "B", "new"}, true, &list),
              StoreOutcome::Failed);
    EXPECT_FALSE(db->error().empty());
    EXPECT_EQ(ImageFiles(paths), filesBefore);
    EXPECT_EQ(Count("SELECT count(*) FROM tblImageList"), 1);
    EXPECT_FALSE(db->CaptionExists("New"));
    ASSERT_TRUE(db->FetchImage("Old"));
    EXPECT_EQ(ReadBytes(db->paths().exchangeFile), oldBytes);
    std::vector<MEASUREITEMINFO> loaded;
    ASSERT_TRUE(db->LoadMeasurements("Old", loaded));
    EXPECT_EQ(loaded, list);
  }
}

// A FilePath outside the image folder, or a link inside it, is neither copied to the exchange file
// nor deleted along with its record.
TEST_F(ImageDbTest, PathsOutsideTheImageFolderAreNeitherReadNorDeleted) {
  ASSERT_EQ(Store("Victim", 1), StoreOutcome::Stored);
  const fs::path outside = dir.path() / "outside.df";
  std::ofstream(outside) << "private";
  // The link has a generated store name, so the name alone does not give it away.
  const fs::path link = paths.imageFolder / "img-00000000000000aa.df";
  fs::create_symlink(outside, link);
  struct Case {
    const char* name;
    std::string stored;
  };
  const Case cases[] = {
      {"absolute path elsewhere", outside.string()},
      {"climbing out of the folder", (paths.imageFolder / ".." / "outside.df").string()},
      {"relative path", "DbImgFiles/../outside.df"},
      {"the folder itself", paths.imageFolder.string() + "/."},
      {"symbolic link inside the folder", link.string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Writes the path straight into the only row, as another program could.
    ASSERT_TRUE(Raw()->Prepare("UPDATE tblImageList SET FilePath = ?1").Bind(1, c.stored).Run());
    // With the exchange file removed, any read that went through would show as a new file.
    fs::remove(db->paths().exchangeFile);
    EXPECT_FALSE(db->FetchImage("Victim"));
    EXPECT_FALSE(fs::exists(db->paths().exchangeFile));
  }
  // Deleting still succeeds and drops the row, but the outside file and the link are left
  // untouched.
  ASSERT_TRUE(db->DeleteRecords({"Victim"}));
  EXPECT_EQ(Count("SELECT count(*) FROM tblImageList"), 0);
  EXPECT_EQ(ReadBytes(outside), "private");
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
}

// Opening clears unreferenced generated-name files and their temporary copies with a suffix, but
// keeps other names, including a file an older record names after its caption.
TEST_F(ImageDbTest, OpeningRemovesOnlyStoreFilesNoRecordNames) {
  ASSERT_EQ(Store("Kept", 1), StoreOutcome::Stored);
  const std::string kept = *ImageFiles(paths).begin();
  // A record of an older store whose file was named otherwise.
  std::ofstream(paths.imageFolder / "My slide.df") << "old";
  // The older record points at a file named after its caption; it must still load after the
  // cleanup.
  ASSERT_TRUE(Raw()->Prepare("INSERT INTO tblImageList (Caption, Date, Author, FilePath)"
                             " VALUES ('My slide', '2020-01-01 00:00:00', ' ', ?1)")
                  .Bind(1, (paths.imageFolder / "My slide.df").string())
                  .Run());
  const std::string orphan = "img-0123456789abcdef.df";
  const std::string temp = orphan + ".Ab12Cd";
  for (const auto& name : {orphan, temp, std::string("notes.txt"), std::string("img-x.df")}) {
    std::ofstream(paths.imageFolder / name) << "x";
  }
  // Opening again on the same store runs the cleanup.
  ASSERT_TRUE(db->OpenDatabase()) << db->error();
  EXPECT_EQ(ImageFiles(paths),
            (std::set<std::string>{kept, "My slide.df", "notes.txt", "img-x.df"}));
  EXPECT_TRUE(db->FetchImage("My slide"));
}

// A given database file that is not a database makes OpenAtStart switch to the default paths,
// report the given file in the message, and leave that file unchanged.
TEST(ImageDbOpen, AFileThatIsNoDatabaseFallsBackToTheDefaults) {
  TempDir dir;
  DbPaths given = PathsIn(dir.path() / "given");
  // Only the folders are made; the defaults database must be created by the open.
  fs::create_directories(given.database.parent_path());
  std::ofstream(given.database) << std::string(4096, 'g');
  const DbPaths defaults = PathsIn(dir.path() / "defaults");
  fs::create_directories(defaults.database.parent_path());

  CImageDatabase db(given);
  std::string first;
  ASSERT_TRUE(db.OpenAtStart(defaults, &first)) << db.error();
  EXPECT_NE(first.find(given.database.string()), std::string::npos) << first;
  EXPECT_EQ(db.paths().database, defaults.database);
  EXPECT_EQ(db.paths().imageFolder, defaults.imageFolder);
  EXPECT_TRUE(fs::exists(defaults.database));
  EXPECT_EQ(ReadBytes(given.database), std::string(4096, 'g'));  // left as it was
}

}  // namespace
}  // namespace tesk::testing
