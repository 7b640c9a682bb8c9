/*
 * Implements the shared frame of the modal dialogs. Widgets are tagged with control ids and found
 * again by id, and each edit field is registered with a target variable and a range. OK runs a
 * two-phase exchange: UpdateData(true) parses every field into Field::parsed, ValidateValues
 * checks the parsed values together, and only then are all targets written. OnStored then lets a
 * subclass save its other controls before accept. OnInitDialog must run before the dialog is used,
 * as DoModal does, so that the fields show the current values.
 */
#include "shell/dialogs/tesk_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "shell/widgets/localize.h"

namespace tesk {

CTeskDialog::CTeskDialog(uint32_t dialogId, const QString& caption, const LanguageModule* lang, QWidget* parent)
    : QDialog(parent), m_dialogId(dialogId), m_lang(lang) {
  setWindowTitle(caption);
  setModal(true);
  m_body = new QVBoxLayout(this);
  // Refuse calls this only when it is set. A caller can null it so that a refusal opens no
  // blocking box.
  m_showMessage = [this](const QString& text) { QMessageBox::warning(this, windowTitle(), text); };
}

QFormLayout* CTeskDialog::Form() {
  // The form is created on first use and appended to the body at that moment, so it follows
  // anything the body already holds.
  if (!m_form) {
    m_form = new QFormLayout;
    m_body->addLayout(m_form);
  }
  return m_form;
}

QWidget* CTeskDialog::Tag(QWidget* widget, uint32_t id) {
  SetControlId(widget, id);
  return widget;
}

QLineEdit* CTeskDialog::AddEdit(uint32_t id, const QString& label) {
  auto* edit = new QLineEdit(this);
  edit->setMaxLength(120);
  SetControlId(edit, id);
  auto* text = new QLabel(label, this);
  text->setBuddy(edit);
  Form()->addRow(text, edit);
  return edit;
}

QLineEdit* CTeskDialog::AddIntField(uint32_t id, const QString& label, int32_t& value, int32_t lo, int32_t hi) {
  QLineEdit* e = AddEdit(id, label);
  // All three field kinds keep their bounds as double. UpdateData narrows them back to the
  // target's type when parsing.
  m_fields.push_back({id, e, &value, double(lo), double(hi)});
  return e;
}

QLineEdit* CTeskDialog::AddFloatField(uint32_t id, const QString& label, float& value, float lo, float hi) {
  QLineEdit* e = AddEdit(id, label);
  m_fields.push_back({id, e, &value, double(lo), double(hi)});
  return e;
}

QLineEdit* CTeskDialog::AddDoubleField(uint32_t id, const QString& label, double& value, double lo, double hi) {
  QLineEdit* e = AddEdit(id, label);
  m_fields.push_back({id, e, &value, lo, hi});
  return e;
}

void CTeskDialog::AddButtons() {
  auto* box = new QDialogButtonBox(this);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  ok->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
  cancel->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
  for (QPushButton* b : {ok, cancel}) b->setIconSize(QSize(16, 16));
  ok->setDefault(true);
  SetControlId(ok, IDOK);
  SetControlId(cancel, IDCANCEL);
  box->addButton(ok, QDialogButtonBox::AcceptRole);
  box->addButton(cancel, QDialogButtonBox::RejectRole);
  // The buttons call the virtual OnOK and OnCancel rather than accept and reject, so overrides
  // that restore or push state still run.
  connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  m_body->addWidget(box);
}

int CTeskDialog::DoModal() {
  OnInitDialog();
  return exec();
}

void CTeskDialog::OnInitDialog() {
  // With no language module, the texts given at construction stay.
  if (m_lang) LocalizeDialog(*m_lang, this, m_dialogId);
  UpdateData(false);
}

QWidget* CTeskDialog::Control(uint32_t id) const {
  // Searches all descendants on every call and returns the first widget whose id matches.
  for (QWidget* w : findChildren<QWidget*>())
    if (ControlId(w) == id) return w;
  return nullptr;
}

QLineEdit* CTeskDialog::Edit(uint32_t id) const { return qobject_cast<QLineEdit*>(Control(id)); }

const CTeskDialog::Field* CTeskDialog::FindField(uint32_t id) const {
  for (const Field& f : m_fields)
    if (f.id == id) return &f;
  return nullptr;
}

void CTeskDialog::Refuse(QWidget* field, const QString& message) {
  // The message is kept even with no hook set, so scripted callers can read it through
  // LastMessage.
  m_lastMessage = message;
  if (m_showMessage) m_showMessage(message);
  if (field) {
    field->setFocus();
    // Focuses the offending edit and selects its text so it can be retyped at once.
    if (auto* e = qobject_cast<QLineEdit*>(field)) e->selectAll();
  }
}

bool CTeskDialog::UpdateData(bool save) {
  if (!save) {
    for (const Field& f : m_fields)
      std::visit([&](auto* p) { f.edit->setText(FieldText(*p)); }, f.target);
    return true;
  }
  // Every field is checked before any is stored.
  for (Field& f : m_fields) {
    bool ok = false;
    std::visit(
        [&](auto* p) {
          using T = std::remove_pointer_t<decltype(p)>;
          if constexpr (std::is_same_v<T, int32_t>) {
            // The bounds are narrowed back to the target type. An empty optional means the text
            // was not a number of that type within the bounds.
            const auto v = ParseIntField(f.edit->text(), int32_t(f.lo), int32_t(f.hi));
            if ((ok = v.has_value())) f.parsed = *v;
          } else if constexpr (std::is_same_v<T, float>) {
            const auto v = ParseFloatField(f.edit->text(), float(f.lo), float(f.hi));
            if ((ok = v.has_value())) f.parsed = *v;
          } else {
            const auto v = ParseDoubleField(f.edit->text(), f.lo, f.hi);
            if ((ok = v.has_value())) f.parsed = *v;
          }
        },
        f.target);
    if (!ok) {
      // The message states the range in the target's own form, for example "between 1 and 16" for
      // the undo steps.
      const bool whole = std::holds_alternative<int32_t*>(f.target);
      Refuse(f.edit, whole ? QStringLiteral("Please enter an integer between %1 and %2.")
                                 .arg(qint64(f.lo))
                                 .arg(qint64(f.hi))
                           : QStringLiteral("Please enter a number between %1 and %2.")
                                 .arg(FieldText(f.lo), FieldText(f.hi)));
      // Stops at the first refused field, in the order the fields were added. Later fields are not
      // parsed, and nothing is stored.
      return false;
    }
  }
  // Runs only after every field has parsed, on the parsed values. A cross check such as the LUT
  // distance therefore sees exactly what would be stored.
  if (!ValidateValues()) return false;
  for (const Field& f : m_fields)
    std::visit([&](auto* p) { *p = static_cast<std::remove_pointer_t<decltype(p)>>(f.parsed); }, f.target);
  return true;
}

void CTeskDialog::OnOK() {
  if (!UpdateData(true)) return;
  // Runs only after a successful store and before accept, so a subclass's other controls are saved
  // together with the fields.
  OnStored();
  accept();
}

// Calls the base reject directly. Calling reject() here would go back through the override into
// OnCancel again.
void CTeskDialog::OnCancel() { QDialog::reject(); }

}  // namespace tesk
