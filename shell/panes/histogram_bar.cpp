/*
 * Counts the histogram of what the view shows, off the user-interface thread, and draws it behind
 * a curve editor with two handles. CLutWnd::TakePicture skips hidden or repeated pictures and
 * posts a packed copy to HistogramFeeder. The feeder's worker thread counts the newest pending
 * copy, swaps the result into a slot and signals an eventfd. A socket notifier on the receiver's
 * thread reads that signal and passes the result to the callback, which swaps it into the window
 * and repaints. Dragging the handles in a 0..127 plot writes the curve points to ILutCurve.
 * CHistogramBar puts the window under a toolbar whose action states come from a callback.
 */
#include "shell/panes/histogram_bar.h"

#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>

#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QSocketNotifier>
#include <QToolBar>
#include <QVBoxLayout>

#include "shell/core/language.h"
#include "shell/panes/toolbars.h"
#include "shell/widgets/menus.h"

namespace tesk {

namespace {
// Every record is built with this same value, which lets the records be swapped with one another
// freely.
constexpr int kBinWidth = 2;
}  // namespace

void CopyForCounting(const QImage& picture, CountedPicture& to) {
  // Clearing first means a null picture leaves an empty record, which CountPicture treats as
  // nothing to count.
  to.width = to.height = 0;
  to.bytes.clear();  // keeps the capacity
  if (picture.isNull()) return;
  const QImage::Format format = picture.format();
  // What live video and the views show (32 bits) is copied row by row as it is; the
  // counter takes 8, 24 and 32 bits alike.
  const bool asItIs = format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
                      format == QImage::Format_Grayscale8 || format == QImage::Format_BGR888;
  // Any other format is converted to 32 bits, so 1, 3 or 4 bytes per pixel reach the counter.
  const QImage packed = asItIs ? picture : picture.convertToFormat(QImage::Format_RGB32);
  to.bytesPerPixel = packed.depth() / 8;
  const int w = packed.width(), h = packed.height();
  // Only pixel bytes are kept, without Qt's 4-byte scanline padding: a BGR888 row 101 pixels wide
  // keeps 303 of its 304 bytes.
  const size_t row = size_t(w) * size_t(to.bytesPerPixel);
  to.bytes.resize(row * size_t(h));
  to.width = w;
  to.height = h;
  uint8_t* d = to.bytes.data();
  for (int y = 0; y < h; ++y, d += row) std::memcpy(d, packed.constScanLine(y), row);
}

void CountPicture(CHistogramImage& histogram, const CountedPicture& picture) {
  histogram.Clear();
  if (picture.width <= 0 || picture.height <= 0) return;
  BITMAPINFOHEADER header{};
  header.biWidth = picture.width;
  header.biHeight = -picture.height;  // rows top first, as a QImage keeps them
  header.biBitCount = uint16_t(8 * picture.bytesPerPixel);
  histogram.Compute(&header, picture.bytes.data(), int64_t(picture.width) * picture.bytesPerPixel,
                    3);
}

// This overload counts on the calling thread, with a temporary copy.
void CountPicture(CHistogramImage& histogram, const QImage& picture) {
  CountedPicture bytes;
  CopyForCounting(picture, bytes);
  CountPicture(histogram, bytes);
}

// ---- feeder -------------------------------------------------------------------------------

HistogramFeeder::HistogramFeeder(QObject* receiver, Done done)
    : m_done(std::move(done)),
      m_bell(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      m_result(kBinWidth),
      m_record(kBinWidth),
      m_delivered(kBinWidth) {
  if (m_bell < 0) return;  // no bell: pictures are still counted, nothing is shown
  m_bellWatch = std::make_unique<QSocketNotifier>(m_bell, QSocketNotifier::Read);
  // The notifier lives on the receiver's thread, so Deliver runs there.
  m_bellWatch->moveToThread(receiver->thread());
  QObject::connect(m_bellWatch.get(), &QSocketNotifier::activated, m_bellWatch.get(), [this] { Deliver(); });
}

// The worker is stopped and joined before the notifier and the descriptor go, so Run no longer
// touches either.
HistogramFeeder::~HistogramFeeder() {
  {
    MutexLock lock(m_mutex);
    m_stop = true;
  }
  m_wake.NotifyAll();
  if (m_thread.joinable()) m_thread.join();
  m_bellWatch.reset();
  if (m_bell >= 0) close(m_bell);
}

void HistogramFeeder::Post(const QImage& picture) {
  {
    MutexLock lock(m_mutex);
    // A pending picture that has not been taken yet is overwritten, so only the newest one is
    // counted. The thread starts on the first Post.
    CopyForCounting(picture, m_pending);
    m_hasPending = true;
    if (!m_thread.joinable()) m_thread = std::thread(&HistogramFeeder::Run, this);
  }
  m_wake.NotifyOne();
}

void HistogramFeeder::Run() {
  // Counting waits for live video and the user interface, never they for it.
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
  for (;;) {
    {
      MutexLock lock(m_mutex);
      while (!m_stop && !m_hasPending) m_wake.Wait(m_mutex);
      if (m_stop) return;
      // Swapping hands the worker the copy and leaves Post the older buffer and its capacity to
      // reuse.
      std::swap(m_pending, m_counting);
      m_hasPending = false;
    }
    // m_counting and m_record belong to this thread alone, so counting runs without the lock.
    CountPicture(m_record, m_counting);
    ++m_counted;
    {
      MutexLock lock(m_mutex);
      std::swap(m_record, m_result);  // a result not yet delivered is replaced
      m_hasResult = true;
    }
    // Rings add up until the receiver's thread reads them; it then takes the newest result.
    const uint64_t ring = 1;
    // Each write adds 1 to the eventfd counter, and a single read collects them all.
    if (m_bell >= 0 && write(m_bell, &ring, sizeof ring) != sizeof ring) {
      // Only a counter at its limit refuses a ring, and then one is waiting already.
    }
  }
}

void HistogramFeeder::Deliver() {
  uint64_t rings = 0;
  // The descriptor is nonblocking, so a read with the counter at zero fails and delivers nothing.
  if (read(m_bell, &rings, sizeof rings) != sizeof rings) return;  // nothing rang
  {
    MutexLock lock(m_mutex);
    if (!m_hasResult) return;
    m_hasResult = false;
    // m_delivered is used only on this thread, outside the lock. The callback may swap it for
    // another record built the same way.
    std::swap(m_result, m_delivered);
  }
  // The callback runs without the lock, so the worker can store its next result meanwhile.
  if (m_done) m_done(m_delivered);
}

// ---- LUT window ---------------------------------------------------------------------------

CLutWnd::CLutWnd(ILutCurve* curve, QWidget* parent)
    : QWidget(parent),
      m_curve(curve),
      m_pHistogram(std::make_unique<CHistogramImage>(kBinWidth)),
      m_feeder(this, [this](CHistogramImage& counted) {
        // Swapping gives the window the new counts and hands its old record back for the feeder to
        // reuse.
        std::swap(*m_pHistogram, counted);
        OnRefreshHistogram();
      }) {
  setObjectName(QStringLiteral("LutWnd"));
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);
  setCursor(Qt::ArrowCursor);
  setMinimumSize(kPlotSize + 8, kPlotSize + 8);
  LoadHandles();
}

CLutWnd::~CLutWnd() = default;

// The plot is centred: the origin lies half of the spare width and height in from the corner.
void CLutWnd::NewOrigin() { m_ptOrigin = QPoint((width() - m_nPlotSize) / 2, (height() - m_nPlotSize) / 2); }

void CLutWnd::LoadHandles() {
  if (!m_curve) return;
  const LutPoints p = m_curve->Points();
  // Curve points 0..1 become plot coordinates 0..127, truncated, so 0.5 becomes 63.
  m_ptHandle1 = QPoint(int(p.x1 * 127), int(p.y1 * 127));
  m_ptHandle2 = QPoint(int(p.x2 * 127), int(p.y2 * 127));
}

void CLutWnd::PostRefresh() {
  // The refresh is queued, so it runs later in this window's event loop.
  QMetaObject::invokeMethod(this, [this] { OnRefreshHistogram(); }, Qt::QueuedConnection);
}

void CLutWnd::OnRefreshHistogram() {
  // During a drag, LoadHandles would overwrite the handles being moved, so the refresh waits.
  if (m_nDrag) return;
  LoadHandles();
  NewOrigin();
  ++m_refreshes;
  update();
}

void CLutWnd::TakePicture(const QImage& picture) {
  // Nobody sees the histogram: nothing is copied or counted. Shown again, it asks for the
  // picture on screen then.
  if (!isVisible()) {
    // Only the fact that a picture was missed is kept, not the picture.
    m_missedPicture = m_missedPicture || !picture.isNull();
    return;
  }
  // A repaint of the same picture counts nothing new.
  if (picture.isNull() || picture.cacheKey() == m_lastPicture) return;
  m_lastPicture = picture.cacheKey();
  m_feeder.Post(picture);
}

void CLutWnd::OnLButtonDown(int x, int y) {
  m_ptLast = QPoint(x, y);
  // A press left of handle 1 drags it (1) and right of handle 2 drags that one (2). A press
  // between them drags both (3), since 3 has both bits.
  if (x < m_ptOrigin.x() + m_ptHandle1.x()) m_nDrag = 1;
  else if (x > m_ptOrigin.x() + m_ptHandle2.x()) m_nDrag = 2;
  else m_nDrag = 3;
}

void CLutWnd::OnMouseMove(bool leftDown, int x, int y) {
  if (!m_nDrag || !leftDown) return;
  // Plot y grows upward, so a downward mouse move lowers the handle.
  const int dx = x - m_ptLast.x(), dy = m_ptLast.y() - y;
  m_ptLast = QPoint(x, y);
  const auto inY = [](int v) { return v >= 0 && v <= 127; };
  // Each coordinate is refused on its own when it would leave its range.
  if (m_nDrag & 1) {
    const int nx = m_ptHandle1.x() + dx, ny = m_ptHandle1.y() + dy;
    // Handle 1 stays at least kMinGap left of handle 2, and handle 2 at least kMinGap right of
    // handle 1.
    if (nx >= 0 && nx <= m_ptHandle2.x() - kMinGap) m_ptHandle1.setX(nx);
    if (inY(ny)) m_ptHandle1.setY(ny);
  }
  if (m_nDrag & 2) {
    const int nx = m_ptHandle2.x() + dx, ny = m_ptHandle2.y() + dy;
    if (nx <= 127 && nx >= m_ptHandle1.x() + kMinGap) m_ptHandle2.setX(nx);
    if (inY(ny)) m_ptHandle2.setY(ny);
  }
  update();
  // The curve is updated on every move, with 127 mapping to 1.0.
  if (m_curve)
    m_curve->SetPoints(m_ptHandle1.x() / 127.0f, m_ptHandle1.y() / 127.0f, m_ptHandle2.x() / 127.0f,
                       m_ptHandle2.y() / 127.0f);
}

void CLutWnd::OnLButtonUp() {
  if (!m_nDrag) return;
  m_nDrag = 0;
  // An applied curve goes to the camera at once; what the camera made of it is shown.
  if (m_curve && m_curve->IsApplied()) {
    // The answer is kept so paintEvent can report a refusal.
    m_lastSent = m_curve->Apply(true);
    update();
  }
}

void CLutWnd::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QPoint o = m_ptOrigin;
  const CHistogramImage& h = *m_pHistogram;
  // Nothing is drawn before the first count, or when the record is empty.
  if (h.GetPixelCount() != 0 && h.GetCountedChannels() != 0) {
    const BITMAPINFOHEADER& header = h.GetHeader();
    // The bars wrap the record's bits with DIB row stride. mirrored() makes a flipped copy before
    // drawing.
    const QImage bars(h.GetBits(), header.biWidth, header.biHeight, DibRowStride(header.biWidth, 24),
                      QImage::Format_BGR888);
    p.drawImage(o, bars.mirrored());  // the record keeps its bottom row first
  }
  // Plot point (0,0) lands at the origin's x and 127 below its y, the bottom-left of the plot.
  const auto at = [o](QPoint plot) { return QPoint(o.x() + plot.x(), o.y() + 127 - plot.y()); };
  p.setPen(QPen(Qt::black, 1, Qt::DotLine));
  p.setBrush(Qt::NoBrush);
  // Each handle is an 8 by 8 square centred on its point.
  for (const QPoint& handle : {m_ptHandle1, m_ptHandle2}) p.drawRect(QRect(at(handle) - QPoint(4, 4), QSize(8, 8)));
  p.setPen(QPen(QColor(182, 182, 182), 2));
  const QPoint curve[] = {at({0, 0}), at(m_ptHandle1), at(m_ptHandle2), at({127, 127})};
  p.drawPolyline(curve, 4);
  if (m_lastSent == LutSent::kRefused && m_curve && !m_curve->IsApplied()) {
    p.setPen(QColor(200, 0, 0));
    p.drawText(QRect(0, o.y() + 130, width(), 20), Qt::AlignHCenter | Qt::AlignTop,
               QStringLiteral("The camera refused this curve"));
  }
}

void CLutWnd::showEvent(QShowEvent*) {
  if (!m_missedPicture) return;
  m_missedPicture = false;
  m_lastPicture = 0;  // the picture shown may be one counted before it was hidden
  // The callback may be unset, and then nothing is asked for.
  if (m_askPicture) m_askPicture();
}

void CLutWnd::resizeEvent(QResizeEvent*) {
  NewOrigin();
  update();
}

void CLutWnd::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) OnLButtonDown(e->position().toPoint().x(), e->position().toPoint().y());
}

void CLutWnd::mouseMoveEvent(QMouseEvent* e) {
  OnMouseMove(e->buttons() & Qt::LeftButton, e->position().toPoint().x(), e->position().toPoint().y());
}

void CLutWnd::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) OnLButtonUp();
}

// ---- pane ---------------------------------------------------------------------------------

CHistogramBar::CHistogramBar(ILutCurve* curve, const LanguageModule& lang, CommandSink sink,
                             std::function<CmdUI(uint32_t)> state, QWidget* parent)
    : QWidget(parent), m_state(std::move(state)) {
  setObjectName(QStringLiteral("HistogramBar"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  m_toolBar = new QToolBar(this);
  m_toolBar->setObjectName(QStringLiteral("ToolBar%1").arg(IDR_HISTOGRAM_TOOLBAR));
  m_toolBar->setIconSize(QSize(16, 16));
  m_toolBar->setMovable(false);
  m_toolBar->setFloatable(false);
  // A command can change what is enabled, so the states are read again after each one.
  FillToolBar(m_toolBar, HistogramToolbar(), lang, [this, sink](uint32_t id) {
    if (sink) sink(id);
    UpdateCommandStates();
  });
  SetToolbarIcons(m_toolBar);
  layout->addWidget(m_toolBar);
  m_lut = new CLutWnd(curve, this);
  layout->addWidget(m_lut, 1);
  UpdateCommandStates();
}

void CHistogramBar::Retext(const LanguageModule& lang) { RetextToolBar(m_toolBar, lang); }

void CHistogramBar::UpdateCommandStates() {
  // Without a state callback the actions keep whatever state they already have.
  if (!m_state) return;
  for (QAction* action : m_toolBar->actions())
    if (const uint32_t id = ActionCommandId(action)) ApplyCommandState(action, m_state(id));
}

}  // namespace tesk
