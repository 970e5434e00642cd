// The logic link editor.
#include "report_list.h"
#include "logic_link_dialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "context.h"
#include "messages.h"
#include "text.h"
#include "views.h"
#include "zel/catalogue/catalogue.h"
#include "zel/gbk.h"

namespace zel::console {

namespace {

QPushButton* IconButton(QStyle::StandardPixmap icon, const char* id, QWidget* parent) {
  auto* b = Button("", id, parent);
  b->setIcon(parent->style()->standardIcon(icon));
  return b;
}

}  // namespace

LogicLinkDialog::LogicLinkDialog(ConsoleContext& ctx, const std::string& current, QWidget* parent)
    : QDialog(parent), ctx_(ctx) {
  setWindowTitle(G("逻辑链"));
  group_ = new QComboBox(this);
  group_->setObjectName(QStringLiteral("1012"));
  group_->setEditable(false);
  available_ = new QListWidget(this);
  available_->setObjectName(QStringLiteral("1006"));
  chain_ = new QListWidget(this);
  chain_->setObjectName(QStringLiteral("1007"));
  right_ = IconButton(QStyle::SP_ArrowRight, "1054", this);
  left_ = IconButton(QStyle::SP_ArrowLeft, "1010", this);
  up_ = IconButton(QStyle::SP_ArrowUp, "1053", this);
  down_ = IconButton(QStyle::SP_ArrowDown, "1013", this);
  addAll_ = Button("+All", "1055", this);
  removeAll_ = Button("-All", "1056", this);
  ok_ = Button("确定", "1", this, AutoDefault::kInDialog);
  ok_->setDefault(true);
  cancel_ = Button("取消", "2", this, AutoDefault::kInDialog);

  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel(G("组名:"), this));
  top->addWidget(group_, 1);
  auto* moves = new QVBoxLayout;
  moves->addStretch();
  for (QPushButton* b : {right_, left_, up_, down_, addAll_, removeAll_}) moves->addWidget(b);
  moves->addStretch();
  auto* lists = new QGridLayout;
  lists->addWidget(new QLabel(G("可选项目"), this), 0, 0);
  lists->addWidget(new QLabel(G("逻辑链"), this), 0, 2);
  lists->addWidget(available_, 1, 0);
  lists->addLayout(moves, 1, 1);
  lists->addWidget(chain_, 1, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  auto* v = new QVBoxLayout(this);
  v->addLayout(top);
  v->addLayout(lists, 1);
  v->addLayout(buttons);

  // Opening: the allowed Groups in Catalogue order; the current Group's chain.
  filling_ = true;
  for (const Group& g : ctx_.catalogue().groups().all())
    if (ctx_.SeesGroup(g.name)) group_->addItem(FromGbk(g.name));
  int at = current == CNUVTree::kRootText ? -1 : group_->findText(FromGbk(current));
  // Without a chosen Group the box stays blank, so "确定" finds no Group.
  group_->setCurrentIndex(at);
  filling_ = false;
  if (at >= 0) FillLists(current);

  connect(group_, &QComboBox::currentIndexChanged, this, &LogicLinkDialog::OnGroupChanged);
  connect(right_, &QPushButton::clicked, this, [this] { MoveSelected(available_, chain_); });
  connect(left_, &QPushButton::clicked, this, [this] { MoveSelected(chain_, available_); });
  connect(up_, &QPushButton::clicked, this, &LogicLinkDialog::MoveUp);
  connect(down_, &QPushButton::clicked, this, &LogicLinkDialog::MoveDown);
  connect(addAll_, &QPushButton::clicked, this, [this] { MoveAll(available_, chain_); });
  connect(removeAll_, &QPushButton::clicked, this, [this] { MoveAll(chain_, available_); });
  connect(ok_, &QPushButton::clicked, this, &LogicLinkDialog::Store);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

bool LogicLinkDialog::HasGroups() const { return group_->count() > 0; }

// The chain is filled first because the available list is what remains: with Items A, B and C and
// a chain of A and C, just B is available. An unknown Group leaves both lists empty.
void LogicLinkDialog::FillLists(const std::string& group) {
  chain_->clear();
  available_->clear();
  Catalogue& cat = ctx_.catalogue();
  const Group* g = cat.groups().Find(group);
  if (!g) return;
  for (const std::string& name : GbkSplit(g->logicLink, ';')) chain_->addItem(FromGbk(name));
  cat.LoadItems(group);
  for (const Item* it : cat.items().OfGroup(group)) {
    QString name = FromGbk(it->name);
    if (chain_->findItems(name, Qt::MatchExactly | Qt::MatchCaseSensitive).isEmpty())
      available_->addItem(name);
  }
}

void LogicLinkDialog::OnGroupChanged(int) {
  if (filling_) return;
  // Unsaved edits of the previous Group are dropped: the lists show what is stored.
  FillLists(ToGbk(group_->currentText()));
}

// The current row need not be a selected one, hence both tests. takeItem hands the row to the
// caller, who must delete it, so the text is copied before. The name goes to the end of the other
// list.
void LogicLinkDialog::MoveSelected(QListWidget* from, QListWidget* to) {
  QListWidgetItem* cur = from->currentItem();
  if (!cur || !cur->isSelected()) return;
  QString text = cur->text();
  delete from->takeItem(from->row(cur));
  if (!text.isEmpty()) to->addItem(text);
}

void LogicLinkDialog::MoveAll(QListWidget* from, QListWidget* to) {
  while (from->count() > 0) {
    QString text = from->item(0)->text();
    delete from->takeItem(0);
    if (text.isEmpty()) break;
    to->addItem(text);
  }
}

// The same row object is taken out and put back, not deleted. It is made current again so that
// further clicks keep moving the same Item; the top row stays where it is.
void LogicLinkDialog::MoveUp() {
  QListWidgetItem* cur = chain_->currentItem();
  if (!cur || !cur->isSelected()) return;
  int row = chain_->row(cur);
  if (row <= 0) return;
  QListWidgetItem* moved = chain_->takeItem(row);
  chain_->insertItem(row - 1, moved);
  chain_->setCurrentItem(moved);
}

// After the row is taken out the later ones close up, so row + 1 is the place behind its old
// neighbour: in A, B, C moving row 0 leaves B, C, and inserting at 1 gives B, A, C.
void LogicLinkDialog::MoveDown() {
  QListWidgetItem* cur = chain_->currentItem();
  if (!cur || !cur->isSelected()) return;
  int row = chain_->row(cur);
  if (row < 0 || row >= chain_->count() - 1) return;
  QListWidgetItem* moved = chain_->takeItem(row);
  chain_->insertItem(row + 1, moved);
  chain_->setCurrentItem(moved);
}

// Joins the names with a ";" after each one: A and B become "A;B;". If the box names no known
// Group, nothing is stored and the dialog stays open; the same holds for a text that is too long.
void LogicLinkDialog::Store() {
  std::string text;
  int entries = 0;
  for (int i = 0; i < chain_->count(); ++i) {
    std::string name = ToGbk(chain_->item(i)->text());
    if (name.empty()) continue;
    text += name + ";";
    ++entries;
  }
  Catalogue& cat = ctx_.catalogue();
  Group* g = cat.groups().Find(ToGbk(group_->currentText()));
  if (!g) return;
  // The field holds 1499 bytes; a cut chain would name a wrong last Item.
  if (text.size() > kLogicLinkWidth - 1) {
    ctx_.messages().Message(G("逻辑链太长!"));
    return;
  }
  g->logicLink.clear();
  // A chain needs at least two Items: with one or none the Group's text is left empty, which
  // removes an earlier chain.
  if (entries >= 2) g->logicLink = text;
  g->changed = 1;
  cat.SetChanged(true);
  accept();
}

}  // namespace zel::console
