// The history first: its member "slots" must be read before Qt defines the keyword.
#include "imaging/image_history.h"
#include "imaging/image_file.h"
#include "imaging/ui/vis_fields.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>

#include <algorithm>
#include <filesystem>

#include "imaging/fieldgroup/field_commands.h"
#include "imaging/fieldgroup/fov_file.h"
#include "platform/ui/wait_cursor.h"

namespace tesk {

namespace {

// "Text (*.a)|*.a;*.b|...||" as Qt's name filters, one per pair.
QStringList QtFilters(const QString& filter) {
  // Names and patterns come in pairs, and an empty name ends the list. For "Text (*.a)|*.a;*.b||"
  // the parts are "Text (*.a)", "*.a;*.b", "", ""; the first pair gives "Text (*.a *.b)", and the
  // empty third part stops the loop.
  const QStringList parts = filter.split('|');
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].isEmpty()) break;
    QString name = parts[i];
    const int paren = name.indexOf(" (");
    // The name's own parenthesised pattern list is cut off, so the rebuilt entry carries only the
    // list taken from the pattern part.
    if (paren >= 0) name.truncate(paren);
    QString patterns = parts[i + 1];
    // Qt separates the patterns of one filter by spaces, where the string table uses semicolons.
    patterns.replace(';', ' ');
    out << name + " (" + patterns + ")";
  }
  return out;
}

}  // namespace

// Entries are counted in pairs, so the pair at i is place i/2 + 1. For
// "JPEG|*.jpg;*.jpeg|PNG|*.png||" and "scan.PNG", wanted is "*.PNG"; it matches the pattern part
// of the pair at i = 2, giving 2.
int FilterIndexOfExtension(const QString& filter, const std::string& path) {
  const QString ext = QString::fromStdString(std::filesystem::path(path).extension().string());
  // No extension gives an empty string and a trailing dot gives ".", so both return 0 without a
  // search.
  if (ext.size() < 2) return 0;
  const QString wanted = u'*' + ext;
  const QStringList parts = filter.split('|');
  for (int i = 0; i + 1 < parts.size() && !parts[i].isEmpty(); i += 2) {
    for (const QString& pattern : parts[i + 1].split(';'))
      if (pattern.trimmed().compare(wanted, Qt::CaseInsensitive) == 0) return i / 2 + 1;
  }
  return 0;
}

namespace {

QString Folder(const std::string& remembered) {
  if (remembered.empty()) return {};
  return QString::fromStdString(remembered);
}

// A chosen path is remembered whole, within the 260-byte field of the settings.
std::string Remember(const std::string& path) { return path.size() > 259 ? std::string() : path; }

}  // namespace

FieldGroupPrompts FieldGroupPrompts::Dialogs(QWidget* parent) {
  FieldGroupPrompts p;
  // The dialog starts from the remembered path and gets the converted filters joined by Qt's ";;"
  // separator.
  p.openFile = [parent](const QString& title, const QString& filter, const std::string& initial) {
    const QStringList filters = QtFilters(filter);
    return QFileDialog::getOpenFileName(parent, title, Folder(initial), filters.join(";;"))
        .toStdString();
  };
  p.openFiles = [parent](const QString& title, const QString& filter, const std::string& initial,
                         int* filterIndex) {
    const QStringList filters = QtFilters(filter);
    // filterIndex must point to an int. Its 1-based value picks the preselected filter: 0 is
    // clamped to the first entry, and a place past the end gives an empty string.
    QString selected = filters.value(std::max(0, *filterIndex - 1));
    const QStringList files = QFileDialog::getOpenFileNames(parent, title, Folder(initial),
                                                            filters.join(";;"), &selected);
    // Only an accepted selection writes the index back; a filter missing from the list maps from
    // -1 to 0.
    if (!files.isEmpty()) *filterIndex = int(filters.indexOf(selected)) + 1;
    std::vector<std::string> out;
    for (const QString& f : files) out.push_back(f.toStdString());
    return out;
  };
  p.saveFile = [parent](const QString& title, const QString& filter, const std::string& initial,
                        const QString& suffix, int* filterIndex) {
    const QStringList filters = QtFilters(filter);
    QFileDialog dlg(parent, title, Folder(initial), filters.join(";;"));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setDefaultSuffix(suffix);
    // A caller's index of 1 or more wins. Otherwise the filter is taken from initial's extension,
    // and a result of 0 selects none explicitly.
    const int index = filterIndex && *filterIndex >= 1 ? *filterIndex : FilterIndexOfExtension(filter, initial);
    if (index >= 1) dlg.selectNameFilter(filters.value(index - 1));
    if (!initial.empty()) dlg.selectFile(QString::fromStdString(initial));
    // A cancelled dialog, or one with no chosen file, yields the empty path that callers treat as
    // cancel.
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return std::string();
    // The filter the user ended on is written back as a 1-based place, so the caller can start the
    // next dialog on it.
    if (filterIndex) *filterIndex = int(filters.indexOf(dlg.selectedNameFilter())) + 1;
    return dlg.selectedFiles().first().toStdString();
  };
  p.askYesNo = [parent](const QString& caption, const QString& question) {
    return QMessageBox::question(parent, caption, question, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
  };
  p.message = [parent](const QString& caption, const QString& text) {
    QMessageBox::warning(parent, caption, text);
  };
  return p;
}

CVisFields::CVisFields(FieldGroupHost& host, FieldGroupFolders& folders, QWidget* parent)
    : QListWidget(parent), m_host(host), m_folders(folders), m_prompts(FieldGroupPrompts::Dialogs(this)) {
  setViewMode(QListView::IconMode);
  setIconSize(QSize(kThumbSize, kThumbSize));
  setMovement(QListView::Static);
  setResizeMode(QListView::Adjust);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setMouseTracking(true);  // track-select: items light up under the mouse
  setUniformItemSizes(true);
  // One reusable buffer of 128 x 128 pixels at four bytes each, 65,536 bytes, receives every
  // thumbnail before it becomes an icon.
  m_thumbBuffer.resize(size_t(kThumbSize) * kThumbSize * 4);
  // Double-clicking a slot runs the same load as the command.
  connect(this, &QListWidget::itemDoubleClicked, this, [this] { LoadSelected(); });
}

CVisFields::~CVisFields() = default;

bool CVisFields::Create(int imageCount, int megabytes, int undoDepth) {
  // The undo depth is clamped into the history's allowed range before any check, so it is set even
  // when Create fails.
  m_undoDepth = std::clamp(undoDepth, CImageHistory::kMinDepth, CImageHistory::kMaxDepth);
  const QScreen* screen = QGuiApplication::primaryScreen();
  // A missing primary screen is not rejected; only a known depth other than 24 or 32 fails.
  if (screen && screen->depth() != 24 && screen->depth() != 32) return false;
  // If the requested size cannot be had, the memory message is shown and a 128 MB store with the
  // same image count is tried; if that fails too, Create fails.
  if (!m_store.Allocate(imageCount, megabytes)) {
    Message(m_host.Text(kTextFieldMemory));
    if (!m_store.Allocate(imageCount, 128)) return false;
  }
  // Items are rebuilt from the store's capacity, not from imageCount, each labelled with its
  // 1-based slot number and starting white.
  clear();
  for (int i = 0; i < m_store.GetCapacity(); ++i) {
    auto* item = new QListWidgetItem(QString::number(i + 1), this);
    item->setTextAlignment(Qt::AlignHCenter);
    SetWhite(i);
  }
  return true;
}

void CVisFields::SetWhite(int i) {
  QImage white(kThumbSize, kThumbSize, QImage::Format_RGB32);
  white.fill(Qt::white);
  if (QListWidgetItem* it = item(i)) it->setIcon(QIcon(QPixmap::fromImage(white)));
}

void CVisFields::DrawThumbnail(int i, const CPlanarImage& image) {
  QListWidgetItem* it = item(i);
  if (!it) return;
  // 32 bits per pixel: B, G, R and a fourth byte, which is what RGB32 holds in memory.
  image.MakeThumbnail(kThumbSize, m_thumbBuffer.data(), 32);
  // This QImage only wraps m_thumbBuffer without owning it, so copy() gives the icon pixels of its
  // own that later thumbnails in the buffer cannot touch.
  const QImage thumb(m_thumbBuffer.data(), kThumbSize, kThumbSize, kThumbSize * 4,
                     QImage::Format_RGB32);
  it->setIcon(QIcon(QPixmap::fromImage(thumb.copy())));
}

bool CVisFields::RedrawThumbnail(int i) {
  // A slot with no stored image keeps its picture, and false is returned.
  auto img = m_store.GetImage(i);
  if (!img) return false;
  DrawThumbnail(i, *img);
  return true;
}

QImage CVisFields::Thumbnail(int i) const {
  const QListWidgetItem* it = item(i);
  if (!it) return {};
  // The picture is read back from the item's icon, so it is what the list displays, not the stored
  // image.
  return it->icon().pixmap(kThumbSize, kThumbSize).toImage();
}

void CVisFields::Message(const QString& text) {
  // Without a message prompt the text is dropped, so commands can run where no dialog may appear.
  if (m_prompts.message) m_prompts.message(m_host.Caption(), text);
}

QString CVisFields::FullText(int code) {
  if (code == CFieldGroupStore::kFullByCount) return m_host.Text(kTextFieldFullByCount);
  if (code == CFieldGroupStore::kFullByMemory) return m_host.Text(kTextFieldFullByMemory);
  return {};
}

void CVisFields::ReportFull(int code) {
  const QString text = FullText(code);
  if (!text.isEmpty()) Message(text);
}

int CVisFields::AppendImage(const CPlanarImage& image, QString* fullMessage) {
  int index;
  {
    // The wait cursor is scoped to the store call, so it is gone before any full message appears.
    WaitCursor wait;
    index = m_store.Append(image);
  }
  // A negative index is the store's full code. The caller gets its text through fullMessage,
  // possibly empty, or it is shown in a box; either way the code is returned unchanged.
  if (index < 0) {
    if (fullMessage) *fullMessage = FullText(index);
    else ReportFull(index);
    return index;
  }
  m_unsaved = true;
  DrawThumbnail(index, image);
  scrollToItem(item(index));
  return index;
}

int CVisFields::GetSelectedIndex() const {
  // selectedItems is not in row order, so the lowest row is searched: with slots 5 and 2 selected,
  // 2 is returned.
  int first = -1;
  for (const QListWidgetItem* it : selectedItems()) {
    const int r = row(it);
    if (first < 0 || r < first) first = r;
  }
  return first;
}

std::unique_ptr<CPlanarImage> CVisFields::GetSelectedImage() const {
  const int s = GetSelectedIndex();
  return s < 0 ? nullptr : m_store.GetImage(s);
}

// Runs one store transfer member under a wait cursor. A successful transfer with direction 0 or
// less marks the group unsaved, and only a negative direction redraws slot i. Slot i is selected
// whether the transfer worked or not.
bool CVisFields::Transfer(TransferOp op, int i, CPlanarImage& image, int direction) {
  bool ok;
  {
    WaitCursor wait;
    ok = (m_store.*op)(i, image, direction);
  }
  if (ok && direction <= 0) m_unsaved = true;
  if (ok && direction < 0) RedrawThumbnail(i);
  SelectItem(i);
  return ok;
}

bool CVisFields::TransferImage(int i, CPlanarImage& image, int direction) {
  return Transfer(&CFieldGroupStore::TransferImage, i, image, direction);
}

bool CVisFields::TransferColorPlanes(int i, CPlanarImage& image, int direction) {
  return Transfer(&CFieldGroupStore::TransferColorPlanes, i, image, direction);
}

void CVisFields::SelectItem(int i) {
  // An index outside the list is ignored, and the selection stays as it was.
  if (i < 0 || i >= count()) return;
  clearSelection();
  item(i)->setSelected(true);
  // Select moves the current row without clearing the single selection just made.
  setCurrentRow(i, QItemSelectionModel::Select);
  setFocus();
  scrollToItem(item(i));
}

bool CVisFields::HasSelection() const {
  const int s = GetSelectedIndex();
  // A selected slot beyond the stored images, such as a white one, counts as no selection.
  return s >= 0 && s < GetCount();
}

bool CVisFields::CanMoveUp() const {
  const int s = GetSelectedIndex();
  // With three images, only slots 1 and 2 can move up.
  return GetCount() > 1 && s > 0 && s < GetCount();
}

bool CVisFields::CanMoveDown() const {
  const int s = GetSelectedIndex();
  // With three images, only slots 0 and 1 can move down.
  return GetCount() > 1 && s >= 0 && s < GetCount() - 1;
}

// Combine uses the last three images, so their widths and heights must match; channels are not
// compared. With five images, slots 2 and 3 are checked against slot 4.
bool CVisFields::CanCombine() const {
  const int n = GetCount();
  if (n < 3) return false;
  int w = 0, h = 0;
  m_store.GetImageInfo(n - 1, &w, &h, nullptr);
  for (int j = n - 3; j < n - 1; ++j) {
    int wj = 0, hj = 0;
    m_store.GetImageInfo(j, &wj, &hj, nullptr);
    if (wj != w || hj != h) return false;
  }
  return true;
}

void CVisFields::OpenFov(const std::string& given) {
  std::string path = given;
  // Without a given path one is asked for; a cancel, or a missing open prompt, ends the command
  // quietly, and the remembered path changes only after a choice in the dialog.
  if (path.empty()) {
    if (!m_prompts.openFile) return;
    path = m_prompts.openFile(m_host.Text(kTextOpenTitle), m_host.Text(kTextFovFilter),
                              m_folders.openPath);
    if (path.empty()) return;
    m_folders.openPath = Remember(path);
  }
  FovReadResult r;
  {
    WaitCursor wait;
    r = ReadFovFile(m_store, path);
    // Thumbnails are redrawn only for the slots the file filled, starting at firstIndex, while the
    // wait cursor still shows.
    for (int j = 0; j < r.imagesRead; ++j) RedrawThumbnail(r.firstIndex + j);
  }
  // The last image read is scrolled into view; when nothing was read the view stays where it was.
  if (r.imagesRead > 0) scrollToItem(item(r.firstIndex + r.imagesRead - 1));
  // What the file could not give is said, never dropped silently.
  switch (r.status) {
    case FovReadStatus::kStoreFull:
      ReportFull(r.fullCode);
      break;
    case FovReadStatus::kDamaged:
      Message(m_host.Text(kTextFovDamaged)
                  .arg(QString::fromStdString(path), QString::fromStdString(r.error)));
      break;
    case FovReadStatus::kUnreadable:
      Message(m_host.Text(kTextFovUnreadable)
                  .arg(QString::fromStdString(path), QString::fromStdString(r.error)));
      break;
    case FovReadStatus::kRead:
    case FovReadStatus::kEmpty:
      break;
  }
}

bool CVisFields::SaveFov(const std::string& given) {
  // An empty group is never written, and false is returned.
  if (GetCount() == 0) return false;
  std::string path = given;
  if (path.empty()) {
    if (!m_prompts.saveFile) return false;
    // The save dialog starts on the first filter, with "fov" as the default suffix.
    int filter = 1;
    path = m_prompts.saveFile(m_host.Text(kTextSaveTitle), m_host.Text(kTextSaveFilter),
                              m_folders.savePath, QStringLiteral("fov"), &filter);
    if (path.empty()) return false;
    m_folders.savePath = Remember(path);
  }
  std::string error;
  bool ok;
  {
    WaitCursor wait;
    ok = WriteFovFile(m_store, path, &error);
  }
  if (!ok) {
    Message(m_host.Text(kTextFovNotSaved)
                .arg(QString::fromStdString(path), QString::fromStdString(error)));
    return false;
  }
  // Only a successful write clears the unsaved flag; a failure shows the path and the writer's
  // reason.
  m_unsaved = false;
  return true;
}

void CVisFields::Import() {
  if (!m_prompts.openFiles) return;
  // The last filter used preselects the dialog; the filter chosen is stored back only when files
  // were picked.
  int filter = m_folders.importFilterIndex;
  std::vector<std::string> paths = m_prompts.openFiles(
      m_host.Text(kTextImportTitle), m_host.Text(kTextImportFilter), m_folders.importPath, &filter);
  if (paths.empty()) return;
  // Slot order follows SortImportPaths, not the dialog's order, and the first sorted path becomes
  // the remembered one.
  SortImportPaths(paths);
  m_folders.importPath = Remember(paths.front());
  m_folders.importFilterIndex = filter;
  WaitCursor wait;
  for (const std::string& path : paths) {
    CImageFileIO io;
    if (!io.Load(path)) continue;  // an unreadable file is skipped
    // Each page of a multi-page file becomes its own slot; a page that cannot be fetched is
    // skipped.
    for (int page = 0; page < io.GetImageCount(); ++page) {
      int w = 0, h = 0, c = 0;
      uint8_t* pixels = nullptr;
      if (!io.GetImage(&w, &h, &c, &pixels, page)) continue;
      const CPlanarImage img(w, h, c, pixels, 1.0, 1.0, 100.0);
      if (AppendImage(img) < 0) return;  // after its message, the import ends
    }
  }
}

void CVisFields::Export() {
  const int n = GetCount();
  if (n == 0 || !m_prompts.saveFile) return;
  for (int i = 0; i < n; ++i) {
    // The extension is looked up on each pass because the previous dialog may have changed
    // exportType; a type without an extension ends the export.
    const char* ext = FieldExportExtension(m_folders.exportType);
    if (!ext) return;
    // The suggested path sits in the folder of the last exported file, named by FieldExportName(i)
    // and the current extension.
    const std::filesystem::path folder =
        m_folders.exportPath.empty() ? std::filesystem::path()
                                     : std::filesystem::path(m_folders.exportPath).parent_path();
    const std::string initial = (folder / (FieldExportName(i) + "." + ext)).string();
    int filter = m_folders.exportType;
    const std::string path = m_prompts.saveFile(m_host.Text(kTextExportTitle),
                                                m_host.Text(kTextExportFilter), initial,
                                                QString::fromLatin1(ext), &filter);
    if (path.empty()) continue;  // this image is skipped
    m_folders.exportPath = Remember(path);
    // Only filter places 1 to 8 are kept as the export type.
    if (filter >= 1 && filter <= 8) m_folders.exportType = filter;
    std::string error;
    bool ok = false;
    {
      WaitCursor wait;
      // Success is a return of exactly 1; a slot that gives no image also counts as failed and is
      // reported.
      if (auto img = m_store.GetImage(i)) ok = img->SaveWithFreeImage(path, 0, &error) == 1;
    }
    if (!ok) {
      Message(m_host.Text(kTextImageNotWritten)
                  .arg(QString::fromStdString(path), QString::fromStdString(error)));
    }
  }
}

int CVisFields::LoadSelected() {
  const int s = GetSelectedIndex();
  // With no selection, or a selected slot that holds no image, nothing opens and 0 is returned;
  // otherwise the host gets the copy in a history of the clamped undo depth, with its slot.
  if (s < 0) return 0;
  auto img = m_store.GetImage(s);
  if (!img) return 0;
  return m_host.OpenFieldImage(std::make_unique<CImageHistory>(m_undoDepth, std::move(img)), s);
}

void CVisFields::SwapPictures(int a, int b) {
  // Only icons trade places, so the item texts keep their slot numbers.
  QListWidgetItem* ia = item(a);
  QListWidgetItem* ib = item(b);
  if (!ia || !ib) return;
  const QIcon icon = ia->icon();
  ia->setIcon(ib->icon());
  ib->setIcon(icon);
}

void CVisFields::MoveUp() {
  const int s = GetSelectedIndex();
  // The store swaps slots s-1 and s first; if it refuses, the pictures and the selection stay,
  // otherwise they follow the moved image.
  if (s < 1 || !m_store.SwapWithNext(s - 1)) return;
  SwapPictures(s - 1, s);
  SelectItem(s - 1);
}

void CVisFields::MoveDown() {
  const int s = GetSelectedIndex();
  // Slot s trades with s+1, and the selection follows down.
  if (s < 0 || !m_store.SwapWithNext(s)) return;
  SwapPictures(s, s + 1);
  SelectItem(s + 1);
}

void CVisFields::ClearSelected() {
  const int s = GetSelectedIndex();
  const int n = GetCount();
  if (s < 0 || s >= n) return;
  if (!m_store.Remove(s)) return;
  // The pictures of the later images move up one place; the last occupied slot turns white.
  SetWhite(s);
  // The white picture bubbles down by swaps: with four images and slot 1 cleared, slot 1 turns
  // white and swaps with 2, then with 3, leaving the old pictures of 2 and 3 in slots 1 and 2.
  for (int k = s; k < n - 1; ++k) SwapPictures(k, k + 1);
}

void CVisFields::ClearAll() {
  // Without an askYesNo prompt the group is cleared without asking; a No leaves everything
  // untouched.
  if (m_prompts.askYesNo && !m_prompts.askYesNo(m_host.Caption(), m_host.Text(kTextClearAllQuestion))) {
    return;
  }
  WaitCursor wait;
  m_store.Clear();
  m_unsaved = false;
  // Every slot of the list is whitened, not only the occupied ones.
  for (int i = 0; i < count(); ++i) SetWhite(i);
}

void CVisFields::SendResult(const std::function<std::unique_ptr<CPlanarImage>()>& make,
                            const char* title) {
  std::unique_ptr<CPlanarImage> result;
  {
    WaitCursor wait;
    // The wait cursor covers only the computation and is gone when the host opens the result.
    result = make();
  }
  // A group the operation cannot use (sizes, counts) gives nothing, and nothing is shown.
  if (!result) return;
  m_host.OpenNewImage(std::make_unique<CImageHistory>(m_undoDepth, std::move(result)), title);
}

void CVisFields::MaximumImage() { SendResult([this] { return m_store.Maximum(); }, "MAX"); }
void CVisFields::MinimumImage() { SendResult([this] { return m_store.Minimum(); }, "MIN"); }
void CVisFields::AverageImage() { SendResult([this] { return m_store.Average(); }, "Average"); }
void CVisFields::CombineImage() {
  SendResult([this] { return m_store.CombineLastThree(); }, "Combine");
}

void CVisFields::PanoramaLandscape(int stepPercent, int maxDeviation, int minOverlap, int blend) {
  SendResult([&] {
    // One row of GetCount tiles; the reference capture is used only within SendResult's call.
    return m_store.Panorama(stepPercent, maxDeviation, minOverlap, GetCount(), 1, blend);
  }, "Landscape");
}

void CVisFields::PanoramaPortrait(int stepPercent, int maxDeviation, int minOverlap, int blend) {
  SendResult([&] {
    // One column of GetCount tiles.
    return m_store.Panorama(stepPercent, maxDeviation, minOverlap, 1, GetCount(), blend);
  }, "Portrait");
}

void CVisFields::PanoramaMatrix(int stepPercent, int maxDeviation, int minOverlap, int columns,
                                int rows, int blend) {
  SendResult([&] {
    // The caller's grid size goes straight to the store, and the image count is left for the store
    // to check.
    return m_store.Panorama(stepPercent, maxDeviation, minOverlap, columns, rows, blend);
  }, "Matrix");
}

void CVisFields::contextMenuEvent(QContextMenuEvent* event) {
  // The host shows the menu at the global position; accepting the event stops it from reaching the
  // parent.
  m_host.ShowContextMenu(event->globalPos());
  event->accept();
}

}  // namespace tesk
