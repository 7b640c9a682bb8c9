// The view's image commands that run a dialog: the previews it shows meanwhile, the undo
// step it makes of the result, the Field Group compositions and the window size.
#include "imaging/image_history.h"  // before Qt

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMdiSubWindow>
#include <array>
#include <cstring>

#include "camera/driver_table.h"
#include "platform/testing/env_guard.h"
#include "camera/ez_usb_camera.h"
#include "imaging/fieldgroup/channel_combine.h"
#include "imaging/processing/color_kernels.h"
#include "imaging/processing/history_ops.h"
#include "imaging/processing/palette_preview.h"
#include "imaging/ui/dlg_combine.h"
#include "imaging/ui/dlg_efi_visual.h"
#include "imaging/ui/vis_fields.h"
#include "resources/ui_data.h"
#include "shell/core/language.h"
#include "shell/document/tests/support/document_fixture.h"
#include "shell/document/view_dialogs.h"

namespace tesk {
namespace {

using testing::CodedHistory;
using testing::DocumentTest;
using testing::ImagePixel;
using testing::WaitFor;

// The dialogs as a user who moves the controls the script names and then presses OK or Cancel.
class ScriptedDialogs : public IViewDialogs {
 public:
  // Records which camera dialog ran, and on which camera, then reports success.
  bool RunInteractive(CEzUsbCamera& camera) override {
    onCamera.push_back({"interactive", &camera});
    return true;
  }
  bool RunImageGamma(CEzUsbCamera& camera) override {
    onCamera.push_back({"gamma", &camera});
    return true;
  }
  // Records the step sizes it was offered, shifts the preview by the scripted amounts and redraws.
  // It then runs the test's hook while the "dialog" is still up, and reports ok.
  bool RunInteractive(CPalettePreview& preview, const std::function<void()>& redraw, int hueStep, int saturationStep,
                      int intensityStep) override {
    steps = {hueStep, saturationStep, intensityStep};
    preview.ShiftHsv(hue, saturation, intensity);
    redraw();
    whileRunning();
    return ok;
  }
  // Builds an identity table, then the gamma table from gamma times 100, so 2.0 gives 200. It
  // applies the table to the preview and redraws, runs the hook, and hands the gamma back through
  // value.
  bool RunImageGamma(CPalettePreview& preview, const std::function<void()>& redraw, float* value) override {
    std::array<uint8_t, 256> table{};
    BuildIdentityLut(table.data());
    BuildGammaLut(table.data(), int(gamma * 100));
    preview.ApplyLut(table.data());
    redraw();
    whileRunning();
    *value = gamma;
    return ok;
  }
  // Keeps the size it was offered and returns the scripted size.
  bool RunWindowSize(int* w, int* h) override {
    offered = {*w, *h};
    *w = size.width();
    *h = size.height();
    return ok;
  }
  void RunDeblurOptions(DeblurSettings&) override {}

  // Decides whether each run counts as OK or Cancel.
  bool ok = true;
  int hue = 0, saturation = 0, intensity = 0;
  float gamma = 1.0f;
  QSize size;
  std::array<int, 3> steps{};
  std::pair<int, int> offered;
  // Runs while a preview dialog is up, so a test can inspect the view in that state.
  std::function<void()> whileRunning = [] {};
  std::vector<std::pair<std::string, CEzUsbCamera*>> onCamera;
};

// The picture the view shows while a preview is up.
QImage Shot(CTeskView& view) { return view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); }

// Every client pixel shows the image pixel ClientToImage names for it, white where it names
// none: fitted, and 1:1 with the picture larger and smaller than the window.
TEST_F(DocumentTest, ThePaintedViewShowsTheImagePixelOfEveryClientPixel) {
  struct Case {
    const char* name;
    int w, h;
    bool fitted;
  };
  for (const Case& c : {Case{"fitted", 400, 300, true}, Case{"1:1, larger", 400, 300, false},
                        Case{"1:1, smaller", 90, 70, false}}) {
    SCOPED_TRACE(c.name);
    auto frame = Open(CodedHistory(c.w, c.h), {320, 240});
    CTeskView& view = frame->View();
    if (!c.fitted) view.OnViewCentre();
    const QImage shot = Shot(view);
    int rw = 0, rh = 0;
    // The buffer is read with its third byte as red and its first as blue.
    const uint8_t* bgr = frame->History()->RenderRgb(&rw, &rh);
    auto imagePixel = [&](int x, int y) {
      const uint8_t* p = bgr + (size_t(y) * rw + x) * 3;
      return qRgb(p[2], p[1], p[0]);
    };
    int wrong = 0;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x) {
        // ClientToImage changes its arguments in place. A pixel counts as inside only where it
        // returns true and the result lies in the image. In the fitted case the pixel must also
        // lie in FitRect.
        int ix = x, iy = y;
        const bool inside = view.ClientToImage(ix, iy) && ix >= 0 && iy >= 0 && ix < c.w && iy < c.h &&
                            (!c.fitted || view.FitRect().contains(x, y));
        // Every pixel is checked. Each one that differs from the expected image pixel, or from
        // white outside the image, counts against the test.
        wrong += shot.pixel(x, y) != (inside ? imagePixel(ix, iy) : qRgb(255, 255, 255));
      }
    EXPECT_EQ(wrong, 0);
    frame->Doc().m_bCloseSilently = true;
  }
}

TEST_F(DocumentTest, AdjustmentsShowTheirPreviewAndBecomeOneUndoStep) {
  struct Case {
    const char* name;
    uint32_t command;
    bool ok;
  };
  const Case cases[] = {{"interactive", 32944, true}, {"interactive cancelled", 32944, false},
                        {"gamma", 32976, true},       {"gamma cancelled", 32976, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedDialogs dialogs;
    host.dialogs_ = &dialogs;
    // These increment steps are expected to reach the interactive dialog unchanged as its steps.
    host.groups.increment.hue = 5;
    host.groups.increment.saturation = 6;
    host.groups.increment.intensity = 7;
    dialogs.ok = c.ok;
    dialogs.intensity = 40;
    dialogs.hue = 12;
    dialogs.gamma = 2.0f;
    auto frame = Open(CodedHistory(64, 48), {320, 240});
    CTeskView& view = frame->View();
    bool previewShown = false;
    // Paints the preview onto a white canvas the size of the viewport, then checks that the window
    // shows exactly that.
    dialogs.whileRunning = [&] {
      // The preview fills the window in place of the picture: the view paints what it draws.
      const CPalettePreview* preview = view.AdjustPreview();
      ASSERT_NE(preview, nullptr);
      QImage expected(view.viewport()->size(), QImage::Format_BGR888);
      expected.fill(Qt::white);
      DrawSurface s{expected.bits(), expected.width(), expected.height(), expected.bytesPerLine()};
      preview->Draw(s);
      previewShown = Shot(view) == expected.convertToFormat(QImage::Format_RGB32);
    };
    // A fresh coded history with the matching operation applied directly is what an accepted
    // dialog must leave behind.
    auto reference = CodedHistory(64, 48);
    if (c.command == 32944) {
      ops::AdjustHsv(*reference, 40, 0, 12);
    } else {
      std::array<uint8_t, 256> table{};
      BuildIdentityLut(table.data());
      BuildGammaLut(table.data(), 200);
      ops::ApplyGammaLut(*reference, table.data());
    }
    ASSERT_TRUE(RouteCommand(CommandRoute{&view.Commands(), &frame->Doc().Commands()}, c.command));
    EXPECT_TRUE(previewShown);
    // After the dialog the view holds no preview.
    EXPECT_EQ(view.AdjustPreview(), nullptr);
    if (c.command == 32944) {
      EXPECT_EQ(dialogs.steps, (std::array<int, 3>{5, 6, 7}));
    }
    // Only an accepted dialog leaves an undo step. A cancelled one leaves the original pixels.
    EXPECT_EQ(frame->Doc().CanUndo(), c.ok);
    const auto original = CodedHistory(64, 48);
    // Two corners and one interior point are sampled.
    for (auto [x, y] : {std::pair{0, 0}, {17, 9}, {63, 47}})
      EXPECT_EQ(ImagePixel(*frame->History(), x, y), ImagePixel(c.ok ? *reference : *original, x, y));
    // The window shows the image again, not the preview.
    EXPECT_EQ(Shot(view).pixel(view.FitRect().topLeft()), ImagePixel(*frame->History(), 0, 0));
    frame->Doc().m_bCloseSilently = true;
  }
}

TEST_F(DocumentTest, OverlayCommandShowsAndHidesTheGraphicsPlane) {
  // A grey image with one graphics pixel set.
  auto image = std::make_unique<CPlanarImage>(64, 48, 1);
  std::memset(image->GetData(), 100, image->GetPlaneSize());
  // The graphics pixel at (20, 10) sits at 10 * 64 + 20 in the 64-wide plane.
  image->GetGraphicsPlane()[10 * 64 + 20] = 1;
  auto frame = Open(std::make_unique<CImageHistory>(4, std::move(image)));
  const CommandRoute route{&frame->View().Commands(), &frame->Doc().Commands()};
  const bool shownAtFirst = RouteUpdate(route, 32896).checked;
  // The command is toggled away from the initial state and back. Each time, only the marked pixel
  // changes, and the document becomes modified.
  for (bool shown : {!shownAtFirst, shownAtFirst}) {
    ASSERT_TRUE(RouteCommand(route, 32896));
    EXPECT_EQ(RouteUpdate(route, 32896).checked, shown);
    EXPECT_EQ(ImagePixel(*frame->History(), 20, 10) != qRgb(100, 100, 100), shown);
    EXPECT_EQ(ImagePixel(*frame->History(), 21, 10), qRgb(100, 100, 100));
    EXPECT_TRUE(frame->Doc().IsModified());
    // The flag is cleared after each toggle so that the next check proves the next toggle set it.
    frame->Doc().SetModifiedFlag(false);
  }
  frame->Doc().m_bCloseSilently = true;
}

TEST_F(DocumentTest, SphericalAberrationCorrectionAtNoEffectMakesNoUndoStep) {
  // At strength 100 the command makes no undo step. At 80 it makes one.
  for (int strength : {100, 80}) {
    host.groups.deblur.strength = strength;
    auto frame = Open(CodedHistory(64, 48));
    ASSERT_TRUE(RouteCommand(CommandRoute{&frame->View().Commands(), &frame->Doc().Commands()}, 33009));
    EXPECT_EQ(frame->Doc().CanUndo(), strength != 100) << strength;
    frame->Doc().m_bCloseSilently = true;
  }
}

TEST_F(DocumentTest, WindowSizeGivesTheClientTheEnteredSize) {
  ScriptedDialogs dialogs;
  host.dialogs_ = &dialogs;
  auto frame = Open(CodedHistory(64, 48), {322, 243});
  CTeskView& view = frame->View();
  const CommandRoute route{&view.Commands(), &frame->Doc().Commands()};
  const QSize before = view.viewport()->size();
  dialogs.size = QSize(400, 300);
  ASSERT_TRUE(RouteUpdate(route, 33026).enabled);
  ASSERT_TRUE(RouteCommand(route, 33026));
  // The dialog starts from the client size rounded down to multiples of 4.
  EXPECT_EQ(dialogs.offered, std::make_pair(before.width() & ~3, before.height() & ~3));
  EXPECT_EQ(view.viewport()->size(), QSize(400, 300));
  // The frame is moved to the corner after resizing.
  EXPECT_EQ(frame->pos(), QPoint(0, 0));
  // Cancel leaves the size; a maximised window offers no size.
  dialogs.ok = false;
  dialogs.size = QSize(200, 100);
  ASSERT_TRUE(RouteCommand(route, 33026));
  EXPECT_EQ(view.viewport()->size(), QSize(400, 300));
  // Once the window is maximised, the command is disabled.
  frame->showMaximized();
  EXPECT_FALSE(RouteUpdate(route, 33026).enabled);
  frame->Doc().m_bCloseSilently = true;
}

TEST_F(DocumentTest, LiveVideoCommandsFollowThePreviewCamera) {
  tesk::testing::ScopedEnv env;
  env.SetDefault("TESK_CAMERAS", "welk:2b3tq");
  auto camera = OpenFirstCamera(LinkedCameraDrivers());
  ASSERT_TRUE(camera);
  host.camera = camera.get();
  ScriptedDialogs dialogs;
  host.dialogs_ = &dialogs;
  // Two windows open with no image. Only the first one runs the camera preview.
  auto live = Open(nullptr, {400, 300});
  auto other = Open(nullptr, {400, 300});  // a live window without the preview
  ASSERT_TRUE(live->IsPreviewing());
  struct Case {
    uint32_t command;
    bool enabled, checked, otherEnabled;
  };
  const Case cases[] = {
      {32797, true, false, false},  {32796, true, false, false}, {32798, true, false, false},  // mirrors
      {32849, false, false, false}, {32850, false, false, false}, {32851, false, false, false},  // no rotation
      {32944, true, false, false},  {32976, true, false, false},                                 // camera-bound
      {33009, false, false, false},                                                              // still only
      // The family reports no frame mode: 3-Channel shows checked, all three disabled.
      {33030, false, true, false},  {33031, false, false, false}, {33032, false, false, false},
      {33010, false, false, false}, {33014, false, false, false}, {33048, false, false, false},
  };
  const CommandRoute route{&live->View().Commands(), &live->Doc().Commands()};
  const CommandRoute otherRoute{&other->View().Commands(), &other->Doc().Commands()};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const CmdUI ui = RouteUpdate(route, c.command);
    EXPECT_EQ(ui.enabled, c.enabled);
    EXPECT_EQ(ui.checked, c.checked);
    EXPECT_EQ(RouteUpdate(otherRoute, c.command).enabled, c.otherEnabled);
  }
  // Interactive Adjustment and Image Gamma bind to the camera; the window shows no preview.
  ASSERT_TRUE(RouteCommand(route, 32944));
  ASSERT_TRUE(RouteCommand(route, 32976));
  using Call = std::pair<std::string, CEzUsbCamera*>;
  EXPECT_EQ(dialogs.onCamera, (std::vector<Call>{{"interactive", camera.get()}, {"gamma", camera.get()}}));
  // A mirror command flips the camera and tells the panels.
  ASSERT_TRUE(RouteCommand(route, 32798));
  EXPECT_EQ(camera->GetMirrorX(), 1);
  EXPECT_EQ(camera->GetMirrorY(), 1);
  EXPECT_EQ(host.settingsChanges, 1);
  // Closing both windows stops the camera preview.
  live.reset();
  other.reset();
  EXPECT_FALSE(camera->IsPreviewRunning());
}

// A Field Group list over a store of its own, whose host takes what the list sends.
struct FieldList : FieldGroupHost, IFieldImages {
  FieldList() {
    // folders is declared before list, so it is already constructed when the constructor body
    // passes it to CVisFields.
    list = std::make_unique<CVisFields>(*this, folders);
    EXPECT_TRUE(list->Create(8, 16, 2));
  }
  int OpenFieldImage(std::unique_ptr<CImageHistory>, int) override { return 0; }
  int OpenNewImage(std::unique_ptr<CImageHistory>, const std::string&) override { return 0; }
  QString Text(uint32_t) override { return {}; }
  QString Caption() override { return {}; }
  int Count() const override { return list->GetCount(); }
  bool TransferColorPlanes(int i, CPlanarImage& target) override { return list->TransferColorPlanes(i, target, 1); }
  bool GetCommonSize(int* w, int* h, int* c) const override { return list->GetCommonSize(w, h, c); }
  CVisFields* List() override { return list.get(); }

  FieldGroupFolders folders;
  std::unique_ptr<CVisFields> list;
};

// A one-channel image with every byte set to level.
CPlanarImage Grey(int w, int h, uint8_t level) {
  CPlanarImage image(w, h, 1);
  std::memset(image.GetData(), level, image.GetPlaneSize());
  return image;
}

TEST_F(DocumentTest, CombineInteractivelyPreviewsInTheWindowAndOpensTheComposite) {
  FieldList fields;
  // Three grey fields at levels 200, 90 and 30, which are the entries the session selects as
  // sources 1 to 3.
  for (uint8_t level : {200, 90, 30}) fields.list->AppendImage(Grey(80, 40, level));
  host.fields = &fields;
  // A language that re-texts the dialog's Re-load button.
  testing::TempDir langDir;
  langDir.Write("TeskDEU.lng",
                "[Info]\r\nLanguage=Deutsch\r\nLanguageID=$407\r\nProduct=Tesk\r\n[DLG_227]\r\nID1421=Neu laden\r\n");
  LanguageModule lang(res::ID_LANGUAGE_FIRST, res::kMaxLanguages);
  lang.LangScanFolder(langDir.path(), "Tesk???.lng", "Tesk");
  lang.LangSelectById(0x407);
  host.language = &lang;

  auto frame = Open(CodedHistory(80, 40), {300, 200});
  CTeskView& view = frame->View();
  frame->Doc().SetTitle("Sample");
  // Runs in place of the dialog's modal loop, so the checks see the window while the dialog is up.
  host.runDialog = [&](QDialog& d) {
    auto& dialog = dynamic_cast<CDlgCombine&>(d);
    EXPECT_EQ(frame->windowTitle(), "Color Composite Preview");
    EXPECT_EQ(static_cast<QAbstractButton*>(dialog.control(CDlgCombine::kReload))->text(), "Neu laden");
    EXPECT_FALSE(static_cast<QAbstractButton*>(dialog.control(CDlgCombine::kOk))->icon().isNull());
    // Red from the first image, blue from the third: entries 1 and 3 of the sources.
    CombineSession& session = dialog.session();
    // Channel 0 takes source 1 and channel 2 takes source 3. Green gets no source, so the expected
    // colour is (200, 0, 30).
    session.SetChannel(0);
    EXPECT_TRUE(session.SelectSource(1));
    session.SetChannel(2);
    EXPECT_TRUE(session.SelectSource(3));
    const COMBINEPREVIEW* preview = view.CombinePreview();
    EXPECT_NE(preview, nullptr);
    if (!preview) return int(QDialog::Rejected);
    // The picture 80 x 40 fitted into 300 x 200 keeps its proportions and is centred.
    EXPECT_EQ(QRect(preview->destX, preview->destY, preview->destWidth, preview->destHeight),
              QRect(0, 25, 300, 150));
    const QImage shot = Shot(view);
    EXPECT_EQ(shot.pixel(150, 100), qRgb(200, 0, 30));
    // The row 10 lies above the preview, so it is white.
    EXPECT_EQ(shot.pixel(150, 10), qRgb(255, 255, 255));
    return int(QDialog::Accepted);
  };
  ASSERT_TRUE(RouteCommand(CommandRoute{&view.Commands(), &frame->Doc().Commands()}, 33048));
  EXPECT_EQ(host.dialogsRun, 1);
  // The window's own title comes back once the dialog is done.
  EXPECT_EQ(frame->windowTitle(), "Sample");
  EXPECT_EQ(view.CombinePreview(), nullptr);
  ASSERT_EQ(host.opened.size(), 1u);
  EXPECT_EQ(host.opened[0].second, "Color Composite");
  // The composite opens as a new image with the same colour at its centre.
  EXPECT_EQ(ImagePixel(*host.opened[0].first, 40, 20), qRgb(200, 0, 30));
  EXPECT_FALSE(frame->Doc().CanUndo());  // the image itself is untouched

  // Cancel opens nothing.
  host.runDialog = [](QDialog&) { return int(QDialog::Rejected); };
  ASSERT_TRUE(RouteCommand(CommandRoute{&view.Commands(), &frame->Doc().Commands()}, 33048));
  EXPECT_EQ(host.opened.size(), 1u);
  frame->Doc().m_bCloseSilently = true;
}

// A textured picture, blurred where `sharpLeft` says the other half is sharp.
CPlanarImage HalfSharp(int w, int h, bool sharpLeft) {
  CPlanarImage image(w, h, 1);
  uint8_t* p = image.GetData();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool sharp = (x < w / 2) == sharpLeft;
      // The sharp half is a checkerboard of 2 x 2 cells at 220 and 30. The flat half is 125, the
      // mean (220 + 30) / 2, so both halves have the same brightness.
      p[size_t(y) * w + x] = sharp ? uint8_t(((x / 2 + y / 2) & 1) ? 220 : 30) : 125;
    }
  return image;
}

TEST_F(DocumentTest, MultiFocusCompositionTitlesTheWindowAndShowsEachComposite) {
  FieldList fields;
  const int w = 128, h = 128;
  // The fields are sharp on the left, then the right, then the left, so the fused result must take
  // each half from a field that is sharp there.
  fields.list->AppendImage(HalfSharp(w, h, true));
  fields.list->AppendImage(HalfSharp(w, h, false));
  fields.list->AppendImage(HalfSharp(w, h, true));
  host.fields = &fields;
  auto frame = Open(std::make_unique<CImageHistory>(4, std::make_unique<CPlanarImage>(Grey(w, h, 0))), {256, 256});
  CTeskView& view = frame->View();
  const CommandRoute route{&view.Commands(), &frame->Doc().Commands()};
  ASSERT_TRUE(RouteUpdate(route, 33014).enabled);

  std::vector<QString> titles;
  QObject::connect(frame.get(), &QWidget::windowTitleChanged, [&](const QString& t) { titles.push_back(t); });
  std::vector<int> selected;
  QObject::connect(fields.list.get(), &QListWidget::currentRowChanged, [&](int row) { selected.push_back(row); });
  QImage shownAtEnd;
  host.runDialog = [&](QDialog& d) {
    auto& dialog = dynamic_cast<CDlgEfiVisual&>(d);
    EXPECT_EQ(frame->windowTitle(), "Field-1");
    // StartOrAbort starts the work. WaitFor then keeps the event loop running until the model
    // stops.
    dialog.StartOrAbort();
    // The worker's messages arrive while the dialog waits.
    EXPECT_TRUE(WaitFor([&] { return !dialog.model().running; }));
    d.accept();
    return d.result();
  };
  ASSERT_TRUE(RouteCommand(route, 33014));
  // The titles follow each field, then each fused step, then the final composite.
  EXPECT_EQ(titles, (std::vector<QString>{"Field-1", "Field-2-Fused", "Field-3-Fused", "MFC"}));
  EXPECT_EQ(selected.front(), 0);
  EXPECT_EQ(selected.back(), 2);
  // The composite took each half from the image sharp there, and the window shows it.
  const CPlanarImage& result = *frame->History()->GetCurrentImage();
  const CPlanarImage left = HalfSharp(w, h, true), right = HalfSharp(w, h, false);
  int leftOff = 0, rightOff = 0;
  // A 16-pixel border and an 8-pixel band on each side of the middle are left out. A pixel counts
  // as off when it differs by more than 40.
  for (int y = 16; y < h - 16; ++y)
    for (int x = 16; x < w - 16; ++x) {
      const size_t i = size_t(y) * w + x;
      if (x < w / 2 - 8) leftOff += std::abs(result.GetData()[i] - left.GetData()[i]) > 40;
      if (x > w / 2 + 8) rightOff += std::abs(result.GetData()[i] - right.GetData()[i]) > 40;
    }
  EXPECT_EQ(leftOff, 0);
  EXPECT_EQ(rightOff, 0);
  const QImage shot = Shot(view);
  const QPoint centre = view.FitRect().center();
  int x = centre.x(), y = centre.y();
  ASSERT_TRUE(view.ClientToImage(x, y));
  EXPECT_EQ(shot.pixel(centre), ImagePixel(*frame->History(), x, y));
  EXPECT_TRUE(frame->Doc().IsModified());
  frame->Doc().m_bCloseSilently = true;
}

// The image's bytes, every plane.
std::vector<uint8_t> Bytes(const CPlanarImage& image) {
  // Reads the planes back to back from GetData, plane size times channel count bytes.
  const uint8_t* p = image.GetData();
  return std::vector<uint8_t>(p, p + image.GetPlaneSize() * image.GetChannels());
}

// Each editing command runs its operation with the fixed values or those of the settings
// at the time, as one undo step that marks the document modified.
TEST_F(DocumentTest, EditingCommandsRunTheirOperationWithTheirValues) {
  host.groups.unsharp.latitude = 3.0f;
  host.groups.unsharp.highBoost = 2.5f;
  host.groups.unsharp.combine = 0.25f;
  host.groups.unsharp.radius = 5;
  host.groups.flatfield.radius = 9;
  host.groups.increment.intensity = 20;
  host.groups.increment.saturation = 30;
  host.groups.increment.hue = 40;
  const UnsharpSettings& u = host.groups.unsharp;
  struct Case {
    uint32_t command;
    std::function<int(CImageHistory&)> expected;
  };
  // Each case pairs a command with the operation and values it should run, most of them fixed. The
  // Unsharp case reads the settings through u, and the flat-field radius and the HSV amounts equal
  // the values set above.
  const Case cases[] = {
      {32818, [](CImageHistory& h) { return ops::Denoise(h, 1, 1, 1); }},
      {32826, [](CImageHistory& h) { return ops::RemoveBadPixels(h, 1, 26); }},
      {32828, [](CImageHistory& h) { return ops::Sketch(h, 3, 0.5); }},
      {32948, [](CImageHistory& h) { return ops::Darkfield(h, 1); }},
      {32830, [](CImageHistory& h) { return ops::Monochrome(h, 2); }},
      {32816, [&u](CImageHistory& h) { return ops::Unsharp(h, u.latitude, u.highBoost, u.combine, u.radius); }},
      {32811, [](CImageHistory& h) { return ops::FlatFieldCorrection(h, 9); }},
      {32819, [](CImageHistory& h) { return ops::AdjustHsv(h, 20, 0, 0); }},
      {32820, [](CImageHistory& h) { return ops::AdjustHsv(h, 0, 30, 0); }},
      {32821, [](CImageHistory& h) { return ops::AdjustHsv(h, 0, 0, 40); }},
      {32822, [](CImageHistory& h) { return ops::AdjustHsv(h, -20, 0, 0); }},
      {32823, [](CImageHistory& h) { return ops::AdjustHsv(h, 0, -30, 0); }},
      {32824, [](CImageHistory& h) { return ops::AdjustHsv(h, 0, 0, -40); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    auto frame = Open(CodedHistory(64, 48));
    CTeskDoc& doc = frame->Doc();
    const CommandRoute route{&frame->View().Commands(), &doc.Commands()};
    ASSERT_TRUE(RouteUpdate(route, c.command).enabled);
    ASSERT_TRUE(RouteCommand(route, c.command));
    auto expected = CodedHistory(64, 48);
    c.expected(*expected);
    EXPECT_EQ(Bytes(*doc.History()->GetCurrentImage()), Bytes(*expected->GetCurrentImage()));
    // Guards the case itself: an operation that leaves the coded image unchanged would match its
    // expected result without testing anything.
    EXPECT_NE(Bytes(*doc.History()->GetCurrentImage()), Bytes(*CodedHistory(64, 48)->GetCurrentImage()))
        << "the operation changed nothing: the case shows no fault";
    EXPECT_TRUE(doc.History()->CanUndo());
    EXPECT_TRUE(doc.IsModified());
    doc.m_bCloseSilently = true;
  }
}

// On the live-video window More / Less step the camera by the Increments step in 255ths of
// the range and Flatfield Correction takes the camera's flat field; the panels follow.
TEST_F(DocumentTest, MoreLessAndFlatfieldOnLiveVideoStepTheCamera) {
  tesk::testing::ScopedEnv env;
  env.SetDefault("TESK_CAMERAS", "welk:2b3tq");
  auto camera = OpenFirstCamera(LinkedCameraDrivers());
  ASSERT_TRUE(camera);
  host.camera = camera.get();
  // 51 is a fifth of 255, so each step is (max - min) / 5 of the gain range.
  host.groups.increment.intensity = 51;  // a fifth of the range
  auto live = Open(nullptr, {400, 300});
  const CommandRoute route{&live->View().Commands(), &live->Doc().Commands()};
  float gain = 0, min = 0, max = 0;
  ASSERT_TRUE(camera->GetGain(&gain, &min, &max));
  ASSERT_TRUE(RouteUpdate(route, 32819).enabled);
  ASSERT_TRUE(RouteCommand(route, 32819));
  float after = 0;
  camera->GetGain(&after);
  // More is clamped at max.
  EXPECT_FLOAT_EQ(after, std::min(max, gain + (max - min) / 5));
  ASSERT_TRUE(RouteCommand(route, 32822));
  camera->GetGain(&after);
  // Less starts from the clamped value and is clamped at min.
  EXPECT_FLOAT_EQ(after, std::max(min, std::min(max, gain + (max - min) / 5) - (max - min) / 5));
  EXPECT_EQ(host.settingsChanges, 2);
  // No camera family reports a hue: More / Less Hue rest on live video.
  EXPECT_FALSE(RouteUpdate(route, 32821).enabled);
  EXPECT_FALSE(RouteUpdate(route, 32824).enabled);
  // Flatfield is enabled on live video, and running it adds a third settings change.
  ASSERT_TRUE(RouteUpdate(route, 32811).enabled);
  ASSERT_TRUE(RouteCommand(route, 32811));
  EXPECT_EQ(host.settingsChanges, 3);
  // Without a camera nothing on live video is enabled.
  host.camera = nullptr;
  // With no camera set, none of these commands is enabled.
  for (uint32_t id : {32811u, 32819u, 32820u, 32822u}) EXPECT_FALSE(RouteUpdate(route, id).enabled) << id;
  live.reset();
}

// Field > Append and Vector Arithmetic: the Field Group with the document's current image;
// the document itself does not change.
TEST_F(DocumentTest, FieldCommandsAppendSplitSubtractAndDivide) {
  FieldList fields;
  host.fields = &fields;
  auto frame = Open(CodedHistory(64, 48));
  CTeskDoc& doc = frame->Doc();
  const CommandRoute route{&frame->View().Commands(), &doc.Commands()};
  const CPlanarImage& image = *doc.History()->GetCurrentImage();
  const std::vector<uint8_t> own = Bytes(image);
  // With an empty group Subtract and Divide rest; Split takes a colour image.
  EXPECT_FALSE(RouteUpdate(route, 33018).enabled);
  EXPECT_FALSE(RouteUpdate(route, 33019).enabled);
  ASSERT_TRUE(RouteUpdate(route, 33020).enabled);
  ASSERT_TRUE(RouteCommand(route, 33020));
  ASSERT_EQ(fields.list->GetCount(), 3);
  // Split leaves the three channels as three field images, in channel order.
  for (int c = 0; c < 3; ++c) EXPECT_EQ(Bytes(*fields.list->GetImage(c)), Bytes(*image.ExtractChannel(c))) << c;
  // One-channel images: Divide needs the same size only, Subtract also the channels.
  EXPECT_FALSE(RouteUpdate(route, 33018).enabled);
  ASSERT_TRUE(RouteUpdate(route, 33019).enabled);
  FieldGroupPrompts yes;
  // Answers yes to the list's question, so ClearAll empties the list without a modal prompt.
  yes.askYesNo = [](const QString&, const QString&) { return true; };
  fields.list->SetPrompts(yes);
  fields.list->ClearAll();
  ASSERT_EQ(fields.list->GetCount(), 0);
  ASSERT_TRUE(RouteCommand(route, 32864));  // Append
  ASSERT_TRUE(RouteCommand(route, 32864));
  ASSERT_EQ(fields.list->GetCount(), 2);
  // The second appended entry holds the document image's bytes.
  EXPECT_EQ(Bytes(*fields.list->GetImage(1)), own);
  CPlanarImage brighter(64, 48, 3);
  std::memset(brighter.GetData(), 250, brighter.GetPlaneSize() * 3);
  // Entry 0 becomes a three-channel image at 250 everywhere, which enables Subtract.
  fields.list->TransferImage(0, brighter, 0);
  ASSERT_TRUE(RouteUpdate(route, 33018).enabled);
  ASSERT_TRUE(RouteCommand(route, 33018));
  CPlanarImage expected(64, 48, 3);
  std::memset(expected.GetData(), 250, expected.GetPlaneSize() * 3);
  // The expected result is the document's image subtracted from the 250 image in place.
  ASSERT_TRUE(ops::Subtract(expected, image));
  EXPECT_EQ(Bytes(*fields.list->GetImage(0)), Bytes(expected));
  // The document's image is untouched, and no undo step is made.
  EXPECT_EQ(Bytes(image), own) << "the document's image is not changed";
  EXPECT_FALSE(doc.History()->CanUndo()) << "no undo step";
  doc.m_bCloseSilently = true;
}

}  // namespace
}  // namespace tesk
