// Widget makers shared by the dialogs: see report_list.h.
#include "report_list.h"

#include <QHeaderView>

#include "text.h"

namespace zel::console {

// The list starts without rows; AddRow fills it. There may be fewer widths than headings, and the
// columns left over keep Qt's default width.
QTableWidget* ReportList(const QStringList& headings, const QList<int>& widths, QWidget* parent,
                         const QString& id, bool stretchLast) {
  auto* t = new QTableWidget(0, static_cast<int>(headings.size()), parent);
  if (!id.isEmpty()) t->setObjectName(id);
  t->setHorizontalHeaderLabels(headings);
  for (int i = 0; i < widths.size(); ++i) t->setColumnWidth(i, widths[i]);
  t->setShowGrid(true);
  t->setSelectionBehavior(QAbstractItemView::SelectRows);
  t->setSelectionMode(QAbstractItemView::SingleSelection);
  t->setEditTriggers(QAbstractItemView::NoEditTriggers);
  t->verticalHeader()->setVisible(false);
  if (stretchLast) t->horizontalHeader()->setStretchLastSection(true);
  t->verticalHeader()->setDefaultSectionSize(20);
  return t;
}

// Fewer cells than columns leave the rest of the row without items, so item() returns null there.
// The table owns the items.
void AddRow(QTableWidget* t, const QStringList& cells) {
  int row = t->rowCount();
  t->insertRow(row);
  for (int c = 0; c < cells.size(); ++c) t->setItem(row, c, new QTableWidgetItem(cells[c]));
}

QPushButton* Button(const char* gbk, const char* id, QWidget* parent, AutoDefault autoDefault) {
  auto* b = new QPushButton(G(gbk), parent);
  b->setObjectName(QString::fromLatin1(id));
  if (autoDefault == AutoDefault::kOff) b->setAutoDefault(false);
  return b;
}

}  // namespace zel::console
