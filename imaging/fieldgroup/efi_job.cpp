#include "imaging/fieldgroup/efi_job.h"

#include <cstring>
#include <new>

#include "imaging/fieldgroup/field_group_store.h"
#include "imaging/fieldgroup/focus_draft.h"
#include "imaging/fieldgroup/pyramid_fusion.h"

namespace tesk {

int CStoreImageSource::GetCount() const { return m_store.GetCount(); }

std::unique_ptr<CPlanarImage> CStoreImageSource::GetImage(int i) const {
  return m_store.GetImage(i);
}

bool CStoreImageSource::ReadImage(int i, CPlanarImage& into) const {
  int w = 0, h = 0, c = 0;
  if (m_store.GetImageInfo(i, &w, &h, &c) > 0 && !into.IsEmpty() && w == into.GetWidth() &&
      h == into.GetHeight() && c == into.GetChannels()) {
    bool copied = true;
    for (int p = 0; p < c && copied; ++p)
      copied = m_store.CopyPlane(i, p, into.GetPlane(p), into.GetPlaneSize());
    if (copied) return true;
  }
  return IEfiImageSource::ReadImage(i, into);
}

namespace {

void Send(IEfiWindow* window, uint32_t message, int64_t wParam, int64_t lParam) {
  if (window) window->SendEfiMessage(message, wParam, lParam);
}

int Stopped(EFIJOBINFO* job, int index, int byUser) {
  Send(job->dialogWindow, WM_EFI_STOPPED, index, byUser);
  return 0;
}

int Done(EFIJOBINFO* job) {
  Send(job->dialogWindow, WM_EFI_DONE, 0, 0);
  Send(job->viewWindow, WM_EFI_DONE, 0, 0);
  return 1;
}

// After image i: the composite into the target, progress to dialog and view, then the stop
// flag, read once. 1 to go on, 0 when the user stopped the run.
int Delivered(EFIJOBINFO* job, const CPlanarImage& composite, int index, int count) {
  if (job->target) job->target->StoreComposite(composite);
  Send(job->dialogWindow, WM_EFI_PROGRESS, index, count);
  Send(job->viewWindow, WM_EFI_PROGRESS, index, count);
  return job->stopRequest.load() ? 0 : 1;
}

// The draft composer's bitmap of an image: top-down, B, G, R (or grey) bytes, rows padded to
// 4 bytes, in one buffer of the composer's stride times the height.
struct DraftBitmap {
  tesk::BITMAPINFOHEADER header;
  int64_t stride = 0;
  int64_t rowBytes = 0;
  std::vector<uint8_t> bits;

  explicit DraftBitmap(const CPlanarImage& like) {
    like.ExportDib(&header, nullptr);
    stride = tesk::draft::RowStride(like.GetWidth(), header.biBitCount);
    rowBytes = int64_t(like.GetWidth()) * like.GetChannels();
    bits.resize(size_t(stride * like.GetHeight()));
  }
  bool Fits(const CPlanarImage& image) const {
    return image.GetWidth() == header.biWidth && -image.GetHeight() == header.biHeight &&
           image.GetChannels() * 8 == header.biBitCount;
  }
  // Only an image of the shape the buffer was made for is exported into it. ExportDib writes
  // the rows unpadded: they are moved to their padded places, the last row first.
  void Export(const CPlanarImage& image) {
    image.ExportDib(nullptr, bits.data());
    if (stride != rowBytes)
      for (int64_t y = -int64_t(header.biHeight) - 1; y > 0; --y)
        std::memmove(bits.data() + y * stride, bits.data() + y * rowBytes, size_t(rowBytes));
  }
  // The rows moved together again, the first row first, for CreateFromBitmapInfo.
  void Pack() {
    if (stride != rowBytes)
      for (int64_t y = 1; y < -int64_t(header.biHeight); ++y)
        std::memmove(bits.data() + y * rowBytes, bits.data() + y * stride, size_t(rowBytes));
  }
};

}  // namespace

namespace {

int PyramidRun(EFIJOBINFO* job, int& at) {
  const int maxD = job->maxDisplacement.load();
  CPyramidFusion fusion;
  {
    std::unique_ptr<CPlanarImage> first = job->fields->GetImage(0);
    if (!first || !fusion.Init(*first, maxD, maxD, 4, 64, 32)) return Stopped(job, 0, 0);
  }
  // One image and one composite, reused for every image of the run.
  CPlanarImage image, result;
  for (int i = 1;; ++i) {
    at = i;
    const int count = job->fields->GetCount();
    if (i >= count) break;
    int dx = 0, dy = 0, ms = 0;
    if (!job->fields->ReadImage(i, image) || !fusion.AddImage(image, &dx, &dy, &ms))
      return Stopped(job, i, 0);
    job->offsetX = dx;
    job->offsetY = dy;
    job->elapsedMs = ms;
    if (!fusion.GetResult(result)) return Stopped(job, i, 0);
    if (!Delivered(job, result, i, count)) return Stopped(job, i, 1);
  }
  return Done(job);
}

int DraftRun(EFIJOBINFO* job, int& at) {
  const int maxD = job->maxDisplacement.load();
  // Image 0, then every image read into its pixels.
  std::unique_ptr<CPlanarImage> image = job->fields->GetImage(0);
  if (!image) return Stopped(job, 0, 0);
  double psx = 1.0, psy = 1.0, mag = 100.0;
  image->GetCalibration(&psx, &psy, &mag);
  DraftBitmap bitmap(*image);
  bitmap.Export(*image);
  CFocusDraftComposer composer;
  composer.Init(&bitmap.header, bitmap.bits.data(), 1);  // an empty composer fails at index 1
  // One composite, reused for every image of the run.
  CPlanarImage result;
  for (int i = 1;; ++i) {
    at = i;
    const int count = job->fields->GetCount();
    if (i >= count) break;
    tesk::draft::Extent range{maxD, maxD};
    const tesk::draft::Extent margin{32, 32}, half{32, 32};
    int ms = 0;
    if (!job->fields->ReadImage(i, *image) || !bitmap.Fits(*image)) return Stopped(job, i, 0);
    bitmap.Export(*image);
    const int code = composer.AddImage(&bitmap.header, bitmap.bits.data(), i,
                                       maxD > 0 ? &range : nullptr, &margin, &half, 1, &ms);
    if (code != 0) return Stopped(job, i, 0);
    job->offsetX = maxD > 0 ? -range.cx : 0;
    job->offsetY = maxD > 0 ? -range.cy : 0;
    job->elapsedMs = ms;
    if (composer.GetResult(&bitmap.header, bitmap.bits.data()) != 0) return Stopped(job, i, 0);
    bitmap.Pack();
    if (!result.CreateFromBitmapInfo(bitmap.header, bitmap.bits.data(), psx, psy, mag))
      return Stopped(job, i, 0);
    if (!Delivered(job, result, i, count)) return Stopped(job, i, 1);
  }
  return Done(job);
}

// Memory that cannot be had for an image ends the run like an image that cannot be used.
int Guarded(EFIJOBINFO* job, int (*run)(EFIJOBINFO*, int&)) {
  int at = 0;
  try {
    return run(job, at);
  } catch (const std::bad_alloc&) {
    return Stopped(job, at, 0);
  }
}

}  // namespace

int ComposeFocusPyramid(EFIJOBINFO* job) { return Guarded(job, PyramidRun); }
int ComposeFocusDraft(EFIJOBINFO* job) { return Guarded(job, DraftRun); }

bool CanComposeMultiFocus(const CFieldGroupStore& fields, const CPlanarImage* current) {
  if (!current || current->IsEmpty() || !fields.AllSameSize()) return false;
  int w = 0, h = 0, c = 0;
  return fields.GetImageInfo(0, &w, &h, &c) > 0 && w == current->GetWidth() &&
         h == current->GetHeight() && c == current->GetChannels();
}

std::string EfiViewTitle(uint32_t message, int64_t wParam) {
  if (message == WM_EFI_PROGRESS) return "Field-" + std::to_string(wParam + 1) + "-Fused";
  if (message == WM_EFI_DONE) return "MFC";
  return {};
}

EfiStatus ProgressStatus(int index, int count, int elapsedMs) {
  EfiStatus s;
  s.kind = EfiStatus::kProgress;
  s.done = index + 1;
  s.count = count;
  s.secondsToGo = static_cast<int>(int64_t(count - index - 1) * elapsedMs / 1000);
  return s;
}

CEfiDialogModel::CEfiDialogModel(EFIJOBINFO& job) : m_job(job) {
  m_job.dialogWindow = this;
  m_job.stopRequest = 0;
}

CEfiDialogModel::~CEfiDialogModel() { Join(); }

void CEfiDialogModel::Join() {
  if (m_worker.joinable()) m_worker.join();
}

void CEfiDialogModel::StartOrAbort(int maxDisplacement, bool draft) {
  if (running) {
    m_job.stopRequest = 1;
    return;
  }
  Join();  // the last run has sent its final message; reap its thread
  rows.clear();
  count = m_job.fields ? m_job.fields->GetCount() : 0;
  for (int n = 2; n <= count; ++n) rows.push_back(Row{n});
  progressLow = 1;
  progressHigh = count;
  progressPos = 1;
  buttonText = kEfiTextAbort;
  running = true;
  m_job.maxDisplacement = maxDisplacement;
  m_finished = false;
  m_worker = std::thread([this, worker = draft ? ComposeFocusDraft : ComposeFocusPyramid] {
    worker(&m_job);
    m_finished = true;
  });
}

void CEfiDialogModel::SendEfiMessage(uint32_t message, int64_t wParam, int64_t lParam) {
  if (message == WM_EFI_PROGRESS) {
    const int i = static_cast<int>(wParam);
    if (i >= 1 && i - 1 < static_cast<int>(rows.size())) {
      Row& row = rows[i - 1];
      row.filled = true;
      row.x = m_job.offsetX;
      row.y = m_job.offsetY;
      row.timeMs = m_job.elapsedMs;
    }
    scrolledTo = i;
    status = ProgressStatus(i, static_cast<int>(lParam), m_job.elapsedMs);
    ++progressPos;
  } else if (message == WM_EFI_DONE || message == WM_EFI_STOPPED) {
    m_job.stopRequest = 0;
    running = false;
    buttonText = kEfiTextStart;
    if (message == WM_EFI_DONE) {
      status.kind = EfiStatus::kDone;
      progressPos = count;
    } else {
      status.kind = lParam ? EfiStatus::kUserBreak : EfiStatus::kInvalidInput;
      progressPos = 1;
    }
  }
}

}  // namespace tesk
