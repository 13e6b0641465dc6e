/*
 * Builds the popup menu shared by the grids, decides whether it opens, and puts URLs or one cell's
 * text on the clipboard. PopupMenu1Popup must run before each opening: it sets the enabled states
 * and the grid that grid() returns. The copy functions use neither; they read the model of the
 * grid passed to them.
 */
#include "views/grid_menu.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <string>
#include <vector>

#include "base/cell_text.h"
#include "intake/grid_urls.h"
#include "results/results_model.h"
#include "views/results_grid.h"

namespace {

// The menu owns the returned action, so the stored pointers live as long as the menu.
QAction* AddItem(QMenu& menu, const char* name, const char* caption) {
  QAction* action = menu.addAction(QString::fromUtf8(caption));
  action->setObjectName(QString::fromUtf8(name));
  return action;
}

// Counts hidden lines too, so the "Selected" items can be enabled while CopyUrls finds no visible
// selected line and leaves the clipboard alone.
bool HasSelectedLine(const ResultsModel& model) {
  for (const GridLine& line : model.lines())
    if (line.selected) return true;
  return false;
}

// The clipboard takes 8-bit text in the user's code page.
void SetClipboardText(const std::string& text) {
  QGuiApplication::clipboard()->setText(QString::fromLocal8Bit(text.data(), qsizetype(text.size())));
}

}  // namespace

GridMenu::GridMenu(QWidget* parent) : QMenu(parent) {
  setObjectName(QStringLiteral("PopupMenu1"));
  CopyAllURLs1 = AddItem(*this, "CopyAllURLs1", "Copy &All URLs");
  CopyURL1 = AddItem(*this, "CopyURL1", "Copy &Selected URLs");
  addSeparator();
  Runallinanewinstance1 = AddItem(*this, "Runallinanewinstance1", "&Run All in a new instance");
  Runselectedinnweinstance1 = AddItem(*this, "Runselectedinnweinstance1", "Run Selected in a &new instance");
  RecheckSelected1 = AddItem(*this, "RecheckSelected1", "Re-c&heck Selected URLs");
  addSeparator();
  CopyCellcontent1 = AddItem(*this, "CopyCellcontent1", "Copy C&ell content");
}

bool GridMenu::PopupMenu1Popup(ResultsGrid& grid) {
  const ResultsModel& model = grid.resultsModel();
  // A refusal returns before anything is changed: item states and m_grid keep their values from
  // the last opening.
  if (grid.kind() == GridKind::Results && model.placeholder()) return false;
  if (model.lineCount() == 0) return false;
  const bool selected = HasSelectedLine(model);
  CopyURL1->setEnabled(selected);
  Runselectedinnweinstance1->setEnabled(selected);
  RecheckSelected1->setEnabled(selected);
  m_grid = &grid;
  return true;
}

void CopyUrls(const ResultsGrid& grid, bool all) {
  const ResultsModel& model = grid.resultsModel();
  std::vector<std::string> urls;
  CollectGridUrls(model.lines(), model.rows(), true, !all, urls);
  if (urls.empty()) return;
  std::string text;
  for (const std::string& url : urls) text += url + "\r\n";
  SetClipboardText(text);
}

void copyCellContent(const GridHit& hit) {
  if (!hit.grid || hit.line < 0 || hit.column < 0) return;
  const ResultsModel& model = hit.grid->resultsModel();
  if (hit.line >= model.lineCount()) return;
  const int row = model.lines()[size_t(hit.line)].row;
  const std::string text =
      CellText(model.kind(), model.rows()[row], columnAtPosition(model.extraColumns(), hit.column));
  if (!text.empty()) SetClipboardText(text);
}
