#pragma once
// A thin document/view layer over the workspace: documents in the order they were created,
// each with its views, the hint-carrying update, the modified flag and a path name.
#include <QString>
#include <algorithm>
#include <vector>

namespace tesk {

class CDocument;

// A view of a document; it is told of changes through OnUpdate.
class CViewBase {
 public:
  virtual ~CViewBase() = default;
  // hint 0: redraw; 1: the image changed (also ends a mouse mode); negative hints are the
  // views' own redraw requests.
  virtual void OnUpdate(CViewBase* sender, long hint) = 0;
  CDocument* GetDocument() const { return m_document; }

 private:
  friend class CDocument;
  CDocument* m_document = nullptr;
};

// The live documents of one program, oldest first. The program's document host owns it, so
// that it ends with the program instead of at process exit. A list that goes while documents
// still live lets them go: they no longer leave it, and either order of destruction is safe.
class CDocManager {
 public:
  CDocManager() = default;
  ~CDocManager();
  CDocManager(const CDocManager&) = delete;
  CDocManager& operator=(const CDocManager&) = delete;

  const std::vector<CDocument*>& Documents() const { return m_documents; }

 private:
  friend class CDocument;
  std::vector<CDocument*> m_documents;
};

class CDocument {
 public:
  explicit CDocument(CDocManager& list) : m_list(&list) { list.m_documents.push_back(this); }
  virtual ~CDocument() {
    for (CViewBase* v : m_views) v->m_document = nullptr;
    if (!m_list) return;
    auto& docs = m_list->m_documents;
    docs.erase(std::remove(docs.begin(), docs.end(), this), docs.end());
  }
  CDocument(const CDocument&) = delete;
  CDocument& operator=(const CDocument&) = delete;

  void AddView(CViewBase* view) {
    if (std::find(m_views.begin(), m_views.end(), view) != m_views.end()) return;
    m_views.push_back(view);
    view->m_document = this;
  }
  void RemoveView(CViewBase* view) {
    m_views.erase(std::remove(m_views.begin(), m_views.end(), view), m_views.end());
    if (view->m_document == this) view->m_document = nullptr;
  }
  const std::vector<CViewBase*>& Views() const { return m_views; }
  // Every view except the sender gets the hint.
  void UpdateAllViews(CViewBase* sender, long hint = 0) {
    const std::vector<CViewBase*> views = m_views;  // a view may close in its update
    for (CViewBase* v : views)
      if (v != sender) v->OnUpdate(sender, hint);
  }

  virtual bool IsModified() const { return m_modified; }
  virtual void SetModifiedFlag(bool modified = true) { m_modified = modified; }
  const QString& GetTitle() const { return m_title; }
  virtual void SetTitle(const QString& title) { m_title = title; }
  const QString& GetPathName() const { return m_pathName; }
  void SetPathName(const QString& path) { m_pathName = path; }

 private:
  friend class CDocManager;
  CDocManager* m_list;  // null once the list is gone
  std::vector<CViewBase*> m_views;
  bool m_modified = false;
  QString m_title;
  QString m_pathName;
};

}  // namespace tesk
