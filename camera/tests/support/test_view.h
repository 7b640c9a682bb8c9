#pragma once
// A view for the camera under test: a fixed client size, and what the preview thread
// hands over (frames, posted values) kept for the test to read.
#include <QImage>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "camera/ez_usb_camera.h"

namespace tesk::testing {

class TestView : public ICameraView {
 public:
  TestView(int width = 640, int height = 480) : m_width(width), m_height(height) {}
  int ClientWidth() const override { return m_width; }
  int ClientHeight() const override { return m_height; }
  void Repaint(bool erase) override {
    ++repaints;
    lastErase = erase;
  }
  void PresentFrame(const QImage& frame, const RECT& displayRect) override {
    std::lock_guard lock(m_mutex);
    m_frame = frame;
    m_displayRect = displayRect;
    ++m_frames;
    m_changed.notify_all();
  }
  void PostCameraValue(int wParam, int lParam) override {
    std::lock_guard lock(m_mutex);
    m_values.emplace_back(wParam, lParam);
    m_changed.notify_all();
  }

  // The camera's error events, for a view watching a camera that can fail: a failure ends
  // every wait at once.
  CameraErrorHandler ErrorHandler() {
    return [this](const CameraErrorEvent& e) {
      std::lock_guard lock(m_mutex);
      m_failure = e.operation;
      m_failedCamera = e.cameraId;
      ++m_failures;
      m_changed.notify_all();
    };
  }
  std::string Failure() {
    std::lock_guard lock(m_mutex);
    return m_failure;
  }
  int Failures() {
    std::lock_guard lock(m_mutex);
    return m_failures;
  }
  uint64_t FailedCamera() {
    std::lock_guard lock(m_mutex);
    return m_failedCamera;
  }
  // Waits for the camera's error event; the limit only ends a wait that hangs.
  bool WaitFailure(std::chrono::milliseconds limit = std::chrono::seconds(120)) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return m_failures > 0; });
  }

  // Waits until at least n frames were presented; false when the camera reported a failure
  // first. Live video has no deadline of its own: however slowly a loaded machine lets the
  // frames come, they come or the camera fails. The limit only ends a wait that hangs.
  bool WaitFrames(int n, std::chrono::milliseconds limit = std::chrono::seconds(90)) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return m_frames >= n || !m_failure.empty(); }) &&
           m_frames >= n;
  }
  int Frames() {
    std::lock_guard lock(m_mutex);
    return m_frames;
  }
  QImage LastFrame() {
    std::lock_guard lock(m_mutex);
    return m_frame;
  }
  RECT LastDisplayRect() {
    std::lock_guard lock(m_mutex);
    return m_displayRect;
  }
  std::vector<std::pair<int, int>> Values() {
    std::lock_guard lock(m_mutex);
    return m_values;
  }

  int repaints = 0;
  bool lastErase = false;

 private:
  int m_width, m_height;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  QImage m_frame;
  RECT m_displayRect;
  int m_frames = 0;
  std::vector<std::pair<int, int>> m_values;
  std::string m_failure;  // the operation that failed
  uint64_t m_failedCamera = 0;
  int m_failures = 0;
};

}  // namespace tesk::testing
