// The zelclientform window: its frames, fields and buttons, and how each
// result is shown (connect results as texts, other codes as numbers, text
// results as they are).
#include "client_form.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "client_library.h"
#include "demo_fields.h"
#include "gbk_text.h"

namespace zel::demo {

namespace {
constexpr const char* kProgram = "zelclientform";
}

// Codes -2 and -3 share one text. Any code outside 0 to -5 gives the empty text, for which
// OnConnect opens no box.
QString CZelClientForm::ConnectMessage(int result) {
  switch (result) {
    case 0:
      return FromGbk("连接服务器成功!");
    case -1:
      return FromGbk("用户名或口令错!");
    case -2:
    case -3:
      return FromGbk("连接失败!");
    case -4:
      return FromGbk("非法ip!");
    case -5:
      return FromGbk("连接数满!");
    default:
      return {};
  }
}

// Each field gets an object name here, and the handlers find it again by that name through F, so a
// name changed here must be changed in its handler too. Only the reference to api is kept, and
// each button press calls through it.
CZelClientForm::CZelClientForm(const ZelClientApi& api, QWidget* parent)
    : QWidget(parent), api_(api) {
  setWindowTitle(FromGbk("ZEL客户端演示程序(表单)"));
  setWindowIcon(ProgramIcon());

  auto* columns = new QHBoxLayout(this);
  auto* left = new QVBoxLayout;
  auto* middle = new QVBoxLayout;
  auto* right = new QVBoxLayout;
  columns->addLayout(left);
  columns->addLayout(middle);
  columns->addLayout(right);

  // Saves repeating the cast, which holds because Frame gives each box a QGridLayout.
  auto grid = [](QGroupBox* f) { return static_cast<QGridLayout*>(f->layout()); };
  {
    QGroupBox* f = Frame("连接服务器", "connectFrame");
    AddField(grid(f), 0, "ServerIP地址", "serverIp", "");
    AddField(grid(f), 1, "端口号", "port", "7612");
    AddField(grid(f), 2, "用户名", "user", "user1");
    AddField(grid(f), 3, "口令", "password", "")->setEchoMode(QLineEdit::Password);
    // F can find the field already, although the frame is not yet in a column: Frame made the box
    // a child of the window, and AddField put the field into that box.
    F("password")->setText(SamplePassword());
    AddButton(grid(f), 4, "连接", "connect", &CZelClientForm::OnConnect);
    left->addWidget(f);
  }
  {
    QGroupBox* f = Frame("得到用户组名", "groupsFrame");
    AddButton(grid(f), 0, "确定", "userGroups", &CZelClientForm::OnUserGroups);
    left->addWidget(f);
  }
  {
    QGroupBox* f = Frame("得到组变量", "varsFrame");
    AddField(grid(f), 0, "组名", "varGroup", "业务发展分析报告");
    AddButton(grid(f), 1, "确定", "groupVars", &CZelClientForm::OnGroupVars);
    left->addWidget(f);
  }
  {
    QGroupBox* f = Frame("更改口令", "passwordFrame");
    AddField(grid(f), 0, "旧口令:", "oldPassword", "")->setEchoMode(QLineEdit::Password);
    AddField(grid(f), 1, "新口令:", "newPassword", "")->setEchoMode(QLineEdit::Password);
    AddButton(grid(f), 2, "更改", "change", &CZelClientForm::OnChangePassword);
    left->addWidget(f);
  }
  {
    QGroupBox* f = Frame("执行组", "execFrame");
    AddField(grid(f), 0, "执行的组名", "execGroups", "test;业务发展分析报告");
    AddField(grid(f), 1, "变量及值", "execValues", "time_start'2002-02-21;time_end'2002-03-20");
    AddField(grid(f), 2, "接收返回结果的文件夹路径", "execFolder", "c:\\abc");
    allFiles_ = new QRadioButton(FromGbk("返回所有文件"));
    allFiles_->setObjectName("allFiles");
    officeFiles_ = new QRadioButton(FromGbk("只返回Office文件"));
    officeFiles_->setObjectName("officeFiles");
    // The group is exclusive by default, so checking one radio button clears the other. It belongs
    // to the frame but does not own the buttons; the box becomes their parent when they are added
    // to its grid below.
    auto* kinds = new QButtonGroup(f);
    kinds->addButton(allFiles_);
    kinds->addButton(officeFiles_);
    // Starting with one button checked means there is always a choice for OnExecGroups to read.
    allFiles_->setChecked(true);
    grid(f)->addWidget(allFiles_, 3, 1);
    grid(f)->addWidget(officeFiles_, 4, 1);
    AddButton(grid(f), 5, "执行", "exec", &CZelClientForm::OnExecGroups);
    middle->addWidget(f);
  }
  {
    QGroupBox* f = Frame("zel_getitemtext", "itemFrame");
    AddField(grid(f), 0, "文件名", "itemFile", "电信网间结算datafmt.txt");
    AddField(grid(f), 1, "项目名", "itemName", "d2");
    AddField(grid(f), 2, "行", "itemRow", "1");
    AddField(grid(f), 3, "列", "itemColumn", "1");
    AddButton(grid(f), 4, "确定", "itemText", &CZelClientForm::OnItemText);
    middle->addWidget(f);
  }
  {
    QGroupBox* f = Frame("zel_getopresult", "opFrame");
    AddField(grid(f), 0, "文件名", "opFile", "电信网间结算opfmt.txt");
    AddField(grid(f), 1, "公式名", "opName", "n11");
    AddButton(grid(f), 2, "确定", "opResult", &CZelClientForm::OnOpResult);
    middle->addWidget(f);
  }
  {
    QGroupBox* f = Frame("预订任务", "bespeakFrame");
    AddField(grid(f), 0, "执行的组名", "taskGroups", "业务发展分析报告");
    AddField(grid(f), 1, "变量及值", "taskValues", "time_start'2002-02-21;time_end'2002-03-20");
    // The sample stands for 2002-08-10 20:30:00; OnBespeakTask passes the text on unchecked.
    AddField(grid(f), 2, "执行时间点", "taskTime", "20020810203000");
    AddField(grid(f), 3, "任务描述", "taskDescription", "本次任务为...");
    AddButton(grid(f), 4, "预订", "bespeak", &CZelClientForm::OnBespeakTask);
    right->addWidget(f);
  }
  {
    QGroupBox* f = Frame("得到用户已执行完但未取得结果的任务列表", "finishedFrame");
    AddButton(grid(f), 0, "确定", "finishedTasks", &CZelClientForm::OnFinishedTasks);
    right->addWidget(f);
  }
  {
    QGroupBox* f = Frame("取得任务结果", "taskResultFrame");
    AddField(grid(f), 0, "任务编号", "resultNumber", "10");
    AddField(grid(f), 1, "接收结果目录", "resultFolder", "c:\\abc");
    // The file type is typed as a number here, not chosen by radio buttons as in the exec frame,
    // so OnTaskResult has to read it through Int.
    AddField(grid(f), 2, "接收结果文件类型", "resultType", "0");
    AddButton(grid(f), 3, "确定", "taskResult", &CZelClientForm::OnTaskResult);
    right->addWidget(f);
  }
  {
    QGroupBox* f = Frame("得到用户的还未完成的任务列表", "waitFrame");
    AddButton(grid(f), 0, "确定", "waitTasks", &CZelClientForm::OnWaitTasks);
    right->addWidget(f);
  }
  {
    QGroupBox* f = Frame("删除任务", "deleteFrame");
    AddField(grid(f), 0, "任务编号", "deleteNumber", "0");
    AddButton(grid(f), 1, "删除", "delete", &CZelClientForm::OnDeleteTask);
    right->addWidget(f);
  }
  // The stretch takes the spare height, so the frames of each column stay at the top.
  left->addStretch();
  middle->addStretch();
  right->addStretch();
}

// Parenting the box to the window at once makes whatever is later put into its grid a descendant
// of the window, which the search in F depends on. The caller still has to place the box in a
// column.
QGroupBox* CZelClientForm::Frame(const char* title, const char* name) {
  auto* box = new QGroupBox(FromGbk(title), this);
  box->setObjectName(QString::fromLatin1(name));
  auto* grid = new QGridLayout(box);
  grid->setColumnStretch(1, 1);
  return box;
}

// The object name is the only handle kept on the field, so it must be unique among the window's
// line edits. Adding the field to the grid makes the frame's box its parent and owner. The field
// is returned so that the caller can adjust it, for instance to hide a password.
QLineEdit* CZelClientForm::AddField(QGridLayout* grid, int row, const char* label, const char* name,
                                    const char* initial) {
  auto* edit = new QLineEdit(FromGbk(initial));
  edit->setMinimumWidth(edit->fontMetrics().averageCharWidth() * 24);  // room for the sample texts
  edit->setObjectName(QString::fromLatin1(name));
  auto* caption = new QLabel(FromGbk(label));
  caption->setBuddy(edit);
  grid->addWidget(caption, row, 0);
  grid->addWidget(edit, row, 1);
  return edit;
}

// Places the button in the field column of the given row as well as creating it, so callers can
// ignore the result. The grid's box becomes its owner.
QPushButton* CZelClientForm::AddButton(QGridLayout* grid, int row, const char* text,
                                       const char* name, void (CZelClientForm::*handler)()) {
  auto* button = new QPushButton(FromGbk(text));
  button->setObjectName(QString::fromLatin1(name));
  connect(button, &QPushButton::clicked, this, handler);
  grid->addWidget(button, row, 1, Qt::AlignRight);
  return button;
}

// Searches the whole tree below the window for a line edit with this name; buttons and frames are
// skipped by type. An unknown name gives null, and the callers use the result at once, so their
// names must match those in the constructor letter for letter.
QLineEdit* CZelClientForm::F(const char* name) const {
  return findChild<QLineEdit*>(QString::fromLatin1(name));
}

void CZelClientForm::ShowMessage(const QString& text) {
  QMessageBox::information(this, QString::fromLatin1(kProgram), text);
}

// On failure *value keeps its old content and the user has already been told, so the caller only
// has to return.
bool CZelClientForm::Int(const char* name, int* value) {
  QLineEdit* field = F(name);
  if (auto v = IntFieldValue(field)) {
    *value = *v;
    return true;
  }
  ShowMessage(FromGbk(kNotAnInteger));
  // Done after the modal box has closed, so that the cursor ends up in the bad field with its text
  // ready to be overtyped.
  field->setFocus();
  field->selectAll();
  return false;
}

void CZelClientForm::ShowNumber(int result) { ShowMessage(QString::number(result)); }

// Takes ownership of a text returned by the library; callers hand over the pointer and do not
// touch it again.
void CZelClientForm::ShowText(char* text) {
  // A null result (not connected, failed exchange) reads as the empty text.
  const QString shown = text ? FromGbk(text) : QString();
  // The text goes back through the freestring bound from the same library that returned it, and
  // before the modal box opens, so it is not held while the user reads.
  api_.freestring(text);
  ShowMessage(shown);
}

// A bad port ends the handler before any connection is tried. The byte arrays are named so that
// their pointers outlive the call.
void CZelClientForm::OnConnect() {
  int port = 0;
  if (!Int("port", &port)) return;
  const QByteArray address = ToGbk(F("serverIp")->text());
  const QByteArray user = ToGbk(F("user")->text());
  const QByteArray password = ToGbk(F("password")->text());
  const QString message = ConnectMessage(
      api_.connectserver(address.constData(), port, user.constData(), password.constData()));
  if (!message.isEmpty()) ShowMessage(message);
}

void CZelClientForm::OnUserGroups() { ShowText(api_.getusergroups()); }

void CZelClientForm::OnGroupVars() {
  const QByteArray group = ToGbk(F("varGroup")->text());
  ShowText(api_.getgroupvars(group.constData()));
}

// Groups and values are passed as writable buffers separate from the fields, the folder as const
// text. Success is shown as a sentence, any other code as its bare number, so -3 appears as "-3".
void CZelClientForm::OnExecGroups() {
  std::vector<char> groups = GbkBuffer(F("execGroups")->text());
  std::vector<char> values = GbkBuffer(F("execValues")->text());
  const QByteArray folder = ToGbk(F("execFolder")->text());
  // Looking at one button is enough because the group is exclusive: Office files only gives 1, all
  // files gives 0.
  const int type = officeFiles_->isChecked() ? 1 : 0;
  const int r = api_.execgroups(groups.data(), values.data(), folder.constData(), type);
  if (r == 0)
    ShowMessage(FromGbk("调用成功!"));
  else
    ShowNumber(r);
}

// Reports in the same way as OnExecGroups: a sentence for 0, otherwise the number.
void CZelClientForm::OnChangePassword() {
  const QByteArray oldPassword = ToGbk(F("oldPassword")->text());
  const QByteArray newPassword = ToGbk(F("newPassword")->text());
  const int r = api_.changeuserpwd(oldPassword.constData(), newPassword.constData());
  if (r == 0)
    ShowMessage(FromGbk("调用成功!"));
  else
    ShowNumber(r);
}

void CZelClientForm::OnItemText() {
  int row = 0, column = 0;
  // A bad row stops the check before the column is looked at, so only one message appears.
  if (!Int("itemRow", &row) || !Int("itemColumn", &column)) return;
  const QByteArray file = ToGbk(F("itemFile")->text());
  const QByteArray item = ToGbk(F("itemName")->text());
  ShowText(api_.getitemtext(file.constData(), item.constData(), row, column));
}

void CZelClientForm::OnOpResult() {
  const QByteArray file = ToGbk(F("opFile")->text());
  const QByteArray name = ToGbk(F("opName")->text());
  ShowText(api_.getopresult(file.constData(), name.constData()));
}

// Every result is shown as a number here, 0 included; there is no success sentence as in
// OnExecGroups.
void CZelClientForm::OnBespeakTask() {
  std::vector<char> groups = GbkBuffer(F("taskGroups")->text());
  std::vector<char> values = GbkBuffer(F("taskValues")->text());
  const QByteArray time = ToGbk(F("taskTime")->text());
  std::vector<char> description = GbkBuffer(F("taskDescription")->text());
  ShowNumber(api_.bespeaktask(groups.data(), values.data(), time.constData(), description.data()));
}

void CZelClientForm::OnFinishedTasks() { ShowText(api_.getuserfinishedtasks()); }

void CZelClientForm::OnTaskResult() {
  int number = 0, type = 0;
  // Both numbers must be valid before the folder is read and the library called; the task number
  // is checked first.
  if (!Int("resultNumber", &number) || !Int("resultType", &type)) return;
  const QByteArray folder = ToGbk(F("resultFolder")->text());
  ShowNumber(api_.gettaskresult(number, folder.constData(), type));
}

void CZelClientForm::OnWaitTasks() { ShowText(api_.getuserwaittasks()); }

// The number is passed on as typed without a confirmation question, and the result code is shown
// as it is.
void CZelClientForm::OnDeleteTask() {
  int number = 0;
  if (!Int("deleteNumber", &number)) return;
  ShowNumber(api_.deleteusertask(number));
}

}  // namespace zel::demo
