#pragma once
// Image files opened from outside (File > Open, dropped files, files a second launch hands
// over, the command line) are read on a thread of their own, common formats by the decoder
// helper, so that the window goes on answering meanwhile: its menus, and the socket through
// which a second launch hands over its files. A reading that takes longer than a second
// shows a progress window whose Cancel ends it.
#include <QObject>
#include <QString>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include "imaging/decoder_process.h"

class QWidget;

namespace tesk {

class CImageHistory;

struct OpenedFile {
  QString path;
  std::unique_ptr<CImageHistory> history;  // null when refused or cancelled
  std::string title;
  std::string nativePath;  // the path of a native file, else empty
  std::string error;       // why it was refused
  bool cancelled = false;
  bool truncated = false;  // the file ends before the picture does
  // The picture's share of the memory budget: whoever keeps the picture keeps this.
  std::unique_ptr<MemoryReservation> reservation;
};

class FileOpener : public QObject {
 public:
  using Done = std::function<void(OpenedFile&)>;

  // Progress windows stand over `window`; the pictures read take their share of `ledger`,
  // which outlives every OpenedFile's reservation.
  FileOpener(QWidget* window, ImageMemoryLedger* ledger);
  // Cancels every reading still going and waits for its thread.
  ~FileOpener() override;
  FileOpener(const FileOpener&) = delete;
  FileOpener& operator=(const FileOpener&) = delete;

  // Starts reading; `done` runs on this object's thread once the file is read, refused or
  // cancelled, and after the `done` of every file opened before it. The request's cancel
  // is the opener's own, and so is its reservation in the ledger, handed to `done`.
  void Open(const QString& path, int undoDepth, DecodeRequest request, Done done);
  // Files being read or waiting for an earlier one.
  size_t Pending() const { return m_jobs.size(); }

 private:
  struct Job;
  void Finish(Job* job);

  QWidget* m_window;
  ImageMemoryLedger* m_ledger;
  std::list<std::unique_ptr<Job>> m_jobs;
};

}  // namespace tesk
