// The replace tool and the group variables query.
#include "report_list.h"
#include "replace_string_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "context.h"
#include "messages.h"
#include "text.h"
#include "zel/server/server.h"
#include "zel/catalogue/catalogue.h"
#include "zel/engine/run_driver.h"
#include "zel/gbk.h"
#include "zel/net/users.h"

namespace zel::console {

// ---- ReplaceStringDialog

ReplaceStringDialog::ReplaceStringDialog(ConsoleContext& ctx, const std::string& current,
                                         std::function<void(const std::string&)> refreshList,
                                         QWidget* parent)
    : QDialog(parent), ctx_(ctx), current_(current), refreshList_(std::move(refreshList)) {
  setWindowTitle(G("替换串"));
  find_ = new QLineEdit(this);
  find_->setObjectName(QStringLiteral("1001"));
  replace_ = new QLineEdit(this);
  replace_->setObjectName(QStringLiteral("1002"));
  auto* frame = new QGroupBox(G("替换的组"), this);
  groups_ = new QListWidget(frame);
  groups_->setObjectName(QStringLiteral("1006"));
  replaceAll_ = Button("替换全部", "1", this, AutoDefault::kInDialog);
  replaceAll_->setDefault(true);
  selectAll_ = Button("选择所有", "3", this, AutoDefault::kInDialog);
  clearAll_ = Button("清除所有", "4", this, AutoDefault::kInDialog);
  cancel_ = Button("取消", "2", this, AutoDefault::kInDialog);

  auto* edits = new QGridLayout;
  edits->addWidget(new QLabel(G("查找:"), this), 0, 0);
  edits->addWidget(find_, 0, 1);
  edits->addWidget(new QLabel(G("替换为:"), this), 1, 0);
  edits->addWidget(replace_, 1, 1);
  auto* inFrame = new QVBoxLayout(frame);
  inFrame->addWidget(groups_);
  auto* buttons = new QVBoxLayout;
  for (QPushButton* b : {replaceAll_, selectAll_, clearAll_, cancel_}) buttons->addWidget(b);
  buttons->addStretch();
  auto* left = new QVBoxLayout;
  left->addLayout(edits);
  left->addWidget(frame, 1);
  auto* h = new QHBoxLayout(this);
  h->addLayout(left, 1);
  h->addLayout(buttons);

  // Lists the Groups this user may see and ticks the one the dialog was opened for. Each entry
  // adds itself to groups_, which owns it; its text is what ReplaceInChecked later turns back into
  // the Group's name.
  for (const Group& g : ctx_.catalogue().groups().all()) {
    if (!ctx_.SeesGroup(g.name)) continue;
    auto* entry = new QListWidgetItem(FromGbk(g.name), groups_);
    entry->setFlags(entry->flags() | Qt::ItemIsUserCheckable);
    entry->setCheckState(g.name == current_ ? Qt::Checked : Qt::Unchecked);
  }

  connect(replaceAll_, &QPushButton::clicked, this, [this] { ReplaceAll(); });
  connect(selectAll_, &QPushButton::clicked, this, [this] { CheckAll(true); });
  connect(clearAll_, &QPushButton::clicked, this, [this] { CheckAll(false); });
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

bool ReplaceStringDialog::HasGroups() const { return groups_->count() > 0; }

void ReplaceStringDialog::CheckAll(bool on) {
  for (int i = 0; i < groups_->count(); ++i)
    groups_->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

// Returns -1 when no replacement was tried, because the find text is empty or equals its
// replacement, and otherwise the count, which may be 0.
int ReplaceStringDialog::ReplaceAll() {
  std::string find = ToGbk(find_->text());
  std::string replacement = ToGbk(replace_->text());
  if (find.empty()) {
    ctx_.messages().Message(G("请输入源串!"));
    return -1;
  }
  if (find == replacement) return -1;
  // ReplaceInChecked can show message boxes, whose event loop would let a click start a second
  // replacement. The button is therefore disabled until it returns.
  replaceAll_->setEnabled(false);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  int count = ReplaceInChecked(find, replacement);
  QApplication::restoreOverrideCursor();
  replaceAll_->setEnabled(true);
  char text[64];
  std::snprintf(text, sizeof text, "共替换 [%d]", count);
  ctx_.messages().ShowMessage(text);
  return count;
}

int ReplaceStringDialog::ReplaceInChecked(const std::string& find, const std::string& replacement) {
  std::vector<std::string> checked;
  for (int i = 0; i < groups_->count(); ++i)
    if (groups_->item(i)->checkState() == Qt::Checked)
      checked.push_back(ToGbk(groups_->item(i)->text()));
  Catalogue& cat = ctx_.catalogue();
  // The scan below goes over cat.items() alone, so the items of all ticked Groups are loaded
  // before it starts.
  for (const std::string& g : checked) cat.LoadItems(g);
  // A replacement that holds the find text would bring it back on every pass:
  // one pass then. Otherwise every pass removes what the last one left, and
  // the SQL field's size bounds the passes that can still find something.
  const bool onePass = GbkFindStr(replacement, find) != std::string::npos;
  // Adds up passes, not places. Replacing "ab" with nothing in "aabb" leaves "ab" after the first
  // pass and "" after the second, which counts 2; two separate places cleared in the same pass
  // count 1.
  int count = 0;
  bool refresh = false;
  // Names are gathered and reported after the scan, so that no message box runs its event loop
  // while a pointer into the item list is held.
  std::vector<std::string> tooLong;
  for (std::size_t i = 0; i < cat.items().Count(); ++i) {
    Item* it = cat.items().At(i);
    for (const std::string& g : checked) {
      if (g != it->group) continue;
      // The passes work on a copy. An item whose new text does not fit keeps its old SQL whole.
      std::string text = it->sql;
      int passes = 0;
      // The second condition ends the loop even where a replacement joins with the text around it
      // to form the find text again and again.
      while (GbkFindStr(text, find) != std::string::npos && passes < static_cast<int>(kSqlWidth)) {
        text = GbkReplaceAll(text, find, replacement);
        ++passes;
        if (onePass) break;
      }
      // The field holds 2999 bytes; a cut SQL text would run wrong.
      if (text.size() > kSqlWidth - 1) {
        tooLong.push_back(it->name);
        // Leaves before the count is raised, so a skipped item adds nothing to the total shown.
        continue;
      }
      count += passes;
      it->sql = text;
      if (Group* group = cat.groups().Find(it->group)) group->changed = 1;
      cat.SetChanged(true);
      // Only the Group given to the constructor is redrawn, once after the scan, however many of
      // its items were touched.
      if (it->group == current_) refresh = true;
    }
  }
  for (const std::string& name : tooLong)
    ctx_.messages().ShowMessage("项目[" + name + "]替换后SQL超长,没有替换!");
  // The callback may be empty, in which case the caller's list is left alone.
  if (refresh && refreshList_) refreshList_(current_);
  return count;
}

// ---- GroupVariablesDialog

GroupVariablesDialog::GroupVariablesDialog(ConsoleContext& ctx, QWidget* parent)
    : QDialog(parent), ctx_(ctx) {
  setWindowTitle(G("查询组变量"));
  group_ = new QComboBox(this);
  group_->setObjectName(QStringLiteral("1012"));
  // A name can also be typed, so the list below is only an offer and Query has to check the right
  // to the Group itself.
  group_->setEditable(true);
  list_ = new QTableWidget(0, 3, this);
  list_->setObjectName(QStringLiteral("1006"));
  list_->setHorizontalHeaderLabels({G("变量名"), G("变量类型"), G("变量说明")});
  list_->setColumnWidth(0, 100);
  list_->setColumnWidth(1, 70);
  list_->setColumnWidth(2, 130);
  // The description takes what is left, and the dialog is wide enough for
  // all three headings.
  list_->horizontalHeader()->setStretchLastSection(true);
  // 330 pixels: the first two columns take 170, which leaves about 160 for the description.
  list_->setMinimumWidth(100 + 70 + 160);
  list_->setShowGrid(true);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->verticalHeader()->setVisible(false);
  query_ = Button("查询", "1", this, AutoDefault::kInDialog);
  query_->setDefault(true);
  close_ = Button("关闭", "2", this, AutoDefault::kInDialog);

  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel(G("组名:"), this));
  top->addWidget(group_, 1);
  top->addWidget(query_);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch();
  bottom->addWidget(close_);
  auto* v = new QVBoxLayout(this);
  v->addLayout(top);
  v->addWidget(list_, 1);
  v->addLayout(bottom);

  // Root is offered every Group of the Catalogue. Others get the comma-separated names from their
  // user record, without a look at the Catalogue; empty pieces are skipped, so "A,,B" offers A and
  // B.
  if (ctx_.IsRoot()) {
    for (const Group& g : ctx_.catalogue().groups().all()) group_->addItem(FromGbk(g.name));
  } else {
    for (const std::string& g : GbkSplit(ctx_.currentUser().CurrentUser().groups, ','))
      if (!g.empty()) group_->addItem(FromGbk(g));
  }

  connect(query_, &QPushButton::clicked, this, &GroupVariablesDialog::Query);
  connect(close_, &QPushButton::clicked, this, &QDialog::reject);
}

void GroupVariablesDialog::Query() {
  std::string group = ToGbk(group_->currentText());
  // Root may ask for whatever name was typed; for others the name must stand in their own Group
  // list.
  if (!ctx_.IsRoot() && !GroupListHas(ctx_.currentUser().CurrentUser().groups, group)) {
    ctx_.messages().Message(G("组不存在或用户不具备查询权限!"));
    return;
  }
  std::string text;
  ctx_.server().driver().GroupVariableList(group, ctx_.userName(), text);
  if (text.empty()) {
    ctx_.messages().Message(G("没有变量!"));
    return;
  }
  // Cleared only now, so a refused query or one without variables leaves the earlier rows in
  // place.
  list_->setRowCount(0);
  for (const std::string& entry : GbkSplit(text, ';')) {
    // An entry is name, one type character and description. In "LIMIT,1,Upper bound" the comma is
    // at 5, the type at 6 and the description starts at 8. Only the first comma is searched for,
    // so the description may contain more of them.
    std::size_t comma = GbkFind(entry, ',');
    std::string name = entry.substr(0, comma);
    // A missing type counts as '0', a string: "LIMIT" and "LIMIT," both end up there. Without a
    // comma, substr above has already taken the whole entry as the name.
    char type = comma != std::string::npos && comma + 1 < entry.size() ? entry[comma + 1] : '0';
    std::string description =
        comma != std::string::npos && comma + 3 <= entry.size() ? entry.substr(comma + 3) : "";
    int row = list_->rowCount();
    list_->insertRow(row);
    list_->setItem(row, 0, new QTableWidgetItem(FromGbk(name)));
    // Every type character other than '0' is shown as a number.
    list_->setItem(row, 1, new QTableWidgetItem(type == '0' ? G("字符串") : G("数字")));
    list_->setItem(row, 2, new QTableWidgetItem(FromGbk(description)));
  }
}

}  // namespace zel::console
