/*
 * Runs the multi-focus composition window: it points the job's dialogWindow at a relay and redraws
 * every control from CEfiDialogModel after each worker message. The relay's handler feeds the
 * message to the model and then calls Refresh, so the model and the controls change only on the
 * dialog's thread. A message from another thread is queued to that thread, and the sender blocks
 * until it has been handled. Because of that, closing and destruction pump events while waiting,
 * so the worker's last blocking messages can be served before it is joined.
 */
#include "imaging/ui/dlg_efi_visual.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QThread>

namespace tesk {

namespace {

// The English texts, for a language that has none.
QString BuiltinText(int id) {
  // Reached only when there is no language function or it gave an empty string; an id not listed
  // here gives an empty string.
  switch (id) {
    case kEfiTextStart: return QStringLiteral("Start");
    case kEfiTextAbort: return QStringLiteral("Abort");
    case kEfiTextCompleted: return QStringLiteral("completed. ");
    case kEfiTextToGo: return QStringLiteral("to go.");
    case kEfiTextDone: return QStringLiteral("Job done!");
    case kEfiTextUserBreak: return QStringLiteral("User break!");
    case kEfiTextInvalid: return QStringLiteral("Invalid input image!");
    case CDlgEfiVisual::kTextIndex: return QStringLiteral("Index");
    case CDlgEfiVisual::kTextX: return QStringLiteral("x");
    case CDlgEfiVisual::kTextY: return QStringLiteral("y");
    case CDlgEfiVisual::kTextTime: return QStringLiteral("Time");
    default: return {};
  }
}

}  // namespace

void CEfiWindowRelay::SendEfiMessage(uint32_t message, int64_t wParam, int64_t lParam) {
  // On the context's own thread the handler runs directly, because a blocking queued call from
  // that thread would wait on itself forever. Capturing by reference is sound because the blocking
  // call keeps this frame alive until the lambda has run.
  if (QThread::currentThread() == m_context->thread())
    m_handler(message, wParam, lParam);
  else
    QMetaObject::invokeMethod(m_context, [&] { m_handler(message, wParam, lParam); }, Qt::BlockingQueuedConnection);
}

CDlgEfiVisual::CDlgEfiVisual(EFIJOBINFO& job, std::function<QString(int)> text, QWidget* parent)
    : QDialog(parent),
      m_job(job),
      m_text(std::move(text)),
      m_model(job),
      m_relay(this, [this](uint32_t message, int64_t wParam, int64_t lParam) {
        // The model takes the message first, so Refresh draws its new state; this always runs on
        // the dialog's thread.
        m_model.SendEfiMessage(message, wParam, lParam);
        Refresh();
      }) {
  // From here the job reports to this relay; the destructor waits for the worker, so the relay
  // outlives every message.
  m_job.dialogWindow = &m_relay;
  setWindowTitle(QStringLiteral("Multi-Focus Composition"));
  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel(QStringLiteral("Maximum Step Displacement"), this), 0, 0);
  m_displacement = Tag(new QLineEdit(QStringLiteral("0"), this), kDisplacement);
  // Only digits up to 100000 can be typed, but the text may still be empty, and toInt then gives 0
  // in StartOrAbort.
  m_displacement->setValidator(new QIntValidator(0, 100000, m_displacement));
  grid->addWidget(m_displacement, 0, 1);
  m_draft = Tag(new QCheckBox(QStringLiteral("Draft"), this), kDraft);
  grid->addWidget(m_draft, 0, 2);
  m_start = Tag(new QPushButton(Text(kEfiTextStart), this), kStart);
  m_start->setAutoDefault(false);
  grid->addWidget(m_start, 0, 3);
  m_list = Tag(new QTableWidget(0, 4, this), kList);
  m_list->setHorizontalHeaderLabels({Text(kTextIndex), Text(kTextX), Text(kTextY), Text(kTextTime)});
  const int widths[] = {64, 64, 64, 128};
  for (int c = 0; c < 4; ++c) m_list->setColumnWidth(c, widths[c]);
  m_list->verticalHeader()->hide();
  m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->addWidget(m_list, 1, 0, 1, 4);
  m_status = Tag(new QLineEdit(this), kStatus);
  m_status->setReadOnly(true);
  grid->addWidget(m_status, 2, 0, 1, 4);
  m_progress = Tag(new QProgressBar(this), kProgress);
  m_progress->setTextVisible(false);
  grid->addWidget(m_progress, 3, 0, 1, 3);
  auto* ok = Tag(new QPushButton(QStringLiteral("OK"), this), kOk);
  grid->addWidget(ok, 3, 3);
  // Going through StartOrAbort reads the displacement and Draft values at the moment of the click.
  connect(m_start, &QPushButton::clicked, this, [this] { StartOrAbort(); });
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  // Fills the button text, rows, status and bar from the model's state before any run.
  Refresh();
}

CDlgEfiVisual::~CDlgEfiVisual() {
  // A window that goes while the worker runs stops it first and serves its last messages.
  if (m_model.running) m_job.stopRequest = 1;
  // Runs even when no run is on; it returns only after WorkerFinished reports true, and then
  // joins.
  WaitForWorker();
}

QWidget* CDlgEfiVisual::control(uint32_t id) const {
  // A linear search in Tag order: the first control with the id wins, and an unknown id gives
  // nullptr.
  for (const auto& [cid, w] : m_controls)
    if (cid == id) return w;
  return nullptr;
}

QString CDlgEfiVisual::Text(int id) const {
  // An empty translation falls back to English, so a language cannot blank out a text.
  QString t = m_text ? m_text(id) : QString();
  return t.isEmpty() ? BuiltinText(id) : t;
}

void CDlgEfiVisual::StartOrAbort() {
  // An empty or unparsable displacement reads as 0; the Refresh afterwards shows Abort at once.
  m_model.StartOrAbort(m_displacement->text().toInt(), m_draft->isChecked());
  Refresh();
}

QString CDlgEfiVisual::StatusText(const EfiStatus& s) const {
  switch (s.kind) {
    case EfiStatus::kProgress:
      // The language's texts are only ever appended, never used as a pattern.
      return QString::number(s.done) + u'/' + QString::number(s.count) + u' ' + Text(kEfiTextCompleted) + u' ' +
             QString::number(s.secondsToGo) + QStringLiteral("s ") + Text(kEfiTextToGo);
    case EfiStatus::kDone: return Text(kEfiTextDone);
    case EfiStatus::kUserBreak: return Text(kEfiTextUserBreak);
    case EfiStatus::kInvalidInput: return Text(kEfiTextInvalid);
    case EfiStatus::kEmpty: break;
  }
  return {};
}

void CDlgEfiVisual::Refresh() {
  // buttonText is a string id, so Start and Abort follow the language.
  m_start->setText(Text(m_model.buttonText));
  const auto& rows = m_model.rows;
  // setRowCount keeps the items of the remaining rows, so the loop below creates items only for
  // new rows.
  m_list->setRowCount(int(rows.size()));
  for (int r = 0; r < int(rows.size()); ++r) {
    const CEfiDialogModel::Row& row = rows[size_t(r)];
    // A row whose image has not been measured yet shows only its number.
    const QString cells[] = {QString::number(row.number), row.filled ? QString::number(row.x) : QString(),
                             row.filled ? QString::number(row.y) : QString(),
                             row.filled ? QString::number(row.timeMs) : QString()};
    for (int c = 0; c < 4; ++c) {
      QTableWidgetItem* item = m_list->item(r, c);
      if (!item) {
        item = new QTableWidgetItem;
        item->setTextAlignment(Qt::AlignCenter);
        m_list->setItem(r, c, item);
      }
      item->setText(cells[c]);
    }
  }
  // A negative scrolledTo means no scrolling; an index past the rows is ignored.
  if (m_model.scrolledTo >= 0 && m_model.scrolledTo < m_list->rowCount())
    m_list->scrollToItem(m_list->item(m_model.scrolledTo, 0));
  m_status->setText(StatusText(m_model.status));
  // The max keeps the range valid when high is below low: low 0 and high -1 give the range 0..0.
  m_progress->setRange(m_model.progressLow, std::max(m_model.progressLow, m_model.progressHigh));
  m_progress->setValue(m_model.progressPos);
}

void CDlgEfiVisual::WaitForWorker() {
  // Each pass serves events for up to 10 ms, then sleeps 1 ms. Without the pumping, a worker
  // blocked on a message to this thread would never finish, and Join would hang.
  while (!m_model.WorkerFinished()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
  m_model.Join();
}

void CDlgEfiVisual::done(int result) {
  // While a run is on, Escape, the close box and OK do nothing.
  if (m_model.running) return;
  // The run has ended, but the thread is joined before the window closes.
  WaitForWorker();
  QDialog::done(result);
}

}  // namespace tesk
