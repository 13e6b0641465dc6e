/*
 * Wraps the items that are not empty into as many rows as the width calls for. One routine,
 * arrange, does the work twice over: heightForWidth runs it without moving anything to learn the
 * height, and setGeometry runs it again to place the items, so the two agree on where rows break.
 * The size hints skip the same empty items and measure with the same itemSize.
 */
#include "shell/tool_bar_layout.h"

#include <QWidget>
#include <algorithm>
#include <vector>

namespace {

QSize itemSize(const QLayoutItem* item) { return item->sizeHint().expandedTo(item->minimumSize()); }

}  // namespace

ToolBarLayout::ToolBarLayout(QWidget* parent) : QLayout(parent) {}

// The layout owns its items. takeAt gives null once the list is empty, which ends the loop.
ToolBarLayout::~ToolBarLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void ToolBarLayout::addItem(QLayoutItem* item) { m_items.append(item); }

QLayoutItem* ToolBarLayout::itemAt(int index) const {
  return index >= 0 && index < m_items.size() ? m_items[index] : nullptr;
}

QLayoutItem* ToolBarLayout::takeAt(int index) {
  return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

// The height of 0 does no harm, as arrange reads just the width and the top left corner.
int ToolBarLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

QSize ToolBarLayout::sizeHint() const {
  const QMargins margins = contentsMargins();
  int width = 0;
  int height = 0;
  int shown = 0;
  for (const QLayoutItem* item : m_items) {
    if (item->isEmpty()) continue;
    const QSize size = itemSize(item);
    width += size.width();
    height = std::max(height, size.height());
    ++shown;
  }
  width += std::max(0, shown - 1) * spacing();
  return QSize(width, height) + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize ToolBarLayout::minimumSize() const {
  const QMargins margins = contentsMargins();
  QSize size;
  for (const QLayoutItem* item : m_items)
    if (!item->isEmpty()) size = size.expandedTo(itemSize(item));
  return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

void ToolBarLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

int ToolBarLayout::arrange(const QRect& rect, bool place) const {
  const QRect area = rect.marginsRemoved(contentsMargins());
  std::vector<QLayoutItem*> shown;
  for (QLayoutItem* item : m_items)
    if (!item->isEmpty()) shown.push_back(item);
  int top = area.top();
  size_t first = 0;  // the first control of the row being laid out
  while (first < shown.size()) {
    // As many controls as fit, at least one; the last control only ever
    // ends a row, at its right edge.
    size_t end = first;
    int used = 0;
    int rowHeight = 0;
    while (end < shown.size()) {
      const int width = itemSize(shown[end]).width();
      const int needed = used + (end > first ? spacing() : 0) + width;
      // With a width of 100, spacing 6 and controls of 40, 40 and 30, used goes 40, 86, and 122
      // breaks the row before the third.
      if (end > first && needed > area.width()) break;
      used = needed;
      rowHeight = std::max(rowHeight, itemSize(shown[end]).height());
      ++end;
    }
    if (place) {
      int left = area.left();
      for (size_t k = first; k < end; ++k) {
        const QSize size = itemSize(shown[k]);
        const bool last = k + 1 == shown.size();
        // QRect's right() is the last pixel inside, hence the + 1. The max keeps the last control
        // from sliding over its neighbour.
        const int x = last ? std::max(left, area.right() + 1 - size.width()) : left;
        // Each control centred in its row's height.
        shown[k]->setGeometry(QRect(QPoint(x, top + (rowHeight - size.height()) / 2), size));
        left = x + size.width() + spacing();
      }
    }
    top += rowHeight + (end < shown.size() ? spacing() : 0);
    first = end;
  }
  // top began below the upper margin, so the difference already contains it.
  return top - rect.top() + contentsMargins().bottom();
}
