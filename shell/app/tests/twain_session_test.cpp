// The program as a TWAIN application: File > TWAIN > Acquire through our source manager and
// a scripted data source puts the image into the Field Group and closes the source again.
#include <QObject>
#include <cstdlib>

#include "shell/app/main_frame.h"
#include "shell/app/tests/support/app_fixture.h"
#include "shell/app/twain_session.h"

namespace tesk {
namespace {

using testing::AppFixture;
using testing::WaitFor;

constexpr uint32_t kAcquire = 33052, kSelectSource = 33051;

class TwainAcquire : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    env.Set("TESK_TWAIN_DSM", TESK_TWAIN_DSM_FILE);
    env.Set("TESK_TWAIN_DS_DIR", TESK_TWAIN_SCRIPTED_DIR);
  }
};

TEST_F(TwainAcquire, EachAcquireBringsOneImageAndClosesTheSource) {
  auto app = Start();
  CMainFrame& frame = *app->MainFrame();
  frame.OnCommand(kSelectSource);
  for (int n = 1; n <= 2; ++n) {
    frame.OnCommand(kAcquire);
    ASSERT_TRUE(WaitFor([&] { return frame.FieldGroup().ImageCount() == n; })) << "acquire " << n;
    // The source is closed once its image is in: the frame's keys work again, and the
    // next Acquire opens it anew.
    ASSERT_TRUE(WaitFor([&] { return !frame.TwainSourceOpen(); }));
  }
  // The manager lets go only when no source is open: closing the program must not leave one.
  app.reset();
}

TEST(TwainSession, WithoutASourceManagerTheCommandsDoNothing) {
  QObject context;
  int images = 0;
  CTwain twain(&context, [&](const uint8_t*, size_t) { ++images; }, "/nonexistent/libNoDsm.so");
  EXPECT_FALSE(twain.OpenSourceManager());
  EXPECT_FALSE(twain.SelectSource());
  EXPECT_FALSE(twain.Acquire(1));
  EXPECT_FALSE(twain.SourceOpen());
  twain.ReleaseSourceManager();
  EXPECT_EQ(images, 0);
}

}  // namespace
}  // namespace tesk
