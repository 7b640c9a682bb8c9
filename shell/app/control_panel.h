#pragma once
// The control panel: a docked pane of pages, each a column of collapsible groups. The
// Field Group list and the camera panels are placed into it by their owners.
#include <cstdint>
#include <map>
#include <vector>

#include <QDockWidget>
#include <QString>

class QTabWidget;
class QToolButton;
class QVBoxLayout;

namespace tesk {

inline constexpr uint32_t ID_VIEW_CONTROL_PANEL = 32980;
inline constexpr int kControlPanelGroups = 6;

class CTaskPane : public QDockWidget {
 public:
  // Page 0 "Field Group", page 1 "Imaging Control" with groups 1 to 6.
  static constexpr int kFieldGroupPage = 0;
  static constexpr int kImagingPage = 1;

  explicit CTaskPane(QWidget* parent);

  // The Field Group list takes the pane's client height less 110 pixels for the page tabs
  // and the groups' headers, and never less than nothing.
  static int FieldGroupListHeight(int clientHeight) { return clientHeight > 110 ? clientHeight - 110 : 0; }

  // The widget shown on a page above its groups (the Field Group list on page 0); the pane
  // takes ownership.
  void SetPageContent(int page, QWidget* content);
  // Group n (1..6) gets its panel; the pane takes ownership, replacing an earlier one.
  void SetGroupContent(int group, QWidget* content);
  QWidget* GroupContent(int group) const;

  void SetGroupCollapsed(int group, bool collapsed);
  bool IsGroupCollapsed(int group) const;

  void SetActivePage(int page);
  int ActivePage() const;

  void SetCaption(const QString& caption);
  void SetPageCaption(int page, const QString& caption);
  void SetGroupName(int group, const QString& name);
  QString GroupName(int group) const;
  QString PageCaption(int page) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  struct Group {
    QToolButton* header = nullptr;
    QWidget* body = nullptr;
    QVBoxLayout* bodyLayout = nullptr;
    QWidget* content = nullptr;
  };
  QTabWidget* m_pages;
  std::vector<QVBoxLayout*> m_pageLayouts;
  std::map<int, Group> m_groups;
  QWidget* m_fieldList = nullptr;
};

}  // namespace tesk
