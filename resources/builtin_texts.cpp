#include "resources/builtin_texts.h"

#include <QFile>

// Resources of a static library are registered only when something refers to them.
static void RegisterBuiltinResources() { Q_INIT_RESOURCE(builtin); }

namespace tesk::res {

QByteArray BuiltinLanguageFileBytes() {
  RegisterBuiltinResources();
  QFile file(QStringLiteral(":/tesk/builtin.lng"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

}  // namespace tesk::res
