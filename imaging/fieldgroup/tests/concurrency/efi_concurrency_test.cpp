// A multi-focus composition while images are appended to the Field Group and the view
// renders the target: the worker takes the images appended before it reads the count, every
// composite the view sees is whole, and the run ends with its messages in order.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "imaging/fieldgroup/efi_job.h"
#include "imaging/fieldgroup/field_group_store.h"

namespace tesk {

namespace {

constexpr int kW = 160, kH = 144, kFirst = 3, kAppended = 5;

// A flat image of one grey level: the composite of flat images is flat.
CPlanarImage Flat(int level) {
  CPlanarImage img(kW, kH, 3);
  std::memset(img.GetData(), level, img.GetPlaneSize() * 3);
  return img;
}

// The view: counts its messages and renders the target under the lock on every progress.
struct View : IEfiWindow {
  CLockedEfiTarget* target = nullptr;
  std::atomic<int> progress{0}, done{0}, torn{0};
  void SendEfiMessage(uint32_t message, int64_t, int64_t) override {
    if (message == WM_EFI_PROGRESS) ++progress;
    if (message == WM_EFI_DONE) ++done;
  }
  void Render() {
    target->WithImage([&](const CPlanarImage& img) {
      const uint8_t first = img.GetData()[0];
      for (size_t k = 0; k < img.GetPlaneSize() * 3; k += 97)
        if (img.GetData()[k] != first) ++torn;
    });
  }
};

TEST(EfiConcurrency, AppendsAndRenderingDuringAComposition) {
  for (bool draft : {false, true}) {
    SCOPED_TRACE(draft ? "draft" : "pyramid");
    CFieldGroupStore store;
    ASSERT_TRUE(store.Allocate(kFirst + kAppended, 8));
    for (int i = 0; i < kFirst; ++i) ASSERT_GE(store.Append(Flat(90)), 0);
    CStoreImageSource source(store);
    CPlanarImage image = Flat(90);
    CLockedEfiTarget target(image);
    View view;
    view.target = &target;
    EFIJOBINFO job;
    job.fields = &source;
    job.target = &target;
    job.viewWindow = &view;
    CEfiDialogModel dialog(job);

    std::atomic<bool> stop{false};
    std::thread renderer([&] {
      while (!stop) view.Render();
    });
    dialog.StartOrAbort(draft ? 0 : 4, draft);
    std::thread appender([&] {
      for (int i = 0; i < kAppended; ++i) store.Append(Flat(90));
    });
    appender.join();
    dialog.Join();
    stop = true;
    renderer.join();

    EXPECT_EQ(view.done.load(), 1);
    EXPECT_EQ(dialog.status.kind, EfiStatus::kDone);
    // At least the images there at the start; any appended before the last count was read.
    EXPECT_GE(view.progress.load(), kFirst - 1);
    EXPECT_LE(view.progress.load(), kFirst + kAppended - 1);
    EXPECT_EQ(view.torn.load(), 0);
    target.WithImage([](const CPlanarImage& img) { EXPECT_NEAR(img.GetData()[kW * 5 + 7], 90, 1); });
  }
}

}  // namespace

}  // namespace tesk
