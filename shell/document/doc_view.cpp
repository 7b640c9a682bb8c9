#include "shell/document/doc_view.h"

namespace tesk {

CDocManager& CDocManager::Instance() {
  static CDocManager manager;
  return manager;
}

}  // namespace tesk
