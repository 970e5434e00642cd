// The group tree, the item list, the return column list, the progress pane
// and the picture view.
#include "views.h"

#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "context.h"
#include "icons.h"
#include "zel/admin/item_rules.h"
#include "text.h"
#include "zel/catalogue/catalogue.h"

namespace zel::console {

namespace {

// Holds the picture number beside the icon, because a number cannot be read back from a QIcon;
// SetPicture writes it and PictureOf reads it.
constexpr int kPictureRole = Qt::UserRole + 1;

// Tree rows of 18 pixels.
class RowHeightDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // The base class still works out the width from text and icon; only the height is fixed.
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    s.setHeight(18);
    return s;
  }
};

// Indexed by run queue column, so the order must follow the kCol constants. A width of 0 hides the
// column through SetColumnWidthPx.
constexpr int kStartWidths[kRunQueueColumns] = {50, 70, 0, 90, 60, 110, 490, 0, 50, 0, 0, 0, 0, 0};

}  // namespace

// ---- CNUVTree

const char* const CNUVTree::kRootText = "项目组列表";

CNUVTree::CNUVTree(ConsoleContext& ctx, QWidget* parent) : QTreeWidget(parent), ctx_(ctx) {
  setColumnCount(1);
  setHeaderHidden(true);
  setRootIsDecorated(true);
  setItemsExpandable(true);
  setIconSize(QSize(16, 16));
  setItemDelegate(new RowHeightDelegate(this));
  // Lets the view measure one row and use that height for the rest, which holds because the
  // delegate gives each row the same 18 pixels.
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setContextMenuPolicy(Qt::CustomContextMenu);
  // Connecting lines between the nodes.
  setStyleSheet(QStringLiteral("QTreeView { show-decoration-selected: 1; }"));
  connect(this, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { PopupAt(p); });
}

// Rebuilds the tree from the catalogue: one root, and under it a node for each Group the current
// user may see, with the Items of those Groups loaded on the way. The old nodes are destroyed, so
// node pointers taken before the call are no longer valid.
void CNUVTree::FillGroupTree() {
  clear();
  // clear() has deleted the node first_ pointed to. If no Group is visible it stays null, and
  // SelectFirstGroup then does nothing.
  first_ = nullptr;
  firstIndex_ = -1;
  root_ = new QTreeWidgetItem(this, QStringList(G(kRootText)));
  SetPicture(root_, 2);
  QTreeWidgetItem* last = root_;
  Catalogue& cat = ctx_.catalogue();
  // Names first: loading Items does not change the GroupList, but keep the
  // walk independent of it anyway.
  std::vector<std::string> names;
  for (const Group& g : cat.groups().all()) names.push_back(g.name);
  int index = 0;
  for (const std::string& name : names) {
    if (ctx_.SeesGroup(name)) {
      cat.LoadItems(name);
      // The Group is looked up after LoadItems, so no pointer is held across the load. If it is
      // not found, the node gets picture 1, as a Group whose execute is not 1 does.
      const Group* g = cat.groups().Find(name);
      auto* node = new QTreeWidgetItem(root_, QStringList(FromGbk(name)));
      SetPicture(node, g && g->execute == 1 ? 0 : 1);
      if (!first_) {
        first_ = node;
        // This is the position in the full Group list, not among the visible nodes. With the
        // Groups A, B and C and only B and C visible, firstIndex_ becomes 1.
        firstIndex_ = index;
      }
      last = node;
    }
    // Counts hidden Groups too, which keeps index in step with the Group list.
    ++index;
  }
  root_->setExpanded(true);
  // last is the bottom Group, or the root when none is visible.
  scrollToItem(last);
}

// Searches the nodes under the root only, so a Group named like the root text is not confused with
// it. Null before the first fill or for a Group the user does not see.
QTreeWidgetItem* CNUVTree::NodeOf(const std::string& group) const {
  if (!root_) return nullptr;
  QString name = FromGbk(group);
  for (int i = 0; i < root_->childCount(); ++i)
    if (root_->child(i)->text(0) == name) return root_->child(i);
  return nullptr;
}

// Gives the root's text when the root is current; callers that need a Group name ask
// RootSelected() first.
std::string CNUVTree::SelectedText() const {
  QTreeWidgetItem* node = currentItem();
  return node ? ToGbk(node->text(0)) : std::string();
}

// The first test matters before the tree is filled: with no current item, a null root would
// otherwise compare as equal.
bool CNUVTree::RootSelected() const { return currentItem() && currentItem() == root_; }

void CNUVTree::SelectFirstGroup() {
  if (first_) setCurrentItem(first_);
}

void CNUVTree::SelectGroup(const std::string& group) {
  if (QTreeWidgetItem* node = NodeOf(group)) setCurrentItem(node);
}

void CNUVTree::SetPicture(QTreeWidgetItem* node, int picture) {
  if (!node) return;
  node->setIcon(0, QIcon(TreePicture(picture)));
  node->setData(0, kPictureRole, picture);
}

int CNUVTree::PictureOf(QTreeWidgetItem* node) const {
  return node ? node->data(0, kPictureRole).toInt() : -1;
}

// Opens the menu only over the current Group node, so a command from it applies to the node under
// the mouse. Returns false over empty space, the root or another node, and when no menu has been
// set.
bool CNUVTree::PopupAt(const QPoint& pos) {
  QTreeWidgetItem* node = itemAt(pos);
  if (!popup_ || !node || node != currentItem() || node == root_) return false;
  // The position is relative to the viewport, not the whole widget, so the viewport does the
  // conversion. popup() returns at once, before anything is chosen.
  popup_->popup(viewport()->mapToGlobal(pos));
  return true;
}

// A right press is swallowed so that it does not move the selection. The menu request still
// arrives separately, and PopupAt compares its node with the unchanged current one.
void CNUVTree::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::RightButton) {
    e->accept();
    return;
  }
  QTreeWidget::mousePressEvent(e);
}

// Opens the editor on the current Group node and returns at once; the callback runs later, from
// closeEditor. The root cannot be renamed.
void CNUVTree::StartRename(std::function<bool(const std::string&, const std::string&)> rename) {
  QTreeWidgetItem* node = currentItem();
  if (!node || node == root_) return;
  rename_ = std::move(rename);
  renaming_ = true;
  renameOld_ = node->text(0);
  // Nodes are not editable by default, and the edit triggers are off. The flag is given for this
  // one edit and taken back when the editor closes.
  node->setFlags(node->flags() | Qt::ItemIsEditable);
  editItem(node, 0);
}

// Ends a rename begun by StartRename. The editor's text is already in the node by now, so the
// callback gets the old and the new name, and a false result puts the old text back. After Escape
// it is called too, with both names equal.
void CNUVTree::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
  QTreeWidget::closeEditor(editor, hint);
  if (!renaming_) return;
  // Cleared before the callback runs, so an editor closing during it does not start a second
  // round.
  renaming_ = false;
  QTreeWidgetItem* node = currentItem();
  if (!node) return;
  node->setFlags(node->flags() & ~Qt::ItemIsEditable);
  QString now = node->text(0);
  bool accepted = rename_ && rename_(ToGbk(renameOld_), ToGbk(now));
  // The node is used after a refusal, so a callback that returns false must not have rebuilt the
  // tree.
  if (!accepted) node->setText(0, renameOld_);
}

// ---- CNUVView

CNUVView::CNUVView(ConsoleContext& ctx, QWidget* parent)
    : QTableWidget(0, kRunQueueColumns, parent), ctx_(ctx) {
  QStringList headings;
  for (const char* h : kRunQueueHeadings) headings << G(h);
  setHorizontalHeaderLabels(headings);
  setShowGrid(true);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  verticalHeader()->setVisible(false);
  verticalHeader()->setDefaultSectionSize(20);
  horizontalHeader()->setHighlightSections(false);
  setWordWrap(false);
  setContextMenuPolicy(Qt::CustomContextMenu);
  SetStartWidths();
  connect(this, &QTableWidget::cellDoubleClicked, this, [this] { emit rowDoubleClicked(); });
}

// A width of 0 or less means hidden, and ColumnWidthPx reports a hidden column as 0 in turn, so
// widths can be read and set again through this pair.
void CNUVView::SetColumnWidthPx(int column, int width) {
  if (width <= 0) {
    setColumnHidden(column, true);
    return;
  }
  setColumnHidden(column, false);
  setColumnWidth(column, width);
}

int CNUVView::ColumnWidthPx(int column) const {
  return isColumnHidden(column) ? 0 : columnWidth(column);
}

void CNUVView::SetStartWidths() {
  for (int c = 0; c < kRunQueueColumns; ++c) SetColumnWidthPx(c, kStartWidths[c]);
  // The 60 pixels of "状态" were meant for a narrower font than ours: the
  // column holds at least "Running...", the status a Run shows longest.
  const int status = fontMetrics().horizontalAdvance(QStringLiteral("Running...")) + 16;
  // The column only grows. A text of 70 pixels gives 86 and replaces the 60; one of 40 gives 56,
  // and the 60 stays.
  if (status > kStartWidths[kColStatus]) SetColumnWidthPx(kColStatus, status);
}

// Sets just these three columns; the others keep the widths they have, including those the user
// dragged. SetRunWidths is the counterpart that shows the two group columns.
void CNUVView::SetResetWidths() {
  SetColumnWidthPx(kColSql, 450);
  SetColumnWidthPx(kColGroupName, 0);
  SetColumnWidthPx(kColRunGroupNumber, 0);
}

void CNUVView::SetRunWidths() {
  SetColumnWidthPx(kColSql, 490);
  SetColumnWidthPx(kColGroupName, 70);
  SetColumnWidthPx(kColRunGroupNumber, 80);
}

// Removes the rows with their cells but keeps headings and widths. FillItemList appends, so a
// fresh display needs this call first.
void CNUVView::Empty() { setRowCount(0); }

// Appends up to itemCount Items of the Group below the rows already present, numbered from 1
// again. With 3 rows present, a Group of 5 Items and an itemCount of 2, rows 3 and 4 are added
// with the numbers 1 and 2.
void CNUVView::FillItemList(const std::string& group, int itemCount) {
  int row = rowCount();
  int n = 0;
  for (const Item* it : ctx_.catalogue().items().OfGroup(group)) {
    if (n >= itemCount) break;
    ++n;
    insertRow(row);
    SetCell(row, kColNumber, std::to_string(n));
    SetCell(row, kColItemName, it->name);
    SetCell(row, kColColumnCount, std::to_string(it->columnCount));
    SetCell(row, kColExecute, it->execute == 1 ? "Yes" : "No");
    SetCell(row, kColStatus, kStatusWait);
    SetCell(row, kColDescription, it->description);
    SetCell(row, kColSql, it->sql);
    SetCell(row, kColConnect, it->connect);
    SetCell(row, kColGroupName, group);
    for (int c : {kColType, kColIndex, kColRowsCount, kColRowValues, kColRunGroupNumber})
      SetCell(row, c, "");
    ++row;
  }
}

// Makes the table match the given rows, reusing existing cells, and keeps the selected row number.
// The selection follows the position, not the content: with row 4 selected and only 3 rows given,
// nothing is selected again.
void CNUVView::ShowRows(const std::vector<RunQueueRow>& rows) {
  int keep = SelectedRow();
  // Painting is held back until all cells are set, so half-filled rows do not show.
  setUpdatesEnabled(false);
  setRowCount(static_cast<int>(rows.size()));
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (int c = 0; c < kRunQueueColumns; ++c)
      SetCell(static_cast<int>(r), c, rows[r][static_cast<std::size_t>(c)]);
  if (keep >= 0 && keep < rowCount()) selectRow(keep);
  setUpdatesEnabled(true);
}

int CNUVView::SelectedRow() const {
  QList<QTableWidgetSelectionRange> ranges = selectedRanges();
  if (ranges.isEmpty()) return -1;
  return ranges.first().topRow();
}

std::string CNUVView::Cell(int row, int column) const {
  QTableWidgetItem* cell = item(row, column);
  return cell ? ToGbk(cell->text()) : std::string();
}

// Changes the text only when it differs, so refreshing equal rows with ShowRows causes no needless
// updates. The row must exist, since a cell is created but a row is not.
void CNUVView::SetCell(int row, int column, const std::string& gbk) {
  QString text = FromGbk(gbk);
  if (QTableWidgetItem* cell = item(row, column)) {
    if (cell->text() != text) cell->setText(text);
    return;
  }
  setItem(row, column, new QTableWidgetItem(text));
}

// ---- CListb

CListb::CListb(ConsoleContext& ctx, const std::string& group, QWidget* parent)
    : QTableWidget(0, 4, parent), ctx_(ctx), group_(group) {
  setHorizontalHeaderLabels({G("项目名"), G("返回列(组名:") + FromGbk(group) + QStringLiteral(")"),
                             G("项目说明"), G("项目类型")});
  setColumnWidth(0, 70);
  setColumnWidth(1, 460);
  setColumnWidth(2, 350);
  // Five pixels show nothing of the type: the column is there for the
  // double-click, not to be read, so it is hidden.
  setColumnWidth(3, 5);
  setColumnHidden(3, true);
  setShowGrid(true);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  verticalHeader()->setVisible(false);
  verticalHeader()->setDefaultSectionSize(20);
  setWordWrap(false);
}

// Adds one row for each list that SelectLists finds in an Item's SQL. An Item with two lists takes
// two rows of the same name; one with none has no row.
void CListb::FillReturnColumns() {
  setRowCount(0);
  for (const Item* it : ctx_.catalogue().items().OfGroup(group_)) {
    for (const std::string& list : SelectLists(it->sql)) {
      int row = rowCount();
      insertRow(row);
      setItem(row, 0, new QTableWidgetItem(FromGbk(it->name)));
      setItem(row, 1, new QTableWidgetItem(FromGbk(list)));
      setItem(row, 2, new QTableWidgetItem(FromGbk(it->description)));
      setItem(row, 3, new QTableWidgetItem(QString::number(it->type)));
    }
  }
}

// Reads the type back from the hidden column 3; -1 when the row does not exist.
int CListb::RowType(int row) const {
  QTableWidgetItem* cell = item(row, 3);
  return cell ? cell->text().toInt() : -1;
}

std::string CListb::RowItemName(int row) const {
  QTableWidgetItem* cell = item(row, 0);
  return cell ? ToGbk(cell->text()) : std::string();
}

// ---- CFire

CFire::CFire(QWidget* parent) : QWidget(parent) {
  bar_ = new QProgressBar(this);
  bar_->setTextVisible(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(bar_);
  bar_->hide();
}

void CFire::SetRunning(bool running) {
  bar_->setVisible(running);
  // Starts at 0, so the end of the previous Run is not seen again.
  if (running) bar_->setValue(0);
}

void CFire::SetProgress(int value, int maximum) {
  // A QProgressBar whose range is 0 to 0 turns into a busy indicator, so the maximum is at least
  // 1. It is set before the value because a value outside the range is ignored: going from a
  // maximum of 1 to 10, a 5 set first would be lost.
  bar_->setMaximum(maximum > 0 ? maximum : 1);
  bar_->setValue(value);
}

// ---- CWindow

CWindow::CWindow(const std::string& picturePath, QWidget* parent) : QWidget(parent) {
  // A missing or unreadable picture leaves the view empty.
  picture_.load(QString::fromLocal8Bit(picturePath.c_str()));
  setAutoFillBackground(true);
}

void CWindow::paintEvent(QPaintEvent*) {
  QPainter g(this);
  g.fillRect(rect(), palette().window());
  if (picture_.isNull()) return;
  const int w = width(), h = height();
  // Leaves a margin on all sides and stretches the picture to fill the rest, without keeping its
  // proportions. A view of 250 by 300 gives a target of 230 by 280 at (10, 10). Multiplying before
  // dividing keeps the integer arithmetic from losing pixels.
  QRect target(w / 25, h / 30, w * 23 / 25, h * 28 / 30);
  g.setRenderHint(QPainter::SmoothPixmapTransform);
  g.drawPixmap(target, picture_);
}

}  // namespace zel::console
