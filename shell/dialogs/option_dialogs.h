#pragma once
// The option dialogs over the settings groups (program settings, JPEG quality, print layout,
// the four options of the image operations), the preset name and the window size.
#include <QString>

#include "shell/core/settings_groups.h"
#include "shell/dialogs/tesk_dialog.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QSlider;

namespace tesk {

// "Settings" (138) over the group "System".
class CDlgSettings : public CTeskDialog {
 public:
  CDlgSettings(SystemSettings& settings, const LanguageModule* lang, QWidget* parent = nullptr);
};

// "JPEG Options" (212) over the group "JPEG": the quality choice 0 "Best" to 4 "Limited".
class CDlgJPEG : public CTeskDialog {
 public:
  static constexpr uint32_t kChoiceIds[5] = {1378, 1047, 1049, 1203, 1204};
  CDlgJPEG(JpegSettings& settings, const LanguageModule* lang, QWidget* parent = nullptr);
  void OnInitDialog() override;
  void Choose(int index);

 protected:
  void OnStored() override;

 private:
  JpegSettings& m_settings;
  QButtonGroup* m_choices;
};

// "Image Layout" (156) over the group "Print".
class CDlgOptionPrint : public CTeskDialog {
 public:
  CDlgOptionPrint(PrintSettings& settings, const LanguageModule* lang, QWidget* parent = nullptr);
  void OnInitDialog() override;
  void SetAlignment(int alignment);
  void SetUnit(int unit);

 protected:
  void OnStored() override;

 private:
  PrintSettings& m_settings;
  QButtonGroup* m_alignment;
  QComboBox* m_unit;
};

// "Options for Panorama" (228) over the group "Pano": the grid of Matrix and the search.
class COptionPano : public CTeskDialog {
 public:
  static constexpr uint32_t kBlendId = 1444;
  COptionPano(PanoSettings& settings, const LanguageModule* lang, QWidget* parent = nullptr);
  void OnInitDialog() override;

 protected:
  void OnStored() override;

 private:
  PanoSettings& m_settings;
  QCheckBox* m_blend;
};

// "Preset Name" (179): the name of a new camera preset.
class CDlgPresetAdd : public CTeskDialog {
 public:
  explicit CDlgPresetAdd(const LanguageModule* lang, QWidget* parent = nullptr);
  void OnInitDialog() override;
  QString m_strName;

 protected:
  void OnStored() override;

 private:
  QLineEdit* m_name;
};

// "Window Size" (211): the client size of an image window, 64 to 3000 pixels each way.
class CDlgWindowSize : public CTeskDialog {
 public:
  explicit CDlgWindowSize(const LanguageModule* lang, QWidget* parent = nullptr);
  int32_t m_nWidth = 0;
  int32_t m_nHeight = 0;
};

// "Options for Flat-Field Correction" (169) over the group "Flatfield".
class CDlgFlat : public CTeskDialog {
 public:
  CDlgFlat(FlatfieldSettings& settings, const LanguageModule* lang, QWidget* parent = nullptr);
};

// "Options for Unsharp" (170) over the group "Unsharp".
class CDlgUnsharp : public CTeskDialog {
 public:
  CDlgUnsharp(UnsharpSettings& settings, const LanguageModule* lang, QWidget* parent = nullptr);
};

// "Increments" (168) over the group "Increment".
class CDlgIncr : public CTeskDialog {
 public:
  CDlgIncr(IncrementSettings& settings, const LanguageModule* lang, QWidget* parent = nullptr);
};

// "Options for Spherical Aberration Correction" (203) over the group "Deblur": a slider and
// its edit for the strength 1..200.
class CDlgDeblur : public CTeskDialog {
 public:
  CDlgDeblur(DeblurSettings& settings, const LanguageModule* lang, QWidget* parent = nullptr);
  void OnInitDialog() override;
  QSlider* Slider() const { return m_slider; }

 private:
  DeblurSettings& m_settings;
  QSlider* m_slider;
};

}  // namespace tesk
