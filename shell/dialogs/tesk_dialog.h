#pragma once
// The common frame of the program's small modal dialogs: the caption and controls tagged
// with their resource ids so that LocalizeDialog re-texts them on opening, OK (1) and Cancel
// (2) with their icons, and the data exchange of the edit fields: on OK every field is
// checked against its range first; a bad one keeps the dialog open with the message and
// nothing is stored, otherwise all are stored at once.
#include <QBoxLayout>
#include <QDialog>
#include <QString>
#include <cstdint>
#include <functional>
#include <variant>
#include <vector>

#include "shell/dialogs/dialog_fields.h"

class QFormLayout;
class QLineEdit;
class QPushButton;

namespace tesk {

class LanguageModule;

inline constexpr uint32_t IDOK = 1;
inline constexpr uint32_t IDCANCEL = 2;

class CTeskDialog : public QDialog {
 public:
  CTeskDialog(uint32_t dialogId, const QString& caption, const LanguageModule* lang, QWidget* parent);

  // OnInitDialog, then the modal loop; QDialog::Accepted or Rejected.
  int DoModal();
  // Localises the dialog and shows the values in the fields.
  virtual void OnInitDialog();
  // save: checks and stores every field (false, with the message, when one is refused);
  // otherwise shows the values in the fields.
  bool UpdateData(bool save);
  virtual void OnOK();
  virtual void OnCancel();

  uint32_t DialogId() const { return m_dialogId; }
  // For dialogs made before the language module: the language of later showings.
  void SetLanguage(const LanguageModule* lang) { m_lang = lang; }
  // The tagged control with the id; null when there is none.
  QWidget* Control(uint32_t id) const;
  QLineEdit* Edit(uint32_t id) const;

  // Where the refusal message goes: a message box unless replaced (tests, scripted use).
  std::function<void(const QString&)> m_showMessage;
  const QString& LastMessage() const { return m_lastMessage; }

 protected:
  void reject() override { OnCancel(); }
  void Refuse(QWidget* field, const QString& message);

  QBoxLayout* Body() const { return m_body; }
  QFormLayout* Form();
  // The fields added next go into this form (a group box's) instead of the dialog's own.
  void FieldsInto(QFormLayout* form) { m_form = form; }
  // A tagged label or group text.
  QWidget* Tag(QWidget* widget, uint32_t id);
  QLineEdit* AddEdit(uint32_t id, const QString& label);
  QLineEdit* AddIntField(uint32_t id, const QString& label, int32_t& value, int32_t lo, int32_t hi);
  QLineEdit* AddFloatField(uint32_t id, const QString& label, float& value, float lo, float hi);
  QLineEdit* AddDoubleField(uint32_t id, const QString& label, double& value, double lo, double hi);
  // A field of a settings group with the group's own range.
  template <typename G, typename T>
  QLineEdit* AddGroupField(uint32_t id, const QString& label, G& group, T& field) {
    const FieldRange<T> r = RangeOf(group, field);
    if constexpr (std::is_same_v<T, int32_t>) return AddIntField(id, label, field, r.lo, r.hi);
    else if constexpr (std::is_same_v<T, float>) return AddFloatField(id, label, field, r.lo, r.hi);
    else return AddDoubleField(id, label, field, r.lo, r.hi);
  }
  // Checks beyond the single fields, on the values the fields would store; false refuses
  // (the override shows its own message through Refuse).
  virtual bool ValidateValues() { return true; }
  // Called on OK after the fields were stored.
  virtual void OnStored() {}
  void AddButtons();

  // The values the fields hold while OK is checked, by control id.
  struct Field {
    uint32_t id;
    QLineEdit* edit;
    std::variant<int32_t*, float*, double*> target;
    double lo, hi;
    double parsed = 0;  // the value being checked
  };
  const Field* FindField(uint32_t id) const;
  std::vector<Field> m_fields;

 private:
  uint32_t m_dialogId;
  const LanguageModule* m_lang;
  QBoxLayout* m_body = nullptr;
  QFormLayout* m_form = nullptr;
  QString m_lastMessage;
};

}  // namespace tesk
