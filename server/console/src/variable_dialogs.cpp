// The Variable screens.
#include "report_list.h"
#include "variable_dialogs.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "context.h"
#include "messages.h"
#include "text.h"
#include "zel/catalogue/variables.h"
#include "zel/gbk.h"

namespace zel::console {

namespace {

// Builds the screens that define variables, report undefined ones, take values before a run and
// offer variable names to pick from. The definition screen changes the context's variable list at
// once and saves it on closing, if it changed. The value screen shows one row per requested name,
// checks each entered value and ends as confirmed only when no value is empty and the user agrees.
// The hint list works on its own: it emits the picked name once and then closes. Text is GBK in
// the variables and QString in the widgets, so it is converted on each way in and out.
void SetRow(QTableWidget* t, int row, const QStringList& cells) {
  // The table takes ownership of the new cells. setItem does not add rows, so callers insert the
  // row first.
  for (int c = 0; c < cells.size(); ++c) t->setItem(row, c, new QTableWidgetItem(cells[c]));
}

}  // namespace

// Any type other than '0' is shown as a number; OnAdd itself produces only '0' and '1'.
QString VariableTypeText(char type) { return type == '0' ? G("字符串") : G("数字"); }

// ---- VariableDefinitionDialog

VariableDefinitionDialog::VariableDefinitionDialog(ConsoleContext& ctx, QWidget* parent)
    : QDialog(parent), ctx_(ctx) {
  setWindowTitle(G("变量定义"));
  name_ = new QLineEdit(this);
  name_->setObjectName(QStringLiteral("1001"));
  description_ = new QLineEdit(this);
  description_->setObjectName(QStringLiteral("1002"));
  auto* typeBox = new QGroupBox(G("变量类型"), this);
  string_ = new QRadioButton(G("字符串"), typeBox);
  number_ = new QRadioButton(G("数  字"), typeBox);
  string_->setChecked(true);
  auto* typeLayout = new QHBoxLayout(typeBox);
  typeLayout->addWidget(string_);
  typeLayout->addWidget(number_);
  // The name must stay in column 0, because OnDelete reads it from there.
  list_ = ReportList({G("变量名"), G("变量类型"), G("变量说明")}, {60, 80, 150}, this, {}, true);
  add_ = Button("增加", "", this, AutoDefault::kInDialog);
  delete_ = Button("删除", "", this, AutoDefault::kInDialog);
  exit_ = Button("退出", "", this, AutoDefault::kInDialog);

  auto* form = new QGridLayout;
  form->addWidget(new QLabel(G("变量名:"), this), 0, 0);
  form->addWidget(name_, 0, 1);
  form->addWidget(new QLabel(G("变量说明:"), this), 1, 0);
  form->addWidget(description_, 1, 1);
  form->addWidget(typeBox, 2, 0, 1, 2);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(add_);
  buttons->addWidget(delete_);
  buttons->addStretch();
  buttons->addWidget(exit_);
  auto* top = new QHBoxLayout;
  top->addLayout(form, 1);
  top->addLayout(buttons);
  auto* all = new QVBoxLayout(this);
  all->addLayout(top);
  all->addWidget(list_, 1);
  resize(400, 360);

  // The rows are a copy made at opening. OnAdd and OnDelete must therefore change the table and
  // the variable list together.
  for (const Variable& v : ctx_.variables().all()) AddRow(v.name, v.type, v.description);
  connect(add_, &QPushButton::clicked, this, &VariableDefinitionDialog::OnAdd);
  connect(delete_, &QPushButton::clicked, this, &VariableDefinitionDialog::OnDelete);
  connect(exit_, &QPushButton::clicked, this, &QDialog::accept);
}

void VariableDefinitionDialog::AddRow(const std::string& name, char type,
                                      const std::string& description) {
  int row = list_->rowCount();
  list_->insertRow(row);
  SetRow(list_, row, {FromGbk(name), VariableTypeText(type), FromGbk(description)});
}

// The variable list is changed first, and the table follows only if that succeeded. A refused
// variable adds no row, and the input stays for correction.
void VariableDefinitionDialog::OnAdd() {
  std::string name = ToGbk(name_->text());
  std::string description = ToGbk(description_->text());
  char type = string_->isChecked() ? '0' : '1';
  if (!AddVariable(ctx_.variables(), ctx_.messages(), name, type, description)) return;
  AddRow(name, type, description);
  changed_ = true;
}

// Deletes by the name in the row, not by the row number, so the table's order need not match the
// variable list.
void VariableDefinitionDialog::OnDelete() {
  int row = list_->currentRow();
  if (row < 0 || !list_->item(row, 0)) return;
  std::string name = ToGbk(list_->item(row, 0)->text());
  if (!ctx_.messages().Ask(G("真的删除变量[%1]吗?").arg(FromGbk(name)), true)) return;
  // If the variable list does not delete the name, the row stays and nothing is marked as changed.
  if (!DeleteVariable(ctx_.variables(), name)) return;
  list_->removeRow(row);
  changed_ = true;
}

void VariableDefinitionDialog::done(int result) {
  // Only a changed list is written back.
  if (changed_) {
    SaveVariables(ctx_.home(), ctx_.variables());
    // Resetting the flag keeps a repeated call from saving again.
    changed_ = false;
  }
  QDialog::done(result);
}

// ---- UndefinedVariablesDialog

UndefinedVariablesDialog::UndefinedVariablesDialog(const std::string& names, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(G("没有定义的变量"));
  names_ = new QPlainTextEdit(this);
  names_->setObjectName(QStringLiteral("1001"));
  names_->setReadOnly(true);
  // The names are shown exactly as passed in, without splitting or checking, so their separators
  // come from whoever opens the dialog.
  names_->setPlainText(FromGbk(names));
  auto* ok = Button("确定", "", this, AutoDefault::kInDialog);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  auto* all = new QVBoxLayout(this);
  all->addWidget(new QLabel(G("有下列变量没有定义,请先定义变量:"), this));
  all->addWidget(names_, 1);
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(ok);
  all->addLayout(row);
  resize(320, 240);
}

// ---- VariableValuesDialog

VariableValuesDialog::VariableValuesDialog(ConsoleContext& ctx, const std::string& names,
                                           QWidget* parent)
    : QDialog(parent), ctx_(ctx) {
  setWindowTitle(G("录入变量值"));
  list_ = ReportList({G("变量名"), G("变量类型"), G("变量值"), G("变量说明")}, {60, 70, 60, 100},
                     this, {}, true);
  list_->setObjectName(QStringLiteral("1006"));
  value_ = new QLineEdit(this);
  value_->setObjectName(QStringLiteral("1001"));
  enter_ = Button("录入", "", this, AutoDefault::kInDialog);
  ok_ = Button("确定", "", this);
  cancel_ = Button("取消", "", this);
  enter_->setDefault(true);

  auto* all = new QVBoxLayout(this);
  all->addWidget(new QLabel(G("本次运行用到的变量:"), this));
  all->addWidget(list_, 1);
  auto* entry = new QHBoxLayout;
  entry->addWidget(new QLabel(G("输入值:"), this));
  entry->addWidget(value_, 1);
  entry->addWidget(enter_);
  all->addLayout(entry);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  all->addLayout(buttons);
  resize(420, 320);

  // Empty parts are skipped: "A;;B" gives two rows, A and B. names_ and the table grow together,
  // so names_[row] belongs to that row; OnEnter and OnOk depend on this, and the rows must not be
  // sorted.
  for (const std::string& name : GbkSplit(names, ';')) {
    if (name.empty()) continue;
    names_.push_back(name);
    // A name that is not defined still gets a row, shown as a string with an empty value. OnEnter
    // does not fill it, so OnOk stops there.
    const Variable* v = ctx_.variables().Find(name);
    int row = list_->rowCount();
    list_->insertRow(row);
    SetRow(list_, row,
           {FromGbk(name), VariableTypeText(v ? v->type : '0'), FromGbk(v ? v->value : ""),
            FromGbk(v ? v->description : "")});
  }
  connect(list_, &QTableWidget::itemSelectionChanged, this, &VariableValuesDialog::OnSelect);
  connect(enter_, &QPushButton::clicked, this, &VariableValuesDialog::OnEnter);
  connect(ok_, &QPushButton::clicked, this, &VariableValuesDialog::OnOk);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

// Loads the selected row's value into the input field, replacing text typed there but not yet
// entered.
void VariableValuesDialog::OnSelect() {
  int row = list_->currentRow();
  if (row >= 0 && list_->item(row, 2)) value_->setText(list_->item(row, 2)->text());
}

void VariableValuesDialog::OnEnter() {
  int row = list_->currentRow();
  if (row < 0 || static_cast<std::size_t>(row) >= names_.size()) return;
  Variable* v = ctx_.variables().Find(names_[static_cast<std::size_t>(row)]);
  if (!v) return;
  std::string value = ToGbk(value_->text());
  std::string refusal = CheckVariableValue(*v, value);
  // A refused value leaves the cell and the input as they were. The refusal goes to ShowMessage as
  // GBK, whereas Message takes a QString.
  if (!refusal.empty()) {
    ctx_.messages().ShowMessage(refusal);
    return;
  }
  list_->item(row, 2)->setText(FromGbk(value));
}

// Stops at the first row with an empty value and names its variable. With three rows and only the
// second empty, the message names the second and the dialog stays open.
void VariableValuesDialog::OnOk() {
  std::vector<const Variable*> vars;
  for (int row = 0; row < list_->rowCount(); ++row) {
    if (list_->item(row, 2)->text().isEmpty()) {
      ctx_.messages().Message(G("变量[%1]的值没有录入!").arg(list_->item(row, 0)->text()));
      return;
    }
    vars.push_back(ctx_.variables().Find(names_[static_cast<std::size_t>(row)]));
  }
  std::string text = ConsoleValueListText(vars);
  // If the user says no, confirmed_ is not set here and the values can still be changed.
  if (!ctx_.messages().Ask(G("确信所有的变量的值都正确吗?\n%1").arg(FromGbk(text)))) return;
  // The result is complete before accept() ends the dialog, so code that runs on its end can
  // already read it.
  valueList_ = text;
  confirmed_ = true;
  accept();
}

void VariableValuesDialog::keyPressEvent(QKeyEvent* e) {
  // The dialog ends only by "确定" or "取消".
  if (e->key() == Qt::Key_Escape) {
    // QDialog would treat Escape as a rejection, so the key is consumed before it gets there.
    e->accept();
    return;
  }
  QDialog::keyPressEvent(e);
}

// Blocks the window's close box. The two buttons still work, because accept() and reject() do not
// depend on this handler.
void VariableValuesDialog::closeEvent(QCloseEvent* e) { e->ignore(); }

// ---- VariableHintList

VariableHintList::VariableHintList(const VariableList& variables, QWidget* parent)
    : QWidget(parent, Qt::Tool) {
  setWindowTitle(G("提示:(ESC)退出"));
  // The widget deletes itself once closed, so it must be created with new and its pointer must not
  // be used after closing.
  setAttribute(Qt::WA_DeleteOnClose);
  list_ = new QListWidget(this);
  for (const Variable& v : variables.all()) {
    // The name comes first, directly followed by "(", because Choose cuts the text there.
    list_->addItem(QStringLiteral("%1(%2 %3)")
                       .arg(FromGbk(v.name), VariableTypeText(v.type), FromGbk(v.description)));
  }
  // With a row current from the start, Enter works without moving first. An empty list has no
  // current row, and Choose then does nothing.
  if (list_->count() > 0) list_->setCurrentRow(0);
  auto* all = new QVBoxLayout(this);
  all->setContentsMargins(0, 0, 0, 0);
  all->addWidget(list_);
  resize(220, 160);
  connect(list_, &QListWidget::itemActivated, this,
          [this](QListWidgetItem* item) { Choose(list_->row(item)); });
}

void VariableHintList::Choose(int row) {
  QListWidgetItem* item = list_->item(row);
  // chosen_ lets only the first choice through, so one that arrives again, by key and by
  // activation for example, does not emit the name twice.
  if (!item || chosen_) return;
  chosen_ = true;
  QString text = item->text();
  // Cuts at the first "(": "RATE(数字 rate)" has it at index 4 and gives "RATE". A variable name
  // must therefore hold no "(" itself.
  QString name = text.left(text.indexOf(QLatin1Char('(')));
  // The signal goes out before close(), because closing starts the deletion of this object.
  emit chosen(name);
  close();
}

// Returns true when the key was used here and the caller should do nothing more with it. Enter
// counts as used even when the list is empty and nothing is chosen.
bool VariableHintList::HandleKey(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Escape:
      close();
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      Choose(list_->currentRow());
      return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End: {
      // The list gets a copy of the event, so its handling does not change the accepted state of
      // the caller's event.
      QKeyEvent copy(e->type(), e->key(), e->modifiers(), e->text());
      QCoreApplication::sendEvent(list_, &copy);
      return true;
    }
    default:
      return false;
  }
}

void VariableHintList::keyPressEvent(QKeyEvent* e) {
  if (!HandleKey(e)) QWidget::keyPressEvent(e);
}

}  // namespace zel::console
