/*
 * Builds the Database pane: a command toolbar and a search toolbar, laid in a grid side by side or
 * one above the other, over a record table filled from CImageDatabase. Each toolbar action and
 * each menu command goes through OnCommand to a handler that calls the store, refills the table
 * with FillRecordGrid and reports the store's error through the IDbPrompts port. QtDbPrompts is
 * the port built when none is passed: message boxes, the store dialog and the wait cursor.
 * OnSearchFieldChange creates and swaps the search inputs, and Search reads them. BusyScope
 * brackets long store calls with Busy(true) and Busy(false).
 */
#include "imagedb/ui/db_work_bar.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

#include "imagedb/ui/dlg_add_image_to_db.h"
#include "resources/control_id.h"

namespace tesk {

namespace {

constexpr int kFieldListWidth = 80;
constexpr int kDateWidth = 85;
constexpr int kTextWidth = 100;
// Number, caption, date, author and description, the order in which FillRecordGrid both labels and
// fills the columns.
constexpr int kColumns = 5;
// A column is never widened past this many average characters by its longest cell; a
// longer text is elided in the cell and shown whole in its tooltip.
constexpr int kMaxColumnChars = 40;

QString FromStd(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

void QtDbPrompts::Message(const QString& text) {
  // With an owner, the box is parented to the owner's top-level window; the application's name is
  // the box's title.
  QMessageBox::information(m_owner ? m_owner->window() : nullptr, QApplication::applicationName(),
                           text);
}

bool QtDbPrompts::AskYesNo(const QString& question) {
  return QMessageBox::question(m_owner ? m_owner->window() : nullptr,
                               QApplication::applicationName(), question,
                               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

bool QtDbPrompts::EditStoreTexts(StoreTexts& texts) {
  CDlgAddImageToDB dlg(texts, m_texts);  // no owner window, as the dialog always had
  // On Cancel the caller's texts stay as they were; only Accept copies the dialog's edits back
  // into them.
  if (dlg.exec() != QDialog::Accepted) return false;
  texts = dlg.Texts();
  return true;
}

void QtDbPrompts::Busy(bool busy) {
  if (busy) {
    // Each Busy(true) pushes an override cursor that a later Busy(false) must pop, so the calls
    // have to come in pairs.
    QApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    QApplication::restoreOverrideCursor();
  }
}

namespace {
// The wait cursor for one scope.
class BusyScope {
 public:
  explicit BusyScope(IDbPrompts& p) : m_p(p) { m_p.Busy(true); }
  // Ends the busy state on every way out of the scope, early returns included.
  ~BusyScope() { m_p.Busy(false); }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  IDbPrompts& m_p;
};
}  // namespace

// The member order matters: m_ownPrompts exists only when prompts is null and is initialised
// before m_prompts, which then points at it, so m_prompts is never null.
CDBWorkBar::CDBWorkBar(const DbPaths& paths, const DbPaths& defaults, IDbMainFrame& frame,
                       const IDbTexts& texts, IDbPrompts* prompts, QWidget* parent)
    : QWidget(parent),
      m_frame(frame),
      m_texts(texts),
      m_ownPrompts(prompts ? nullptr : std::make_unique<QtDbPrompts>(this, &texts)),
      m_prompts(prompts ? prompts : m_ownPrompts.get()),
      m_db(std::make_unique<CImageDatabase>(paths)),
      m_toolBar(new QToolBar(this)),
      m_searchBar(new QToolBar(this)),
      m_bars(new QGridLayout),
      m_grid(new QTableWidget(this)),
      m_label(new QLabel),
      m_field(new QComboBox) {
  setObjectName("DBWorkBar");
  // Pictures as on the program's other toolbars; the texts, from the language, are their
  // tooltips.
  for (QToolBar* bar : {m_toolBar, m_searchBar}) {
    bar->setIconSize(QSize(16, 16));
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
  }
  // Each command action carries its id both in its data and in m_commands, which ApplyTexts walks
  // to set texts and icons; triggering the action calls OnCommand with that id.
  const auto command = [&](QToolBar* bar, uint32_t id) {
    QAction* a = bar->addAction(QString());
    a->setData(id);
    connect(a, &QAction::triggered, this, [this, id] { OnCommand(id); });
    m_commands.emplace_back(a, id);
    return a;
  };
  command(m_toolBar, ID_DB_STORE);
  command(m_toolBar, ID_DB_LOAD);
  command(m_toolBar, ID_DB_DELETE);
  m_toolBar->addSeparator();
  command(m_toolBar, ID_DB_REFRESH);
  m_toolBar->addSeparator();
  SetControlId(m_label, ID_DB_SEARCH_LABEL);
  m_searchBar->addWidget(m_label);
  m_field->setFixedWidth(kFieldListWidth);
  SetControlId(m_field, ID_DB_SEARCH_FIELD);
  m_searchBar->addWidget(m_field);
  m_searchAction = command(m_searchBar, ID_DB_SEARCH);
  // activated is emitted only for a choice the user makes, not for setCurrentIndex, so ApplyTexts'
  // reset to -1 does not swap the search inputs.
  connect(m_field, &QComboBox::activated, this, &CDBWorkBar::OnSearchFieldChange);

  m_grid->setObjectName("DBGrid");
  SetControlId(m_grid, IDC_DB_GRID);
  m_grid->setColumnCount(kColumns);
  m_grid->verticalHeader()->hide();
  m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_grid->setWordWrap(false);
  m_grid->setTextElideMode(Qt::ElideRight);
  QHeaderView* header = m_grid->horizontalHeader();
  header->setDefaultAlignment(Qt::AlignCenter);
  // A click on a heading sorts by that column until the list is filled again, which shows
  // the store's order, newest first; the view's own sorting would carry the click over.
  header->setSectionsClickable(true);
  header->setSortIndicatorShown(true);
  // Section -1 means no column is sorted, so the rows keep the store's order.
  header->setSortIndicator(-1, Qt::AscendingOrder);
  connect(header, &QHeaderView::sortIndicatorChanged, this,
          [this](int column, Qt::SortOrder order) {
            // The reset to -1 comes through here too and must not sort anything.
            if (column >= 0) m_grid->sortItems(column, order);
          });

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  m_bars->setContentsMargins(0, 0, 0, 0);
  m_bars->setSpacing(0);
  m_bars->addWidget(m_toolBar, 0, 0);
  m_bars->addWidget(m_searchBar, 0, 1);
  m_bars->setColumnStretch(2, 1);
  layout->addLayout(m_bars);
  layout->addWidget(m_grid, 1);

  // The texts are set before the first fill, and their widths decide the first arrangement of the
  // bars.
  ApplyTexts();

  std::string firstError;
  // When OpenAtStart returns false, the first error is shown and then the store's own error. When
  // it returns true but firstError is set, the message is still shown, but no failure is reported.
  if (!m_db->OpenAtStart(defaults, &firstError)) {
    m_prompts->Message(FromStd(firstError));
    ReportFailure();
  } else if (!firstError.empty()) {
    m_prompts->Message(FromStd(firstError));
  }
  // The table is filled even after a failed open, and then shows whatever records the store holds.
  FillRecordGrid();
}

CDBWorkBar::~CDBWorkBar() = default;

void CDBWorkBar::ApplyTexts() {
  m_label->setText(m_texts.String(IDS_SEARCH_IN));
  // Clearing the list and adding the three names again leaves no field chosen. The order Date,
  // Author, Description must match SearchField's values, because Search and OnSearchFieldChange
  // convert between the index and the enum.
  m_field->clear();
  m_field->addItems({m_texts.String(IDS_FIELD_DATE), m_texts.String(IDS_FIELD_AUTHOR),
                     m_texts.String(IDS_FIELD_DESCRIPTION)});
  m_field->setCurrentIndex(-1);
  for (auto [action, id] : m_commands) {
    const QString tip = m_texts.Tooltip(id);
    // The buttons show icons only, so the tooltip string serves as both the action's text and its
    // tooltip.
    action->setText(tip);
    action->setToolTip(tip);
    action->setIcon(m_texts.CommandIcon(id));
  }
  m_field->setToolTip(m_texts.Tooltip(ID_DB_SEARCH_FIELD));
  // New texts change the bars' preferred widths.
  ArrangeBars();
}

void CDBWorkBar::ArrangeBars() {
  updateGeometry();  // the inputs of another field may need another width
  // For example, bars 300 and 250 wide fit a 600-wide pane, so the search bar goes to row 0,
  // column 1; at 500 wide it goes to row 1, column 0 and spans three columns.
  const bool oneRow = m_toolBar->sizeHint().width() + m_searchBar->sizeHint().width() <= width();
  const int row = oneRow ? 0 : 1, column = oneRow ? 1 : 0;
  int r = 0, c = 0, rs = 0, cs = 0;
  m_bars->getItemPosition(m_bars->indexOf(m_searchBar), &r, &c, &rs, &cs);
  // The widget is moved only when its cell changes, not on every resize.
  if (r == row && c == column) return;
  m_bars->removeWidget(m_searchBar);
  m_bars->addWidget(m_searchBar, row, column, 1, oneRow ? 1 : 3);
}

QSize CDBWorkBar::minimumSizeHint() const {
  const QSize least = QWidget::minimumSizeHint();
  // Stacked, each bar needs its whole width on its own row, so the wider bar sets the minimum.
  const int row = std::max(m_toolBar->sizeHint().width(), m_searchBar->sizeHint().width());
  return {std::max(least.width(), row), least.height()};
}

void CDBWorkBar::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  ArrangeBars();
}

// Returns true for each of the six pane commands after running it; false tells the caller that the
// id is not the pane's.
bool CDBWorkBar::OnCommand(uint32_t id) {
  switch (id) {
    case ID_DB_STORE: OnStore(); return true;
    case ID_DB_LOAD: OnLoad(); return true;
    case ID_DB_DELETE: DeleteSelectedRecords(); return true;
    case ID_DB_REFRESH: Refresh(); return true;
    case ID_DB_SEARCH: Search(); return true;
    case ID_DB_COMPACT: CompactDatabase(); return true;
    default: return false;
  }
}

void CDBWorkBar::ReportFailure() {
  // When the store's error is empty, no message is shown.
  if (!m_db->error().empty()) m_prompts->Message(FromStd(m_db->error()));
}

void CDBWorkBar::FillRecordGrid() {
  const auto& records = m_db->records();
  {
    // Blocking the header's signals keeps the reset away from the sort slot, and the reset lets
    // the new rows appear in the store's order instead of being sorted by the last heading click.
    const QSignalBlocker block(m_grid->horizontalHeader());
    m_grid->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
  }
  // clearContents deletes the items but keeps the header, whose labels are set again in the
  // current language.
  m_grid->clearContents();
  m_grid->setHorizontalHeaderLabels(
      {m_texts.String(IDS_COLUMN_NUMBER), m_texts.String(IDS_COLUMN_CAPTION),
       m_texts.String(IDS_FIELD_DATE), m_texts.String(IDS_FIELD_AUTHOR),
       m_texts.String(IDS_FIELD_DESCRIPTION)});
  m_grid->setRowCount(static_cast<int>(records.size()));
  for (int r = 0; r < static_cast<int>(records.size()); ++r) {
    const ImageRecord& rec = records[static_cast<size_t>(r)];
    auto* number = new QTableWidgetItem;
    // An int in DisplayRole sorts 10 after 9; as text, "10" would sort after "1".
    number->setData(Qt::DisplayRole, r + 1);  // sorts as a number
    const QString cells[] = {FromStd(rec.caption), FromStd(rec.date), FromStd(rec.author),
                             FromStd(rec.description)};
    m_grid->setItem(r, 0, number);
    for (int c = 1; c < kColumns; ++c) {
      auto* item = new QTableWidgetItem(cells[c - 1]);
      // Only a cell longer than kMaxColumnChars characters gets a tooltip, since only such a cell
      // may be elided.
      if (cells[c - 1].size() > kMaxColumnChars) item->setToolTip(cells[c - 1]);
      m_grid->setItem(r, c, item);
    }
    for (int c = 0; c < kColumns; ++c) m_grid->item(r, c)->setTextAlignment(Qt::AlignCenter);
  }
  m_grid->resizeColumnsToContents();
  // For example, an average character width of 7 pixels caps each column at 280 pixels, after
  // resizeColumnsToContents has measured the longest cell.
  const int widest = m_grid->fontMetrics().averageCharWidth() * kMaxColumnChars;
  for (int c = 0; c < kColumns; ++c) m_grid->setColumnWidth(c, std::min(m_grid->columnWidth(c), widest));
  m_grid->resizeRowsToContents();
}

// With row selection, selectedIndexes holds one index for each selected cell, five for each row;
// the set removes duplicates and sorts the rows in ascending order.
std::vector<int> CDBWorkBar::SelectedRows() const {
  std::set<int> rows;
  for (const QModelIndex& i : m_grid->selectionModel()->selectedIndexes()) rows.insert(i.row());
  return {rows.begin(), rows.end()};
}

void CDBWorkBar::Refresh() {
  // The table is refilled even when the refresh fails.
  if (!m_db->Refresh()) ReportFailure();
  FillRecordGrid();
}

void CDBWorkBar::UpdateLanguage() {
  ApplyTexts();
  // Refreshing after the new texts relabels the headers and shows all records again.
  Refresh();
}

// A field of the same kind keeps its inputs (Author to Description keeps the text box). A field of
// another kind first has the old inputs removed from the bar and deleted. An index outside the
// three, such as -1, leaves the inputs as they are.
void CDBWorkBar::OnSearchFieldChange(int index) {
  const auto dropInputs = [this] {
    for (QAction* a : m_inputActions) m_searchBar->removeAction(a);
    m_inputActions.clear();
    delete m_text;
    delete m_from;
    delete m_to;
    m_text = nullptr;
    m_from = m_to = nullptr;
  };
  if (index == static_cast<int>(SearchField::Date)) {
    if (m_from) return;
    dropInputs();
    // Both pickers start at today's date.
    m_from = new QDateEdit(QDate::currentDate());
    m_to = new QDateEdit(QDate::currentDate());
    for (QDateEdit* d : {m_from, m_to}) {
      d->setDisplayFormat("yyyy-MM-dd");
      d->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
      d->setFixedWidth(kDateWidth);
      m_inputActions.push_back(m_searchBar->addWidget(d));
    }
  } else if (index == static_cast<int>(SearchField::Author) ||
             index == static_cast<int>(SearchField::Description)) {
    if (m_text) return;
    dropInputs();
    m_text = new QLineEdit;
    m_text->setFixedWidth(kTextWidth);
    // Pressing Return in the box runs the search.
    connect(m_text, &QLineEdit::returnPressed, this, &CDBWorkBar::Search);
    m_inputActions.push_back(m_searchBar->addWidget(m_text));
  }
  // The new inputs change the search bar's width, which may move it to the other row.
  ArrangeBars();
}

void CDBWorkBar::Search() {
  SearchInput input;
  // When the chosen field has no inputs of its own kind (no field chosen, or OnSearchFieldChange
  // not yet run for it), the search runs with SearchField::None.
  input.field = static_cast<SearchField>(m_field->currentIndex());
  if (input.field == SearchField::Date && m_from && m_to) {
    input.fromDate = m_from->date().toString("yyyy-MM-dd").toStdString();
    input.toDate = m_to->date().toString("yyyy-MM-dd").toStdString();
  } else if (input.field != SearchField::Date && m_text) {
    input.text = m_text->text().toStdString();
  } else {
    input.field = SearchField::None;
  }
  // Filled replaces the list. NotFound leaves the list as it was and tells the user. Unchanged
  // does nothing.
  switch (m_db->Search(input)) {
    case SearchOutcome::Filled: FillRecordGrid(); break;
    case SearchOutcome::NotFound: m_prompts->Message(m_texts.String(IDS_RECORD_NOT_FOUND)); break;
    case SearchOutcome::Unchanged: break;
    case SearchOutcome::Failed: ReportFailure(); break;
  }
}

void CDBWorkBar::OnStore() {
  IDbDocument* doc = m_frame.ActiveDocument();
  // With no active document, or a document without history, nothing happens and no message is
  // shown.
  if (!doc || !doc->History()) return;
  // The history goes to the store's exchange file before StoreImage, which is not given the
  // history.
  if (!m_db->WriteExchangeFile(*doc->History())) {
    ReportFailure();
    return;
  }
  StoreImage(*doc);
}

std::string CDBWorkBar::StoreImage(const IDbDocument& doc) {
  // The store proposes the texts from the document's database caption and its title.
  StoreTexts texts = m_db->ProposeStoreTexts(doc.DbCaption(), doc.Title());
  // An empty caption comes back on Cancel, on a No to replacing and on a failed store.
  if (!m_prompts->EditStoreTexts(texts)) return {};
  // The texts are normalised before the existence check, so the check sees the caption that will
  // be stored.
  texts.Normalize();
  bool replace = false;
  if (m_db->CaptionExists(texts.caption)) {
    const QString question = m_texts.String(IDS_RECORD_EXISTS) + " '" + FromStd(texts.caption) +
                             " '." + m_texts.String(IDS_REPLACE_RECORD);
    if (!m_prompts->AskYesNo(question)) return {};
    replace = true;
  }
  // The image and its measurement values go in together.
  const std::vector<MEASUREITEMINFO> values = doc.Measurements();
  std::string caption;
  StoreOutcome outcome;
  {
    BusyScope busy(*m_prompts);
    outcome = m_db->StoreImage(texts, replace, &values, &caption);
  }
  // The table is refilled whatever the outcome.
  FillRecordGrid();
  if (outcome != StoreOutcome::Stored) {
    ReportFailure();
    return {};
  }
  // This is the caption the store reported back through its out parameter.
  return caption;
}

void CDBWorkBar::StoreMeasurements(const std::vector<MEASUREITEMINFO>& list,
                                   const std::string& caption) {
  if (!m_db->StoreMeasurements(list, caption)) ReportFailure();
}

std::string CDBWorkBar::FetchSelectedImage() {
  // The wait cursor lasts until the function returns, including on the early return for an empty
  // selection.
  BusyScope busy(*m_prompts);
  const std::vector<int> rows = SelectedRows();
  if (rows.empty()) return {};
  // Column 1 holds the caption, and only the first selected row, the lowest index, is fetched.
  const QTableWidgetItem* item = m_grid->item(rows.front(), 1);
  const std::string caption = item ? item->text().toStdString() : std::string();
  if (!m_db->FetchImage(caption)) return {};
  return caption;
}

void CDBWorkBar::OnLoad() {
  if (SelectedRows().empty()) {
    m_prompts->Message(m_texts.String(IDS_PLEASE_SELECT_RECORD));
    return;
  }
  const std::string caption = FetchSelectedImage();
  if (caption.empty()) {
    ReportFailure();  // the stored image could not be brought back
    return;
  }
  // The frame opens the exchange file that FetchImage has just written.
  m_frame.OpenDbImage(m_db->paths().exchangeFile.string(), caption);
}

void CDBWorkBar::LoadMeasurements(const std::string& caption, std::vector<MEASUREITEMINFO>& list) {
  if (!m_db->LoadMeasurements(caption, list)) ReportFailure();
}

void CDBWorkBar::DeleteSelectedRecords() {
  const std::vector<int> rows = SelectedRows();
  if (rows.empty()) {
    m_prompts->Message(m_texts.String(IDS_PLEASE_SELECT_RECORD));
    return;
  }
  // Exactly the rows selected: a Ctrl-click selection has gaps that stay.
  std::vector<std::string> captions;
  // The captions are read from the table, not by index into records(), so a heading sort does not
  // change which records are deleted.
  for (int r : rows) {
    if (const QTableWidgetItem* item = m_grid->item(r, 1)) {
      captions.push_back(item->text().toStdString());
    }
  }
  bool ok;
  {
    BusyScope busy(*m_prompts);
    ok = m_db->DeleteRecords(captions);
  }
  // The selection is cleared before the refill, so no row stays selected in the new list.
  m_grid->clearSelection();
  FillRecordGrid();
  if (!ok) ReportFailure();
}

void CDBWorkBar::CompactDatabase() {
  bool ok;
  {
    BusyScope busy(*m_prompts);
    ok = m_db->CompactDatabase();
  }
  // The table is refilled whether or not compaction succeeded.
  FillRecordGrid();
  if (!ok) ReportFailure();
}

}  // namespace tesk
