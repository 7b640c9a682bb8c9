// Multi-focus composition through its workers: sharp halves are kept, identical stacks come
// back unchanged, a known shift is measured and undone, and the dialog sees the message
// sequences it relies on.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <opencv2/imgproc.hpp>
#include <tuple>
#include <vector>

#include "imaging/fieldgroup/efi_job.h"
#include "imaging/fieldgroup/field_group_store.h"
#include "imaging/fieldgroup/focus_draft.h"
#include "imaging/fieldgroup/pyramid_fusion.h"
#include "imaging/processing/tests/test_images.h"

namespace tesk {

namespace {

using tesk::testing::ImageFromPlanes;
using tesk::testing::PlaneMat;
using Message = std::tuple<uint32_t, int64_t, int64_t>;

// The frame used by most tests; the narrow case below uses 127 columns, one fewer than the
// smallest width the pyramid composer accepts.
constexpr int kW = 320, kH = 240;

// Three textured planes with seeds 5, 6 and 7, so the channels differ from each other.
std::vector<cv::Mat> ScenePlanes(int w, int h) {
  std::vector<cv::Mat> p;
  for (int c = 0; c < 3; ++c) p.push_back(tesk::testing::TexturedBytes(w, h, 5 + c));
  return p;
}

// A Size of (0, 0) lets OpenCV derive the kernel size from sigma 3.
std::vector<cv::Mat> Blurred(const std::vector<cv::Mat>& planes) {
  std::vector<cv::Mat> out;
  for (const cv::Mat& p : planes) {
    cv::Mat b;
    cv::GaussianBlur(p, b, cv::Size(0, 0), 3.0);
    out.push_back(b);
  }
  return out;
}

std::vector<cv::Mat> Crop(const std::vector<cv::Mat>& planes, cv::Rect r) {
  std::vector<cv::Mat> out;
  // clone() gives each cropped plane its own buffer instead of a view into the larger scene.
  for (const cv::Mat& p : planes) out.push_back(p(r).clone());
  return out;
}

// Stands in for the view window; the worker sends it messages from its own thread, so the list is
// guarded by a mutex.
struct Recorder : IEfiWindow {
  std::mutex m;
  std::vector<Message> messages;
  void SendEfiMessage(uint32_t message, int64_t w, int64_t l) override {
    std::lock_guard lock(m);
    messages.emplace_back(message, w, l);
  }
};

struct RecordingDialog : CEfiDialogModel {
  using CEfiDialogModel::CEfiDialogModel;
  std::vector<Message> messages;
  // Records each message and then forwards it, so the model's own state (status, rows, progress
  // position, button text) is still updated.
  void SendEfiMessage(uint32_t message, int64_t w, int64_t l) override {
    messages.emplace_back(message, w, l);
    CEfiDialogModel::SendEfiMessage(message, w, l);
  }
};

// The store as the worker's source, with a hook called before each image is handed out.
struct HookedSource : IEfiImageSource {
  explicit HookedSource(const CFieldGroupStore& s) : store(s) {}
  int GetCount() const override { return store.GetCount(); }
  std::unique_ptr<CPlanarImage> GetImage(int i) const override {
    // The hook sees the index before the image is fetched, so a test can press Abort while a given
    // image is being added.
    if (hook) hook(i);
    return store.GetImage(i);
  }
  const CFieldGroupStore& store;
  std::function<void(int)> hook;
};

// One composition run as the view would start it: image 0 copied into the target, the
// dialog's Start, the worker to its end.
struct Composition {
  // Members are constructed in declaration order, so each object is built before the one that
  // refers to it: source uses store, lockedTarget uses target, and dialog uses job.
  CFieldGroupStore store;
  HookedSource source{store};
  CPlanarImage target;
  CLockedEfiTarget lockedTarget{target};
  Recorder view;
  EFIJOBINFO job;
  RecordingDialog dialog{job};

  explicit Composition(const std::vector<std::vector<cv::Mat>>& images) {
    // Sixteen slots, enough for the largest stack used here.
    EXPECT_TRUE(store.Allocate(16, 64));
    for (const auto& planes : images) EXPECT_GE(store.Append(*ImageFromPlanes(planes)), 0);
    job.viewWindow = &view;
    job.fields = &source;
    job.target = &lockedTarget;
    // The target starts as a copy of image 0, as the view would set it before starting.
    if (auto first = store.GetImage(0)) target.Assign(*first);
  }
  void Compose(int maxDisplacement, bool draft) {
    // Called while nothing runs, StartOrAbort starts the worker; Join then waits for it to finish,
    // so the assertions see the final state.
    dialog.StartOrAbort(maxDisplacement, draft);
    dialog.Join();
  }
};

// Mean absolute difference of the composite and the reference over a rectangle.
double MeanDiff(const CPlanarImage& image, const std::vector<cv::Mat>& ref, cv::Rect r) {
  double sum = 0;
  // The L1 norm summed over the three planes, divided by 3 × area, gives the mean absolute
  // difference per sample.
  for (int c = 0; c < 3; ++c) sum += cv::norm(PlaneMat(image, c)(r), ref[c](r), cv::NORM_L1);
  return sum / (3.0 * r.area());
}

const char* Name(bool draft) { return draft ? "draft" : "pyramid"; }

TEST(MultiFocus, EachHalfComesFromTheImageSharpThere) {
  const auto sharp = ScenePlanes(kW, kH), soft = Blurred(sharp);
  std::vector<cv::Mat> leftSharp, rightSharp;
  for (int c = 0; c < 3; ++c) {
    // Each image is the blurred scene with one half replaced by the sharp scene, left half in the
    // first image and right half in the second.
    leftSharp.push_back(soft[c].clone());
    sharp[c].colRange(0, kW / 2).copyTo(leftSharp[c].colRange(0, kW / 2));
    rightSharp.push_back(soft[c].clone());
    sharp[c].colRange(kW / 2, kW).copyTo(rightSharp[c].colRange(kW / 2, kW));
  }
  // Both rectangles stay 8 pixels from the outer edges and 16 pixels from the seam at x = 160,
  // where the two images' halves meet: left spans x 8 to 143 and right x 176 to 311.
  const cv::Rect left(8, 8, kW / 2 - 24, kH - 16), right(kW / 2 + 16, 8, kW / 2 - 24, kH - 16);
  for (bool draft : {false, true}) {
    SCOPED_TRACE(Name(draft));
    Composition run({leftSharp, rightSharp});
    run.Compose(0, draft);
    ASSERT_EQ(run.dialog.status.kind, EfiStatus::kDone);
    // The reference error is what plain blur costs over the right half; each half of the composite
    // must come within a tenth of it.
    const double blurError = MeanDiff(*ImageFromPlanes(soft), sharp, right);
    EXPECT_GT(blurError, 10.0);  // the blur is a real loss of detail
    for (const cv::Rect& half : {left, right}) {
      EXPECT_LT(MeanDiff(run.target, sharp, half), blurError / 10) << half;
    }
  }
}

TEST(MultiFocus, AStackOfIdenticalImagesGivesTheImageBack) {
  const auto scene = ScenePlanes(kW, kH);
  for (bool draft : {false, true}) {
    SCOPED_TRACE(Name(draft));
    Composition run({scene, scene, scene});
    // A blank target, so a passing result has to come from the composition itself.
    run.target = CPlanarImage(kW, kH, 3);  // not the image already
    run.Compose(0, draft);
    ASSERT_EQ(run.dialog.status.kind, EfiStatus::kDone);
    for (int c = 0; c < 3; ++c)
      EXPECT_LE(tesk::testing::MaxAbsDiff(PlaneMat(run.target, c), scene[c]), draft ? 0 : 1);
  }
}

TEST(MultiFocus, AKnownShiftIsMeasuredAndUndone) {
  // The scene is 80 pixels larger each way so that both crops, the second one offset, fit inside
  // it.
  const auto scene = ScenePlanes(kW + 80, kH + 80);
  const cv::Rect at0(40, 40, kW, kH);
  const auto image0 = Crop(scene, at0);
  const auto image1 = Crop(scene, at0 + cv::Point(5, -3));  // image1(p) = image0(p + (5, -3))
  for (bool draft : {false, true}) {
    SCOPED_TRACE(Name(draft));
    Composition run({image0, image1});
    // A maximum displacement of 8 covers the shift of 5 and -3.
    run.Compose(8, draft);
    ASSERT_EQ(run.dialog.status.kind, EfiStatus::kDone);
    // One row per image after the first, holding the shift measured for image 1.
    ASSERT_EQ(run.dialog.rows.size(), 1u);
    EXPECT_TRUE(run.dialog.rows[0].filled);
    EXPECT_EQ(run.dialog.rows[0].x, 5);
    EXPECT_EQ(run.dialog.rows[0].y, -3);
    // Both images are equally sharp: the composite stays image 0, not a double image.
    const cv::Rect inner(16, 16, kW - 32, kH - 32);
    EXPECT_LT(MeanDiff(run.target, image0, inner), 1.0);
  }
}

TEST(MultiFocus, MessageSequences) {
  const auto scene = ScenePlanes(kW, kH);
  // A width of 127 is one column below the 128 minimum, and larger differs in size from the first
  // image.
  const auto narrow = Crop(scene, {0, 0, 127, kH});
  const auto larger = ScenePlanes(kW + 16, kH + 8);
  // A progress message carries the index of the image just added and the image count.
  const auto P = [](int i, int n) { return Message{WM_EFI_PROGRESS, i, n}; };
  const Message done{WM_EFI_DONE, 0, 0};
  // A stop message carries the image index and 1 when the user aborted, 0 otherwise.
  const auto stopped = [](int i, int byUser) { return Message{WM_EFI_STOPPED, i, byUser}; };
  struct Case {
    const char* name;
    std::vector<std::vector<cv::Mat>> images;
    bool draft;
    int abortAt;  // the image being added when Abort is pressed; 0 = never
    std::vector<Message> dialog, view;
    EfiStatus::Kind status;
  };
  // An abort reaches the dialog as a stop message but never reaches the view. The pyramid path
  // refuses the narrow stack at image 0, the draft path only when image 1 is added.
  const std::vector<Case> cases = {
      {"two images", {scene, scene}, false, 0, {P(1, 2), done}, {P(1, 2), done}, EfiStatus::kDone},
      {"two images, draft", {scene, scene}, true, 0, {P(1, 2), done}, {P(1, 2), done},
       EfiStatus::kDone},
      {"abort while adding 2 of 5", {scene, scene, scene, scene, scene}, false, 2,
       {P(1, 5), P(2, 5), stopped(2, 1)}, {P(1, 5), P(2, 5)}, EfiStatus::kUserBreak},
      {"abort while adding 2 of 5, draft", {scene, scene, scene, scene, scene}, true, 2,
       {P(1, 5), P(2, 5), stopped(2, 1)}, {P(1, 5), P(2, 5)}, EfiStatus::kUserBreak},
      {"127 wide", {narrow, narrow}, false, 0, {stopped(0, 0)}, {}, EfiStatus::kInvalidInput},
      {"127 wide, draft", {narrow, narrow}, true, 0, {stopped(1, 0)}, {},
       EfiStatus::kInvalidInput},
      {"a larger later image", {scene, scene, larger, scene}, false, 0, {P(1, 4), stopped(2, 0)},
       {P(1, 4)}, EfiStatus::kInvalidInput},
      {"a larger later image, draft", {scene, scene, larger, scene}, true, 0,
       {P(1, 4), stopped(2, 0)}, {P(1, 4)}, EfiStatus::kInvalidInput},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Composition run(k.images);
    if (k.abortAt) {
      run.source.hook = [&](int i) {
        // While the worker runs, a second StartOrAbort acts as the Abort button, requested when
        // image 2 is fetched.
        if (i == k.abortAt) run.dialog.StartOrAbort(0, k.draft);  // the button reads Abort
      };
    }
    run.Compose(0, k.draft);
    EXPECT_EQ(run.dialog.messages, k.dialog);
    EXPECT_EQ(run.view.messages, k.view);
    EXPECT_EQ(run.dialog.status.kind, k.status);
    // Whatever the ending, the dialog is back to its idle state: not running, button reading
    // Start, stop request cleared.
    EXPECT_FALSE(run.dialog.running);
    EXPECT_EQ(run.dialog.buttonText, kEfiTextStart);
    EXPECT_EQ(run.job.stopRequest.load(), 0);
    // The bar stands at the image count after a finished run and is set back to 1 after any stop.
    EXPECT_EQ(run.dialog.progressPos, k.status == EfiStatus::kDone ? int(k.images.size()) : 1);
    // One row per image after the first; rows are filled up to the last progress.
    ASSERT_EQ(run.dialog.rows.size(), k.images.size() - 1);
    // Each progress message the view saw fills one row; the done message does not. Two images
    // finished gives 2 - 1 = 1 filled row; an abort while adding 2 of 5 gives 2 of 4 rows.
    const size_t progressed = k.view.size() - (k.status == EfiStatus::kDone ? 1 : 0);
    for (size_t r = 0; r < run.dialog.rows.size(); ++r) {
      // Rows are numbered from 2, since image 1 is the starting point and gets no row.
      EXPECT_EQ(run.dialog.rows[r].number, int(r) + 2);
      EXPECT_EQ(run.dialog.rows[r].filled, r < progressed) << r;
      if (run.dialog.rows[r].filled) {
        EXPECT_EQ(run.dialog.rows[r].x, 0);  // no alignment asked for
        EXPECT_EQ(run.dialog.rows[r].y, 0);
      }
    }
    // The composite of the images before a failure stays in the target.
    EXPECT_EQ(run.target.GetWidth(), k.images[0][0].cols);
  }
}

// The numbers work out as 2000 ms per remaining image: after index 1 of 5, two are done and three
// remain, 3 × 2000 ms = 6 s; after index 4 none remain; 3 × 999 ms = 2997 ms truncates to 2 s.
TEST(MultiFocus, StatusAfterImage1Of5With2000Ms) {
  const EfiStatus s = ProgressStatus(1, 5, 2000);
  EXPECT_EQ(s.kind, EfiStatus::kProgress);
  EXPECT_EQ(s.done, 2);
  EXPECT_EQ(s.count, 5);
  EXPECT_EQ(s.secondsToGo, 6);
  EXPECT_EQ(ProgressStatus(4, 5, 2000).secondsToGo, 0);
  EXPECT_EQ(ProgressStatus(1, 5, 999).secondsToGo, 2);  // whole seconds, truncated
}

TEST(MultiFocus, TheViewsSide) {
  CFieldGroupStore store;
  ASSERT_TRUE(store.Allocate(4, 4));
  CPlanarImage colour(200, 150, 3), grey(200, 150, 1), wide(208, 150, 3);
  // Composition needs at least two images, all of one size, and an active image that is non-null,
  // colour and of that size.
  EXPECT_FALSE(CanComposeMultiFocus(store, &colour));
  ASSERT_GE(store.Append(colour), 0);
  EXPECT_FALSE(CanComposeMultiFocus(store, &colour));  // one image
  ASSERT_GE(store.Append(colour), 0);
  EXPECT_TRUE(CanComposeMultiFocus(store, &colour));
  EXPECT_FALSE(CanComposeMultiFocus(store, nullptr));
  EXPECT_FALSE(CanComposeMultiFocus(store, &grey));
  EXPECT_FALSE(CanComposeMultiFocus(store, &wide));
  ASSERT_GE(store.Append(wide), 0);
  EXPECT_FALSE(CanComposeMultiFocus(store, &colour));  // not all of one size
  // The title counts images from 1: progress after index 1 names Field-2; a stop gives an empty
  // title.
  EXPECT_EQ(EfiViewTitleAtStart(), "Field-1");
  EXPECT_EQ(EfiViewTitle(WM_EFI_PROGRESS, 1), "Field-2-Fused");
  EXPECT_EQ(EfiViewTitle(WM_EFI_DONE, 0), "MFC");
  EXPECT_EQ(EfiViewTitle(WM_EFI_STOPPED, 1), "");
}

TEST(MultiFocus, PyramidFusionRefusesWhatItCannotCompose) {
  const auto scene = ScenePlanes(kW, kH);
  auto image = ImageFromPlanes(scene);
  struct Case {
    int w, h, maxD, block, margin;
    bool ok;
  };
  // The cases mark the limits: 128 per side is accepted and 127 refused; with block 64 and margin
  // 32, a displacement of 56 is accepted and 57 refused.
  const Case cases[] = {
      {320, 240, 0, 64, 32, true},    {128, 128, 0, 64, 32, true},  {127, 240, 0, 64, 32, false},
      {320, 127, 0, 64, 32, false},   {320, 240, -1, 64, 32, false}, {320, 240, 0, 24, 32, false},
      {320, 240, 0, 7, 32, true},     {320, 240, 0, 64, -1, false}, {320, 240, 57, 64, 32, false},
      {320, 240, 56, 64, 32, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.w << "x" << k.h << " d" << k.maxD << " b" << k.block
                                    << " m" << k.margin);
    auto crop = image->Crop(0, 0, k.w, k.h);
    CPyramidFusion f;
    EXPECT_EQ(f.Init(*crop, k.maxD, k.maxD, 4, k.block, k.margin), k.ok);
    if (k.ok) {
      // After a successful Init, an image 8 columns narrower than the one given to Init is
      // refused.
      EXPECT_FALSE(f.AddImage(*image->Crop(0, 0, k.w - 8, k.h), nullptr, nullptr, nullptr));
    }
  }
  CPyramidFusion empty;
  // Before Init, both adding and taking the result fail.
  EXPECT_FALSE(empty.AddImage(*image, nullptr, nullptr, nullptr));
  EXPECT_FALSE(empty.GetResult());
}

TEST(MultiFocus, DraftComposerCodes) {
  using tesk::draft::Extent;
  CPlanarImage image(160, 144, 3);
  tesk::BITMAPINFOHEADER h;
  image.ExportDib(&h, nullptr);
  std::vector<uint8_t> bits(tesk::draft::RowStride(160, 24) * 144, 7);
  CFocusDraftComposer empty;
  // -111 marks calls before a successful Init, and also an Init whose third argument is 10.
  EXPECT_EQ(empty.AddImage(&h, bits.data(), 1, nullptr, nullptr, nullptr, 1, nullptr), -111);
  EXPECT_EQ(empty.GetResult(&h, bits.data()), -111);
  CFocusDraftComposer c;
  ASSERT_EQ(c.Init(&h, bits.data(), 1), 0);
  EXPECT_EQ(c.Init(&h, bits.data(), 10), -111);
  // A refused Init does not spoil the next one, which succeeds again.
  ASSERT_EQ(c.Init(&h, bits.data(), 1), 0);
  const Extent m{32, 32}, half{32, 32};
  auto add = [&](const tesk::BITMAPINFOHEADER* hh, Extent* range, const Extent* mm,
                 const Extent* hb) { return c.AddImage(hh, bits.data(), 1, range, mm, hb, 1, nullptr); };
  Extent r{4, 4}, zero{0, 0}, neg{-1, 2}, big{40, 0};
  const Extent negM{-1, 0}, noHalf{0, 5};
  // Each invalid argument has its own code: no margin -11, no half extent -12, a range not
  // positive -13, a negative margin -14, a half extent with a zero side -15.
  EXPECT_EQ(add(&h, &r, nullptr, &half), -11);
  EXPECT_EQ(add(&h, &r, &m, nullptr), -12);
  EXPECT_EQ(add(&h, &zero, &m, &half), -13);
  EXPECT_EQ(add(&h, &neg, &m, &half), -13);
  EXPECT_EQ(add(&h, &r, &negM, &half), -14);
  EXPECT_EQ(add(&h, &r, &m, &noHalf), -15);
  // 144 - 2 x (4 + 32) = 72 < 65 is false; 160 - 2 x 72 = 16 < 65.
  EXPECT_EQ(add(&h, &big, &m, &half), -16);
  // Each header differs from the one given to Init in a single field, and each difference has its
  // own code from -1 to -5.
  const std::pair<std::function<void(tesk::BITMAPINFOHEADER&)>, int> headers[] = {
      {[](auto& b) { b.biHeight = 144; }, -1},   {[](auto& b) { b.biCompression = 1; }, -2},
      {[](auto& b) { b.biBitCount = 8; }, -3},   {[](auto& b) { b.biWidth = 168; }, -4},
      {[](auto& b) { b.biHeight = -152; }, -5},
  };
  for (const auto& [change, code] : headers) {
    tesk::BITMAPINFOHEADER bad = h;
    change(bad);
    EXPECT_EQ(add(&bad, nullptr, nullptr, nullptr), code);
  }
  // A null pixel pointer with a valid header gives -6.
  EXPECT_EQ(c.AddImage(&h, nullptr, 1, nullptr, nullptr, nullptr, 1, nullptr), -6);
  EXPECT_EQ(add(&h, &r, &m, &half), 0);
  // The range is written back as the measured shift.
  EXPECT_EQ(r.cx, 0);  // a flat image gives no reason to move
}

TEST(MultiFocus, DraftComposerTakesAPixelOnlyWhenItsEnergyWinsByTheMargin) {
  // Image 1 is image 0 with one corner 1 level brighter (a gradient of energy far below the
  // margin of 864) and a patch of stripes (far above it).
  CPlanarImage flat(160, 160, 3);
  // Both images are flat at level 100 before the corner and the stripes are drawn into the second.
  std::memset(flat.GetData(), 100, flat.GetPlaneSize() * 3);
  CPlanarImage changed(flat);
  for (int c = 0; c < 3; ++c) {
    uint8_t* p = changed.GetPlane(c);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 20; ++x) p[y * 160 + x] = 101;
    for (int y = 80; y < 100; ++y)
      for (int x = 80; x < 100; ++x) p[y * 160 + x] = (x / 2) % 2 ? 200 : 20;  // stripes 2 wide
  }
  tesk::BITMAPINFOHEADER h;
  // 160 pixels × 3 bytes = 480 bytes a row, a multiple of 4, so the rows carry no padding and (y ×
  // 160 + x) × 3 indexes the first byte of a pixel.
  std::vector<uint8_t> a(160 * 3 * 160), b(a.size()), out(a.size());
  flat.ExportDib(&h, a.data());
  changed.ExportDib(nullptr, b.data());
  CFocusDraftComposer c;
  ASSERT_EQ(c.Init(&h, a.data(), 1), 0);
  ASSERT_EQ(c.AddImage(&h, b.data(), 1, nullptr, nullptr, nullptr, 1, nullptr), 0);
  ASSERT_EQ(c.GetResult(&h, out.data()), 0);
  EXPECT_EQ(out[(19 * 160 + 19) * 3], 100);  // the faint edge of the brighter corner
  EXPECT_EQ(out[(90 * 160 + 91) * 3], 200);  // inside the textured patch
  EXPECT_EQ(out[(90 * 160 + 92) * 3], 20);
  // Pixel (0, 0) lies in the brighter corner, where the second image holds 101, yet the output
  // keeps 100.
  EXPECT_EQ(out[(0 * 160 + 0) * 3], 100);    // the border is never taken
}

// Integer texture: a hashed lattice box-blurred by r, so that the fixture does not depend on
// floating-point library paths.
cv::Mat IntegerTexture(int w, int h, int seed, int r) {
  cv::Mat m(h, w, CV_8U);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // x / 2 and y / 2 make the lattice cells 2 × 2 pixels, each cell taking one hashed value
      // mixed with the seed.
      uint32_t v = uint32_t(x / 2) * 73856093u ^ uint32_t(y / 2) * 19349663u ^
                   uint32_t(seed) * 83492791u;
      v ^= v >> 13;
      v *= 0x5bd1e995u;
      v ^= v >> 15;
      m.at<uint8_t>(y, x) = uint8_t(v & 0xff);
    }
  if (r == 0) return m;
  cv::Mat out(h, w, CV_8U);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int sum = 0, n = 0;
      // The window is clipped at the image edges and n counts only the pixels inside it, so edge
      // pixels average over fewer neighbours; adding n / 2 rounds the mean to nearest.
      for (int j = std::max(0, y - r); j <= std::min(h - 1, y + r); ++j)
        for (int i = std::max(0, x - r); i <= std::min(w - 1, x + r); ++i, ++n)
          sum += m.at<uint8_t>(j, i);
      out.at<uint8_t>(y, x) = uint8_t((sum + n / 2) / n);
    }
  return out;
}

// FNV-1a over every composite the worker stores and the shift measured for it, in order.
struct HashingTarget : IEfiTarget {
  const EFIJOBINFO* job = nullptr;
  // FNV-1a's 64-bit offset basis; the multiplier in Mix is its prime.
  uint64_t hash = 1469598103934665603ull;
  int stored = 0;
  void Mix(uint8_t byte) { hash = (hash ^ byte) * 1099511628211ull; }
  // Mixes the low bytes of the job's current shift and then every plane byte, so a change in
  // either the shift or any pixel changes the hash; job must be set before the worker runs.
  void StoreComposite(const CPlanarImage& image) override {
    ++stored;
    Mix(uint8_t(job->offsetX.load()));
    Mix(uint8_t(job->offsetY.load()));
    for (int c = 0; c < image.GetChannels(); ++c) {
      const uint8_t* p = image.GetPlane(c);
      for (size_t i = 0; i < image.GetPlaneSize(); ++i) Mix(p[i]);
    }
  }
};

// Every composite of a small stack (sharpness varying across the field, each image shifted a
// little from the one before) is pinned: the composers' buffers and threading may change,
// their results may not.
TEST(MultiFocus, CompositesStayBitIdentical) {
  constexpr int h = 150, images = 4;
  struct Case {
    const char* name;
    bool draft;
    int channels, maxDisplacement;
    uint64_t hash;
    // The default width is 200; 203 gives 24-bit rows of 609 bytes, padded to 612.
    int w = 200;  // 203: the draft bitmap's rows are padded
  };
  const Case cases[] = {
      {"pyramid, colour, aligned", false, 3, 4, 0x062ae6eaa5ad4a77ull},
      {"pyramid, colour", false, 3, 0, 0x7e70f464716e7680ull},
      {"pyramid, grey, aligned", false, 1, 4, 0x296a5c275105187full},
      {"draft, colour, aligned", true, 3, 4, 0x42edacf23c7e2b39ull},
      {"draft, colour", true, 3, 0, 0x29b600ba4a62eff5ull},
      {"draft, grey, aligned", true, 1, 4, 0xae277ce6b199b4e7ull},
      {"draft, colour, padded rows", true, 3, 4, 0x9a5e217008868453ull, 203},
      {"draft, grey, padded rows", true, 1, 0, 0xfbc4c746e37fa13eull, 203},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const int w = k.w;
    CFieldGroupStore store;
    ASSERT_TRUE(store.Allocate(images, 64));
    for (int i = 0; i < images; ++i) {
      std::vector<cv::Mat> planes;
      for (int c = 0; c < k.channels; ++c) {
        // Image i is cut one pixel further right than the one before and half a pixel higher, in
        // whole pixels: y is 8, 8, 7, 7.
        const cv::Rect at(8 + i, 8 - i / 2, w, h);
        cv::Mat sharp = IntegerTexture(w + 16, h + 16, c, 0)(at).clone();
        cv::Mat soft = IntegerTexture(w + 16, h + 16, c, 2)(at).clone();
        // Image i is sharp in the i-th vertical band.
        const int x0 = i * w / images, x1 = (i + 1) * w / images;
        cv::Mat mixed = soft.clone();
        sharp.colRange(x0, x1).copyTo(mixed.colRange(x0, x1));
        planes.push_back(mixed);
      }
      ASSERT_GE(store.Append(*ImageFromPlanes(planes)), 0);
    }
    CStoreImageSource source(store);
    EFIJOBINFO job;
    HashingTarget target;
    target.job = &job;
    job.fields = &source;
    job.target = &target;
    job.maxDisplacement = k.maxDisplacement;
    // The composer returns 1 on success and stores one composite for each image after the first,
    // three in all.
    EXPECT_EQ((k.draft ? ComposeFocusDraft : ComposeFocusPyramid)(&job), 1);
    EXPECT_EQ(target.stored, images - 1);
    EXPECT_EQ(target.hash, k.hash) << std::hex << target.hash;
  }
}

// The draft composer alone at radii up to its largest, grey and colour, on rows padded to 4
// bytes, with stripes of 0 and 255 (the highest gradient energy, so the largest window sums)
// moving across a texture that shifts a little from image to image: every composite and
// shift is pinned.
TEST(MultiFocus, DraftCompositesStayBitIdenticalAtEveryRadius) {
  using tesk::draft::Extent;
  constexpr int w = 203, h = 170, images = 4;
  struct Case {
    int radius, bytesPerPixel;
    bool aligned;
    uint64_t hash;
  };
  const Case cases[] = {
      {1, 3, false, 0x212f28b81d28776bull},
      {4, 1, true, 0x9bddf10197c1f69bull},
      {9, 3, true, 0x18b23365ca57d832ull},
      {9, 1, false, 0x184f9b91eff52d5cull},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << "radius " << k.radius << ", " << k.bytesPerPixel
                                      << " bytes a pixel" << (k.aligned ? ", aligned" : ""));
    // At w = 203 the rows are padded to 4 bytes: 612 for 3 bytes a pixel, 204 for 1.
    const int64_t stride = tesk::draft::RowStride(w, 8 * k.bytesPerPixel);
    tesk::BITMAPINFOHEADER header{};
    header.biSize = 40;
    header.biWidth = w;
    // A negative height marks a top-down bitmap, which matches filling row y at y × stride.
    header.biHeight = -h;
    header.biPlanes = 1;
    header.biBitCount = uint16_t(8 * k.bytesPerPixel);
    header.biCompression = tesk::BI_RGB;
    // Image i uses blur radius i % 3 and a 60-column band of stripes starting at x = 40 × i in
    // rows 30 to 139; (x + i) moves the stripe phase with each image.
    auto bitmap = [&](int i) {
      std::vector<uint8_t> bits(size_t(stride * h), 0);
      for (int c = 0; c < k.bytesPerPixel; ++c) {
        const cv::Mat texture =
            IntegerTexture(w + 16, h + 16, c, i % 3)(cv::Rect(8 + i, 8 - i / 2, w, h));
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) {
            const bool stripes = x >= 40 * i && x < 40 * i + 60 && y >= 30 && y < 140;
            bits[size_t(y * stride + x * k.bytesPerPixel + c)] =
                stripes ? ((x + i) / 2 % 2 ? 255 : 0) : texture.at<uint8_t>(y, x);
          }
      }
      return bits;
    };
    uint64_t hash = 1469598103934665603ull;
    auto mix = [&](uint8_t byte) { hash = (hash ^ byte) * 1099511628211ull; };
    CFocusDraftComposer composer;
    ASSERT_EQ(composer.Init(&header, bitmap(0).data(), k.radius), 0);
    std::vector<uint8_t> out(size_t(stride * h));
    for (int i = 1; i < images; ++i) {
      // Passed in as the search range and overwritten with the measured shift; without alignment
      // the pointer is null and the untouched 3, 3 is what gets mixed.
      Extent range{3, 3};
      const Extent margin{32, 32}, half{32, 32};
      ASSERT_EQ(composer.AddImage(&header, bitmap(i).data(), i, k.aligned ? &range : nullptr,
                                  &margin, &half, 1, nullptr),
                0);
      ASSERT_EQ(composer.GetResult(&header, out.data()), 0);
      mix(uint8_t(range.cx));
      mix(uint8_t(range.cy));
      for (uint8_t byte : out) mix(byte);
    }
    EXPECT_EQ(hash, k.hash) << std::hex << hash;
  }
}

}  // namespace

}  // namespace tesk
