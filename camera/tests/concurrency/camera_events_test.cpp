// Messages posted from a worker thread arrive as events on the receiver's thread; the
// preview mailbox keeps only the newest image.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <optional>
#include <thread>
#include <vector>

#include "camera/camera_events.h"
#include "camera/ez_usb_camera.h"

namespace tesk {
namespace {

// Each camera message is recorded as its message, wParam, lParam and camera id. Every other event
// goes to QObject::event.
class Receiver : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() != CameraMessageEvent::EventType()) return QObject::event(e);
    auto* m = static_cast<CameraMessageEvent*>(e);
    received.push_back({m->message, m->wParam, m->lParam, int(m->cameraId)});
    return true;
  }
  std::vector<std::vector<int>> received;
};

// The application object gives the posted events somewhere to wait. The post with a null receiver
// delivers nothing, so only three entries arrive.
TEST(CameraEvents, PostedFromAWorkerDeliveredInOrderOnTheReceiversThread) {
  int argc = 0;
  QCoreApplication app(argc, nullptr);
  Receiver receiver;
  std::thread worker([&] {
    PostCameraMessage(&receiver, WM_CAMERA_VALUE, kCameraValueFocus, 812, 7);
    PostCameraMessage(&receiver, WM_CAMERA_VALUE, kCameraValueExposure, 30, 7);
    PostCameraMessage(&receiver, WM_CAMERA_ERROR, 0, 0, 9);
    PostCameraMessage(nullptr, WM_CAMERA_ERROR, 0, 0, 9);
  });
  worker.join();
  // Delivery happens only when sendPostedEvents runs on this thread.
  EXPECT_TRUE(receiver.received.empty());  // nothing runs on the worker's side
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(receiver.received, (std::vector<std::vector<int>>{
                                   {1229, 1, 812, 7}, {1229, 0, 30, 7}, {1227, 0, 0, 9}}));
}

// Post returns true only when the mailbox was empty. Later posts replace the waiting image without
// waking the view again.
TEST(PreviewMailbox, NewestImageWinsAndOnlyTheFirstPostWakesTheView) {
  CPreviewMailbox mailbox;
  EXPECT_FALSE(mailbox.Take());
  for (int i = 0; i < 3; ++i) {
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(qRgb(i, 0, 0));
    EXPECT_EQ(mailbox.Post({image, RECT{i, 0, 4, 4}}), i == 0);
  }
  // After three posts, Take gives the third (red 2, left edge 2) and empties the mailbox.
  std::optional<PreviewPicture> taken = mailbox.Take();
  ASSERT_TRUE(taken);
  EXPECT_EQ(qRed(taken->image.pixel(0, 0)), 2);
  EXPECT_EQ(taken->displayRect, (RECT{2, 0, 4, 4}));
  EXPECT_FALSE(mailbox.Take());
  // The producer and the consumer race. After the join, the final drain must end on the 200th post
  // (left edge 199), so the newest image is never lost.
  std::thread producer([&] {
    for (int i = 0; i < 200; ++i)
      mailbox.Post({QImage(2, 2, QImage::Format_RGB32), RECT{i, 0, 2, 2}});
  });
  RECT last{};
  for (int takes = 0; takes < 1000 && (taken = mailbox.Take()); ++takes) last = taken->displayRect;
  producer.join();
  while ((taken = mailbox.Take())) last = taken->displayRect;
  EXPECT_EQ(last, (RECT{199, 0, 2, 2}));
}

}  // namespace
}  // namespace tesk
