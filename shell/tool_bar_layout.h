// ToolBarLayout: lays the main window's tool bar out as one row, left to
// right, with its last control at the right edge; where the window is too
// narrow for the row (a small screen, the Summary dock beside it) the
// controls that do not fit go on to a further row, so none is cut off.
#pragma once

#include <QLayout>
#include <QList>

class ToolBarLayout : public QLayout {
 public:
  explicit ToolBarLayout(QWidget* parent);
  ~ToolBarLayout() override;

  void addItem(QLayoutItem* item) override;
  int count() const override { return int(m_items.size()); }
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;

  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  // All controls in one row.
  QSize sizeHint() const override;
  // The widest control: narrower, it would be cut however the rows wrap.
  QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;

 private:
  // Places the controls within rect when place is set; returns the height
  // the rows take, margins included.
  int arrange(const QRect& rect, bool place) const;

  QList<QLayoutItem*> m_items;
};
