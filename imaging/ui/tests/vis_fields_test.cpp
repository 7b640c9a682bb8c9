// The Field Group list driven without a window: a scripted host and scripted dialogs.
#include "imaging/image_history.h"
#include "imaging/ui/vis_fields.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QTimer>

#include <cstring>
#include <deque>
#include <filesystem>

#include "imaging/fieldgroup/fov_file.h"
#include "platform/testing/temp_dir.h"

namespace tesk {

namespace {

namespace fs = std::filesystem;
using tesk::CVisFields;

// Keeps every history handed over, with its field index or its title, and reports success with 1.
struct FakeHost : tesk::FieldGroupHost {
  struct Opened {
    std::unique_ptr<CImageHistory> history;
    int index = -1;
    std::string title;
  };
  std::vector<Opened> opened;
  int OpenFieldImage(std::unique_ptr<CImageHistory> h, int index) override {
    opened.push_back({std::move(h), index, {}});
    return 1;
  }
  int OpenNewImage(std::unique_ptr<CImageHistory> h, const std::string& title) override {
    opened.push_back({std::move(h), -1, title});
    return 1;
  }
  QString Text(uint32_t id) override {
    // The failures show where their file and reason go.
    const bool withFile = id >= kTextFovDamaged && id <= kTextImageNotWritten;
    // For example, id 37625 gives "T37625 %1: %2", so a filled-in message starts with the id, then
    // the file, a colon and the reason.
    return QStringLiteral("T%1").arg(id) + (withFile ? QStringLiteral(" %1: %2") : QString());
  }
  QString Caption() override { return QStringLiteral("Tesk"); }
};

// One plane, every byte v.
CPlanarImage Grey(int w, int h, uint8_t v) {
  CPlanarImage img(w, h, 1);
  std::memset(img.GetData(), v, img.GetPlaneSize());
  return img;
}

class VisFieldsTest : public ::testing::Test {
 protected:
  // The prompts are set before Create, so a report made by Create already reaches messages.
  void Make(int images, int megabytes) {
    list = std::make_unique<CVisFields>(host, folders);
    tesk::FieldGroupPrompts p;
    p.openFile = [this](const QString&, const QString&, const std::string&) { return openPath; };
    p.openFiles = [this](const QString&, const QString&, const std::string&, int*) {
      return importPaths;
    };
    p.saveFile = [this](const QString& title, const QString&, const std::string& initial,
                        const QString&, int*) {
      saveTitles.push_back(title);
      saveInitial.push_back(initial);
      // With no path queued the dialog counts as cancelled: an empty path.
      if (savePaths.empty()) return std::string();
      std::string next = savePaths.front();
      savePaths.pop_front();
      return next;
    };
    p.askYesNo = [this](const QString&, const QString& q) {
      questions.push_back(q);
      return answer;
    };
    p.message = [this](const QString&, const QString& text) { messages.push_back(text); };
    list->SetPrompts(p);
    ASSERT_TRUE(list->Create(images, megabytes, 4));
  }
  // The centre and the corner of the 128 x 128 thumbnail are both white.
  bool IsWhite(int i) const {
    const QImage t = list->Thumbnail(i);
    return t.pixelColor(64, 64) == QColor(Qt::white) && t.pixelColor(0, 0) == QColor(Qt::white);
  }
  // A grey thumbnail has equal channels, so red is the grey value.
  int CentreGrey(int i) const { return list->Thumbnail(i).pixelColor(64, 64).red(); }

  FakeHost host;
  tesk::FieldGroupFolders folders;
  std::unique_ptr<CVisFields> list;
  std::string openPath;
  std::vector<std::string> importPaths;
  std::deque<std::string> savePaths;
  std::vector<QString> saveTitles;
  std::vector<std::string> saveInitial;
  std::vector<QString> questions, messages;
  bool answer = true;
  tesk::testing::TempDir tmp;
};

TEST_F(VisFieldsTest, OneNumberedItemPerSlotWhiteUntilFilled) {
  Make(5, 1);
  ASSERT_EQ(list->count(), 5);
  EXPECT_EQ(list->item(4)->text(), "5");
  EXPECT_EQ(list->Thumbnail(0).size(), QSize(128, 128));
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(IsWhite(i));
  // 64 x 32 is twice as wide as high, so the centre is image and row 20 stays white above it.
  EXPECT_EQ(list->AppendImage(Grey(64, 32, 40)), 0);
  EXPECT_EQ(CentreGrey(0), 40);
  EXPECT_TRUE(list->Thumbnail(0).pixelColor(64, 20) == QColor(Qt::white)) << "a wide picture is centred";
  // An empty slot has no thumbnail to redraw.
  EXPECT_FALSE(list->RedrawThumbnail(1));
}

// A memory request the store cannot satisfy is said, and 128 MB are tried instead.
TEST_F(VisFieldsTest, RefusedMemoryRetriesWith128Megabytes) {
  Make(1, 1);  // the prompts are in place; now a second list with an impossible request
  tesk::CVisFields big(host, folders);
  tesk::FieldGroupPrompts p;
  p.message = [this](const QString&, const QString& text) { messages.push_back(text); };
  big.SetPrompts(p);
  // Create still succeeds: the refusal is reported once, as T37446, and 128 MB are taken instead.
  ASSERT_TRUE(big.Create(3, CFieldGroupStore::kMaxMegabytes + 1, 6));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "T37446");
  // 128 << 20 is 134217728 bytes.
  EXPECT_EQ(big.store().GetFreeBytes(), int64_t{128} << 20);
  EXPECT_EQ(big.count(), 3);
}

TEST_F(VisFieldsTest, FullStoreIsReportedWithItsReason) {
  Make(2, 1);
  // One plane of 1024 x 600 is 614400 bytes; a second would make 1228800, more than the 1048576
  // bytes of one megabyte.
  ASSERT_EQ(list->AppendImage(Grey(1024, 600, 1)), 0);
  EXPECT_EQ(list->AppendImage(Grey(1024, 600, 2)), CFieldGroupStore::kFullByMemory);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages.back(), "T37448");
  // 32 x 32 still fits in memory; after it both slots are taken, so the next append fails by
  // count, as T37447.
  ASSERT_EQ(list->AppendImage(Grey(32, 32, 3)), 1);
  EXPECT_EQ(list->AppendImage(Grey(32, 32, 4)), CFieldGroupStore::kFullByCount);
  EXPECT_EQ(messages.back(), "T37447");
  // The refused images left no trace: slot 1 holds grey 3.
  EXPECT_TRUE(IsWhite(1) == false);
}

TEST_F(VisFieldsTest, ClearSelectedLeavesWhiteInTheLastOccupiedSlot) {
  Make(5, 1);
  for (uint8_t v : {10, 20, 30, 40}) ASSERT_GE(list->AppendImage(Grey(32, 32, v)), 0);
  list->SelectItem(1);
  EXPECT_TRUE(list->HasSelection());
  // The images after the cleared one move up one slot, and slot 3 turns white.
  list->ClearSelected();
  EXPECT_EQ(list->GetCount(), 3);
  EXPECT_EQ(CentreGrey(0), 10);
  EXPECT_EQ(CentreGrey(1), 30);
  EXPECT_EQ(CentreGrey(2), 40);
  EXPECT_TRUE(IsWhite(3));
  EXPECT_EQ(list->GetImage(1)->GetPlane(0)[0], 30);
  // Selecting an empty slot selects nothing, so Load is off.
  list->SelectItem(4);  // an empty slot
  EXPECT_FALSE(list->HasSelection());
  EXPECT_FALSE(list->CanLoad());
}

TEST_F(VisFieldsTest, MovesFollowTheStoreAndItsLimits) {
  Make(3, 1);
  ASSERT_EQ(list->AppendImage(Grey(32, 32, 10)), 0);
  ASSERT_EQ(list->AppendImage(Grey(32, 32, 20)), 1);
  list->SelectItem(0);
  EXPECT_FALSE(list->CanMoveUp()) << "the first item";
  EXPECT_TRUE(list->CanMoveDown());
  list->MoveDown();
  EXPECT_EQ(list->GetSelectedIndex(), 1);
  EXPECT_EQ(list->GetImage(0)->GetPlane(0)[0], 20);
  EXPECT_EQ(CentreGrey(0), 20);
  EXPECT_EQ(CentreGrey(1), 10);
  EXPECT_FALSE(list->CanMoveDown()) << "the last item";
  list->MoveUp();
  EXPECT_EQ(list->GetImage(0)->GetPlane(0)[0], 10);

  // Full by count: the store has no scratch slot, and both moves change nothing.
  ASSERT_EQ(list->AppendImage(Grey(32, 32, 30)), 2);
  list->SelectItem(1);
  // Both moves are tried on the middle item, which could go either way if there were room.
  list->MoveUp();
  list->MoveDown();
  EXPECT_EQ(list->GetImage(1)->GetPlane(0)[0], 20);
  EXPECT_EQ(CentreGrey(1), 20);
  EXPECT_EQ(list->GetSelectedIndex(), 1);
}

TEST_F(VisFieldsTest, ClearAllAsksFirst) {
  Make(3, 1);
  ASSERT_EQ(list->AppendImage(Grey(32, 32, 10)), 0);
  // With a no the images stay; the question is T37148.
  answer = false;
  list->ClearAll();
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0], "T37148");
  EXPECT_EQ(list->GetCount(), 1);
  EXPECT_FALSE(IsWhite(0));
  answer = true;
  list->ClearAll();
  EXPECT_EQ(list->GetCount(), 0);
  EXPECT_TRUE(IsWhite(0));
}

// Results go to the host as new histories it owns, with the titles of the commands.
TEST_F(VisFieldsTest, ResultCommandsHandOverTitledHistories) {
  Make(4, 1);
  // Nothing to combine in an empty group.
  EXPECT_FALSE(list->CanCombine());
  for (uint8_t v : {10, 20, 60}) ASSERT_GE(list->AppendImage(Grey(32, 32, v)), 0);
  EXPECT_TRUE(list->CanCombine());
  list->MaximumImage();
  list->MinimumImage();
  list->AverageImage();
  list->CombineImage();
  ASSERT_EQ(host.opened.size(), 4u);
  const char* titles[] = {"MAX", "MIN", "Average", "Combine"};
  // Grey 10, 20 and 60 give MAX 60, MIN 10 and an average of (10 + 20 + 60) / 3 = 30. Combine
  // takes its first plane from the first image (10) and its third from the third (60).
  const int values[] = {60, 10, 30, 10};
  for (size_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(titles[k]);
    const auto& o = host.opened[k];
    EXPECT_EQ(o.title, titles[k]);
    ASSERT_TRUE(o.history);
    EXPECT_EQ(o.history->GetDepth(), 4);
    EXPECT_EQ(o.history->GetCurrentImage()->GetPlane(0)[5], values[k]);
  }
  EXPECT_EQ(host.opened[3].history->GetCurrentImage()->GetPlane(2)[5], 60);

  // With sizes that differ, the commands make no result: nothing is opened and nothing is said.
  ASSERT_GE(list->AppendImage(Grey(40, 32, 1)), 0);  // another size
  list->MaximumImage();
  list->CombineImage();
  EXPECT_EQ(host.opened.size(), 4u) << "no result, nothing shown";
  EXPECT_TRUE(messages.empty());
}

TEST_F(VisFieldsTest, PanoramaCommandsLayTheGroupOutAsTheirGrids) {
  // Four megabytes, so that two 200 x 160 images fit.
  Make(4, 4);
  for (int k = 0; k < 2; ++k) ASSERT_GE(list->AppendImage(Grey(200, 160, 50)), 0);
  list->PanoramaLandscape(50, 16, 32, 0);
  list->PanoramaPortrait(50, 16, 32, 0);
  list->PanoramaMatrix(50, 16, 32, 2, 1, 1);
  list->PanoramaMatrix(50, 16, 32, 2, 2, 0);  // four tiles of two images: nothing
  ASSERT_EQ(host.opened.size(), 3u);
  const char* titles[] = {"Landscape", "Portrait", "Matrix"};
  for (size_t k = 0; k < 3; ++k) EXPECT_EQ(host.opened[k].title, titles[k]);
  // One row is wider than high, one column higher than wide.
  const CPlanarImage* row = host.opened[0].history->GetCurrentImage();
  const CPlanarImage* column = host.opened[1].history->GetCurrentImage();
  EXPECT_GT(row->GetWidth(), 200);
  EXPECT_GT(column->GetHeight(), 160);
  // The panorama carries the images' grey.
  EXPECT_EQ(row->GetPlane(0)[7], 50);
}

TEST_F(VisFieldsTest, LoadSendsTheSelectedImageWithItsIndex) {
  Make(3, 1);
  // An empty group loads nothing and gives 0.
  EXPECT_EQ(list->LoadSelected(), 0);
  ASSERT_GE(list->AppendImage(Grey(32, 32, 10)), 0);
  ASSERT_GE(list->AppendImage(Grey(32, 32, 20)), 0);
  EXPECT_EQ(list->LoadSelected(), 0) << "nothing selected";
  list->SelectItem(1);
  // The host's return value of 1 comes back.
  EXPECT_EQ(list->LoadSelected(), 1);
  ASSERT_EQ(host.opened.size(), 1u);
  EXPECT_EQ(host.opened[0].index, 1);
  EXPECT_EQ(host.opened[0].history->GetCurrentImage()->GetPlane(0)[0], 20);
}

TEST_F(VisFieldsTest, SaveAndOpenGroupFiles) {
  Make(4, 1);
  // With nothing stored, no save dialog is shown.
  list->SaveFov();
  EXPECT_TRUE(saveTitles.empty()) << "an empty group shows no dialog";
  ASSERT_GE(list->AppendImage(Grey(32, 32, 10)), 0);
  ASSERT_GE(list->AppendImage(Grey(32, 32, 20)), 0);
  const std::string path = (tmp.path() / "g.fov").string();
  savePaths.push_back(path);
  list->SaveFov();
  ASSERT_EQ(saveTitles.size(), 1u);
  EXPECT_EQ(saveTitles[0], "T37091");
  // The saved path is kept as the folder for the next save.
  EXPECT_EQ(folders.savePath, path);
  ASSERT_TRUE(fs::exists(path));

  openPath = path;
  list->OpenFov();
  EXPECT_EQ(folders.openPath, path);
  // The two images in the file follow the two already stored: four in all.
  EXPECT_EQ(list->GetCount(), 4) << "opened after the images already there";
  EXPECT_EQ(CentreGrey(3), 20);
  EXPECT_TRUE(messages.empty());

  // The four slots are full, so the open is refused by count and said once.
  list->OpenFov(path);  // a third copy does not fit
  EXPECT_EQ(list->GetCount(), 4);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages.back(), "T37447");

  tmp.Write("bad.fov", std::string("\x02\0\0\0garbage", 11));
  list->ClearAll();
  const std::string bad = (tmp.path() / "bad.fov").string();
  // Nothing from the damaged file is appended.
  list->OpenFov(bad);
  EXPECT_EQ(list->GetCount(), 0);
  ASSERT_EQ(messages.size(), 2u) << "a damaged file is reported";
  // The message names the file and then a reason, through FakeHost's %1 and %2.
  EXPECT_TRUE(messages[1].startsWith(QString::fromStdString("T37625 " + bad + ": ")))
      << messages[1].toStdString();

  const std::string gone = (tmp.path() / "gone.fov").string();
  // A file that is not there gives a different text, T37626.
  list->OpenFov(gone);
  ASSERT_EQ(messages.size(), 3u) << "a file that cannot be read is reported";
  EXPECT_TRUE(messages[2].startsWith(QString::fromStdString("T37626 " + gone + ": ")))
      << messages[2].toStdString();

  ASSERT_GE(list->AppendImage(Grey(32, 32, 10)), 0);
  // The folder does not exist, so the write fails.
  const std::string unsaved = (tmp.path() / "missing" / "x.fov").string();
  list->SaveFov(unsaved);
  ASSERT_EQ(messages.size(), 4u) << "a failed save is reported";
  EXPECT_TRUE(messages[3].startsWith(QString::fromStdString("T37627 " + unsaved + ": ")))
      << messages[3].toStdString();
}

TEST_F(VisFieldsTest, ImportAppendsInCaseInsensitiveOrder) {
  Make(5, 2);
  const std::pair<const char*, uint8_t> files[] = {{"b.png", 20}, {"A.png", 10}, {"c.png", 30}};
  for (const auto& [name, v] : files) {
    // SaveWithFreeImage returns 1 when the file is written.
    ASSERT_EQ(Grey(64, 64, v).SaveWithFreeImage((tmp.path() / name).string()), 1);
    importPaths.push_back((tmp.path() / name).string());
  }
  importPaths.push_back((tmp.path() / "missing.png").string());  // skipped
  // The order of importPaths is b, A, c, yet the slots come out A, b, c; the file that is not
  // there is passed over.
  list->Import();
  ASSERT_EQ(list->GetCount(), 3);
  EXPECT_EQ(list->GetImage(0)->GetPlane(0)[0], 10);
  EXPECT_EQ(list->GetImage(1)->GetPlane(0)[0], 20);
  EXPECT_EQ(list->GetImage(2)->GetPlane(0)[0], 30);
  // The folder kept is that of the first file in sorted order.
  EXPECT_EQ(folders.importPath, (tmp.path() / "A.png").string());
  double x, y, m;
  list->GetImage(0)->GetCalibration(&x, &y, &m);
  // An imported image carries a calibration whose third value is 100.
  EXPECT_EQ(m, 100.0);
}

TEST_F(VisFieldsTest, ExportProposesNumberedNamesAndReportsFailures) {
  Make(100, 2);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(list->AppendImage(Grey(8, 8, uint8_t(i))), i);
  // With this export type the proposed names end in .png.
  folders.exportType = 6;
  // No paths are queued, so each of the 100 dialogs is cancelled, yet each image still gets its
  // own dialog.
  list->Export();  // every dialog cancelled
  ASSERT_EQ(saveInitial.size(), 100u);
  EXPECT_EQ(fs::path(saveInitial[0]).filename(), "Image-01.png");
  // The number has two digits: image 100 gives 100 % 100 = 0, so Image-00.
  EXPECT_EQ(fs::path(saveInitial[99]).filename(), "Image-00.png");
  EXPECT_EQ(saveTitles[0], "T37089");

  saveInitial.clear();
  list->ClearAll();
  ASSERT_EQ(list->AppendImage(Grey(64, 64, 77)), 0);  // common files are at least 64 wide
  ASSERT_EQ(list->AppendImage(Grey(64, 64, 78)), 1);
  // The second path's folder does not exist, so only the first write succeeds.
  savePaths = {(tmp.path() / "one.png").string(), (tmp.path() / "no" / "two.png").string()};
  list->Export();
  EXPECT_TRUE(fs::exists(tmp.path() / "one.png"));
  // After a save, the next proposal lies in the folder just used.
  EXPECT_EQ(fs::path(saveInitial[1]).parent_path(), tmp.path()) << "the last folder is proposed";
  ASSERT_EQ(messages.size(), 1u) << "the second write failed and says so";
  const std::string two = (tmp.path() / "no" / "two.png").string();
  EXPECT_TRUE(messages[0].startsWith(QString::fromStdString("T37628 " + two + ": ")))
      << messages[0].toStdString();
  CPlanarImage back;
  ASSERT_EQ(back.LoadWithFreeImage((tmp.path() / "one.png").string()), 1);
  EXPECT_EQ(back.GetPlane(0)[0], 77);
}

// Pairs of a description and its patterns, separated by |, ending in ||.
constexpr const char* kCaptureFilter =
    "Bitmap (*.bmp)|*.bmp|JPEG (*.jpg;*.jpeg)|*.jpg;*.jpeg|TIFF (*.tif)|*.tif|Targa (*.tga)|*.tga||";

TEST(SaveFilters, TheFilterOfThePathsExtension) {
  const struct {
    const char* path;
    int index;
  } cases[] = {{"/img/a.bmp", 1}, {"/img/a.jpeg", 2}, {"C.JPG", 2}, {"/x.y/a.tif", 3},
               {"a.tga", 4},      {"a.png", 0},       {"/x.y/noext", 0}, {"a.", 0}};
  // Indices count from 1 and 0 means no match. Extensions match regardless of case, a dot in a
  // folder name is no extension, and a bare trailing dot matches nothing.
  for (const auto& c : cases) EXPECT_EQ(FilterIndexOfExtension(kCaptureFilter, c.path), c.index) << c.path;
}

TEST(SaveFilters, TheSaveDialogOpensOnTheFilterOfThePath) {
  for (const auto& [path, shown] : {std::pair{"/tmp/cap0001.tif", "TIFF (*.tif)"},
                                    std::pair{"/tmp/cap0001.jpg", "JPEG (*.jpg *.jpeg)"}}) {
    QString selected;
    // The zero timer fires inside the save dialog's own event loop; it reads the chosen filter and
    // rejects the dialog, so saveFile returns.
    QTimer::singleShot(0, [&] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible()) {
          selected = dialog->selectedNameFilter();
          dialog->reject();
        }
      }
    });
    // The real file dialog, with no parent window.
    const std::string chosen = tesk::FieldGroupPrompts::Dialogs(nullptr).saveFile(
        QStringLiteral("Verify"), QString::fromLatin1(kCaptureFilter), path, QStringLiteral("bmp"), nullptr);
    // A rejected dialog gives an empty path.
    EXPECT_EQ(chosen, "");
    // The dialog shows the patterns separated by blanks, where the filter string has semicolons.
    EXPECT_EQ(selected, shown) << path;
  }
}

}  // namespace

}  // namespace tesk
