// The zelclientdlg window: its frames, fields and buttons, and the message
// that each export's result code shows.
#include "client_dlg.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstring>

#include "demo_fields.h"
#include "gbk_text.h"
#include "zelclient.h"

namespace zel::demo {

namespace {

constexpr const char* kProgram = "zelclientdlg";

struct CodeText {
  int code;
  const char* text;
};

// One export's codes with their texts. An initializer_list only refers to its array, so copying an
// entry does not copy the codes; they live as long as kMessages because they are written in its
// own initializer.
struct ExportMessages {
  const char* exportName;
  std::initializer_list<CodeText> texts;
};

// Results not listed show no message (a task number, an unknown code).
const ExportMessages kMessages[] = {
    {"zel_connectserver",
     {{0, "连接成功!"},
      {-1, "用户名或口令错!"},
      {-2, "连接失败!"},
      {-3, "连接失败!"},
      {-4, "非法ip!"},
      {-5, "连接数满!"},
      {-6, "已经连接服务器!"}}},
    {"zel_execgroups",
     {{0, "函数调用成功!"},
      {-1, "没有连接服务器!"},
      {-2, "非法组或没有需要执行的组!"},
      {-3, "非法变量或变量值!"},
      {-4, "服务器忙或没有准备好!"},
      {-5, "服务器ftp服务配置不正确!"},
      {-6, "接收结果文件夹无效!"}}},
    {"zel_changeuserpwd",
     {{0, "口令修改成功!"},
      {-1, "没有连接服务器!"},
      {-2, "用户未找到!"},
      {-3, "旧口令验证错!"},
      {-4, "新口令超长!"},
      {-5, "未知系统错误!"},
      {-6, "口令非法!"}}},
    {"zel_bespeaktask",
     {{0, "任务预订成功!"},
      {-1, "没有连接服务器!"},
      {-2, "当前系统时间大于任务执行的时间点!"},
      {-3, "任务预定失败!"},
      {-4, "存在相同的任务!"},
      {-5, "任务描述超长!"}}},
    {"zel_gettaskresult",
     {{0, "函数调用成功!"},
      {-1, "没有连接服务器!"},
      {-2, "系统错误!"},
      {-3, "没有所需的任务!"},
      {-4, "任务还未完成!"},
      {-5, "服务器ftp服务配置不正确!"},
      {-6, "接收结果文件夹无效!"}}},
    {"zel_deleteusertask", {{0, "任务删除成功!"}, {-1, "没有连接服务器!"}, {-2, "任务删除失败!"}}},
};

}  // namespace

// The export name selects the table first, because the same code means different things: -4 is an
// illegal ip for zel_connectserver but a busy server for zel_execgroups. The name must match
// exactly. An unknown name or an unlisted code falls through to the empty text, which ShowResult
// takes as "show nothing".
QString CZelClientDlg::ResultMessage(const char* exportName, int result) {
  for (const ExportMessages& e : kMessages) {
    if (std::strcmp(e.exportName, exportName) != 0) continue;
    for (const CodeText& t : e.texts)
      if (t.code == result) return FromGbk(t.text);
  }
  return {};
}

// Each block builds one frame, fills its grid and puts it into one of three columns. The control
// ids are the only link between a field and the handler that reads it, so an id changed here must
// also be changed in that handler.
CZelClientDlg::CZelClientDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(FromGbk("ZEL客户端演示程序"));
  setWindowIcon(ProgramIcon());

  auto* columns = new QHBoxLayout(this);
  auto* left = new QVBoxLayout;
  auto* middle = new QVBoxLayout;
  auto* right = new QVBoxLayout;
  columns->addLayout(left);
  columns->addLayout(middle);
  columns->addLayout(right);

  {
    QGroupBox* f = Frame("连接服务器");
    // The cast holds because Frame gives each box a QGridLayout.
    auto* g = static_cast<QGridLayout*>(f->layout());
    AddField(g, 0, "IP地址:", 1000, "");
    AddField(g, 1, "端口号:", 1001, "7612");
    AddField(g, 2, "用户名:", 1002, "user1");
    AddField(g, 3, "口  令:", 1003, "")->setEchoMode(QLineEdit::Password);
    // AddField runs its initial text through FromGbk; the sample password is set directly on the
    // field afterwards, replacing the empty start text.
    fields_[1003]->setText(SamplePassword());
    QPushButton* connect = AddButton("连接", 1004, &CZelClientDlg::OnConnect);
    // Enter anywhere in the dialog presses this button. That relies on AddButton switching
    // autoDefault off, since otherwise a focused push button would take over as the default.
    connect->setDefault(true);
    g->addWidget(connect, 4, 1, Qt::AlignRight);
    left->addWidget(f);
  }
  {
    QGroupBox* f = Frame("得到用户的组名");
    auto* g = static_cast<QGridLayout*>(f->layout());
    g->addWidget(AddButton("确定", 1005, &CZelClientDlg::OnUserGroups), 0, 1, Qt::AlignRight);
    left->addWidget(f);
  }
  {
    QGroupBox* f = Frame("得到用户的组名");
    auto* g = static_cast<QGridLayout*>(f->layout());
    AddField(g, 0, "组名:", 1006, "业务发展分析报告");
    g->addWidget(AddButton("确定", 1007, &CZelClientDlg::OnGroupVars), 1, 1, Qt::AlignRight);
    left->addWidget(f);
  }
  {
    QGroupBox* f = Frame("更改口令");
    auto* g = static_cast<QGridLayout*>(f->layout());
    AddField(g, 0, "旧口令:", 1015, "")->setEchoMode(QLineEdit::Password);
    AddField(g, 1, "新口令:", 1016, "")->setEchoMode(QLineEdit::Password);
    g->addWidget(AddButton("更改", 1017, &CZelClientDlg::OnChangePassword), 2, 1, Qt::AlignRight);
    left->addWidget(f);
  }
  {
    QGroupBox* f = Frame("执行组");
    auto* g = static_cast<QGridLayout*>(f->layout());
    AddField(g, 0, "执行的组名:", 1009, "公司快报;业务发展分析报告");
    // The sample shows the expected form: pairs parted by ';', each with a variable and its value
    // parted by an apostrophe.
    AddField(g, 1, "变量及值:", 1010, "time_start'2002-02-21;time_end'2002-03-20");
    AddField(g, 2, "接收返回结果的文件夹路径:", 1011, "c:\\abc");
    AddField(g, 3, "接收的文件类型:", 1012, "0");
    g->addWidget(AddButton("运行", 1013, &CZelClientDlg::OnExecGroups), 4, 1, Qt::AlignRight);
    middle->addWidget(f);
  }
  {
    QGroupBox* f = Frame("zel_getitemtext");
    auto* g = static_cast<QGridLayout*>(f->layout());
    AddField(g, 0, "文件名:", 1020, "电信网间结算datafmt.txt");
    AddField(g, 1, "项目名:", 1021, "d2");
    AddField(g, 2, "行:", 1022, "1");
    AddField(g, 3, "列:", 1023, "1");
    g->addWidget(AddButton("确定", 1018, &CZelClientDlg::OnItemText), 4, 1, Qt::AlignRight);
    middle->addWidget(f);
  }
  {
    QGroupBox* f = Frame("zel_getopresult");
    auto* g = static_cast<QGridLayout*>(f->layout());
    AddField(g, 0, "文件名:", 1024, "电信网间结算opfmt.txt");
    AddField(g, 1, "公式名:", 1025, "n10");
    g->addWidget(AddButton("确定", 1019, &CZelClientDlg::OnOpResult), 2, 1, Qt::AlignRight);
    middle->addWidget(f);
  }
  {
    QGroupBox* f = Frame("预订任务");
    auto* g = static_cast<QGridLayout*>(f->layout());
    AddField(g, 0, "执行的组名:", 1027, "公司快报;业务发展分析报告");
    AddField(g, 1, "变量及值:", 1028, "time_start'2002-02-21;time_end'2002-03-20");
    // The sample stands for 2002-10-08 20:30:00. The format hint takes row 3, so the next field
    // goes into row 4. The text is not checked in this window; OnBespeakTask passes it on as
    // typed.
    AddField(g, 2, "任务运行时间点:", 1029, "20021008203000");
    g->addWidget(new QLabel(FromGbk("格式:年月日时分秒(20021008203000)")), 3, 1);
    AddField(g, 4, "任务描述:", 1032, "本次任务为...");
    g->addWidget(AddButton("预订", 1030, &CZelClientDlg::OnBespeakTask), 5, 1, Qt::AlignRight);
    right->addWidget(f);
  }
  {
    QGroupBox* f = Frame("得到用户的已完成但未取走结果的任务列表");
    auto* g = static_cast<QGridLayout*>(f->layout());
    g->addWidget(AddButton("确定", 1033, &CZelClientDlg::OnFinishedTasks), 0, 1, Qt::AlignRight);
    right->addWidget(f);
  }
  {
    QGroupBox* f = Frame("得到任务执行结果");
    auto* g = static_cast<QGridLayout*>(f->layout());
    AddField(g, 0, "接收返回结果的文件夹路径:", 1034, "c:\\abc");
    AddField(g, 1, "接收的文件类型:", 1035, "0");
    AddField(g, 2, "任务编号", 1036, "1");
    g->addWidget(AddButton("确定", 1037, &CZelClientDlg::OnTaskResult), 3, 1, Qt::AlignRight);
    right->addWidget(f);
  }
  {
    QGroupBox* f = Frame("得到用户的还未执行的任务");
    auto* g = static_cast<QGridLayout*>(f->layout());
    g->addWidget(AddButton("确定", 1038, &CZelClientDlg::OnWaitTasks), 0, 1, Qt::AlignRight);
    right->addWidget(f);
  }
  {
    QGroupBox* f = Frame("删除任务");
    auto* g = static_cast<QGridLayout*>(f->layout());
    AddField(g, 0, "任务编号", 1039, "0");
    g->addWidget(AddButton("删除", 1040, &CZelClientDlg::OnDeleteTask), 1, 1, Qt::AlignRight);
    right->addWidget(f);
  }
  // The stretch takes the spare height of each column, so the frames keep to the top when the
  // window grows.
  left->addStretch();
  middle->addStretch();
  right->addStretch();

  // The window's menu of the window manager cannot be extended; the about
  // entry is the window's context menu instead.
  auto* about = new QAction(FromGbk("关于 zelclientdlg(&A)..."), this);
  connect(about, &QAction::triggered, this, &CZelClientDlg::ShowAbout);
  addAction(about);
  // With this policy Qt builds the context menu from the widget's own action list, so the entry
  // appears only because addAction put it there.
  setContextMenuPolicy(Qt::ActionsContextMenu);

  // 460 x 311 dialog units: a unit is a quarter of the average character
  // width across and an eighth of the font height down.
  const QFontMetrics fm(font());
  // Multiplying before dividing keeps the fraction: a character width of 7 gives 460 * 7 / 4 =
  // 805, whereas 7 / 4 taken first would be cut to 1 and give 460.
  resize(460 * fm.averageCharWidth() / 4, 311 * fm.height() / 8);
}

// Uses find, not [], because [] would add a null entry for an unknown id and is not available on a
// const map.
QLineEdit* CZelClientDlg::Field(int id) const {
  auto it = fields_.find(id);
  return it == fields_.end() ? nullptr : it->second;
}

QPushButton* CZelClientDlg::Button(int id) const {
  auto it = buttons_.find(id);
  return it == buttons_.end() ? nullptr : it->second;
}

// The box belongs to the window at once but is in no column yet; the caller adds it to one. Column
// 1, which holds the fields, takes the extra width, and the captions in column 0 keep theirs.
QGroupBox* CZelClientDlg::Frame(const char* title) {
  auto* box = new QGroupBox(FromGbk(title), this);
  auto* grid = new QGridLayout(box);
  grid->setColumnStretch(1, 1);
  return box;
}

// Makes one captioned row and records the field under its id for the handlers. The widgets start
// without a parent; adding them to the grid hands them to the frame's box, which then deletes
// them. An id used twice would leave both fields on the window but only the later one in fields_.
QLineEdit* CZelClientDlg::AddField(QGridLayout* grid, int row, const char* label, int id,
                                   const char* initial) {
  auto* edit = new QLineEdit(FromGbk(initial));
  edit->setMinimumWidth(edit->fontMetrics().averageCharWidth() * 24);  // room for the sample texts
  edit->setObjectName(QString::number(id));
  auto* caption = new QLabel(FromGbk(label));
  caption->setBuddy(edit);
  grid->addWidget(caption, row, 0);
  grid->addWidget(edit, row, 1);
  fields_[id] = edit;
  return edit;
}

// Unlike AddField, this does not place the widget: the caller must add the button to a grid, which
// also gives it its parent. The handler takes no arguments, so the checked flag of clicked is
// dropped.
QPushButton* CZelClientDlg::AddButton(const char* text, int id, void (CZelClientDlg::*handler)()) {
  auto* button = new QPushButton(FromGbk(text));
  button->setObjectName(QString::number(id));
  button->setAutoDefault(false);
  connect(button, &QPushButton::clicked, this, handler);
  buttons_[id] = button;
  return button;
}

void CZelClientDlg::ShowMessage(const QString& text) {
  QMessageBox::information(this, QString::fromLatin1(kProgram), text);
}

// Reads a whole number from a field. On failure it tells the user and leaves *value untouched, so
// the caller must return without calling the library. An id that is not in the window throws
// std::out_of_range from at().
bool CZelClientDlg::Int(int id, int* value) {
  QLineEdit* field = fields_.at(id);
  if (auto v = IntFieldValue(field)) {
    *value = *v;
    return true;
  }
  ShowMessage(FromGbk(kNotAnInteger));
  // This comes after the message box has closed, so the focus stays in the field; with all the
  // text selected, the next key typed replaces the bad value.
  field->setFocus();
  field->selectAll();
  return false;
}

// Results without a text are dropped silently, so a button press may end with no box at all.
void CZelClientDlg::ShowResult(const char* exportName, int result) {
  const QString message = ResultMessage(exportName, result);
  if (!message.isEmpty()) ShowMessage(message);
}

// Takes over the text: it is converted, given back to the library and only then shown. Callers
// pass the export's return value straight in and keep no copy of the pointer.
void CZelClientDlg::ShowText(char* text) {
  // A null result (not connected, failed exchange) shows an empty box.
  const QString shown = text ? FromGbk(text) : QString();
  // The box below is modal and may stay open for long; the library's memory is released before
  // that, and text must not be read after this line.
  zel_freestring(text);
  ShowMessage(shown);
}

// The box lives on the stack. exec() returns only when it is closed, and its destructor then
// deletes the labels, layouts and buttons parented to it.
void CZelClientDlg::ShowAbout() {
  QDialog box(this);
  box.setWindowTitle(FromGbk("关于 zelclientdlg"));
  auto* layout = new QVBoxLayout(&box);
  auto* row = new QHBoxLayout;
  auto* icon = new QLabel;
  icon->setPixmap(ProgramIcon().pixmap(32, 32));
  row->addWidget(icon);
  row->addWidget(new QLabel(FromGbk("zelclientdlg 1.0 版")), 1);
  layout->addLayout(row);
  auto* buttons = new QDialogButtonBox;
  // A custom button is used instead of a standard one so that its caption comes from FromGbk;
  // AcceptRole makes it raise accepted, which closes the box.
  QPushButton* ok = buttons->addButton(FromGbk("确定"), QDialogButtonBox::AcceptRole);
  ok->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
  layout->addWidget(buttons);
  box.exec();
}

// The port is read first, so a bad one stops the handler before the library is called. The
// converted texts are named locals because the pointers from constData() must stay valid until the
// call returns.
void CZelClientDlg::OnConnect() {
  int port = 0;
  if (!Int(1001, &port)) return;
  const QByteArray address = ToGbk(fields_[1000]->text());
  const QByteArray user = ToGbk(fields_[1002]->text());
  const QByteArray password = ToGbk(fields_[1003]->text());
  ShowResult("zel_connectserver",
             zel_connectserver(address.constData(), port, user.constData(), password.constData()));
}

void CZelClientDlg::OnUserGroups() { ShowText(zel_getusergroups()); }

void CZelClientDlg::OnGroupVars() {
  const QByteArray group = ToGbk(fields_[1006]->text());
  ShowText(zel_getgroupvars(group.constData()));
}

// The group and value texts are passed through non-const pointers, so each gets a writable buffer
// of its own, and the fields keep their text whatever the call does to the buffers. The folder
// goes in as const.
void CZelClientDlg::OnExecGroups() {
  int type = 0;
  if (!Int(1012, &type)) return;
  std::vector<char> groups = GbkBuffer(fields_[1009]->text());
  std::vector<char> values = GbkBuffer(fields_[1010]->text());
  const QByteArray folder = ToGbk(fields_[1011]->text());
  ShowResult("zel_execgroups",
             zel_execgroups(groups.data(), values.data(), folder.constData(), type));
}

// Both passwords go to the library as typed, empty ones included; a refusal comes back as a code
// that ResultMessage turns into a text.
void CZelClientDlg::OnChangePassword() {
  const QByteArray oldPassword = ToGbk(fields_[1015]->text());
  const QByteArray newPassword = ToGbk(fields_[1016]->text());
  ShowResult("zel_changeuserpwd",
             zel_changeuserpwd(oldPassword.constData(), newPassword.constData()));
}

void CZelClientDlg::OnItemText() {
  int row = 0, column = 0;
  // The || stops at the first bad field, so the user gets one message at a time and the focus
  // stays on the field that caused it.
  if (!Int(1022, &row) || !Int(1023, &column)) return;
  const QByteArray file = ToGbk(fields_[1020]->text());
  const QByteArray item = ToGbk(fields_[1021]->text());
  ShowText(zel_getitemtext(file.constData(), item.constData(), row, column));
}

void CZelClientDlg::OnOpResult() {
  const QByteArray file = ToGbk(fields_[1024]->text());
  const QByteArray name = ToGbk(fields_[1025]->text());
  ShowText(zel_getopresult(file.constData(), name.constData()));
}

// Groups, values and description need writable buffers, as in OnExecGroups; the time point is
// passed as const text.
void CZelClientDlg::OnBespeakTask() {
  std::vector<char> groups = GbkBuffer(fields_[1027]->text());
  std::vector<char> values = GbkBuffer(fields_[1028]->text());
  const QByteArray time = ToGbk(fields_[1029]->text());
  std::vector<char> description = GbkBuffer(fields_[1032]->text());
  ShowResult("zel_bespeaktask",
             zel_bespeaktask(groups.data(), values.data(), time.constData(), description.data()));
}

void CZelClientDlg::OnFinishedTasks() { ShowText(zel_getuserfinishedtasks()); }

// The type field is checked before the task number, which is the reverse of the order in which the
// export takes them.
void CZelClientDlg::OnTaskResult() {
  int type = 0, number = 0;
  if (!Int(1035, &type) || !Int(1036, &number)) return;
  const QByteArray folder = ToGbk(fields_[1034]->text());
  ShowResult("zel_gettaskresult", zel_gettaskresult(number, folder.constData(), type));
}

void CZelClientDlg::OnWaitTasks() { ShowText(zel_getuserwaittasks()); }

void CZelClientDlg::OnDeleteTask() {
  int number = 0;
  if (!Int(1039, &number)) return;
  ShowResult("zel_deleteusertask", zel_deleteusertask(number));
}

}  // namespace zel::demo
