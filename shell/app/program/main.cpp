// Tesk: the imaging program.
#include <QApplication>

#include "shell/app/tesk_app.h"

int main(int argc, char** argv) {
  QApplication qt(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tesk"));
  QApplication::setOrganizationName(QStringLiteral("Vandrel"));
  QApplication::setDesktopFileName(QStringLiteral("tesk"));
  tesk::AppOptions options;
  options.arguments = QApplication::arguments().mid(1);
  tesk::CTeskApp app(std::move(options));
  if (!app.InitInstance()) return app.HandedOver() ? 0 : 1;
  // A server start shows no window and has nothing to do.
  const int code = app.ServerStart() ? 0 : QApplication::exec();
  app.ExitInstance();
  return code;
}
