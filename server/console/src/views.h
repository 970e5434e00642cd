// The console's panes apart from the editors: the group tree CNUVTree, the
// item list CNUVView (the Group's Items, or the RunQueue during a Run), the
// return column list CListb of the formula editor, the progress pane CFire
// and the picture view CWindow.
//
// Console thread only. The run engine never touches these widgets; the main
// window reads the RunQueue under RunMutex and hands the rows over.
#pragma once

#include <QPixmap>
#include <QTableWidget>
#include <QTreeWidget>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "zel/engine/run_queue.h"

class QMenu;
class QProgressBar;

namespace zel::console {

class ConsoleContext;

// The group tree: the root "项目组列表" and one node per Group the console
// user may see.
class CNUVTree : public QTreeWidget {
  Q_OBJECT
 public:
  static const char* const kRootText;  // "项目组列表"

  explicit CNUVTree(ConsoleContext& ctx, QWidget* parent = nullptr);

  // Deletes every node, adds the root and the visible Groups (their Items
  // loaded), remembers the first visible Group, shows the last node.
  void FillGroupTree();
  QTreeWidgetItem* root() const { return root_; }
  QTreeWidgetItem* firstGroupNode() const { return first_; }
  int firstGroupIndex() const { return firstIndex_; }
  QTreeWidgetItem* NodeOf(const std::string& group) const;
  // The selected node's text as GBK ("" without a selection).
  std::string SelectedText() const;
  bool RootSelected() const;
  void SelectFirstGroup();
  void SelectGroup(const std::string& group);
  // Picture 0 (execute), 1 (not), 2 (root) of a node.
  void SetPicture(QTreeWidgetItem* node, int picture);
  int PictureOf(QTreeWidgetItem* node) const;

  // The popup menu "tree" (built by the main window from its commands).
  void SetPopupMenu(QMenu* menu) { popup_ = menu; }
  QMenu* popupMenu() const { return popup_; }
  // The right button at pos (viewport coordinates): the menu opens only on
  // the selected node, never on the root. True when it was shown.
  bool PopupAt(const QPoint& pos);

  // "修改组名": label editing of the selected node, allowed only now. When
  // it ends, rename decides (old, new); a refusal puts the old label back.
  void StartRename(std::function<bool(const std::string&, const std::string&)> rename);
  bool renaming() const { return renaming_; }

 protected:
  void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
  // The right button never moves the selection: its menu acts on the
  // selected node.
  void mousePressEvent(QMouseEvent* e) override;

 private:
  ConsoleContext& ctx_;
  QTreeWidgetItem* root_ = nullptr;
  QTreeWidgetItem* first_ = nullptr;
  int firstIndex_ = -1;
  QMenu* popup_ = nullptr;
  bool renaming_ = false;
  QString renameOld_;
  std::function<bool(const std::string&, const std::string&)> rename_;
};

// The item list: 14 columns over the Group's Items or the RunQueue.
class CNUVView : public QTableWidget {
  Q_OBJECT
 public:
  explicit CNUVView(ConsoleContext& ctx, QWidget* parent = nullptr);

  // A width of 0 hides the column.
  void SetColumnWidthPx(int column, int width);
  int ColumnWidthPx(int column) const;
  // The widths the list starts with, and those ResetConsole sets.
  void SetStartWidths();
  void SetResetWidths();
  // The run columns widened while a Run is in progress.
  void SetRunWidths();

  void Empty();
  // One row per Item of the Group, at most itemCount of them.
  void FillItemList(const std::string& group, int itemCount);
  // The RunQueue's rows, as read under RunMutex.
  void ShowRows(const std::vector<RunQueueRow>& rows);

  // The selected row, or -1.
  int SelectedRow() const;
  std::string Cell(int row, int column) const;
  void SetCell(int row, int column, const std::string& gbk);

  void SetPopupMenu(QMenu* menu) { popup_ = menu; }
  QMenu* popupMenu() const { return popup_; }

 signals:
  void rowDoubleClicked();

 private:
  ConsoleContext& ctx_;
  QMenu* popup_ = nullptr;
};

// The return column list of the formula editor.
class CListb : public QTableWidget {
  Q_OBJECT
 public:
  CListb(ConsoleContext& ctx, const std::string& group, QWidget* parent = nullptr);
  // One row per select statement of each Item of the Group.
  void FillReturnColumns();
  // The Item type of a row (column "项目类型").
  int RowType(int row) const;
  std::string RowItemName(int row) const;

 private:
  ConsoleContext& ctx_;
  std::string group_;
};

// The progress pane: a progress bar that shows only while a Run is in progress.
class CFire : public QWidget {
  Q_OBJECT
 public:
  explicit CFire(QWidget* parent = nullptr);
  void SetRunning(bool running);
  void SetProgress(int value, int maximum);
  QProgressBar* bar() const { return bar_; }

 private:
  QProgressBar* bar_;
};

// The picture view: pic/zel.gif stretched into the pane with equal margins.
class CWindow : public QWidget {
  Q_OBJECT
 public:
  CWindow(const std::string& picturePath, QWidget* parent = nullptr);
  bool hasPicture() const { return !picture_.isNull(); }

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  QPixmap picture_;
};

}  // namespace zel::console
