/*
 * Builds a docked control panel of two tabbed, scrolling pages whose column layouts end in a
 * stretch, and a fixed set of collapsible groups, numbered from 1, that all go on the imaging
 * page. Each group is a checkable header button above a body; toggling the header flips its arrow
 * and shows or hides the body. Callers fill groups and pages later, and the widget placed on the
 * Field Group page is kept at a height derived from the pages' height on every resize.
 */
#include "shell/app/control_panel.h"

#include <QResizeEvent>
#include <QLabel>
#include <QScrollArea>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace tesk {

CTaskPane::CTaskPane(QWidget* parent) : QDockWidget(parent) {
  setObjectName(QStringLiteral("ControlPanel"));
  m_pages = new QTabWidget(this);
  for (int page = 0; page < 2; ++page) {
    auto* scroll = new QScrollArea(m_pages);
    scroll->setWidgetResizable(true);
    auto* inner = new QWidget(scroll);
    auto* layout = new QVBoxLayout(inner);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    layout->addStretch(1);
    scroll->setWidget(inner);
    m_pages->addTab(scroll, QString());
    m_pageLayouts.push_back(layout);
  }
  for (int g = 1; g <= kControlPanelGroups; ++g) {
    Group group;
    group.header = new QToolButton;
    group.header->setCheckable(true);
    group.header->setChecked(true);
    group.header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    group.header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    group.header->setArrowType(Qt::DownArrow);
    group.body = new QWidget;
    group.bodyLayout = new QVBoxLayout(group.body);
    group.bodyLayout->setContentsMargins(6, 0, 0, 4);
    QVBoxLayout* page = m_pageLayouts[kImagingPage];
    // Inserting at count() - 1 keeps the stretch added above as the last item, so groups stack
    // from the top in number order.
    page->insertWidget(page->count() - 1, group.header);
    page->insertWidget(page->count() - 1, group.body);
    QToolButton* header = group.header;
    QWidget* body = group.body;
    // Checked means expanded; the header starts checked, so every group starts open.
    connect(header, &QToolButton::toggled, this, [header, body](bool expanded) {
      header->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
      body->setVisible(expanded);
    });
    m_groups[g] = group;
  }
  setWidget(m_pages);
  setMinimumWidth(240);
  m_pages->installEventFilter(this);
}

bool CTaskPane::eventFilter(QObject* watched, QEvent* e) {
  // Only resizes of the tab widget matter, and only once a Field Group list exists.
  if (watched == m_pages && e->type() == QEvent::Resize && m_fieldList)
    m_fieldList->setFixedHeight(FieldGroupListHeight(static_cast<QResizeEvent*>(e)->size().height()));
  return QDockWidget::eventFilter(watched, e);
}

void CTaskPane::SetPageContent(int page, QWidget* content) {
  if (page < 0 || page >= int(m_pageLayouts.size()) || !content) return;
  // Inserting at index 0 puts page content above any groups on that page.
  m_pageLayouts[size_t(page)]->insertWidget(0, content);
  if (page == kFieldGroupPage) {
    m_fieldList = content;
    m_fieldList->setFixedHeight(FieldGroupListHeight(m_pages->height()));
  }
}

void CTaskPane::SetGroupContent(int group, QWidget* content) {
  auto it = m_groups.find(group);
  if (it == m_groups.end() || !content) return;
  // A group holds one content widget: setting another deletes the previous one before adding the
  // new one.
  if (it->second.content) delete it->second.content;
  it->second.content = content;
  it->second.bodyLayout->addWidget(content);
}

QWidget* CTaskPane::GroupContent(int group) const {
  auto it = m_groups.find(group);
  return it == m_groups.end() ? nullptr : it->second.content;
}

void CTaskPane::SetGroupCollapsed(int group, bool collapsed) {
  auto it = m_groups.find(group);
  if (it != m_groups.end()) it->second.header->setChecked(!collapsed);
}

bool CTaskPane::IsGroupCollapsed(int group) const {
  auto it = m_groups.find(group);
  // An unknown group reads as not collapsed.
  return it != m_groups.end() && !it->second.header->isChecked();
}

void CTaskPane::SetCaption(const QString& caption) { setWindowTitle(caption); }

void CTaskPane::SetActivePage(int page) {
  // Out-of-range pages are ignored here, while PageCaption passes any index on to tabText.
  if (page >= 0 && page < m_pages->count()) m_pages->setCurrentIndex(page);
}

int CTaskPane::ActivePage() const { return m_pages->currentIndex(); }

void CTaskPane::SetPageCaption(int page, const QString& caption) {
  if (page >= 0 && page < m_pages->count()) m_pages->setTabText(page, caption);
}

QString CTaskPane::PageCaption(int page) const { return m_pages->tabText(page); }

void CTaskPane::SetGroupName(int group, const QString& name) {
  auto it = m_groups.find(group);
  if (it != m_groups.end()) it->second.header->setText(name);
}

QString CTaskPane::GroupName(int group) const {
  auto it = m_groups.find(group);
  return it == m_groups.end() ? QString() : it->second.header->text();
}

}  // namespace tesk
