#pragma once
// Multi-focus composition jobs: the job record shared by the dialog and its worker, the
// messages the worker sends, the two worker procedures, and the dialog's logic without its
// window (what its list, status line and progress bar show).
//
// Threading: one worker runs at a time on a thread of its own. It reads the Field Group
// through its own copies (the store is thread-safe, and images appended meanwhile are taken
// when the count is read before the next image), reads stopRequest once per image, and writes
// every composite through the target, which holds the lock the view takes to render. Messages
// are sent synchronously: the worker waits until each handler has returned.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "imaging/planar_image.h"
#include "platform/thread_annotations.h"

namespace tesk {

class CFieldGroupStore;

inline constexpr uint32_t kWmUser = 0x0400;
inline constexpr uint32_t WM_EFI_DONE = kWmUser + 210;     // 0, 0
inline constexpr uint32_t WM_EFI_STOPPED = kWmUser + 211;  // index, 1 by the user / 0 failure
inline constexpr uint32_t WM_EFI_PROGRESS = kWmUser + 212;  // index just added, count

// A window that receives the worker's messages; the call returns when the handler has run
// (on the window's own thread).
class IEfiWindow {
 public:
  virtual ~IEfiWindow() = default;
  virtual void SendEfiMessage(uint32_t message, int64_t wParam, int64_t lParam) = 0;
};

// Where the worker reads the images: a count read anew before every image, and copies.
class IEfiImageSource {
 public:
  virtual ~IEfiImageSource() = default;
  virtual int GetCount() const = 0;
  virtual std::unique_ptr<CPlanarImage> GetImage(int i) const = 0;
  // The colour planes of image i into `into`, whose pixels are reused when it has image i's
  // shape (its other planes may keep what they held); false when there is no image i.
  virtual bool ReadImage(int i, CPlanarImage& into) const {
    std::unique_ptr<CPlanarImage> image = GetImage(i);
    if (!image) return false;
    into.Assign(*image);
    return true;
  }
};

// The Field Group store as an image source.
class CStoreImageSource : public IEfiImageSource {
 public:
  explicit CStoreImageSource(const CFieldGroupStore& store) : m_store(store) {}
  int GetCount() const override;
  std::unique_ptr<CPlanarImage> GetImage(int i) const override;
  bool ReadImage(int i, CPlanarImage& into) const override;

 private:
  const CFieldGroupStore& m_store;
};

// The view's current image with the lock its renderer takes: the worker stores every
// composite under it, the view reads under it.
class IEfiTarget {
 public:
  virtual ~IEfiTarget() = default;
  virtual void StoreComposite(const CPlanarImage& composite) = 0;
};

class CLockedEfiTarget : public IEfiTarget {
 public:
  explicit CLockedEfiTarget(CPlanarImage& image) : m_image(&image) {}
  void StoreComposite(const CPlanarImage& composite) override TESK_EXCLUDES(m_mutex) {
    MutexLock lock(m_mutex);
    m_image->Assign(composite);
  }
  // Runs f(const CPlanarImage&) under the lock.
  template <typename F>
  auto WithImage(F&& f) const TESK_EXCLUDES(m_mutex) {
    MutexLock lock(m_mutex);
    return f(static_cast<const CPlanarImage&>(*m_image));
  }

 private:
  mutable Mutex m_mutex;
  CPlanarImage* const m_image TESK_PT_GUARDED_BY(m_mutex);
};

struct EFIJOBINFO {
  std::atomic<int32_t> maxDisplacement{0};  // dialog, at Start; 0 = no alignment
  std::atomic<int32_t> offsetX{0};          // worker: shift of the image just added
  std::atomic<int32_t> offsetY{0};
  std::atomic<int32_t> elapsedMs{0};        // worker: the composer's time for it
  std::atomic<int32_t> stopRequest{0};      // dialog: 1 on Abort, 0 when a run ends
  IEfiWindow* viewWindow = nullptr;         // PROGRESS and DONE; may be null
  IEfiWindow* dialogWindow = nullptr;       // all three
  const IEfiImageSource* fields = nullptr;
  IEfiTarget* target = nullptr;
};

// The workers: 1 after WM_EFI_DONE, 0 after WM_EFI_STOPPED.
int ComposeFocusPyramid(EFIJOBINFO* job);
int ComposeFocusDraft(EFIJOBINFO* job);

// The status line's content, as numbers; the window builds the text from its language
// strings ("%i/%i " completed. " %is " to go.).
struct EfiStatus {
  enum Kind { kEmpty, kProgress, kDone, kUserBreak, kInvalidInput };
  Kind kind = kEmpty;
  int done = 0;         // progress: images composed so far (i + 1)
  int count = 0;        // progress: images in the group
  int secondsToGo = 0;  // progress: (count - i - 1) x the last image's time, whole seconds
};
EfiStatus ProgressStatus(int index, int count, int elapsedMs);

// The view's side. The command is enabled when the view has a current image, the group holds
// at least two images of one shape and image 0 has the current image's size and channels.
bool CanComposeMultiFocus(const CFieldGroupStore& fields, const CPlanarImage* current);
// The view's title: "Field-1" when the run starts, "Field-<i+1>-Fused" on the progress of
// image i, "MFC" when done; empty for other messages.
inline std::string EfiViewTitleAtStart() { return "Field-1"; }
std::string EfiViewTitle(uint32_t message, int64_t wParam);

// String ids of the dialog's texts.
inline constexpr int kEfiTextStart = 37131, kEfiTextAbort = 37132, kEfiTextCompleted = 37133,
                     kEfiTextToGo = 37134, kEfiTextDone = 37136, kEfiTextUserBreak = 37137,
                     kEfiTextInvalid = 37138;

// The multi-focus dialog without its window: Start/Abort, the worker thread and what the
// three messages make of the list, status and progress bar. Its handler runs on the thread
// the window delivers messages on; the window reads the state there too.
class CEfiDialogModel : public IEfiWindow {
 public:
  struct Row {
    int number = 0;  // 1-based image number, 2..count
    bool filled = false;
    int x = 0, y = 0, timeMs = 0;
  };
  explicit CEfiDialogModel(EFIJOBINFO& job);
  ~CEfiDialogModel() override;

  // The button: while running it requests the stop; otherwise it fills the rows, sets the
  // progress range and starts the worker (draft or pyramid) with maxDisplacement.
  void StartOrAbort(int maxDisplacement, bool draft);
  // Cancel and the close box are ignored while a worker runs.
  bool CanClose() const { return !running; }
  // Waits for the worker thread to end.
  void Join();
  // The worker has returned (after its last message); Join no longer waits. A window that
  // answers the worker's messages on its own thread keeps serving them until this holds.
  bool WorkerFinished() const { return m_finished.load(); }
  void SendEfiMessage(uint32_t message, int64_t wParam, int64_t lParam) override;

  std::atomic<bool> running{false};
  int buttonText = kEfiTextStart;
  std::vector<Row> rows;
  int scrolledTo = -1;  // row made visible last
  EfiStatus status;
  int progressLow = 1, progressHigh = 1, progressPos = 1;
  int count = 0;

 private:
  EFIJOBINFO& m_job;
  std::atomic<bool> m_finished{true};
  std::thread m_worker;
};

}  // namespace tesk
