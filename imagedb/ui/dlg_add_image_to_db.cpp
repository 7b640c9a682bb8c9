/*
 * Builds the store dialog: caption, date-and-time, author and description edits, started from the
 * proposed StoreTexts and the current time, with Add and Cancel wired to accept and reject. Each
 * edit and button is given its control id so that LocalizeDialog, called with IDD_ADD_IMAGE_TO_DB
 * when a language is given, can find the widgets to re-text. Texts reads the edits back, with the
 * date as "yyyy-MM-dd HH:mm:ss".
 */
#include "imagedb/ui/dlg_add_image_to_db.h"

#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "imagedb/ui/db_ports.h"
#include "resources/control_id.h"

namespace tesk {

namespace {
constexpr uint32_t IDOK = 1, IDCANCEL = 2;
}  // namespace

CDlgAddImageToDB::CDlgAddImageToDB(const StoreTexts& texts, const IDbTexts* lang, QWidget* parent)
    : QDialog(parent),
      m_caption(new QLineEdit(QString::fromStdString(texts.caption))),
      m_author(new QLineEdit(QString::fromStdString(texts.author))),
      m_description(new QPlainTextEdit(QString::fromStdString(texts.description))),
      m_date(new QDateTimeEdit(QDateTime::currentDateTime())) {
  setWindowTitle("Database");
  m_date->setDisplayFormat("yyyy-MM-dd HH:mm:ss");
  m_date->setCalendarPopup(true);
  // Tab moves the focus on instead of typing a tab into the description.
  m_description->setTabChangesFocus(true);
  m_description->setMinimumHeight(72);
  SetControlId(m_caption, IDC_DB_CAPTION);
  SetControlId(m_author, IDC_DB_AUTHOR);
  SetControlId(m_date, IDC_DB_DATE);
  SetControlId(m_description, IDC_DB_DESCRIPTION);

  auto* form = new QFormLayout;
  form->addRow("Caption:", m_caption);
  form->addRow("Date:", m_date);
  form->addRow("Author:", m_author);
  form->addRow("Description:", m_description);

  auto* buttons = new QDialogButtonBox;
  QPushButton* add = buttons->addButton("Add", QDialogButtonBox::AcceptRole);
  QPushButton* cancel = buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
  add->setDefault(true);
  SetControlId(add, IDOK);
  SetControlId(cancel, IDCANCEL);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
  resize(360, sizeHint().height());
  // Localisation comes last, once every widget exists and has its id; without a language the
  // English texts above stay.
  if (lang) lang->LocalizeDialog(this, IDD_ADD_IMAGE_TO_DB);
}

// The fields come in StoreTexts' order: caption, date, author, description.
StoreTexts CDlgAddImageToDB::Texts() const {
  return {m_caption->text().toStdString(),
          m_date->dateTime().toString("yyyy-MM-dd HH:mm:ss").toStdString(),
          m_author->text().toStdString(), m_description->toPlainText().toStdString()};
}

}  // namespace tesk
