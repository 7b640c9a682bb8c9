// The combine dialog over a real Field Group list, driven through its controls.
#include "imaging/image_history.h"
#include "imaging/ui/dlg_combine.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <cstring>

#include "imaging/ui/vis_fields.h"
#include "platform/testing/temp_dir.h"

namespace tesk {

namespace {

using tesk::CDlgCombine;

// Opening calls do nothing and return 0, and each text is its id in digits; the dialog only needs
// the list.
struct NoHost : tesk::FieldGroupHost {
  int OpenFieldImage(std::unique_ptr<CImageHistory>, int) override { return 0; }
  int OpenNewImage(std::unique_ptr<CImageHistory>, const std::string&) override { return 0; }
  QString Text(uint32_t id) override { return QString::number(id); }
  QString Caption() override { return {}; }
};

class DlgCombineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    list = std::make_unique<tesk::CVisFields>(host, folders);
    // Four slots in one megabyte.
    ASSERT_TRUE(list->Create(4, 1, 6));
    CPlanarImage grey(8, 4, 1);
    // Pixel i has grey i * 8, so pixel 5 is 40, the value the first test reads back.
    for (int i = 0; i < 32; ++i) grey.GetData()[i] = uint8_t(i * 8);
    ASSERT_EQ(list->AppendImage(grey), 0);
    // The combo checked below has five entries: <None>, Field 1, and up to "Field 3 - Blue" at
    // index 4.
    ASSERT_EQ(list->AppendImage(CPlanarImage(16, 16, 3)), 1);  // another size
    ASSERT_EQ(list->AppendImage(CPlanarImage(8, 4, 3)), 2);
    preview = COMBINEPREVIEW::Create(8, 4);
    // redraws counts the calls of previewChanged.
    dlg = std::make_unique<CDlgCombine>(list.get(), preview.get(), [this] { ++redraws; });
  }
  // click() emits the button's signals as a user's click does.
  void Click(uint32_t id) { static_cast<QAbstractButton*>(dlg->control(id))->click(); }
  void Mouse(QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    QWidget* pic = dlg->control(CDlgCombine::kPicture);
    // Press and release name LeftButton as the button that changed; a move names none and carries
    // the held buttons.
    QMouseEvent e(type, at, pic->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                  buttons, Qt::NoModifier);
    QApplication::sendEvent(pic, &e);
  }

  NoHost host;
  tesk::FieldGroupFolders folders;
  std::unique_ptr<tesk::CVisFields> list;
  std::unique_ptr<COMBINEPREVIEW> preview;
  std::unique_ptr<CDlgCombine> dlg;
  int redraws = 0;
};

TEST_F(DlgCombineTest, SourcesFillTheChannelAndSelectTheirField) {
  auto* combo = static_cast<QComboBox*>(dlg->control(CDlgCombine::kSource));
  ASSERT_EQ(combo->count(), 5);
  EXPECT_EQ(combo->itemText(0), "<None>");
  EXPECT_EQ(combo->itemText(1), "Field 1");
  EXPECT_EQ(combo->itemText(4), "Field 3 - Blue");
  Click(CDlgCombine::kBlue);
  combo->setCurrentIndex(1);
  // setCurrentIndex does not emit activated, which is what a user's choice emits, so the test
  // emits it itself.
  emit combo->activated(1);
  EXPECT_EQ(list->GetSelectedIndex(), 0);
  EXPECT_EQ(preview->result[3 * 5 + 0], 40) << "blue is byte 0 of a pixel";
  EXPECT_EQ(preview->result[3 * 5 + 2], 0);
  EXPECT_GT(redraws, 0);

  Click(CDlgCombine::kInvert);
  // Invert turns 40 into 255 - 40 = 215.
  EXPECT_EQ(preview->result[3 * 5 + 0], 215);
  Click(CDlgCombine::kReload);
  // Reload fills the channel from its source again, which drops the inversion.
  EXPECT_EQ(preview->result[3 * 5 + 0], 40);
  Click(CDlgCombine::kMonochrome);
  EXPECT_EQ(preview->preview[3 * 5 + 2], 40) << "the blue channel in all three bytes";
}

TEST_F(DlgCombineTest, DraggingKeepsTheHandlesApart) {
  dlg->resize(dlg->sizeHint());
  auto* pic = static_cast<tesk::CombineCurvePicture*>(dlg->control(CDlgCombine::kPicture));
  pic->resize(pic->sizeHint());
  // The 128 x 128 picture is centred in the widget, so every point is given relative to Origin.
  const QPoint o = pic->Origin();
  // Between the handles at 0 and 127: both move; right by 10 would take the second out.
  Mouse(QEvent::MouseButtonPress, o + QPoint(60, 60), Qt::LeftButton);
  Mouse(QEvent::MouseMove, o + QPoint(70, 50), Qt::LeftButton);
  Mouse(QEvent::MouseButtonRelease, o + QPoint(70, 50), Qt::NoButton);
  auto& c = dlg->session().curve();
  EXPECT_EQ(c.x1, 0);
  EXPECT_EQ(c.y2, 127) << "up by 10 would leave the picture too";
  c.x1 = 20;
  Mouse(QEvent::MouseButtonPress, o + QPoint(5, 100), Qt::LeftButton);  // left of handle 1
  Mouse(QEvent::MouseMove, o + QPoint(100, 90), Qt::LeftButton);        // to 115: too close
  Mouse(QEvent::MouseMove, o + QPoint(110, 80), Qt::LeftButton);        // from 20 by 10
  Mouse(QEvent::MouseButtonRelease, o + QPoint(110, 80), Qt::NoButton);
  EXPECT_EQ(c.x1, 30);
  EXPECT_EQ(c.y1, 20);
  // The handle's fraction is its pixel over 127: 20 gives 20 / 127.
  EXPECT_FLOAT_EQ(c.fy1, 20.f / 127.f);
}

TEST_F(DlgCombineTest, CurveFilesThroughTheButtons) {
  tesk::testing::TempDir tmp;
  const QString path = QString::fromStdString((tmp.path() / "c.CCL").string());
  dlg->chooseSavePath = [&] { return path; };
  Click(CDlgCombine::kSaveLut);
  const auto bytes = tmp.path() / "c.CCL";
  ASSERT_TRUE(std::filesystem::exists(bytes));
  // A saved curve file is 16 bytes.
  EXPECT_EQ(std::filesystem::file_size(bytes), 16u);

  tmp.Write("bad.CCL", std::string("\xff\xff\xff\x7f\0\0\0\0\0\0\x80\x3f\0\0\x80\x3f", 16));  // NaN first
  dlg->session().curve().x1 = 50;
  dlg->chooseLoadPath = [&] { return QString::fromStdString((tmp.path() / "bad.CCL").string()); };
  Click(CDlgCombine::kLoadLut);
  // The x1 of 50 set before loading is gone, so the rejected file replaced the whole curve.
  EXPECT_EQ(dlg->session().curve().x1, 0) << "a bad file gives the default curve";
}

TEST(DlgCombineWithout, NoListOrPreviewDisablesTheDialog) {
  auto preview = COMBINEPREVIEW::Create(8, 4);
  // No list, and no previewChanged callback.
  CDlgCombine dlg(nullptr, preview.get(), nullptr);
  EXPECT_FALSE(dlg.control(CDlgCombine::kSource)->isEnabled());
  EXPECT_FALSE(dlg.control(CDlgCombine::kLog)->isEnabled());
  // OK stays enabled, so a disabled dialog can still be closed.
  EXPECT_TRUE(dlg.control(CDlgCombine::kOk)->isEnabled());
}

}  // namespace

}  // namespace tesk
