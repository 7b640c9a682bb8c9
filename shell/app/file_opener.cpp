#include "shell/app/file_opener.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QProgressDialog>
#include <thread>

#include "imaging/image_file.h"

namespace tesk {

struct FileOpener::Job {
  DecodeCancel cancel;
  OpenedFile result;
  Done done;
  QPointer<QProgressDialog> progress;
  std::thread worker;
  bool finished = false;
};

FileOpener::FileOpener(QWidget* window, ImageMemoryLedger* ledger)
    : m_window(window), m_ledger(ledger) {}

FileOpener::~FileOpener() {
  for (auto& job : m_jobs) job->cancel.Cancel();
  for (auto& job : m_jobs) {
    if (job->worker.joinable()) job->worker.join();
    delete job->progress.data();
  }
}

void FileOpener::Open(const QString& path, int undoDepth, DecodeRequest request, Done done) {
  auto job = std::make_unique<Job>();
  Job* j = job.get();
  j->result.path = path;
  j->result.reservation = std::make_unique<MemoryReservation>(m_ledger);
  j->done = std::move(done);
  // Shown only when reading takes longer than a second; not modal, so that the window's
  // menus and other files go on meanwhile.
  j->progress = new QProgressDialog(QStringLiteral("Opening %1...").arg(QFileInfo(path).fileName()),
                                    QStringLiteral("Cancel"), 0, 0, m_window);
  j->progress->setWindowTitle(QStringLiteral("Tesk"));
  j->progress->setWindowModality(Qt::NonModal);
  j->progress->setAutoReset(false);
  j->progress->setAutoClose(false);
  j->progress->setMinimumDuration(1000);
  j->progress->setValue(0);  // starts the second after which it shows
  connect(j->progress, &QProgressDialog::canceled, this, [j] { j->cancel.Cancel(); });
  m_jobs.push_back(std::move(job));

  request.cancel = &j->cancel;
  request.reservation = j->result.reservation.get();
  j->worker = std::thread([this, j, undoDepth, request, file = path.toStdString()] {
    OpenedFile& r = j->result;
    r.history = OpenImageHistory(&r.title, undoDepth, file, &r.nativePath, &r.error, &request,
                                 &r.truncated);
    r.cancelled = j->cancel.Cancelled();
    if (r.cancelled) r.history.reset();
    // Queued to this object: dropped, with the job, should the opener go first.
    QMetaObject::invokeMethod(this, [this, j] { Finish(j); }, Qt::QueuedConnection);
  });
}

void FileOpener::Finish(Job* job) {
  job->worker.join();
  job->finished = true;
  // Later: a message about another file may stand over this progress window (it was the
  // active one) and be shown from this very call.
  if (job->progress) {
    job->progress->reset();  // its timer would show it yet
    job->progress->hide();
    job->progress->deleteLater();
  }
  // Windows come in the order the files were chosen. What one shows may run the event
  // loop, where later readings end: each is taken off the list before it is shown.
  while (!m_jobs.empty() && m_jobs.front()->finished) {
    const std::unique_ptr<Job> first = std::move(m_jobs.front());
    m_jobs.pop_front();
    first->done(first->result);
  }
}

}  // namespace tesk
