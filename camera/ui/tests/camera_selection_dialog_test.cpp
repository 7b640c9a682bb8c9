// The camera selection table: rows in use shown selected, and what OK makes of the
// selection the user leaves.
#include <gtest/gtest.h>

#include <QItemSelectionModel>
#include <QPushButton>
#include <QTableWidget>
#include <vector>

#include "camera/ui/camera_selection_dialog.h"

namespace tesk {
namespace {

// Rows 0 and 2 end in 1, and they are the two rows the first test expects shown selected. Row 2 is
// the one it expects as current.
std::vector<CameraListRow> Rows() {
  return {{kFamilyQuor, 1, "2c2tq", 1},   // another program's
          {kFamilyWelk, 1, "2b3tq", 0},
          {kFamilyWelk, 2, "2b1tq", 1},   // ours, the current row
          {kFamilyTarn, 1, "2a1tq", 0}};
}

// Clearing first drops the rows the dialog selected when it was built. An empty list therefore
// leaves nothing selected, which differs from not calling this at all.
void Select(CDlgCameraSelection& d, const std::vector<int>& rows) {
  d.List()->clearSelection();
  for (int r : rows)
    d.List()->selectionModel()->select(d.List()->model()->index(r, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// Column 0 shows each row's third field and column 1 its second. SelectedRow stays -1 until OK is
// pressed.
TEST(CameraSelectionDialog, ShowsModelsAndSubindicesWithTheCamerasInUseSelected) {
  CDlgCameraSelection d(Rows(), CameraSelectionTexts{});
  ASSERT_EQ(d.List()->rowCount(), 4);
  EXPECT_EQ(d.List()->item(1, 0)->text(), "2b3tq");
  EXPECT_EQ(d.List()->item(2, 1)->text(), "2");
  EXPECT_EQ(d.List()->horizontalHeaderItem(0)->text(), "Model");
  EXPECT_EQ(d.List()->horizontalHeaderItem(1)->text(), "Subindex");
  EXPECT_EQ(d.List()->selectionModel()->selectedRows().size(), 2);
  EXPECT_EQ(d.CurrentRow(), 2);
  EXPECT_EQ(d.SelectedRow(), -1);
}

// Each case builds a fresh dialog, so no selection carries over. Three rows {0,1,2} yield 1, the
// one not selected at start. A lone row yields itself, even one shown selected. Untouched, empty
// or cancelled yields -1.
TEST(CameraSelectionDialog, WhatOkMakesOfTheSelection) {
  struct Case {
    const char* what;
    std::vector<int> selected;  // empty with untouched: as shown
    bool untouched;
    bool ok;
    int chosen;
  };
  const Case cases[] = {
      {"OK with the rows as shown changes nothing", {}, true, true, -1},
      {"another camera", {3}, false, true, 3},
      {"another camera beside the ones shown", {0, 1, 2}, false, true, 1},
      {"the current camera alone, to open it again", {2}, false, true, 2},
      {"another program's camera alone", {0}, false, true, 0},
      {"nothing selected", {}, false, true, -1},
      {"cancel after choosing", {3}, false, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CDlgCameraSelection d(Rows(), CameraSelectionTexts{});
    if (!c.untouched) Select(d, c.selected);
    if (c.ok) d.OkButton()->click();
    else d.CancelButton()->click();
    EXPECT_EQ(d.result(), c.ok ? QDialog::Accepted : QDialog::Rejected);
    EXPECT_EQ(d.SelectedRow(), c.chosen);
  }
}

}  // namespace
}  // namespace tesk
