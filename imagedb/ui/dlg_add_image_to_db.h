#pragma once
// The store dialog "Database": caption, date and time, author and description of the image
// being stored.
#include <QDialog>

#include "imagedb/image_database.h"

class QDateTimeEdit;
class QLineEdit;
class QPlainTextEdit;

namespace tesk {

class IDbTexts;

class CDlgAddImageToDB : public QDialog {
 public:
  // The edits start with the texts, the date with the current date and time.
  CDlgAddImageToDB(const StoreTexts& texts, const IDbTexts* lang, QWidget* parent = nullptr);

  // The edits and the date as "yyyy-MM-dd HH:mm:ss".
  StoreTexts Texts() const;

  QLineEdit* captionEdit() const { return m_caption; }
  QLineEdit* authorEdit() const { return m_author; }
  QPlainTextEdit* descriptionEdit() const { return m_description; }
  QDateTimeEdit* dateEdit() const { return m_date; }

 private:
  QLineEdit* m_caption;
  QLineEdit* m_author;
  QPlainTextEdit* m_description;
  QDateTimeEdit* m_date;
};

}  // namespace tesk
