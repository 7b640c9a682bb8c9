#pragma once
// The "Camera Control" property page: sliders for exposure, gain, gamma and saturation, the
// Auto, 50Hz, 60Hz and White Balance buttons and the two flip boxes, over the page model.
// Changes take effect at once; there is nothing to apply.
//
// Thread-bound: the thread of the property frame that shows it.
#include <QWidget>
#include <memory>

#include "capture_filter/base_classes.h"
#include "capture_filter/camera_control_page_model.h"

class QCheckBox;
class QLineEdit;
class QSlider;

namespace tesk::vandrel {

// The page's window. Controls carry their resource ids as object names ("1007").
class CameraControlWidget : public QWidget {
 public:
  CameraControlWidget(CameraControlPageModel* model, QWidget* parent = nullptr);

  // Shows what the model holds.
  void Refresh();
  QSlider* SliderOf(CameraControlPageModel::Slider slider) const { return m_sliders[static_cast<int>(slider)]; }

 private:
  void Moved(CameraControlPageModel::Slider slider, int position);

  CameraControlPageModel* m_model;
  QSlider* m_sliders[4] = {};
  QLineEdit* m_min[4] = {};
  QLineEdit* m_value[4] = {};
  QLineEdit* m_max[4] = {};
  QCheckBox* m_flipH = nullptr;
  QCheckBox* m_flipV = nullptr;
};

class CCameraControlPage final : public CUnknown, public IPropertyPage {
 public:
  static constexpr int kDialogId = 101;
  static constexpr int kTitleId = 1;

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override { return NonDelegatingAddRef(); }
  ULONG Release() override { return NonDelegatingRelease(); }

  HRESULT SetObjects(uint32_t count, IUnknown** objects) override;
  HRESULT Activate(void* parentWidget) override;
  HRESULT Deactivate() override;
  HRESULT GetTitle(std::string* title) override;
  HRESULT IsPageDirty() override { return S_FALSE; }
  HRESULT Apply() override { return S_OK; }

  CameraControlWidget* Widget() const { return m_widget; }
  CameraControlPageModel& Model() { return m_model; }

 private:
  CameraControlPageModel m_model;
  CameraControlWidget* m_widget = nullptr;  // owned by its parent window
};

}  // namespace tesk::vandrel
