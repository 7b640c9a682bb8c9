// The Database pane over a real store, with the document, the main frame and the user's
// answers as fakes.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLineEdit>
#include <QPixmap>
#include <QTableWidget>
#include <QTest>
#include <QToolBar>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <set>

#include "imagedb/tests/db_fixture.h"
#include "imagedb/ui/db_work_bar.h"
#include "imagedb/ui/dlg_add_image_to_db.h"
#include "platform/archive.h"

namespace tesk::testing {
namespace {

// Texts are looked up by id and have the prefix put in front; an unknown id gives an empty string.
// A tooltip is "tip" and the id.
class FakeTexts : public IDbTexts {
 public:
  QString String(uint32_t id) const override {
    static const std::map<uint32_t, const char*> texts = {
        {IDS_PLEASE_SELECT_RECORD, "Please select a record!"},
        {IDS_RECORD_NOT_FOUND, "Record not found!"},
        {IDS_RECORD_EXISTS, "Database already contains a record captioned"},
        {IDS_REPLACE_RECORD, "Would you like to replace the record?"},
        {IDS_SEARCH_IN, "Search in"},
        {IDS_FIELD_DATE, "Date"},
        {IDS_FIELD_AUTHOR, "Author"},
        {IDS_FIELD_DESCRIPTION, "Description"},
        {IDS_COLUMN_NUMBER, "No."},
        {IDS_COLUMN_CAPTION, "Caption"}};
    const auto it = texts.find(id);
    return it == texts.end() ? QString() : prefix + it->second;
  }
  QString Tooltip(uint32_t id) const override { return prefix + QString("tip %1").arg(id); }
  // A picture of its own for each command.
  QIcon CommandIcon(uint32_t id) const override {
    QPixmap pixmap(16, 16);
    // The id's low 24 bits become the colour, so one pixel shows which command an icon belongs to.
    pixmap.fill(QColor::fromRgb(id & 0xFFFFFF));
    return QIcon(pixmap);
  }
  void LocalizeDialog(QWidget*, uint32_t) const override {}
  QString prefix;  // stands for another language
};

class FakeDoc : public IDbDocument {
 public:
  explicit FakeDoc(int seed, std::string title) : history(SeededHistory(seed)), title(std::move(title)) {}
  const CImageHistory* History() const override { return history.get(); }
  std::string DbCaption() const override { return dbCaption; }
  std::string Title() const override { return title; }
  std::vector<MEASUREITEMINFO> Measurements() const override { return values; }

  std::unique_ptr<CImageHistory> history;
  std::string title, dbCaption;
  std::vector<MEASUREITEMINFO> values;
};

class FakeFrame : public IDbMainFrame {
 public:
  IDbDocument* ActiveDocument() override { return active; }
  void OpenDbImage(const std::string& file, const std::string& caption) override {
    // The bytes are read at open time, so a later overwrite of the exchange file does not change
    // what was recorded.
    opened.emplace_back(ReadBytes(file), caption);
  }
  IDbDocument* active = nullptr;
  std::vector<std::pair<std::string, std::string>> opened;  // file bytes, caption
};

class FakePrompts : public IDbPrompts {
 public:
  void Message(const QString& text) override { messages.push_back(text.toStdString()); }
  bool AskYesNo(const QString& q) override {
    questions.push_back(q.toStdString());
    // The answers are used up in order, and an empty queue answers No.
    const bool a = answers.empty() ? false : answers.front();
    if (!answers.empty()) answers.pop_front();
    return a;
  }
  bool EditStoreTexts(StoreTexts& texts) override {
    proposed.push_back(texts);
    // Without an edit function, the proposed texts are accepted unchanged.
    return edit ? edit(texts) : true;
  }
  // Back at 0, every Busy(true) has been matched by a Busy(false).
  void Busy(bool b) override { busyDepth += b ? 1 : -1; }

  std::vector<std::string> messages, questions;
  std::deque<bool> answers;
  std::vector<StoreTexts> proposed;
  std::function<bool(StoreTexts&)> edit;
  int busyDepth = 0;
};

class DbPane : public ::testing::Test {
 protected:
  void SetUp() override {
    // The same paths serve as both the paths and the defaults.
    pane = std::make_unique<CDBWorkBar>(paths, paths, frame, texts, &prompts);
    ASSERT_TRUE(pane->database().IsOpen());
  }
  // Stores the document with the texts the dialog is given.
  void StoreAs(FakeDoc& doc, const std::string& caption, const std::string& author,
               const std::string& date = "2024-01-01 10:00:00") {
    frame.active = &doc;
    // Captured by copy, so the lambda still has the texts after StoreAs returns.
    prompts.edit = [=](StoreTexts& t) {
      t = {caption, date, author, "d"};
      return true;
    };
    // Going through OnCommand runs the whole store path: exchange file, dialog, question and
    // refill.
    pane->OnCommand(ID_DB_STORE);
  }
  std::vector<std::string> Column(int c) const {
    std::vector<std::string> out;
    for (int r = 0; r < pane->grid()->rowCount(); ++r) {
      out.push_back(pane->grid()->item(r, c)->text().toStdString());
    }
    return out;
  }
  void Select(std::initializer_list<int> rows) {
    pane->grid()->clearSelection();
    // Selecting index (r, 0) with the Rows flag selects the whole row, as a click would.
    for (int r : rows) pane->grid()->selectionModel()->select(
        pane->grid()->model()->index(r, 0),
        QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }

  TempDir dir;
  DbPaths paths = PathsIn(dir.path());
  FakeTexts texts;
  FakeFrame frame;
  FakePrompts prompts;
  std::unique_ptr<CDBWorkBar> pane;
};

TEST_F(DbPane, StoreShowsTheRecordAndLoadOpensItWithItsValues) {
  FakeDoc doc(3, "Untitled 1");
  doc.values = {{kMeasureCircle3Points, kParamRadius, 4.5, "um"}};
  StoreAs(doc, "Cells", "Smith");
  ASSERT_EQ(prompts.proposed.size(), 1u);
  // The document has no database caption, so the proposal is its title.
  EXPECT_EQ(prompts.proposed[0].caption, "Untitled 1");
  EXPECT_EQ(Column(1), std::vector<std::string>{"Cells"});
  EXPECT_EQ(Column(0), std::vector<std::string>{"1"});
  EXPECT_EQ(pane->grid()->horizontalHeaderItem(1)->text(), "Caption");
  // Back at 0, the busy calls of the store were paired.
  EXPECT_EQ(prompts.busyDepth, 0);

  pane->OnCommand(ID_DB_LOAD);
  EXPECT_EQ(prompts.messages, std::vector<std::string>{"Please select a record!"});
  Select({0});
  pane->OnCommand(ID_DB_LOAD);
  ASSERT_EQ(frame.opened.size(), 1u);
  EXPECT_EQ(frame.opened[0].second, "Cells");
  ArchiveWriter ar;
  doc.history->Serialize(ar);
  // The opened exchange file holds exactly the serialised history that was stored.
  EXPECT_EQ(frame.opened[0].first, std::string(ar.bytes().begin(), ar.bytes().end()));
  std::vector<MEASUREITEMINFO> values;
  pane->LoadMeasurements("Cells", values);
  EXPECT_EQ(values, doc.values);
}

TEST_F(DbPane, ALongCaptionIsElidedNotWidenedInto) {
  FakeDoc doc(3, "Untitled 1");
  const std::string longCaption(2000, 'w');
  StoreAs(doc, longCaption, "Smith");
  ASSERT_EQ(Column(1), std::vector<std::string>{longCaption});  // the record keeps it whole
  QTableWidget& grid = *pane->grid();
  const int widest = grid.fontMetrics().averageCharWidth() * 40;
  EXPECT_LE(grid.columnWidth(1), widest);
  // The cap limits the column without shrinking it below its heading.
  EXPECT_GT(grid.columnWidth(1), grid.fontMetrics().horizontalAdvance(QStringLiteral("Caption")));
  EXPECT_EQ(grid.item(0, 1)->toolTip().toStdString(), longCaption);  // readable in full
  // Short cells keep the width of their text and have no tooltip.
  EXPECT_EQ(grid.item(0, 3)->text(), "Smith");
  EXPECT_TRUE(grid.item(0, 3)->toolTip().isEmpty());
  // A picture for a person to look at, when TESK_SHOT_DIR names a folder.
  if (const char* shots = std::getenv("TESK_SHOT_DIR")) {
    pane->resize(700, 160);
    pane->grab().save(QString::fromUtf8(shots) + "/db_long_caption.png");
  }
}

TEST_F(DbPane, StoringUnderAnExistingCaptionAsksAndReplacesOnlyOnYes) {
  FakeDoc first(1, "a"), second(2, "b");
  StoreAs(first, "Slide", "Smith");
  // The proposal then carries this caption, so the existence check finds the first record.
  second.dbCaption = "Slide";  // loaded from the database
  prompts.answers = {false};
  frame.active = &second;
  prompts.edit = nullptr;  // keep what is proposed
  pane->OnCommand(ID_DB_STORE);
  // The proposal takes the author of the record already stored under the caption.
  EXPECT_EQ(prompts.proposed.back().author, "Smith");
  ASSERT_EQ(prompts.questions.size(), 1u);
  // The question is built from the two strings and the caption exactly as StoreImage joins them.
  EXPECT_EQ(prompts.questions[0],
            "Database already contains a record captioned 'Slide '.Would you like to replace "
            "the record?");
  Select({0});
  pane->OnCommand(ID_DB_LOAD);
  ArchiveWriter a1;
  first.history->Serialize(a1);
  // After No, the stored image is still the first document's.
  EXPECT_EQ(frame.opened.back().first, std::string(a1.bytes().begin(), a1.bytes().end()));

  prompts.answers = {true};
  pane->OnCommand(ID_DB_STORE);
  EXPECT_EQ(Column(1), std::vector<std::string>{"Slide"});
  Select({0});
  pane->OnCommand(ID_DB_LOAD);
  ArchiveWriter a2;
  second.history->Serialize(a2);
  // After Yes, the record holds the second document's image.
  EXPECT_EQ(frame.opened.back().first, std::string(a2.bytes().begin(), a2.bytes().end()));
}

TEST_F(DbPane, SearchFieldsSwapTheirInputsAndSearchReportsMisses) {
  FakeDoc doc(1, "t");
  StoreAs(doc, "A", "Smith", "2024-03-01 09:00:00");
  StoreAs(doc, "B", "Jo Smith", "2024-03-02 09:00:00");
  // No field is chosen at the start.
  EXPECT_EQ(pane->searchField()->currentIndex(), -1);
  EXPECT_EQ(pane->searchField()->count(), 3);

  pane->OnSearchFieldChange(1);  // Author: one text box
  ASSERT_TRUE(pane->searchText());
  // 100 is kTextWidth.
  EXPECT_EQ(pane->searchText()->width(), 100);
  EXPECT_FALSE(pane->fromDate());
  QLineEdit* box = pane->searchText();
  pane->OnSearchFieldChange(2);  // Description keeps the box
  EXPECT_EQ(pane->searchText(), box);
  pane->OnSearchFieldChange(0);  // Date: two pickers instead
  EXPECT_FALSE(pane->searchText());
  ASSERT_TRUE(pane->fromDate() && pane->toDate());
  // 85 is kDateWidth.
  EXPECT_EQ(pane->fromDate()->width(), 85);

  // setCurrentIndex does not emit activated, so the pickers stay in place.
  pane->searchField()->setCurrentIndex(0);
  pane->fromDate()->setDate(QDate(2024, 3, 1));
  pane->toDate()->setDate(QDate(2024, 3, 2));  // B, later on that day, stays outside
  pane->OnCommand(ID_DB_SEARCH);
  EXPECT_EQ(Column(1), std::vector<std::string>{"A"});

  pane->searchField()->setCurrentIndex(1);
  pane->OnSearchFieldChange(1);
  pane->searchText()->setText("Sm");
  pane->OnCommand(ID_DB_SEARCH);
  EXPECT_EQ(Column(1), std::vector<std::string>{"A"});
  pane->searchText()->setText("Nobody");
  pane->OnCommand(ID_DB_SEARCH);
  EXPECT_EQ(prompts.messages, std::vector<std::string>{"Record not found!"});
  // NotFound leaves the previous list on screen.
  EXPECT_EQ(Column(1), std::vector<std::string>{"A"});  // left as it was

  pane->OnCommand(ID_DB_REFRESH);
  // Refresh shows every record; B, with the later date, comes first.
  EXPECT_EQ(Column(1), (std::vector<std::string>{"B", "A"}));
}

TEST_F(DbPane, DeleteTakesTheSelectedRowsAndNeedsASelection) {
  FakeDoc doc(1, "t");
  for (const char* c : {"R1", "R2", "R3", "R4"}) StoreAs(doc, c, "A");
  pane->OnCommand(ID_DB_DELETE);
  EXPECT_EQ(prompts.messages, std::vector<std::string>{"Please select a record!"});
  pane->OnCommand(ID_DB_REFRESH);
  const auto before = Column(1);
  Select({1, 3});  // Ctrl-clicked: row 2 stays
  pane->OnCommand(ID_DB_DELETE);
  const std::vector<std::string> left = Column(1);
  // The comparison is made as sets, so only which rows are left matters, not their order.
  EXPECT_EQ(std::set<std::string>(left.begin(), left.end()), (std::set<std::string>{before[0], before[2]}));
  // The deleted records' image files are gone as well.
  EXPECT_EQ(ImageFiles(paths).size(), 2u);
  EXPECT_TRUE(pane->grid()->selectionModel()->selectedIndexes().isEmpty());
  // Compact is one of the pane's commands; an unknown id is not.
  EXPECT_TRUE(pane->OnCommand(ID_DB_COMPACT));
  EXPECT_FALSE(pane->OnCommand(12345));
}

// Two programs on one data folder: the second stores while the first one's store dialog is
// open. Each record gets the image of the window it was stored from, and each load the
// image of the record chosen.
TEST_F(DbPane, TwoPanesOnOneDataFolderStoreAndLoadTheirOwnImages) {
  // A second pane on the same data folder, with its own fakes.
  FakeFrame otherFrame;
  FakePrompts otherPrompts;
  CDBWorkBar other(paths, paths, otherFrame, texts, &otherPrompts);
  ASSERT_TRUE(other.database().IsOpen());
  FakeDoc mine(1, "mine"), theirs(2, "theirs");
  const auto bytesOf = [](const FakeDoc& doc) {
    ArchiveWriter ar;
    doc.history->Serialize(ar);
    return std::string(ar.bytes().begin(), ar.bytes().end());
  };
  otherFrame.active = &theirs;
  otherPrompts.edit = [](StoreTexts& t) {
    t = {"Theirs", "2024-01-01 11:00:00", "B", ""};
    return true;
  };
  frame.active = &mine;
  prompts.edit = [&](StoreTexts& t) {
    other.OnCommand(ID_DB_STORE);  // while this dialog is open
    t = {"Mine", "2024-01-01 10:00:00", "A", ""};
    return true;
  };
  pane->OnCommand(ID_DB_STORE);
  // On failure, the first message is printed.
  EXPECT_TRUE(prompts.messages.empty()) << prompts.messages.front();
  EXPECT_TRUE(otherPrompts.messages.empty()) << otherPrompts.messages.front();
  pane->OnCommand(ID_DB_REFRESH);
  other.OnCommand(ID_DB_REFRESH);
  // Theirs, dated 11:00, is listed above Mine, dated 10:00.
  ASSERT_EQ(Column(1), (std::vector<std::string>{"Theirs", "Mine"}));

  // Both load at once: each opens the record it chose.
  Select({1});
  // Row 0 of the other pane holds Theirs.
  other.grid()->selectRow(0);
  ASSERT_FALSE(pane->FetchSelectedImage().empty());
  ASSERT_FALSE(other.FetchSelectedImage().empty());
  // After both fetches, each pane's exchange file still holds the image its own pane fetched.
  EXPECT_EQ(ReadBytes(pane->database().paths().exchangeFile), bytesOf(mine));
  EXPECT_EQ(ReadBytes(other.database().paths().exchangeFile), bytesOf(theirs));
  pane->OnCommand(ID_DB_LOAD);
  other.OnCommand(ID_DB_LOAD);
  ASSERT_EQ(frame.opened.size(), 1u);
  ASSERT_EQ(otherFrame.opened.size(), 1u);
  EXPECT_EQ(frame.opened[0], std::pair(bytesOf(mine), std::string("Mine")));
  EXPECT_EQ(otherFrame.opened[0], std::pair(bytesOf(theirs), std::string("Theirs")));
}

TEST_F(DbPane, UpdateLanguageRetextsAndClearsTheSearchField) {
  FakeDoc doc(1, "t");
  StoreAs(doc, "A", "Smith", "2024-03-01 09:00:00");
  StoreAs(doc, "B", "Jones", "2024-03-02 09:00:00");
  pane->searchField()->setCurrentIndex(1);
  pane->OnSearchFieldChange(1);
  pane->searchText()->setText("Sm");
  pane->OnCommand(ID_DB_SEARCH);
  ASSERT_EQ(Column(1), std::vector<std::string>{"A"});
  texts.prefix = "fr:";
  pane->UpdateLanguage();
  // Re-texting resets the field choice to none.
  EXPECT_EQ(pane->searchField()->currentIndex(), -1);
  EXPECT_EQ(pane->searchField()->itemText(2), "fr:Description");
  EXPECT_EQ(pane->grid()->horizontalHeaderItem(0)->text(), "fr:No.");
  EXPECT_EQ(Column(1), (std::vector<std::string>{"B", "A"}));  // refreshed: all, newest first
  // The toolbar's buttons: the commands' texts of the language, and a picture each.
  for (QToolBar* bar : {pane->toolBar(), pane->searchBar()})
    for (QAction* a : bar->actions()) {
      // Separators, and widget actions such as the label and the field chooser, carry no id and
      // are skipped.
      if (a->isSeparator() || a->data().isNull()) continue;
      const uint32_t id = a->data().toUInt();
      EXPECT_EQ(a->text().toStdString(), "fr:tip " + std::to_string(id));
      EXPECT_EQ(a->toolTip(), a->text());
      // The centre pixel's colour shows that each action has its own command's icon.
      EXPECT_EQ(a->icon().pixmap(16, 16).toImage().pixel(8, 8),
                QColor::fromRgb(id & 0xFFFFFF).rgb());
    }
}

// A click on a column heading sorts the list by that column; each command that fills the
// list again shows it newest first, as the store keeps it.
TEST_F(DbPane, AHeadingClickSortsUntilTheNextCommandShowsNewestFirst) {
  FakeDoc doc(1, "t");
  StoreAs(doc, "Old", "Ann", "2024-03-01 09:00:00");
  StoreAs(doc, "Mid", "Ann", "2024-03-02 09:00:00");
  StoreAs(doc, "New", "Ann", "2024-03-03 09:00:00");
  // The pane is shown so that the simulated clicks reach the header.
  pane->resize(600, 300);
  pane->show();
  QHeaderView* header = pane->grid()->horizontalHeader();
  const auto clickHeading = [&](int column) {
    // The click lands in the middle of the section.
    const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
  };
  struct Case {
    const char* name;
    std::function<void()> command;
    std::vector<std::string> newestFirst;
  };
  const Case cases[] = {
      {"Refresh", [&] { pane->OnCommand(ID_DB_REFRESH); }, {"New", "Mid", "Old"}},
      {"Search",
       [&] {
         pane->searchField()->setCurrentIndex(1);
         pane->OnSearchFieldChange(1);
         pane->searchText()->setText("Ann");
         pane->OnCommand(ID_DB_SEARCH);
       },
       {"New", "Mid", "Old"}},
      {"Store",
       [&] { StoreAs(doc, "Newest", "Ann", "2024-03-04 09:00:00"); },
       {"Newest", "New", "Mid", "Old"}},
      {"Delete",
       [&] {
         for (int r = 0; r < pane->grid()->rowCount(); ++r)
           if (pane->grid()->item(r, 1)->text() == "Mid") Select({r});
         pane->OnCommand(ID_DB_DELETE);
       },
       {"Newest", "New", "Old"}},
  };
  // The list as it stands before the first heading click.
  std::vector<std::string> shown = {"New", "Mid", "Old"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clickHeading(2);  // Date: oldest first
    // Sorting by date in ascending order reverses the newest-first list.
    ASSERT_EQ(Column(1), std::vector<std::string>(shown.rbegin(), shown.rend()));
    c.command();
    EXPECT_EQ(Column(1), c.newestFirst);
    shown = c.newestFirst;
    // Each refill resets the sort indicator to no column.
    EXPECT_EQ(header->sortIndicatorSection(), -1) << "the heading still shows a sort";
  }
}

TEST(DbStoreDialog, StartsWithTheTextsAndGivesBackTheEditsAndTheDate) {
  // The empty date is not used; the dialog starts at the current time.
  const StoreTexts in{"Cells", "", "Smith", "liver"};
  CDlgAddImageToDB dlg(in, nullptr);
  EXPECT_EQ(dlg.captionEdit()->text(), "Cells");
  EXPECT_EQ(dlg.authorEdit()->text(), "Smith");
  // The start time must be within a minute of now.
  EXPECT_LE(std::abs(dlg.dateEdit()->dateTime().secsTo(QDateTime::currentDateTime())), 60);
  // An apostrophe passes through to the texts unchanged.
  dlg.captionEdit()->setText("O'Brien");
  dlg.dateEdit()->setDateTime(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
  const StoreTexts out = dlg.Texts();
  EXPECT_EQ(out.caption, "O'Brien");
  EXPECT_EQ(out.date, "2024-05-06 07:08:09");
  EXPECT_EQ(out.description, "liver");
}

}  // namespace
}  // namespace tesk::testing
