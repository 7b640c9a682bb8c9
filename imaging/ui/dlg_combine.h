#pragma once
// Combine Interactively: a colour image assembled channel by channel from Field Group planes
// or constants, with tone operations and a two-handle tone curve per channel. The view runs
// it modally and draws the preview record while it runs; the work is CombineSession's.
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "imaging/fieldgroup/channel_combine.h"

#include <QDialog>
#include <QWidget>

class QButtonGroup;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSlider;

namespace tesk {

class CVisFields;

// The tone-curve picture: the histogram with the curve through the two handles, which the
// mouse drags.
class CombineCurvePicture : public QWidget {
 public:
  CombineCurvePicture(CombineSession& session, QWidget* parent);
  QSize sizeHint() const override { return {kSide + 8, kSide + 8}; }
  // Top left of the 128 x 128 picture inside the widget (centred).
  QPoint Origin() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  static constexpr int kSide = 128;
  CombineSession& m_session;
  QPoint m_last;
};

class CDlgCombine : public QDialog {
 public:
  static constexpr uint32_t kDialogId = 227;
  // Control ids of the dialog, by which the language layer re-texts it.
  enum : uint32_t {
    kRed = 1413, kGreen = 1414, kBlue = 1415,
    kComposite = 1418, kMonochrome = 1419, kChannelColor = 1417,
    kSource = 1420, kReload = 1421, kSlider = 1422, kValue = 1423, kSetConstant = 1424,
    kLog = 1425, kExp = 1426, kSpan = 1427, kInvert = 1428,
    kResetLut = 1429, kApplyLut = 1430, kPicture = 1431, kLoadLut = 1432, kSaveLut = 1433,
    kOk = 1, kCancel = 2,
  };

  // list and preview are borrowed for the run; without either the dialog is disabled.
  // previewChanged asks the view to draw the preview record again.
  CDlgCombine(CVisFields* list, COMBINEPREVIEW* preview, std::function<void()> previewChanged,
              QWidget* parent = nullptr);

  // Every control with its id, for LocalizeDialog.
  const std::vector<std::pair<uint32_t, QWidget*>>& controls() const { return m_controls; }
  QWidget* control(uint32_t id) const;
  CombineSession& session() { return m_session; }

  // File dialogs of Save LUT and Load LUT, replaceable in tests: a path, or empty.
  std::function<QString()> chooseSavePath;
  std::function<QString()> chooseLoadPath;

 private:
  template <typename W>
  W* Tag(W* w, uint32_t id) {
    m_controls.emplace_back(id, w);
    return w;
  }
  void Refresh();
  void ShowChannel();
  void OnSource(int k);
  void OnSetConstant();
  void OnSaveLut();
  void OnLoadLut();

  CVisFields* m_list;
  CombineSession m_session;
  std::function<void()> m_previewChanged;
  std::vector<std::pair<uint32_t, QWidget*>> m_controls;
  QButtonGroup* m_channels = nullptr;
  QButtonGroup* m_modes = nullptr;
  QComboBox* m_source = nullptr;
  QSlider* m_slider = nullptr;
  QLineEdit* m_value = nullptr;
  CombineCurvePicture* m_picture = nullptr;
};

}  // namespace tesk
