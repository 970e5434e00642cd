// The settings sheet and its pages.
#include "report_list.h"
#include "settings_sheet.h"

#include <QApplication>
#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "context.h"
#include "messages.h"
#include "text.h"
#include "zel/server/server.h"
#include "zel/net/user_admin.h"
#include "zel/net/users.h"

namespace zel::console {
namespace {

// The ranges the number fields take. OK refuses a field outside its range
// (or empty) and names the range.
struct Range {
  // Both ends are included.
  int low, high;
};
// Each range is used twice, by the page that builds the field and by CRunSet::accept, which checks
// it and names it in the message. Sharing the constant keeps the two in step.
constexpr Range kThreadRange{1, 64};
constexpr Range kComputeRange{1, 99};
constexpr Range kRowCountRange{0, 9999};
constexpr Range kPortRange{1, 65535};
constexpr Range kMaxConRange{1, 999};

// The validator restrains typing, but not the value set here: a stored 100 in a field for 1 to 64
// is shown as it is, and OK refuses it until it is corrected.
QLineEdit* NumberEdit(int value, Range r, QWidget* parent) {
  auto* e = new QLineEdit(QString::number(value), parent);
  e->setValidator(new QIntValidator(r.low, r.high, e));
  return e;
}

// A number field with its label (without the colon) and range, for OK's check.
struct NumberField {
  // Must be a direct child of its page, because accept() finds the tab to show through
  // parentWidget().
  QLineEdit* edit;
  const char* label;
  Range range;
};

// Empty or out-of-range text gives the fallback, so toInt() only sees text that the validator has
// passed.
int NumberOf(const QLineEdit* e, int fallback) {
  if (!e->hasAcceptableInput()) return fallback;
  return e->text().toInt();
}

QLineEdit* TextEdit(const std::string& value, int maxChars, QWidget* parent) {
  auto* e = new QLineEdit(FromGbk(value), parent);
  // Set after the text, so a stored value that is too long is cut to the limit as well.
  e->setMaxLength(maxChars);
  return e;
}

QLineEdit* MaskedEdit(QWidget* parent) {
  auto* e = new QLineEdit(parent);
  // Only the display is masked; text() still returns what was typed, which the comparisons on the
  // password page need.
  e->setEchoMode(QLineEdit::Password);
  return e;
}

// A row "label: (o) first (o) second" of page 1 and 5; checks first when on.
void RadioRow(QGridLayout* grid, int row, const char* label, const char* first, const char* second,
              bool on, QRadioButton*& a, QRadioButton*& b, QWidget* page) {
  grid->addWidget(new QLabel(G(label), page), row, 0);
  // a and b refer to the page's own members, which are set here and read later by Collect.
  a = new QRadioButton(G(first), page);
  b = new QRadioButton(G(second), page);
  // Radio buttons with the same parent exclude one another by default. Page 1 has four such rows
  // on one parent, so without a group for each row, a choice in one would clear the choice in
  // another.
  auto* group = new QButtonGroup(page);
  group->addButton(a);
  group->addButton(b);
  (on ? a : b)->setChecked(true);
  grid->addWidget(a, row, 1);
  grid->addWidget(b, row, 2);
}

}  // namespace

// ---- CPage1 "运行环境"

CPage1::CPage1(const Settings& s, QWidget* parent) : QWidget(parent) {
  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel(G("项目执行通道数:"), this), 0, 0);
  threadCount = NumberEdit(s.threadcount, kThreadRange, this);
  // These object names are unique only within a page: "1001" occurs on every page of the sheet, so
  // a search by name has to start at the page.
  threadCount->setObjectName("1001");
  grid->addWidget(threadCount, 0, 1, 1, 2);
  grid->addWidget(new QLabel(G("迭代运算级数:"), this), 1, 0);
  computeNum = NumberEdit(s.computenum, kComputeRange, this);
  computeNum->setObjectName("1002");
  grid->addWidget(computeNum, 1, 1, 1, 2);
  RadioRow(grid, 2, "编辑器初始状态:", "锁定", "非锁定", s.locked == 1, locked, unlocked, this);
  // This switch is stored the other way round: 0 means "是" and any other value shows "否". The
  // other three rows show their first choice only for 1.
  RadioRow(grid, 3, "用零替换:", "是", "否", s.replaceto0 == 0, replaceYes, replaceNo, this);
  RadioRow(grid, 4, "启动自动填注:", "是", "否", s.autocell == 1, autoYes, autoNo, this);
  RadioRow(grid, 5, "变量录入提示:", "提示", "不提示", s.varhint == 1, hint, noHint, this);
  grid->setRowStretch(6, 1);
}

void CPage1::Collect(SettingsSheet& sheet) const {
  // The sheet comes in holding the opening values, so a number that cannot be used leaves the
  // earlier one in place.
  sheet.threadcount = NumberOf(threadCount, sheet.threadcount);
  sheet.computenum = NumberOf(computeNum, sheet.computenum);
  sheet.locked = locked->isChecked() ? 1 : 0;
  // Writes 0 for "是", matching the inverted test in the constructor.
  sheet.replaceto0 = replaceYes->isChecked() ? 0 : 1;
  sheet.autocell = autoYes->isChecked() ? 1 : 0;
  sheet.varhint = hint->isChecked() ? 1 : 0;
}

// ---- CPage2 "数据库连接串"

CPage2::CPage2(const Settings& s, QWidget* parent) : QWidget(parent) {
  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel(G("数据源名"), this), 0, 0);
  grid->addWidget(new QLabel(G("用户名"), this), 0, 1);
  const int nameIds[5] = {1001, 1003, 1005, 1007, 1009};
  // The second id is 1016 and breaks the even sequence, so the ids are listed here and not
  // computed.
  const int userIds[5] = {1002, 1016, 1006, 1008, 1010};
  for (int i = 0; i < 5; ++i) {
    names[i] = TextEdit(s.odbc[i].name, static_cast<int>(kOdbcNameWidth) - 1, this);
    names[i]->setObjectName(QString::number(nameIds[i]));
    users[i] = TextEdit(s.odbc[i].user, static_cast<int>(kOdbcUserWidth) - 1, this);
    users[i]->setObjectName(QString::number(userIds[i]));
    // Grid row 0 holds the headings, so pair i sits in row i + 1.
    grid->addWidget(names[i], i + 1, 0);
    grid->addWidget(users[i], i + 1, 1);
  }
  grid->setRowStretch(6, 1);
}

void CPage2::Collect(SettingsSheet& sheet) const {
  // The texts are taken without a check, so an emptied field overwrites the earlier value with an
  // empty string.
  for (int i = 0; i < 5; ++i) {
    sheet.odbc[i].name = ToGbk(names[i]->text());
    sheet.odbc[i].user = ToGbk(users[i]->text());
  }
}

// ---- CPage4 "返回行模板"

CPage4::CPage4(const Settings& s, QWidget* parent) : QWidget(parent) {
  auto* grid = new QGridLayout(this);
  for (int i = 0; i < 5; ++i) {
    QString n = QString::number(i + 1);
    grid->addWidget(new QLabel(G("模板") + n + G("[行数]:"), this), i, 0);
    rowCounts[i] = NumberEdit(s.templates[i].rowCount, kRowCountRange, this);
    // Counts take the odd ids and values the even ones: template 1 has 1001 and 1002, template 5
    // has 1009 and 1010.
    rowCounts[i]->setObjectName(QString::number(1001 + 2 * i));
    // A row count is a few digits; the row values take the room.
    rowCounts[i]->setMaximumWidth(70);
    grid->addWidget(rowCounts[i], i, 1);
    grid->addWidget(new QLabel(G("模板") + n + G("[行值]:"), this), i, 2);
    values[i] = TextEdit(s.templates[i].values, static_cast<int>(kTemplateWidth) - 1, this);
    values[i]->setObjectName(QString::number(1002 + 2 * i));
    values[i]->setMinimumWidth(260);
    grid->addWidget(values[i], i, 3);
  }
  grid->setColumnStretch(3, 1);
  grid->setRowStretch(5, 1);
}

void CPage4::Collect(SettingsSheet& sheet) const {
  for (int i = 0; i < 5; ++i) {
    // The count falls back to the value already in the sheet, while the row values are taken over
    // as typed.
    sheet.templates[i].rowCount = NumberOf(rowCounts[i], sheet.templates[i].rowCount);
    sheet.templates[i].values = ToGbk(values[i]->text());
  }
}

// ---- CPage5 "网络设置"

CPage5::CPage5(const Settings& s, QWidget* parent) : QWidget(parent) {
  auto* grid = new QGridLayout(this);
  RadioRow(grid, 0, "启动监听服务器:", "启动", "不启动", s.startnet == 1, start, noStart, this);
  grid->addWidget(new QLabel(G("监听端口:"), this), 1, 0);
  port = NumberEdit(s.port, kPortRange, this);
  port->setObjectName("1001");
  grid->addWidget(port, 1, 1, 1, 2);
  grid->addWidget(new QLabel(G("允许最大连接数:"), this), 2, 0);
  maxCon = NumberEdit(s.maxcon, kMaxConRange, this);
  maxCon->setObjectName("1002");
  grid->addWidget(maxCon, 2, 1, 1, 2);
  grid->addWidget(new QLabel(G("本页设置在重启系统时生效!"), this), 3, 0, 1, 3);
  grid->setRowStretch(4, 1);
}

void CPage5::Collect(SettingsSheet& sheet) const {
  sheet.startnet = start->isChecked() ? 1 : 0;
  // Only the collected sheet changes here; the settings themselves change when RunSettingsCommand
  // applies it.
  sheet.port = NumberOf(port, sheet.port);
  sheet.maxcon = NumberOf(maxCon, sheet.maxcon);
}

// ---- CPage3 "更改口令"

CPage3::CPage3(ConsoleContext& ctx, QWidget* parent) : QWidget(parent), ctx_(ctx) {
  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel(G("旧口令:"), this), 0, 0);
  oldPassword = MaskedEdit(this);
  oldPassword->setObjectName("1001");
  grid->addWidget(oldPassword, 0, 1);
  grid->addWidget(new QLabel(G("新口令:"), this), 1, 0);
  newPassword = MaskedEdit(this);
  newPassword->setObjectName("1002");
  grid->addWidget(newPassword, 1, 1);
  grid->addWidget(new QLabel(G("再输一次:"), this), 2, 0);
  again = MaskedEdit(this);
  again->setObjectName("1003");
  grid->addWidget(again, 2, 1);
  // The button must not act as the sheet's default on Enter in a field.
  change = Button("更改", "1009", this, AutoDefault::kOff);
  grid->addWidget(change, 3, 1);
  grid->setRowStretch(4, 1);
  newPassword->setEnabled(false);
  again->setEnabled(false);
  change->setEnabled(false);

  connect(oldPassword, &QLineEdit::returnPressed, this, &CPage3::OldEntered);
  connect(newPassword, &QLineEdit::returnPressed, this, &CPage3::NewEntered);
  connect(again, &QLineEdit::returnPressed, this, &CPage3::AgainEntered);
  connect(change, &QPushButton::clicked, this, &CPage3::Change);
  for (QLineEdit* e : {oldPassword, newPassword, again}) e->installEventFilter(this);
}

bool CPage3::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(e);
    auto* field = qobject_cast<QLineEdit*>(watched);
    // Shift+Tab and Tab in an empty field pass through, so the user can move away without setting
    // off a check or an error message.
    if (key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier) && field &&
        !field->text().isEmpty()) {
      // The field the check enables has taken the focus: the Tab is spent.
      // Otherwise it moves on as usual.
      if (field == oldPassword) {
        OldEntered();
        // The check returns nothing, so the state of the next field tells how it went. True
        // swallows the Tab, which would otherwise move the focus one control beyond the field that
        // was just given it.
        return newPassword->isEnabled();
      }
      if (field == newPassword) {
        NewEntered();
        return again->isEnabled();
      }
      if (field == again) {
        AgainEntered();
        return change->isEnabled();
      }
    }
  }
  return QWidget::eventFilter(watched, e);
}

// Goes back to the first stage. The typed texts stay in their fields; Change clears them itself
// after a success.
void CPage3::DisableNew() {
  newPassword->setEnabled(false);
  again->setEnabled(false);
  change->setEnabled(false);
}

void CPage3::OldEntered() {
  if (!ctx_.currentUser().CheckCurrentPassword(ToGbk(oldPassword->text()))) {
    // Locks the later stages again even if an earlier check had opened them.
    DisableNew();
    ctx_.messages().Message(G("旧口令错!"));
    return;
  }
  // Enabled before setFocus(), because a disabled widget cannot take the focus. The same order
  // holds in the next two steps.
  newPassword->setEnabled(true);
  newPassword->setFocus();
}

void CPage3::NewEntered() {
  if (!newPassword->text().isEmpty()) {
    again->setEnabled(true);
    again->setFocus();
  } else {
    again->setEnabled(false);
    // Without a new password there is nothing to repeat, so the button is locked along with the
    // repeat field.
    change->setEnabled(false);
  }
}

void CPage3::AgainEntered() {
  if (again->text() == newPassword->text()) {
    change->setEnabled(true);
    change->setFocus();
  } else {
    ctx_.messages().Message(G("重输入口令错!"));
    change->setEnabled(false);
  }
}

void CPage3::Change() {
  if (newPassword->text() != again->text()) {
    ctx_.messages().Message(G("重输入口令错!"));
    change->setEnabled(false);
    return;
  }
  const std::string fresh = ToGbk(newPassword->text());
  std::string refused = CheckPasswordPageText(fresh);
  if (!refused.empty()) {
    ctx_.messages().Message(FromGbk(refused));
    return;
  }
  ConsoleUser& user = ctx_.currentUser();
  PasswordStore rc = user.StoreConsolePassword(ToGbk(oldPassword->text()), fresh);
  if (rc == PasswordStore::kOldWrong) {
    DisableNew();
    ctx_.messages().Message(G("旧口令错!"));
    return;
  }
  if (rc != PasswordStore::kStored) {
    // Not stored: the old password stays in force, so the page says so
    // instead of confirming a change that did not happen.
    ctx_.messages().Message(FromGbk(kMsgWriteFailed));
    return;
  }
  // The Settings record keeps root's stored form for the login checks.
  if (user.CurrentUser().IsRoot()) ctx_.settings().passwd = user.RootStoredPassword();
  oldPassword->clear();
  newPassword->clear();
  again->clear();
  ctx_.messages().Message(G("口令已更改!请记住新口令"));
  DisableNew();
}

// ---- CRunSet

CRunSet::CRunSet(ConsoleContext& ctx, bool fullSheet, QWidget* parent)
    : QDialog(parent), ctx_(ctx) {
  setWindowTitle(G("参数设置"));
  auto* layout = new QVBoxLayout(this);
  tabs_ = new QTabWidget(this);
  layout->addWidget(tabs_);
  const Settings& s = ctx.settings();
  initial_.threadcount = s.threadcount;
  initial_.computenum = s.computenum;
  initial_.locked = s.locked;
  initial_.replaceto0 = s.replaceto0;
  initial_.autocell = s.autocell;
  initial_.varhint = s.varhint;
  initial_.odbc = s.odbc;
  initial_.templates = s.templates;
  initial_.startnet = s.startnet;
  initial_.port = s.port;
  initial_.maxcon = s.maxcon;
  if (fullSheet) {
    page1_ = new CPage1(s, tabs_);
    page2_ = new CPage2(s, tabs_);
    page4_ = new CPage4(s, tabs_);
    page5_ = new CPage5(s, tabs_);
    tabs_->addTab(page1_, G("运行环境"));
    tabs_->addTab(page2_, G("数据库连接串"));
    tabs_->addTab(page4_, G("返回行模板"));
    tabs_->addTab(page5_, G("网络设置"));
  }
  page3_ = new CPage3(ctx, tabs_);
  tabs_->addTab(page3_, G("更改口令"));

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  ok_ = Button("确定", "", this);
  cancel_ = Button("取消", "", this);
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  layout->addLayout(buttons);
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

void CRunSet::accept() {
  // The short sheet has no number fields, so OK closes it without a check.
  if (page1_) {
    const NumberField fields[] = {
        {page1_->threadCount, "项目执行通道数", kThreadRange},
        {page1_->computeNum, "迭代运算级数", kComputeRange},
        {page4_->rowCounts[0], "模板1[行数]", kRowCountRange},
        {page4_->rowCounts[1], "模板2[行数]", kRowCountRange},
        {page4_->rowCounts[2], "模板3[行数]", kRowCountRange},
        {page4_->rowCounts[3], "模板4[行数]", kRowCountRange},
        {page4_->rowCounts[4], "模板5[行数]", kRowCountRange},
        {page5_->port, "监听端口", kPortRange},
        {page5_->maxCon, "允许最大连接数", kMaxConRange},
    };
    for (const NumberField& f : fields) {
      // The search stops at the first field refused, in tab order, so the user sees one message
      // for each press of OK.
      if (f.edit->hasAcceptableInput()) continue;
      // The sheet stays open on the field, its text selected for retyping.
      tabs_->setCurrentWidget(f.edit->parentWidget());
      // For the port field this reads "监听端口必须是1到65535之间的整数!".
      ctx_.messages().Message(
          G("%1必须是%2到%3之间的整数!").arg(G(f.label)).arg(f.range.low).arg(f.range.high));
      f.edit->setFocus();
      f.edit->selectAll();
      // Returning without QDialog::accept() is what keeps the sheet open.
      return;
    }
  }
  QDialog::accept();
}

SettingsSheet CRunSet::Collect() const {
  // Starting from the opening values gives each page a fallback for its numbers, and gives the
  // short sheet a complete result.
  SettingsSheet sheet = initial_;
  if (!page1_) return sheet;
  page1_->Collect(sheet);
  page2_->Collect(sheet);
  page4_->Collect(sheet);
  page5_->Collect(sheet);
  return sheet;
}

void CRunSet::keyPressEvent(QKeyEvent* e) {
  // Key_Return is the main key and Key_Enter the one on the number pad; both are handled alike.
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    // Enter never closes the sheet: on the setting pages it moves on to the
    // next control; on the password page the fields act on it themselves
    // and "更改" takes it as a click.
    if (tabs_->currentWidget() != page3_)
      focusNextChild();
    else if (focusWidget() == page3_->change && page3_->change->isEnabled())
      page3_->Change();
    // This accepts the key event, not the sheet: the key counts as handled and goes no further.
    e->accept();
    return;
  }
  // Other keys keep their usual effect, such as Escape, which rejects the sheet.
  QDialog::keyPressEvent(e);
}

void RunSettingsCommand(ConsoleContext& ctx, QWidget* parent) {
  const bool full = ctx.HasRight(RightSettings);
  CRunSet sheet(ctx, full, parent);
  // OK on the short sheet has nothing to apply, since a password change was already stored by its
  // own button. Cancel does not undo such a change either.
  if (ctx.messages().Exec(sheet) != QDialog::Accepted || !sheet.fullSheet()) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The collected values are applied only after the sheet has closed with OK, so accept() has
  // already checked every number in them.
  ApplySettingsSheet(ctx.home(), ctx.settings(), sheet.Collect());
  QApplication::restoreOverrideCursor();
}

}  // namespace zel::console
