#pragma once
// Multi-focus composition as the user runs it: the displacement limit, the Draft choice, the
// Start/Abort button, a row per image with the shift found and the time taken, a status line
// and a progress bar. The work and the state are CEfiDialogModel's; this window shows them
// and answers the worker's messages on the user-interface thread.
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "imaging/fieldgroup/efi_job.h"

#include <QDialog>
#include <QString>

class QCheckBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace tesk {

// A window's side of the worker's messages: the handler runs on the context object's thread;
// a message from another thread waits until it has run.
class CEfiWindowRelay : public IEfiWindow {
 public:
  using Handler = std::function<void(uint32_t message, int64_t wParam, int64_t lParam)>;
  CEfiWindowRelay(QObject* context, Handler handler) : m_context(context), m_handler(std::move(handler)) {}
  void SendEfiMessage(uint32_t message, int64_t wParam, int64_t lParam) override;

 private:
  QObject* m_context;
  Handler m_handler;
};

class CDlgEfiVisual : public QDialog {
 public:
  static constexpr uint32_t kDialogId = 206;
  enum : uint32_t {
    kDisplacement = 1287, kDraft = 1446, kStart = 1289, kList = 1293, kStatus = 1294, kProgress = 1295,
    kOk = 1,
  };
  // String ids of the list's column titles.
  enum : int { kTextIndex = 37128, kTextX = 37129, kTextY = 37130, kTextTime = 37135 };

  // The job stays the caller's for the dialog's life; its dialogWindow becomes this window.
  // text gives the current language's string for an id; an empty one keeps the English text.
  CDlgEfiVisual(EFIJOBINFO& job, std::function<QString(int)> text, QWidget* parent = nullptr);
  ~CDlgEfiVisual() override;

  // Every control with its id, for the language layer.
  const std::vector<std::pair<uint32_t, QWidget*>>& controls() const { return m_controls; }
  QWidget* control(uint32_t id) const;
  const CEfiDialogModel& model() const { return m_model; }
  // Start or Abort, as the button does.
  void StartOrAbort();
  // The status line's text for a state of the model.
  QString StatusText(const EfiStatus& status) const;

  // Closing waits while a worker runs (Escape, the close box and OK are ignored then).
  void done(int result) override;

 private:
  template <typename W>
  W* Tag(W* w, uint32_t id) {
    m_controls.emplace_back(id, w);
    return w;
  }
  QString Text(int id) const;
  void Refresh();
  // Serves the worker's last messages until it has returned.
  void WaitForWorker();

  EFIJOBINFO& m_job;
  std::function<QString(int)> m_text;
  CEfiDialogModel m_model;
  CEfiWindowRelay m_relay;
  std::vector<std::pair<uint32_t, QWidget*>> m_controls;
  QLineEdit* m_displacement = nullptr;
  QCheckBox* m_draft = nullptr;
  QPushButton* m_start = nullptr;
  QTableWidget* m_list = nullptr;
  QLineEdit* m_status = nullptr;
  QProgressBar* m_progress = nullptr;
};

}  // namespace tesk
