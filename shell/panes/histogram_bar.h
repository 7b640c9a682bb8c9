#pragma once
// The Histogram pane: a small toolbar (Apply, Reset, Define of the camera's tone curve)
// over the LUT window, which draws the histogram of what the active view shows and the
// tone curve with its two handles, dragged with the mouse.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <QImage>
#include <QPoint>
#include <QWidget>

#include "imaging/processing/histogram_image.h"
#include "platform/thread_annotations.h"
#include "shell/core/commands.h"
#include "shell/core/lut_curve.h"
#include "shell/widgets/menus.h"

class QSocketNotifier;
class QToolBar;

namespace tesk {

class LanguageModule;

// A picture's bytes as the histogram counts them: packed rows of 8-bit grey, or of blue,
// green, red (24 bits) or blue, green, red and a byte not counted (32 bits).
struct CountedPicture {
  std::vector<uint8_t> bytes;
  int width = 0, height = 0;
  int bytesPerPixel = 0;
};

// The picture's bytes into `to`, reusing its memory; a null picture leaves it empty.
void CopyForCounting(const QImage& picture, CountedPicture& to);
// Counts the picture's histogram (bin width 2) into the record; an empty one leaves it empty.
void CountPicture(CHistogramImage& histogram, const CountedPicture& picture);
void CountPicture(CHistogramImage& histogram, const QImage& picture);

// Counts pictures on a thread of its own, so that neither the preview nor the user
// interface waits for it. Two buffers change hands: Post copies the picture into the one
// the counter does not hold (a newer picture replaces one not yet counted) and lets go of
// the caller's picture at once; the counter takes it by a swap. Records come back the same
// way, so nothing is allocated per picture once the picture's size settles. `done` runs on
// the receiver's (user-interface) thread with the newest record; what it leaves in the
// record (swap it with its own) is counted into later.
class HistogramFeeder {
 public:
  using Done = std::function<void(CHistogramImage& counted)>;
  HistogramFeeder(QObject* receiver, Done done);
  ~HistogramFeeder();
  HistogramFeeder(const HistogramFeeder&) = delete;
  HistogramFeeder& operator=(const HistogramFeeder&) = delete;

  void Post(const QImage& picture) TESK_EXCLUDES(m_mutex);
  int Counted() const { return m_counted.load(); }

 private:
  void Run() TESK_EXCLUDES(m_mutex);
  void Deliver() TESK_EXCLUDES(m_mutex);

  Done m_done;
  // The counter rings an event counter that the receiver's thread watches: nothing is
  // allocated per delivery, and a ring still pending when the feeder goes goes with it.
  int m_bell = -1;
  std::unique_ptr<QSocketNotifier> m_bellWatch;
  // Guards the two hand-overs and the counter thread's start and stop.
  Mutex m_mutex;
  CondVar m_wake;
  CountedPicture m_pending TESK_GUARDED_BY(m_mutex);
  bool m_hasPending TESK_GUARDED_BY(m_mutex) = false;
  CHistogramImage m_result TESK_GUARDED_BY(m_mutex);  // counted, not yet delivered
  bool m_hasResult TESK_GUARDED_BY(m_mutex) = false;
  bool m_stop TESK_GUARDED_BY(m_mutex) = false;
  CountedPicture m_counting;     // the counter's thread
  CHistogramImage m_record;      // the counter's thread
  CHistogramImage m_delivered;   // the receiver's thread
  std::atomic<int> m_counted{0};
  std::thread m_thread TESK_GUARDED_BY(m_mutex);  // started by the first Post
};

class CLutWnd : public QWidget {
 public:
  static constexpr int kPlotSize = 128;
  static constexpr int kMinGap = 16;  // plot pixels between the handles

  // curve may be null (no look-up-table dialog): the handles then move alone.
  CLutWnd(ILutCurve* curve, QWidget* parent = nullptr);
  ~CLutWnd() override;

  CHistogramImage& Histogram() { return *m_pHistogram; }
  // The histogram was refilled: posted, as the fillers do.
  void PostRefresh();
  // Ignored while a handle is dragged; otherwise the handles follow the curve's points.
  void OnRefreshHistogram();
  // A picture the active view has shown; counted away from this thread, then refreshed.
  // While this window is hidden nothing is counted; once it shows again it calls
  // `askPicture`, which hands it the picture then on screen.
  void TakePicture(const QImage& picture);
  void SetPictureSource(std::function<void()> askPicture) { m_askPicture = std::move(askPicture); }

  // Mouse, in client coordinates.
  void OnLButtonDown(int x, int y);
  void OnMouseMove(bool leftDown, int x, int y);
  void OnLButtonUp();

  QPoint Origin() const { return m_ptOrigin; }
  QPoint Handle1() const { return m_ptHandle1; }
  QPoint Handle2() const { return m_ptHandle2; }
  int DragState() const { return m_nDrag; }
  LutSent LastSent() const { return m_lastSent; }
  int Refreshes() const { return m_refreshes; }
  int PicturesCounted() const { return m_feeder.Counted(); }

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  void NewOrigin();
  void LoadHandles();

  ILutCurve* m_curve;
  int m_nPlotSize = kPlotSize;
  QPoint m_ptOrigin{0, 0};
  QPoint m_ptLast{0, 0};
  QPoint m_ptHandle1{0, 0};
  QPoint m_ptHandle2{127, 127};
  int m_nDrag = 0;
  std::unique_ptr<CHistogramImage> m_pHistogram;
  LutSent m_lastSent = LutSent::kNothing;
  int m_refreshes = 0;
  qint64 m_lastPicture = 0;
  bool m_missedPicture = false;  // a picture came while hidden
  std::function<void()> m_askPicture;
  HistogramFeeder m_feeder;
};

// The pane: toolbar 221 on top at its own height, the LUT window below.
class CHistogramBar : public QWidget {
 public:
  // Toolbar commands go to `sink`, which routes them as the menu's; `state` gives their
  // enabled and checked states.
  CHistogramBar(ILutCurve* curve, const LanguageModule& lang, CommandSink sink,
                std::function<CmdUI(uint32_t)> state, QWidget* parent = nullptr);
  CLutWnd& LutWnd() const { return *m_lut; }
  QToolBar* ToolBar() const { return m_toolBar; }
  void Retext(const LanguageModule& lang);
  void UpdateCommandStates();

 private:
  QToolBar* m_toolBar;
  CLutWnd* m_lut;
  std::function<CmdUI(uint32_t)> m_state;
};

}  // namespace tesk
