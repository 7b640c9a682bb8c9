/*
 * Builds each option dialog on the shared frame. Numeric settings become range-checked fields
 * bound straight to their group. Radio groups, the check box, the combo and the slider are set
 * from the group in OnInitDialog and written back in OnStored, which runs only after OK has stored
 * the fields. Choice controls map to settings by position: a radio button's id in its group and
 * the combo's index are the values stored. The deblur slider only mirrors its position into the
 * strength edit, and that edit is what OK stores.
 */
#include "shell/dialogs/option_dialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include "shell/widgets/localize.h"

namespace tesk {

namespace {

// A group box of radio buttons; the button's index in the group is its choice.
QButtonGroup* AddChoices(CTeskDialog* dialog, QBoxLayout* body, const QString& title,
                         std::initializer_list<std::pair<uint32_t, const char*>> choices) {
  auto* box = new QGroupBox(title, dialog);
  auto* layout = new QVBoxLayout(box);
  auto* group = new QButtonGroup(dialog);
  int index = 0;
  for (const auto& [id, text] : choices) {
    auto* b = new QRadioButton(QString::fromUtf8(text), box);
    // A zero id leaves the button untagged, so Control cannot find it by id. In the print dialog
    // only the first alignment button is tagged.
    if (id) SetControlId(b, id);
    // Ids run 0, 1, 2 in the order given, so checkedId is directly the setting's value. It is -1
    // while no button is checked.
    group->addButton(b, index++);
    layout->addWidget(b);
  }
  body->addWidget(box);
  return group;
}

}  // namespace

CDlgSettings::CDlgSettings(SystemSettings& s, const LanguageModule* lang, QWidget* parent)
    : CTeskDialog(138, QStringLiteral("Settings"), lang, parent) {
  // Each field takes its range from the System group. OK refuses anything outside it and stores
  // none of the four.
  AddGroupField(1048, QStringLiteral("Number of Fields"), s, s.m_nFieldCount);
  AddGroupField(1050, QStringLiteral("Preallocated Memory (MB)"), s, s.m_nPreallocatedMB);
  AddGroupField(1063, QStringLiteral("Screen Gamma"), s, s.m_nScreenGamma);
  AddGroupField(1045, QStringLiteral("Number of Undo Steps"), s, s.m_nUndoSteps);
  Body()->addWidget(new QLabel(QStringLiteral("NOTE : Effective After Restarting This Program!"), this));
  AddButtons();
}

CDlgJPEG::CDlgJPEG(JpegSettings& s, const LanguageModule* lang, QWidget* parent)
    : CTeskDialog(212, QStringLiteral("JPEG Options"), lang, parent), m_settings(s) {
  m_choices = AddChoices(this, Body(), QStringLiteral("Image Quality"),
                         {{kChoiceIds[0], "Best"},
                          {kChoiceIds[1], "Good"},
                          {kChoiceIds[2], "Moderate"},
                          {kChoiceIds[3], "Average"},
                          {kChoiceIds[4], "Limited"}});
  AddButtons();
}

void CDlgJPEG::OnInitDialog() {
  CTeskDialog::OnInitDialog();
  // Choose ignores an index that has no button, which leaves nothing checked.
  Choose(m_settings.m_nQuality);
}

void CDlgJPEG::Choose(int index) {
  if (QAbstractButton* b = m_choices->button(index)) b->setChecked(true);
}

void CDlgJPEG::OnStored() {
  const int chosen = m_choices->checkedId();
  // With nothing checked, checkedId is -1 and the stored quality is left as it was.
  if (chosen >= 0) m_settings.m_nQuality = chosen;
}

COptionPano::COptionPano(PanoSettings& s, const LanguageModule* lang, QWidget* parent)
    : CTeskDialog(228, QStringLiteral("Options for Panorama"), lang, parent), m_settings(s) {
  AddGroupField(1436, QStringLiteral("Number of tiles per row"), s, s.columns);
  AddGroupField(1437, QStringLiteral("Number of rows"), s, s.rows);
  AddGroupField(1441, QStringLiteral("Stepping Percentage"), s, s.stepPercent);
  AddGroupField(1442, QStringLiteral("Maximum Deviation"), s, s.maxDeviation);
  AddGroupField(1443, QStringLiteral("Minimum Overlap"), s, s.minOverlap);
  m_blend = new QCheckBox(QStringLiteral("Blend Overlap"), this);
  // Tagged with kBlendId so that Control can find the box by that id.
  Tag(m_blend, kBlendId);
  Body()->addWidget(m_blend);
  AddButtons();
}

void COptionPano::OnInitDialog() {
  CTeskDialog::OnInitDialog();
  // Any nonzero blend shows as checked. OnStored writes back only 0 or 1.
  m_blend->setChecked(m_settings.blend != 0);
}

void COptionPano::OnStored() { m_settings.blend = m_blend->isChecked() ? 1 : 0; }

CDlgOptionPrint::CDlgOptionPrint(PrintSettings& s, const LanguageModule* lang, QWidget* parent)
    : CTeskDialog(156, QStringLiteral("Image Layout"), lang, parent), m_settings(s) {
  m_alignment = AddChoices(this, Body(), QStringLiteral("Alignment"),
                           {{1046, "AAA (All Images Automatically Aligned)"},
                            {0, "CAP (Current Image Absolutely Positioned)"},
                            {0, "CFP (Current Image Fit to Paper)"}});
  // Both group boxes exist before FieldsInto redirects the fields. Without the redirect, the
  // displacement and zoom fields would go into the dialog's own form.
  auto* displacement = new QGroupBox(QStringLiteral("Displacement for CAP"), this);
  auto* form = new QFormLayout(displacement);
  Body()->addWidget(displacement);
  auto* zoomBox = new QGroupBox(QStringLiteral("Zoom for AAA and CAP"), this);
  auto* zoomForm = new QFormLayout(zoomBox);
  Body()->addWidget(zoomBox);
  // Fields added from here on go into the displacement box until the next FieldsInto.
  FieldsInto(form);
  AddGroupField(1052, QStringLiteral("Horizontal"), s, s.m_nDisplacementX);
  AddGroupField(1053, QStringLiteral("Vertical"), s, s.m_nDisplacementY);
  m_unit = new QComboBox(displacement);
  m_unit->addItems({QStringLiteral("mm"), QStringLiteral("inch")});
  SetControlId(m_unit, 1411);
  // The unit combo sits in the displacement form with an empty label. Its index is the stored
  // unit: 0 for mm, 1 for inch.
  form->addRow(QString(), m_unit);
  // Switches the target form so that the zoom field lands in the second box.
  FieldsInto(zoomForm);
  AddGroupField(1051, QStringLiteral("Zoom"), s, s.m_dZoom);
  AddButtons();
}

void CDlgOptionPrint::OnInitDialog() {
  CTeskDialog::OnInitDialog();
  SetAlignment(m_settings.m_nAlignment);
  SetUnit(m_settings.m_nDisplacementUnit);
}

void CDlgOptionPrint::SetAlignment(int alignment) {
  if (QAbstractButton* b = m_alignment->button(alignment)) b->setChecked(true);
}

void CDlgOptionPrint::SetUnit(int unit) {
  // An out-of-range unit is ignored, and the combo keeps its current index.
  if (unit >= 0 && unit < m_unit->count()) m_unit->setCurrentIndex(unit);
}

void CDlgOptionPrint::OnStored() {
  // Each control is written back only when it has a selection, so -1 never reaches the settings.
  if (m_alignment->checkedId() >= 0) m_settings.m_nAlignment = m_alignment->checkedId();
  if (m_unit->currentIndex() >= 0) m_settings.m_nDisplacementUnit = m_unit->currentIndex();
}

CDlgPresetAdd::CDlgPresetAdd(const LanguageModule* lang, QWidget* parent)
    : CTeskDialog(179, QStringLiteral("Preset Name"), lang, parent) {
  m_name = AddEdit(1093, QStringLiteral("Name of the new preset:"));
  m_name->setMinimumWidth(220);
  AddButtons();
}

void CDlgPresetAdd::OnInitDialog() {
  CTeskDialog::OnInitDialog();
  // The caller sets m_strName before opening to prefill the edit. It is written back only through
  // OnStored on OK.
  m_name->setText(m_strName);
}

void CDlgPresetAdd::OnStored() { m_strName = m_name->text(); }

CDlgWindowSize::CDlgWindowSize(const LanguageModule* lang, QWidget* parent)
    : CTeskDialog(211, QStringLiteral("Window Size"), lang, parent) {
  // These fields are bound to the dialog's own members. The caller sets m_nWidth and m_nHeight
  // before opening and reads them after OK; a refused OK leaves both unchanged.
  AddIntField(1104, QStringLiteral("Width in Pixels"), m_nWidth, 64, 3000);
  AddIntField(1105, QStringLiteral("Height in Pixels"), m_nHeight, 64, 3000);
  AddButtons();
}

CDlgFlat::CDlgFlat(FlatfieldSettings& s, const LanguageModule* lang, QWidget* parent)
    : CTeskDialog(169, QStringLiteral("Options for Flat-Field Correction"), lang, parent) {
  AddGroupField(1054, QStringLiteral("Homogeneous Radius"), s, s.radius);
  AddButtons();
}

CDlgUnsharp::CDlgUnsharp(UnsharpSettings& s, const LanguageModule* lang, QWidget* parent)
    : CTeskDialog(170, QStringLiteral("Options for Unsharp"), lang, parent) {
  AddGroupField(1054, QStringLiteral("Mask Radius"), s, s.radius);
  AddGroupField(1074, QStringLiteral("Latitude Reduction"), s, s.latitude);
  AddGroupField(1105, QStringLiteral("High Boost"), s, s.highBoost);
  AddGroupField(1075, QStringLiteral("Combine"), s, s.combine);
  AddButtons();
}

CDlgIncr::CDlgIncr(IncrementSettings& s, const LanguageModule* lang, QWidget* parent)
    : CTeskDialog(168, QStringLiteral("Increments"), lang, parent) {
  AddGroupField(1072, QStringLiteral("Intensity"), s, s.intensity);
  AddGroupField(1076, QStringLiteral("Saturation"), s, s.saturation);
  AddGroupField(1073, QStringLiteral("Hue"), s, s.hue);
  AddButtons();
}

CDlgDeblur::CDlgDeblur(DeblurSettings& s, const LanguageModule* lang, QWidget* parent)
    : CTeskDialog(203, QStringLiteral("Options for Spherical Aberration Correction"), lang, parent), m_settings(s) {
  // The slider takes the same range as the strength field, so every slider position is a value the
  // edit accepts.
  m_slider = new QSlider(Qt::Horizontal, this);
  SetControlId(m_slider, 1206);
  const FieldRange<int32_t> r = RangeOf(s, s.strength);
  m_slider->setRange(r.lo, r.hi);
  m_slider->setPageStep(10);
  m_slider->setSingleStep(1);
  Body()->addWidget(m_slider);
  auto* marks = new QHBoxLayout;
  marks->addWidget(new QLabel(QStringLiteral("More Clarity"), this));
  marks->addStretch();
  marks->addWidget(new QLabel(QStringLiteral("No Effect (100)"), this));
  marks->addStretch();
  marks->addWidget(new QLabel(QStringLiteral("Less Noise"), this));
  Body()->addLayout(marks);
  // The edit, not the slider, is the bound field, so OK parses and range-checks the edit's text.
  QLineEdit* edit = AddGroupField(1207, QString(), s, s.strength);
  // The slider shows its position in the edit; OK stores what the edit holds.
  connect(m_slider, &QSlider::valueChanged, this, [edit](int v) { edit->setText(FieldText(int32_t(v))); });
  AddButtons();
}

void CDlgDeblur::OnInitDialog() {
  CTeskDialog::OnInitDialog();
  // Without the blocker, a stored strength outside the slider range would be clamped by setValue,
  // and the clamped number would be written over the edit's text.
  const QSignalBlocker block(m_slider);
  m_slider->setValue(m_settings.strength);
}

}  // namespace tesk
