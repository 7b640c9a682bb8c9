// The multi-focus dialog over a real Field Group store: its status line and a whole run, in
// which the worker's messages reach the window on its own thread.
#include "imaging/image_history.h"
#include "imaging/ui/dlg_efi_visual.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QThread>
#include <chrono>
#include <cstring>

#include "imaging/fieldgroup/field_group_store.h"

namespace tesk {
namespace {

TEST(DlgEfiVisual, StatusLineAppendsTheLanguageTextsAndNeverFormatsThem) {
  CPlanarImage target(8, 8, 1);
  CLockedEfiTarget locked(target);
  EFIJOBINFO job;
  job.target = &locked;
  struct Case {
    const char* name;
    std::function<QString(int)> text;
    EfiStatus status;
    QString expected;
  };
  const auto german = [](int id) {
    if (id == kEfiTextCompleted) return QStringLiteral("fertig %1 %s ");
    if (id == kEfiTextToGo) return QStringLiteral("übrig.");
    return QString();  // the rest stays English
  };
  const Case cases[] = {
      // After the image of index 1 of 5 with 2000 ms for it: two blanks before the seconds.
      {"progress", nullptr, ProgressStatus(1, 5, 2000), "2/5 completed.  6s to go."},
      {"translated", german, ProgressStatus(3, 5, 1500), "4/5 fertig %1 %s  1s übrig."},
      {"done", nullptr, EfiStatus{EfiStatus::kDone}, "Job done!"},
      {"user break", nullptr, EfiStatus{EfiStatus::kUserBreak}, "User break!"},
      {"invalid", german, EfiStatus{EfiStatus::kInvalidInput}, "Invalid input image!"},
      {"empty", nullptr, EfiStatus{}, ""},
  };
  for (const Case& c : cases) {
    CDlgEfiVisual dialog(job, c.text);
    EXPECT_EQ(dialog.StatusText(c.status), c.expected) << c.name;
  }
}

// A textured 128 x 128 picture; `shift` moves the texture.
CPlanarImage Texture(int shift) {
  CPlanarImage image(128, 128, 1);
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) image.GetData()[y * 128 + x] = uint8_t(((x + shift) * 37 + y * 11) % 200);
  return image;
}

TEST(DlgEfiVisual, RunFillsTheRowsAndCannotBeClosedWhileTheWorkerRuns) {
  CFieldGroupStore store;
  ASSERT_TRUE(store.Allocate(8, 4));
  for (int i = 0; i < 4; ++i) ASSERT_GE(store.Append(Texture(i)), 0);
  CPlanarImage target = Texture(0);
  CLockedEfiTarget locked(target);
  CStoreImageSource source(store);
  EFIJOBINFO job;
  job.fields = &source;
  job.target = &locked;
  CDlgEfiVisual dialog(job, nullptr);
  dialog.show();
  auto* start = static_cast<QPushButton*>(dialog.control(CDlgEfiVisual::kStart));
  start->click();
  EXPECT_EQ(start->text(), "Abort");
  // Escape while the worker runs leaves the dialog open; the run ends of itself.
  dialog.reject();
  EXPECT_TRUE(dialog.isVisible());
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (dialog.model().running && std::chrono::steady_clock::now() < end) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
  ASSERT_FALSE(dialog.model().running);
  EXPECT_EQ(start->text(), "Start");
  auto* list = static_cast<QTableWidget*>(dialog.control(CDlgEfiVisual::kList));
  ASSERT_EQ(list->rowCount(), 3);
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ(list->item(r, 0)->text(), QString::number(r + 2));
    EXPECT_EQ(list->item(r, 1)->text(), "0");  // no alignment asked for
    EXPECT_EQ(list->item(r, 2)->text(), "0");
    EXPECT_FALSE(list->item(r, 3)->text().isEmpty());
  }
  EXPECT_EQ(static_cast<QLineEdit*>(dialog.control(CDlgEfiVisual::kStatus))->text(), "Job done!");
  auto* progress = static_cast<QProgressBar*>(dialog.control(CDlgEfiVisual::kProgress));
  EXPECT_EQ(progress->value(), progress->maximum());
  EXPECT_EQ(progress->maximum(), 4);
  dialog.reject();
  EXPECT_FALSE(dialog.isVisible());
}

}  // namespace
}  // namespace tesk
