#pragma once
// The "Database" pane: a toolbar with the search controls over the record list. Its
// operations are those of the store (CImageDatabase); the pane adds the selection, the
// questions and the messages. The main frame puts it in a dock and routes its Database
// menu to OnCommand.
//
// Thread-bound: the user-interface thread.
#include <memory>
#include <string>
#include <vector>

#include <QWidget>

#include "imagedb/image_database.h"
#include "imagedb/ui/db_ports.h"

class QAction;
class QComboBox;
class QDateEdit;
class QGridLayout;
class QLabel;
class QLineEdit;
class QResizeEvent;
class QTableWidget;
class QToolBar;

namespace tesk {

// Message boxes, the store dialog and the wait cursor.
class QtDbPrompts : public IDbPrompts {
 public:
  QtDbPrompts(QWidget* owner, const IDbTexts* texts) : m_owner(owner), m_texts(texts) {}
  void Message(const QString& text) override;
  bool AskYesNo(const QString& question) override;
  bool EditStoreTexts(StoreTexts& texts) override;
  void Busy(bool busy) override;

 private:
  QWidget* m_owner;
  const IDbTexts* m_texts;
};

class CDBWorkBar : public QWidget {
 public:
  // Opens the database at paths; when that fails, the message shows and the defaults are
  // tried once more. prompts null: message boxes and the store dialog.
  CDBWorkBar(const DbPaths& paths, const DbPaths& defaults, IDbMainFrame& frame,
             const IDbTexts& texts, IDbPrompts* prompts = nullptr, QWidget* parent = nullptr);
  ~CDBWorkBar() override;

  // The Database commands; false for a command that is not the pane's.
  bool OnCommand(uint32_t id);

  void OnStore();
  void OnLoad();
  void DeleteSelectedRecords();
  void Refresh();
  void Search();
  void OnSearchFieldChange(int index);
  void CompactDatabase();
  void UpdateLanguage();

  // For the other parts of the program.
  std::string StoreImage(const IDbDocument& doc);
  void StoreMeasurements(const std::vector<MEASUREITEMINFO>& list, const std::string& caption);
  std::string FetchSelectedImage();
  void LoadMeasurements(const std::string& caption, std::vector<MEASUREITEMINFO>& list);

  CImageDatabase& database() { return *m_db; }
  QTableWidget* grid() const { return m_grid; }
  // Wide enough for the search row whole: no search control goes into an overflow menu.
  QSize minimumSizeHint() const override;

  QToolBar* toolBar() const { return m_toolBar; }
  // The label, the field chooser, Search and the field's inputs.
  QToolBar* searchBar() const { return m_searchBar; }
  QComboBox* searchField() const { return m_field; }
  QLineEdit* searchText() const { return m_text; }
  QDateEdit* fromDate() const { return m_from; }
  QDateEdit* toDate() const { return m_to; }

 private:
  void FillRecordGrid();
  std::vector<int> SelectedRows() const;
  void ReportFailure();
  void ApplyTexts();
  // The search controls beside the commands where the pane is wide enough, else below them.
  void ArrangeBars();
  void resizeEvent(QResizeEvent* e) override;

  IDbMainFrame& m_frame;
  const IDbTexts& m_texts;
  std::unique_ptr<IDbPrompts> m_ownPrompts;
  IDbPrompts* m_prompts;
  std::unique_ptr<CImageDatabase> m_db;

  QToolBar* m_toolBar;
  QToolBar* m_searchBar;
  QGridLayout* m_bars;
  QTableWidget* m_grid;
  QLabel* m_label;
  QComboBox* m_field;
  QAction* m_searchAction = nullptr;
  QLineEdit* m_text = nullptr;
  QDateEdit* m_from = nullptr;
  QDateEdit* m_to = nullptr;
  std::vector<QAction*> m_inputActions;
  std::vector<std::pair<QAction*, uint32_t>> m_commands;
};

}  // namespace tesk
