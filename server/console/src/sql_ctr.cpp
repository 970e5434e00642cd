// The item form and its flows.
#include "report_list.h"
#include "sql_ctr.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include "connection_test.h"
#include "context.h"
#include "group_by_rows_dialog.h"
#include "zel/admin/item_rules.h"
#include "messages.h"
#include "sample_view.h"
#include "text.h"
#include "zel/catalogue/settings.h"
#include "zel/gbk.h"

namespace zel::console {

// ---- CItemNameEdit

CItemNameEdit::CItemNameEdit(ConsoleContext& ctx, QWidget* parent) : QLineEdit(parent), ctx_(ctx) {}

// The whole text of the key event is checked before the base class sees it, so one refused
// character drops the event entirely and nothing is half inserted. Keys that carry no text, such
// as the arrows, skip the loop and work as usual. setText does not pass through here, so a loaded
// name is shown as it is.
void CItemNameEdit::keyPressEvent(QKeyEvent* e) {
  for (char32_t ch : e->text().toUcs4()) {
    if (ItemNameRefuses(ch)) {
      ctx_.messages().Beep();
      return;
    }
  }
  QLineEdit::keyPressEvent(e);
}

// ---- CSqlCtr

CSqlCtr::CSqlCtr(ConsoleContext& ctx, ItemEditorHost& host, ItemEditorState& state, QWidget* parent)
    : QWidget(parent), ctx_(ctx), host_(host), state_(state) {
  group_ = new QComboBox(this);
  group_->setObjectName(QStringLiteral("1012"));
  group_->setEditable(false);
  position_ = new QSpinBox(this);
  position_->setObjectName(QStringLiteral("1016"));
  position_->setRange(1, 1);
  dataSource_ = new QComboBox(this);
  dataSource_->setObjectName(QStringLiteral("1013"));
  dataSource_->setEditable(true);
  user_ = new QComboBox(this);
  user_->setObjectName(QStringLiteral("1014"));
  user_->setEditable(true);
  password_ = new QLineEdit(this);
  password_->setObjectName(QStringLiteral("1008"));
  password_->setEchoMode(QLineEdit::Password);
  description_ = new QLineEdit(this);
  description_->setObjectName(QStringLiteral("1001"));
  name_ = new CItemNameEdit(ctx, this);
  name_->setObjectName(QStringLiteral("1006"));
  columnCount_ = new QLineEdit(this);
  columnCount_->setObjectName(QStringLiteral("1002"));
  columnCount_->setText(QStringLiteral("0"));
  columnCount_->hide();
  store_ = Button("增加", "1004", this, AutoDefault::kInDialog);
  close_ = Button("关闭", "1005", this, AutoDefault::kInDialog);
  test_ = Button("连接测试", "1007", this, AutoDefault::kInDialog);

  auto* g = new QGridLayout(this);
  g->setContentsMargins(8, 6, 8, 6);
  g->setHorizontalSpacing(6);
  g->setVerticalSpacing(6);
  auto label = [this](const char* text) { return new QLabel(G(text), this); };
  g->addWidget(label("组    名:"), 0, 0);
  g->addWidget(group_, 0, 1);
  g->addWidget(label("位置:"), 0, 2);
  g->addWidget(position_, 0, 3);
  g->addWidget(label("项目名:"), 0, 4);
  g->addWidget(name_, 0, 5);
  g->addWidget(label("数据源:"), 1, 0);
  g->addWidget(dataSource_, 1, 1);
  g->addWidget(label("用户名："), 1, 2);
  g->addWidget(user_, 1, 3);
  g->addWidget(label("口令:"), 1, 4);
  g->addWidget(password_, 1, 5);
  g->addWidget(label("项目说明:"), 2, 0);
  g->addWidget(description_, 2, 1, 1, 5);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(store_);
  buttons->addWidget(close_);
  buttons->addWidget(test_);
  g->addLayout(buttons, 3, 0, 1, 6);
  g->setRowStretch(4, 1);
  g->setColumnStretch(1, 2);
  g->setColumnStretch(3, 1);
  g->setColumnStretch(5, 2);

  connect(group_, &QComboBox::currentIndexChanged, this, &CSqlCtr::OnGroupChanged);
  connect(store_, &QPushButton::clicked, this, &CSqlCtr::Store);
  connect(close_, &QPushButton::clicked, this, [this] { RequestClose(); });
  connect(test_, &QPushButton::clicked, this, &CSqlCtr::ConnectTest);
}

bool CSqlCtr::FirstUpdate() {
  filling_ = true;
  group_->clear();
  dataSource_->clear();
  user_->clear();
  for (const Group& g : ctx_.catalogue().groups().all())
    if (ctx_.SeesGroup(g.name)) group_->addItem(FromGbk(g.name));
  if (group_->count() == 0) {
    filling_ = false;
    ctx_.messages().Message(G("没有发现组!"));
    return false;
  }
  int at = group_->findText(FromGbk(state_.group));
  if (at >= 0) group_->setCurrentIndex(at);
  const Settings& s = ctx_.settings();
  for (const ConnectionSlot& slot : s.odbc) {
    dataSource_->addItem(FromGbk(slot.name));
    user_->addItem(FromGbk(slot.user));
  }
  filling_ = false;
  if (state_.mode == ItemEditorMode::kChanging) {
    group_->setEnabled(false);
    position_->setEnabled(false);
    position_->setRange(state_.position, state_.position);
    position_->setValue(state_.position);
    LoadChangingItem();
  } else {
    SetPositionRange(ToGbk(group_->currentText()));
    dataSource_->setCurrentText(FromGbk(s.odbc[0].name));
    user_->setCurrentText(FromGbk(s.odbc[0].user));
  }
  return true;
}

// A new Item may go before any existing one or after the last. With 5 Items the range is 1 to 6
// and 6 is preset; an unknown Group counts as empty and gives 1 to 1. The range must be set before
// the value, which would otherwise be clamped to the old maximum.
void CSqlCtr::SetPositionRange(const std::string& group) {
  const Group* g = ctx_.catalogue().groups().Find(group);
  int next = (g ? g->itemCount : 0) + 1;
  position_->setRange(1, next);
  position_->setValue(next);
}

void CSqlCtr::OnGroupChanged(int) {
  if (filling_ || state_.mode == ItemEditorMode::kChanging) return;
  std::string group = ToGbk(group_->currentText());
  state_.group = group;
  host_.SelectTreeGroup(group);
  ctx_.catalogue().LoadItems(group);
  SetPositionRange(group);
}

void CSqlCtr::LoadChangingItem() {
  if (state_.mode != ItemEditorMode::kChanging || state_.closing) return;
  store_->setText(G("修改"));
  const Item* it = ctx_.catalogue().items().Find(state_.group, state_.itemName);
  if (!it) {
    ctx_.messages().Message(G("没有发现项目!"));
    return;
  }
  state_.item = *it;
  name_->setText(FromGbk(it->name));
  description_->setText(FromGbk(it->description));
  columnCount_->setText(QString::number(it->columnCount));
  if (CSampleView* ed = host_.sqlEditor()) ed->SetTextGbk(EditorSqlText(it->sql));
  ConnectParts parts = SplitConnectString(it->connect, ctx_.connectFactor());
  dataSource_->setCurrentText(FromGbk(parts.dataSource));
  user_->setCurrentText(FromGbk(parts.user));
  password_->setText(FromGbk(parts.password));
}

// Built from the fields at the moment of the call, so a connection can be tried before the Item is
// stored.
std::string CSqlCtr::PlainConnect() const {
  return PlainConnectString(ToGbk(dataSource_->currentText()), ToGbk(user_->currentText()),
                            ToGbk(password_->text()));
}

void CSqlCtr::Store() {
  CSampleView* ed = host_.sqlEditor();
  ItemFormValues f;
  f.group = state_.mode == ItemEditorMode::kChanging ? state_.group : ToGbk(group_->currentText());
  f.dataSource = ToGbk(dataSource_->currentText());
  f.user = ToGbk(user_->currentText());
  f.password = ToGbk(password_->text());
  f.description = ToGbk(description_->text());
  f.name = ToGbk(name_->text());
  f.rawText = ed ? ed->TextGbk() : std::string();
  f.columnCount = columnCount_->text().toInt();

  // 1.-4. Column count, the checks, the connection string, the group-by rule.
  PreparedItem p = PrepareItem(
      f, state_.mode == ItemEditorMode::kChanging ? state_.item : Item{}, ctx_.catalogue(),
      ctx_.variables(), state_.mode == ItemEditorMode::kChanging ? state_.itemName : std::string(),
      !state_.suppressVariableChecks, ctx_.connectFactor());
  columnCount_->setText(QString::number(p.item.columnCount));
  for (const std::string& note : p.notes) ctx_.messages().ShowMessage(note);
  if (!p.refusal.empty()) {
    ctx_.messages().ShowMessage(p.reason.empty() ? p.refusal : p.refusal + "\n" + p.reason);
    return;
  }
  Item it = p.item;
  // 5. Return rows of a group-by Item: set in the return-row dialog, or
  // cleared on request. The dialog reads the label column from the SQL text
  // without its comments.
  if (it.type == 1) {
    if (ctx_.messages().AskYesNo("该项目包括一[group by]语\n句.需要确定它的返回行吗?")) {
      GroupByRowsDialog rows(ctx_, it, p.testText, this);
      ctx_.messages().Exec(rows);
    } else {
      if (it.rowsCount > 0 &&
          ctx_.messages().AskDestructive(state_.mode == ItemEditorMode::kChanging
                                             ? "项目的返回行已被设置.清除吗?"
                                             : "项目的返回行已被设置,清除吗?")) {
        it.rowsCount = 0;
        it.rowValues.clear();
      }
    }
  }
  // 6. Store.
  if (state_.mode == ItemEditorMode::kAdding) {
    store_->setEnabled(false);
    bool added = ctx_.catalogue().AddItem(it, position_->value());
    store_->setEnabled(true);
    if (!added) return;
    emit itemStored();
    name_->clear();
    description_->clear();
    if (ed) ed->SetTextGbk("");
    SetPositionRange(f.group);
    return;
  }
  if (!ctx_.catalogue().ChangeItem(state_.itemName, it)) return;
  emit itemStored();
  state_.closing = true;
  host_.CloseItemEditorPane();
}

bool CSqlCtr::RequestClose() {
  CSampleView* ed = host_.sqlEditor();
  bool close = true;
  if (state_.mode == ItemEditorMode::kChanging) {
    // The form's values as a store would take them, without the Variable checks.
    std::string name(Trim(ToGbk(name_->text())));
    std::string description = ToGbk(description_->text());
    std::string stored = StoredSqlText(ed ? ed->TextGbk() : std::string());
    if (name != state_.item.name || description != state_.item.description ||
        stored != state_.item.sql)
      close = ctx_.messages().AskDestructive("项目已改变,真的放弃修改吗?");
  } else if (!name_->text().isEmpty() || !description_->text().isEmpty()) {
    close = ctx_.messages().AskDestructive("真的放弃增加该项目吗?");
  }
  if (!close) return false;
  state_.closing = true;
  host_.CloseItemEditorPane();
  return true;
}

void CSqlCtr::ConnectTest() {
  test_->setEnabled(false);
  // Override cursors form a stack, so each set needs exactly one restore. The restore comes before
  // the message, which would otherwise appear under the wait cursor.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  int r = TestOdbcConnection(PlainConnect());
  QApplication::restoreOverrideCursor();
  ctx_.messages().Message(r == 0 ? G("连接数据库成功!") : G("连接数据库失败!"));
  test_->setEnabled(true);
}

}  // namespace zel::console
