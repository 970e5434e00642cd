// The data source browser and the folder chooser.
#include "report_list.h"
#include "browser_dialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStorageInfo>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <vector>

#include "context.h"
#include "messages.h"
#include "text.h"
#include "zel/catalogue/settings.h"
#include "zel/engine/odbc.h"
#include "zel/engine/odbc_catalog.h"

namespace zel::console {

namespace {

// An editable combo whose list stays sorted, also for typed entries.
QComboBox* SortedCombo(const char* id, QStringList entries, QWidget* parent) {
  auto* c = new QComboBox(parent);
  c->setObjectName(QString::fromLatin1(id));
  c->setEditable(true);
  c->setInsertPolicy(QComboBox::InsertAlphabetically);
  // Empty entries and repeats go, so a position in the list is not a settings slot number; look
  // entries up by text.
  entries.removeAll(QString());
  entries.removeDuplicates();
  entries.sort();
  c->addItems(entries);
  // Filling an empty combo selects its first entry. This undoes it, so the field stays blank until
  // the caller chooses.
  c->setCurrentIndex(-1);
  c->setEditText(QString());
  return c;
}

// Holds the busy cursor for one scope. The destructor takes it off again, also on an early return
// or an exception; override cursors stack, so each set needs its restore.
class WaitCursor {
 public:
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

// ---- DataSourceBrowserDialog

DataSourceBrowserDialog::DataSourceBrowserDialog(ConsoleContext& ctx, QWidget* parent)
    : QDialog(parent), ctx_(ctx) {
  setWindowTitle(G("库结构浏览"));
  QStringList names, users;
  for (const ConnectionSlot& slot : ctx_.settings().odbc) {
    names << FromGbk(slot.name);
    users << FromGbk(slot.user);
  }
  dataSource_ = SortedCombo("1012", names, this);
  user_ = SortedCombo("1013", users, this);
  // The first data source of the settings is chosen, with its user, as the
  // item editor chooses it for a new Item; else the first of the list.
  const int first = dataSource_->findText(names.value(0));
  // names still has the slot order, because SortedCombo sorted a copy. With slots "", "B", "A" the
  // list is A, B: the empty first slot is not found, so index 0, "A", is chosen. An empty list
  // gives -1.
  dataSource_->setCurrentIndex(first >= 0 ? first : (dataSource_->count() > 0 ? 0 : -1));
  // The user belongs to the first slot, so it is filled in only when that slot's source was found.
  // An empty user gives -1 and leaves the field blank.
  if (first >= 0) user_->setCurrentIndex(user_->findText(users.value(0)));
  password_ = new QLineEdit(this);
  password_->setObjectName(QStringLiteral("1001"));
  password_->setEchoMode(QLineEdit::Password);
  connect_ = Button("连接", "1009", this);
  tables_ = ReportList({G("表名"), G("类型")}, {120, 110}, this, QStringLiteral("1007"));
  columns_ = ReportList({G("字段名"), G("类型"), G("长度"), G("规则")}, {90, 80, 60, 80}, this,
                        QStringLiteral("1050"));
  showColumns_ = Button("显示字段", "1011", this);
  close_ = Button("关闭", "1014", this);

  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(G("数据源:"), this), 0, 0);
  grid->addWidget(dataSource_, 0, 1);
  grid->addWidget(new QLabel(G("用户名:"), this), 1, 0);
  grid->addWidget(user_, 1, 1);
  grid->addWidget(new QLabel(G("口令:"), this), 2, 0);
  grid->addWidget(password_, 2, 1);
  grid->addWidget(connect_, 2, 2);
  auto* lists = new QHBoxLayout;
  lists->addWidget(tables_, 1);
  lists->addWidget(columns_, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(showColumns_);
  buttons->addWidget(close_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(lists, 1);
  layout->addLayout(buttons);
  resize(640, 420);

  connect(connect_, &QPushButton::clicked, this, &DataSourceBrowserDialog::OnConnect);
  connect(showColumns_, &QPushButton::clicked, this, &DataSourceBrowserDialog::OnShowColumns);
  // The clicked cell is dropped, because OnShowColumns takes its row from the selection.
  connect(tables_, &QTableWidget::cellDoubleClicked, this, [this] { OnShowColumns(); });
  // OnShowColumns only adds rows, so the columns of the previous table must go when the current
  // row changes. Moving to another cell of the same row keeps them.
  connect(tables_, &QTableWidget::currentCellChanged, this,
          [this](int row, int, int previous, int) {
            if (row != previous) columns_->setRowCount(0);
          });
  connect(close_, &QPushButton::clicked, this, &QDialog::reject);
}

// Lists the tables of the source, user and password as they now stand in the fields, typed or
// picked. Both lists are changed only after the query succeeds, so a failed one leaves the earlier
// content.
void DataSourceBrowserDialog::OnConnect() {
  std::vector<CatalogTable> rows;
  {
    WaitCursor wait;
    try {
      rows = ListTables(ToGbk(dataSource_->currentText()), ToGbk(user_->currentText()),
                        ToGbk(password_->text()));
    } catch (const DatabaseError&) {
      ctx_.messages().Message(G("连接数据库失败!"));
      return;
    }
  }
  // The columns shown belong to a table of the old list, so they go together with it.
  columns_->setRowCount(0);
  tables_->setRowCount(0);
  for (const CatalogTable& t : rows) {
    if (t.type == "SYSTEM TABLE") continue;
    AddRow(tables_, {FromGbk(t.name), FromGbk(t.type)});
  }
}

// Queries with the fields' current content, not with what OnConnect used, and adds the selected
// table's columns to those already listed.
void DataSourceBrowserDialog::OnShowColumns() {
  const QModelIndexList selected = tables_->selectionModel()->selectedRows();
  if (selected.isEmpty()) return;
  const int row = selected.first().row();
  // A cell that was never filled has a null item, and its text is read below.
  if (!tables_->item(row, 0)) return;
  std::vector<CatalogColumn> rows;
  {
    WaitCursor wait;
    try {
      rows = ListColumns(ToGbk(dataSource_->currentText()), ToGbk(user_->currentText()),
                         ToGbk(password_->text()), ToGbk(tables_->item(row, 0)->text()));
    } catch (const DatabaseError&) {
      return;  // nothing new is shown
    }
  }
  for (const CatalogColumn& c : rows) {
    const QString name = FromGbk(c.name);
    // A column already listed by name is skipped, so asking twice for the same table adds nothing
    // the second time.
    bool listed = false;
    for (int r = 0; r < columns_->rowCount() && !listed; ++r)
      listed = columns_->item(r, 0) && columns_->item(r, 0)->text() == name;
    if (listed) continue;
    // The length is shown for character types only, and the rule column stays blank for a column
    // that may be null.
    AddRow(columns_, {name, FromGbk(c.typeName),
                      IsCharacterType(c.dataType) ? QString::number(c.length) : QString(),
                      c.nullable ? QString() : QStringLiteral("not null")});
  }
}

// ---- FolderChooserDialog

namespace {

// Data kept on each tree item: its path, its ItemKind, and whether Expand has already read its
// sub-folders. The last is unset on a new item and then reads as false.
enum ItemRole { kPathRole = Qt::UserRole, kKindRole, kListedRole };
enum ItemKind { kVolume = 0, kFolder = 1, kNetwork = 2 };

// Makes an item without a parent; the caller must add it to the tree, which then owns it. The
// expand mark is forced on because the sub-folders are not read until Expand runs.
QTreeWidgetItem* FolderItem(const QString& text, const QString& path, int kind) {
  auto* item = new QTreeWidgetItem(QStringList{text});
  item->setData(0, kPathRole, path);
  item->setData(0, kKindRole, kind);
  item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
  return item;
}

}  // namespace

FolderChooserDialog::FolderChooserDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(G("查找文件夹"));
  auto* label = new QLabel(G("选择文件夹"), this);
  label->setObjectName(QStringLiteral("1022"));
  tree_ = new QTreeWidget(this);
  tree_->setObjectName(QStringLiteral("1021"));
  tree_->setHeaderHidden(true);
  tree_->setRootIsDecorated(true);
  ok_ = Button("确定", "1", this, AutoDefault::kInDialog);
  ok_->setEnabled(false);
  cancel_ = Button("取消", "2", this, AutoDefault::kInDialog);

  // The mounted volumes stand for the drives: the root, then the volumes of
  // a device (disks, removable media, optical drives) and the network file
  // systems, by mount point. A volume that is not ready is listed all the
  // same and simply shows no sub-folders. Kernel pseudo file systems
  // (proc, sysfs, cgroup ...) have no device and are left out.
  QStringList roots{QStringLiteral("/")};
  // The device of these is a server and share rather than a path below /dev/, so they are
  // recognised by file system type.
  static const QList<QByteArray> kNetworkTypes{"nfs", "nfs4", "cifs", "smb3", "fuse.sshfs"};
  for (const QStorageInfo& v : QStorageInfo::mountedVolumes()) {
    const QString root = v.rootPath();
    const bool device = v.device().startsWith("/dev/");
    if (v.isValid() && (device || kNetworkTypes.contains(v.fileSystemType())) &&
        !roots.contains(root))
      roots << root;
  }
  roots.sort();
  for (const QString& root : roots) tree_->addTopLevelItem(FolderItem(root, root, kVolume));
  // This item has no path, so the code that reads paths has to leave it out by kind or by pointer.
  network_ = FolderItem(QStringLiteral("Network Neighborhood"), QString(), kNetwork);
  tree_->addTopLevelItem(network_);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addWidget(tree_, 1);
  layout->addLayout(buttons);
  resize(320, 400);

  connect(tree_, &QTreeWidget::itemExpanded, this, &FolderChooserDialog::Expand);
  connect(tree_, &QTreeWidget::currentItemChanged, this, &FolderChooserDialog::Selected);
  connect(ok_, &QPushButton::clicked, this, [this] {
    QTreeWidgetItem* item = tree_->currentItem();
    if (!item || item->data(0, kKindRole).toInt() == kNetwork) return;
    QString path = item->data(0, kPathRole).toString();
    // chosen_ ends in exactly one added or existing slash: "/data" becomes "/data/", while "/"
    // stays as it is.
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    chosen_ = path;
    accept();
  });
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

// Reads an item's sub-folders the first time it is opened. The flag is set before reading, so the
// tree's signal and the direct call from Reveal cannot add the children twice. Folders created
// later do not appear in an item already read.
void FolderChooserDialog::Expand(QTreeWidgetItem* item) {
  if (item->data(0, kListedRole).toBool()) return;
  item->setData(0, kListedRole, true);
  // No network browsing on this platform: the network item has no children.
  if (item->data(0, kKindRole).toInt() != kNetwork) {
    const QString path = item->data(0, kPathRole).toString();
    QDir dir(path);
    // Links are left out, so a link to a parent folder cannot make the tree endless. A folder that
    // cannot be read gives an empty list.
    const QStringList subs =
        dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    for (const QString& sub : subs)
      item->addChild(FolderItem(sub, QDir(path).filePath(sub), kFolder));
  }
  // Nothing was found, so the forced expand mark is taken off.
  if (item->childCount() == 0)
    item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

// Runs on each change of the current item, which may be null, and keeps "确定" off for the network
// item.
void FolderChooserDialog::Selected() {
  QTreeWidgetItem* item = tree_->currentItem();
  ok_->setEnabled(item && item->data(0, kKindRole).toInt() != kNetwork);
}

// Making the item current also triggers Selected, which enables "确定". For a path that is not found
// the selection stays as it was.
void FolderChooserDialog::StartAt(const QString& path) {
  if (QTreeWidgetItem* at = Reveal(path)) {
    tree_->setCurrentItem(at);
    tree_->scrollToItem(at);
  }
}

// Walks down from the volume with the longest matching root. With roots "/" and "/home", the path
// "/home/u/zel/" is cleaned to "/home/u/zel", starts at "/home" and opens "u" to reach "zel".
QTreeWidgetItem* FolderChooserDialog::Reveal(const QString& path) {
  const QString target = QDir::cleanPath(path);
  QTreeWidgetItem* best = nullptr;
  for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* top = tree_->topLevelItem(i);
    if (top == network_) continue;
    const QString root = top->data(0, kPathRole).toString();
    // The slash keeps "/home2" from counting as below "/home". The root "/" already ends in one; a
    // second would match no cleaned path.
    if ((target == root || target.startsWith(root.endsWith('/') ? root : root + '/')) &&
        (!best || root.size() > best->data(0, kPathRole).toString().size()))
      best = top;
  }
  QTreeWidgetItem* item = best;
  while (item && QDir::cleanPath(item->data(0, kPathRole).toString()) != target) {
    tree_->expandItem(item);
    // The children must exist before the loop below looks at them, whether or not expandItem sent
    // its signal; a repeated call returns at once.
    Expand(item);
    QTreeWidgetItem* next = nullptr;
    for (int c = 0; c < item->childCount() && !next; ++c) {
      const QString p = QDir::cleanPath(item->child(c)->data(0, kPathRole).toString());
      if (target == p || target.startsWith(p + '/')) next = item->child(c);
    }
    // With no matching child, as for a missing, hidden or linked folder, this becomes null, which
    // ends the walk and is the result.
    item = next;
  }
  return item;
}

std::optional<QString> FolderChooserDialog::Choose(ConsoleContext& ctx, QWidget* parent) {
  FolderChooserDialog dialog(parent);
  // It opens on the home, where the results and templates are.
  dialog.StartAt(PathText(ctx.home().dir()));
  // The "确定" handler sets chosen_ before it accepts, so an accepted dialog has a value to return.
  if (ctx.messages().Exec(dialog) != QDialog::Accepted) return std::nullopt;
  return dialog.chosen();
}

}  // namespace zel::console
