// The login dialog, the password prompt, the start-up picture, the about box
// and the add-group dialog.
#include "report_list.h"
#include "dialogs.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "context.h"
#include "icons.h"
#include "messages.h"
#include "text.h"
#include "zel/catalogue/catalogue.h"
#include "zel/catalogue/server_log.h"
#include "zel/catalogue/settings.h"
#include "zel/net/users.h"

namespace zel::console {

// ---- CLoginDialog

CLoginDialog::CLoginDialog(ConsoleContext& ctx, QWidget* parent) : QDialog(parent), ctx_(ctx) {
  setWindowTitle(G("登录"));
  setWindowIcon(ProgramIcon());
  name_ = new QLineEdit(this);
  password_ = new QLineEdit(this);
  // The typed characters show as dots; text() still returns the real password for Login().
  password_->setEchoMode(QLineEdit::Password);
  login_ = Button("登录", "", this, AutoDefault::kInDialog);
  quit_ = Button("退出", "", this);
  // As the default button it is clicked by Enter in either field, so Enter and the mouse both go
  // through Login().
  login_->setDefault(true);
  auto* g = new QGridLayout;
  g->addWidget(new QLabel(G("用户名:"), this), 0, 0);
  g->addWidget(name_, 0, 1);
  g->addWidget(new QLabel(G("口令:"), this), 1, 0);
  g->addWidget(password_, 1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(login_);
  buttons->addWidget(quit_);
  auto* all = new QVBoxLayout(this);
  all->addLayout(g);
  all->addLayout(buttons);
  setMinimumWidth(300);
  connect(login_, &QPushButton::clicked, this, &CLoginDialog::Login);
  connect(quit_, &QPushButton::clicked, this, &QDialog::reject);
}

// The dialog closes only on success; after a wrong name or password it stays open with both fields
// as typed. The button is disabled first, so a second click cannot start another check while this
// one or its message is still running.
void CLoginDialog::Login() {
  login_->setEnabled(false);
  std::string name = ToGbk(name_->text());
  std::string password = ToGbk(password_->text());
  // ConsoleLogin only checks the pair. AcceptLogin then makes the user current, and it runs before
  // accept() so that whoever waits for the dialog finds the user already set.
  if (ctx_.currentUser().ConsoleLogin(name, password) == 0) {
    ctx_.AcceptLogin(name);
    accept();
    return;
  }
  ctx_.messages().Message(G("用户名或者口令错!"));
  login_->setEnabled(true);
}

// ---- PasswordPromptDialog

PasswordPromptDialog::PasswordPromptDialog(ConsoleContext& ctx, QWidget* parent)
    : QDialog(parent), ctx_(ctx) {
  setWindowTitle(G("输入口令"));
  password_ = new QLineEdit(this);
  password_->setEchoMode(QLineEdit::Password);
  confirm_ = Button("确认", "", this, AutoDefault::kInDialog);
  confirm_->setDefault(true);
  auto* all = new QHBoxLayout(this);
  all->addWidget(password_, 1);
  all->addWidget(confirm_);
  setMinimumWidth(260);
  connect(confirm_, &QPushButton::clicked, this, &PasswordPromptDialog::Confirm);
}

// A wrong password leaves the prompt open for another try. There is no cancel button: Esc or
// closing the window rejects the dialog, which callers must tell apart from accepted.
void PasswordPromptDialog::Confirm() {
  if (ctx_.currentUser().CheckPasswordPrompt(ToGbk(password_->text()))) {
    accept();
    return;
  }
  ctx_.messages().Message(G("口令错!"));
}

// ---- SplashWindow

SplashWindow::SplashWindow(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  // The window deletes itself once closed, so it must be created with new, and a plain pointer to
  // it is not valid after the close.
  setAttribute(Qt::WA_DeleteOnClose);
  QPixmap bitmap = SplashBitmap();
  auto* picture = new QLabel(this);
  picture->setPixmap(bitmap);
  auto* all = new QVBoxLayout(this);
  all->setContentsMargins(0, 0, 0, 0);
  all->addWidget(picture);
  setFixedSize(bitmap.size());
  timer_ = new QTimer(this);
  timer_->setSingleShot(true);
  // The timer and the event filter both end in close(), so the clean-up in closeEvent serves
  // either way.
  connect(timer_, &QTimer::timeout, this, &QWidget::close);
}

// Covers a window destroyed without a closeEvent, for example together with its parent; after a
// normal close filtering_ is already false.
SplashWindow::~SplashWindow() {
  if (filtering_) qApp->removeEventFilter(this);
}

// Centres the picture on the primary screen: on a 1920x1080 screen at the origin center() is (959,
// 539), so a 400x300 picture moves to (759, 389). Without a screen the position is left to the
// window system. The filter goes on the application object, because a key or click anywhere in the
// program has to end the picture.
void SplashWindow::Start() {
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect area = screen->geometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
  }
  show();
  raise();
  qApp->installEventFilter(this);
  filtering_ = true;
  timer_->start(kShowMs);
}

bool SplashWindow::eventFilter(QObject* watched, QEvent* e) {
  switch (e->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::NonClientAreaMouseButtonPress:
      // Closing is put off to the next pass of the event loop, since closeEvent removes this
      // filter and the window is then deleted, which should not happen in the middle of delivering
      // the event. The base class returns false, so the key or click still reaches its target.
      QTimer::singleShot(0, this, &QWidget::close);
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, e);
}

// Filter and timer are switched off before closed() is emitted, so neither can ask for another
// close while the receivers run. The window still exists during the signal.
void SplashWindow::closeEvent(QCloseEvent* e) {
  if (filtering_) {
    qApp->removeEventFilter(this);
    filtering_ = false;
  }
  timer_->stop();
  emit closed();
  QWidget::closeEvent(e);
}

// ---- CAboutDialog

CAboutDialog::CAboutDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(G("关于 ZEL"));
  auto* icon = new QLabel(this);
  icon->setPixmap(ProgramIcon().pixmap(48, 48));
  auto* name = new QLabel(G("ZEL应用服务器ZELAS 3.0 版"), this);
  auto* ok = Button("确定", "", this, AutoDefault::kInDialog);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  auto* row = new QHBoxLayout;
  row->addWidget(icon);
  row->addWidget(name, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  auto* all = new QVBoxLayout(this);
  all->addLayout(row);
  all->addLayout(buttons);
}

// ---- CAddGroupDialog

CAddGroupDialog::CAddGroupDialog(ConsoleContext& ctx, const std::string& selected,
                                 std::function<void()> groupAdded, QWidget* parent)
    : QDialog(parent), ctx_(ctx), groupAdded_(std::move(groupAdded)) {
  setWindowTitle(G("增加组"));
  position_ = new QComboBox(this);
  // Only Groups the current user sees are offered, so a position in this box need not be the
  // position in the Catalogue. Add() therefore passes the Group's name, not its index.
  for (const Group& g : ctx_.catalogue().groups().all())
    if (ctx_.SeesGroup(g.name)) position_->addItem(FromGbk(g.name));
  // findText gives -1 when the selected Group is not listed; the box then keeps its first entry.
  int at = position_->findText(FromGbk(selected));
  if (at >= 0) position_->setCurrentIndex(at);
  if (position_->count() == 0) position_->setEnabled(false);
  up_ = new QRadioButton(G("上"), this);
  down_ = new QRadioButton(G("下"), this);
  up_->setChecked(true);
  name_ = new QLineEdit(this);
  add_ = Button("增加", "", this, AutoDefault::kInDialog);
  add_->setDefault(true);
  auto* close = Button("关闭", "", this);
  auto* g = new QGridLayout;
  g->addWidget(new QLabel(G("位置:"), this), 0, 0);
  g->addWidget(position_, 0, 1);
  auto* radios = new QHBoxLayout;
  radios->addWidget(up_);
  radios->addWidget(down_);
  radios->addStretch();
  g->addLayout(radios, 0, 2);
  g->addWidget(new QLabel(G("组名:"), this), 1, 0);
  g->addWidget(name_, 1, 1, 1, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(add_);
  buttons->addWidget(close);
  auto* all = new QVBoxLayout(this);
  all->addLayout(g);
  all->addLayout(buttons);
  setMinimumWidth(360);
  connect(add_, &QPushButton::clicked, this, &CAddGroupDialog::Add);
  // Closing counts as accepted whether or not anything was added; additions are reported through
  // groupAdded_ as they happen.
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

// Adds to the Catalogue first and changes the box only when that succeeded. On refusal the typed
// name stays and gets the focus for correction. With an empty box the chosen name is empty.
void CAddGroupDialog::Add() {
  add_->setEnabled(false);
  std::string chosen = position_->count() > 0 ? ToGbk(position_->currentText()) : std::string();
  bool before = up_->isChecked();
  std::string typed = ToGbk(name_->text());
  if (ctx_.catalogue().AddGroup(typed, chosen, before) != 0) {
    add_->setEnabled(true);
    name_->setFocus();
    return;
  }
  // The name as the Catalogue stored it (trimmed, spaces removed).
  std::string stored;
  // Testing single bytes is enough for GBK text: the second byte of a two-byte character is at
  // least 0x40, so it never equals a space, tab or line end.
  for (char c : typed)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') stored += c;
  int index = position_->count() > 0 ? position_->currentIndex() : -1;
  // Keeps the box in the order of the Catalogue without reloading it. With entry 2 chosen, "上"
  // inserts at 2 and pushes the chosen one to 3, while "下" inserts at 3. In an empty box the index
  // is -1 and the entry goes in at 0.
  int insertAt = index < 0 ? position_->count() : (before ? index : index + 1);
  position_->insertItem(insertAt, FromGbk(stored));
  // The box was disabled if it started empty; now it has at least one entry to choose.
  position_->setEnabled(true);
  if (groupAdded_) groupAdded_();
  add_->setEnabled(true);
  name_->clear();
  ctx_.settings().groupcount += 1;
}

}  // namespace zel::console
