// One Tesk per user: the file list a later launch sends, and a second launch of the program
// that hands its file to this instance.
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>

#include "platform/testing/temp_dir.h"
#include "shell/app/image_window.h"
#include "shell/app/instance_server.h"
#include "shell/app/tests/support/app_fixture.h"

namespace tesk {
namespace {

using testing::AppFixture;
using testing::WaitFor;

TEST(InstanceMessage, RoundTripAndRefusals) {
  const QStringList files = {QStringLiteral("/data/a.tkf"), QStringLiteral("/data/b \u00e9.bmp")};
  const QByteArray bytes = EncodeFileList(files);
  QStringList out;
  bool complete = false;
  ASSERT_TRUE(DecodeFileList(bytes, &out, &complete));
  EXPECT_TRUE(complete);
  EXPECT_EQ(out, files);
  // Every prefix is incomplete, never wrong.
  for (qsizetype n = 0; n < bytes.size(); ++n) {
    ASSERT_TRUE(DecodeFileList(bytes.left(n), &out, &complete)) << n;
    EXPECT_FALSE(complete) << n;
  }
  struct Case {
    const char* what;
    QByteArray bytes;
  };
  auto u32 = [](uint32_t v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); };
  for (const Case& c : {Case{"too many files", u32(kMaxHandedFiles + 1)},
                        Case{"path too long", u32(1) + u32(kMaxHandedPathBytes + 1)},
                        Case{"empty path", u32(1) + u32(0)},
                        Case{"bytes after the list", bytes + "x"}}) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(DecodeFileList(c.bytes, &out, &complete));
    EXPECT_FALSE(complete);
  }
}

TEST_F(AppFixture, ASecondLaunchWithAFileOpensItInTheFirstInstance) {
  tesk::testing::TempDir dir;
  QImage picture(96, 64, QImage::Format_RGB888);
  picture.fill(QColor(200, 120, 60));
  const QString file = QString::fromStdString((dir.path() / "slide 7.bmp").string());
  ASSERT_TRUE(picture.save(file, "BMP"));

  AppOptions options = Options();
  options.listenForFiles = true;
  auto app = Start(std::move(options));
  const size_t before = app->ImageWindows().size();

  QProcess second;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
  second.setProcessEnvironment(env);
  second.start(QStringLiteral(TESK_PROGRAM), {file});
  ASSERT_TRUE(second.waitForStarted());
  // This instance answers while the second one waits: the event loop runs here.
  ASSERT_TRUE(WaitFor([&] { return second.state() == QProcess::NotRunning; }));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
  ASSERT_TRUE(WaitFor([&] { return app->ImageWindows().size() == before + 1; }));
  EXPECT_EQ(app->ImageWindows().back()->windowTitle(), "slide 7");
  app->ExitInstance();
}

}  // namespace
}  // namespace tesk
