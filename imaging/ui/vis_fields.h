#pragma once
// The Field Group as the user sees it: one 128 x 128 thumbnail per image slot of the store
// it owns, and the Field commands. It is a plain widget: the control panel places it, and
// the program around it is reached only through FieldGroupHost.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imaging/fieldgroup/field_group_store.h"

#include <QListWidget>
#include <QString>

// Only declared here: its member "slots" is a keyword macro of Qt, so sources include
// image_history.h before any Qt header.

namespace tesk {

class CImageHistory;

// String ids of the Field Group's texts.
enum FieldGroupText : uint32_t {
  kTextFieldMemory = 37446,
  kTextFieldFullByCount = 37447,
  kTextFieldFullByMemory = 37448,
  kTextClearAllQuestion = 37148,
  kTextImportTitle = 37088,
  kTextExportTitle = 37089,
  kTextOpenTitle = 37090,
  kTextSaveTitle = 37091,
  kTextFovFilter = 37108,
  kTextSaveFilter = 37109,
  kTextImportFilter = 37110,
  kTextExportFilter = 37111,
  // Failures, "%1" the file and "%2" the reason.
  kTextFovDamaged = 37625,
  kTextFovUnreadable = 37626,
  kTextFovNotSaved = 37627,
  kTextImageNotWritten = 37628,
};

// What the list needs from the program around it; the main frame implements it.
class FieldGroupHost {
 public:
  virtual ~FieldGroupHost() = default;
  // A copy of Field Group image `index` to open in a window; the receiver owns the history.
  virtual int OpenFieldImage(std::unique_ptr<CImageHistory> history, int index) = 0;
  // A new result image ("MAX", "MIN", "Average", "Combine", the panoramas); the receiver
  // owns the history and copies the title.
  virtual int OpenNewImage(std::unique_ptr<CImageHistory> history, const std::string& title) = 0;
  // A user-facing text of the string table in the current language.
  virtual QString Text(uint32_t id) = 0;
  // The caption of message boxes: the application title.
  virtual QString Caption() = 0;
  // The Field Group's context menu at a global position.
  virtual void ShowContextMenu(const QPoint& /*globalPos*/) {}
};

// The file-dialog memory of the Field commands (the settings group "Fields").
struct FieldGroupFolders {
  std::string openPath, importPath, savePath, exportPath;
  int32_t importFilterIndex = 1;
  int32_t exportType = 1;
};

// Dialogs and questions, replaceable so that the commands run without a window in tests.
// The filters are in the "text|pattern|...||" form of the string table.
struct FieldGroupPrompts {
  // An existing file, or empty when cancelled.
  std::function<std::string(const QString& title, const QString& filter, const std::string& initial)>
      openFile;
  // Existing files; filterIndex (1-based) in and out.
  std::function<std::vector<std::string>(const QString& title, const QString& filter,
                                         const std::string& initial, int* filterIndex)>
      openFiles;
  // A path to write, after the overwrite question; filterIndex in and out; empty when
  // cancelled. Without a filterIndex the filter of initial's extension is chosen.
  std::function<std::string(const QString& title, const QString& filter, const std::string& initial,
                            const QString& defaultSuffix, int* filterIndex)>
      saveFile;
  std::function<bool(const QString& caption, const QString& question)> askYesNo;
  std::function<void(const QString& caption, const QString& text)> message;

  // Qt's file dialogs and message boxes over the given parent.
  static FieldGroupPrompts Dialogs(QWidget* parent);
};

// The 1-based place in a "name|patterns|...||" filter of the first entry whose patterns
// take path's extension ("*.jpg"), compared without case; 0 when none does.
int FilterIndexOfExtension(const QString& filter, const std::string& path);

// Thread-bound to the user-interface thread, except GetCount, GetImage, GetImageInfo and
// store(), which only read the store and may be called from workers (see its rule).
class CVisFields : public QListWidget {
 public:
  static constexpr int kThumbSize = 128;

  // host and folders are borrowed and must outlive the list.
  CVisFields(FieldGroupHost& host, FieldGroupFolders& folders, QWidget* parent = nullptr);
  ~CVisFields() override;

  // Allocates the store (on failure: the memory message and one retry with 128 MB) and
  // fills every slot with a white thumbnail. False on a screen of other than 24 or 32 bits
  // per pixel, or when no store could be had.
  bool Create(int imageCount, int megabytes, int undoDepth);
  void SetPrompts(FieldGroupPrompts prompts) { m_prompts = std::move(prompts); }

  // The store, for readers elsewhere (multi-focus, the combine dialog).
  const CFieldGroupStore& store() const { return m_store; }
  int GetSlotCount() const { return count(); }

  void DrawThumbnail(int i, const CPlanarImage& image);
  bool RedrawThumbnail(int i);
  // The picture slot i shows, for tests and screenshots.
  QImage Thumbnail(int i) const;

  // Images in and out. A full store shows its message in a box; with fullMessage it shows
  // nothing and leaves the text there, for a caller that must not wait on the user.
  int AppendImage(const CPlanarImage& image, QString* fullMessage = nullptr);
  int GetCount() const { return m_store.GetCount(); }
  std::unique_ptr<CPlanarImage> GetImage(int i) const { return m_store.GetImage(i); }
  int GetImageInfo(int i, int* width, int* height, int* channels) const {
    return m_store.GetImageInfo(i, width, height, channels);
  }
  std::unique_ptr<CPlanarImage> GetSelectedImage() const;
  bool TransferImage(int i, CPlanarImage& image, int direction);
  bool TransferColorPlanes(int i, CPlanarImage& image, int direction);
  void SelectItem(int i);
  int GetSelectedIndex() const;  // the first selected item, -1 without one
  void SetCalibrationAll(double pixelSizeX, double pixelSizeY, double magnification) {
    m_store.SetCalibrationAll(pixelSizeX, pixelSizeY, magnification);
  }
  bool AllSameSize() const { return m_store.AllSameSize(); }
  bool GetCommonSize(int* w, int* h, int* c) const { return m_store.GetCommonSize(w, h, c); }
  bool MatchesAll(const CPlanarImage& image) const { return m_store.MatchesAll(image); }
  bool MatchesAllSize(const CPlanarImage& image) const { return m_store.MatchesAllSize(image); }

  // Command tests.
  bool HasImages() const { return GetCount() > 0; }
  bool HasSelection() const;
  bool CanLoad() const { return HasSelection(); }
  bool CanMoveUp() const;
  bool CanMoveDown() const;
  bool CanCombine() const;

  // Images that no Field Group file holds: appended (captured, imported, transferred) or
  // written over since the last save, and not cleared since.
  bool HasUnsavedImages() const { return m_unsaved && GetCount() > 0; }

  // Field commands. Without a path, OpenFov and SaveFov ask for one. SaveFov: true when
  // the file was written.
  void OpenFov(const std::string& path = {});
  bool SaveFov(const std::string& path = {});
  void Import();
  void Export();
  int LoadSelected();
  void MoveUp();
  void MoveDown();
  void ClearSelected();
  void ClearAll();  // asks first
  void MaximumImage();
  void MinimumImage();
  void AverageImage();
  void CombineImage();
  // The group as tiles of one row ("Landscape"), one column ("Portrait") or a grid
  // ("Matrix"); enabled when AllSameSize.
  void PanoramaLandscape(int stepPercent, int maxDeviation, int minOverlap, int blend);
  void PanoramaPortrait(int stepPercent, int maxDeviation, int minOverlap, int blend);
  void PanoramaMatrix(int stepPercent, int maxDeviation, int minOverlap, int columns, int rows,
                      int blend);

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void SetWhite(int i);
  void SwapPictures(int a, int b);
  using TransferOp = bool (CFieldGroupStore::*)(int, CPlanarImage&, int);
  bool Transfer(TransferOp op, int i, CPlanarImage& image, int direction);
  void SendResult(const std::function<std::unique_ptr<CPlanarImage>()>& make, const char* title);
  // The "Field Group is full" text of a store's full code; empty for any other code.
  QString FullText(int code);
  void ReportFull(int code);
  void Message(const QString& text);

  FieldGroupHost& m_host;
  FieldGroupFolders& m_folders;
  FieldGroupPrompts m_prompts;
  CFieldGroupStore m_store;
  int m_undoDepth = 6;
  std::vector<uint8_t> m_thumbBuffer;
  bool m_unsaved = false;
};

}  // namespace tesk
