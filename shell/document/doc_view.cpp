/*
 * Destroying the list detaches each remaining document, so their destructors skip removal.
 */
#include "shell/document/doc_view.h"

namespace tesk {

CDocManager::~CDocManager() {
  for (CDocument* document : m_documents) document->m_list = nullptr;
}

}  // namespace tesk
