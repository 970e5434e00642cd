// The console's small windows: the login dialog "登录", the password prompt
// "输入口令", the start-up picture, the about box and the add-group dialog
// "增加组".
//
// Console thread only.
#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimer;

namespace zel::console {

class ConsoleContext;

// "登录": the console login (start-up step 7). Accepted when the user logged
// in, rejected by "退出".
class CLoginDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CLoginDialog(ConsoleContext& ctx, QWidget* parent = nullptr);
  QLineEdit* nameEdit() const { return name_; }
  QLineEdit* passwordEdit() const { return password_; }
  QPushButton* loginButton() const { return login_; }
  QPushButton* quitButton() const { return quit_; }
  // Button "登录".
  void Login();

 private:
  ConsoleContext& ctx_;
  QLineEdit* name_;
  QLineEdit* password_;
  QPushButton* login_;
  QPushButton* quit_;
};

// "输入口令": accepted with the console user's or root's password.
class PasswordPromptDialog : public QDialog {
  Q_OBJECT
 public:
  explicit PasswordPromptDialog(ConsoleContext& ctx, QWidget* parent = nullptr);
  QLineEdit* passwordEdit() const { return password_; }
  QPushButton* confirmButton() const { return confirm_; }
  // Button "确认".
  void Confirm();

 private:
  ConsoleContext& ctx_;
  QLineEdit* password_;
  QPushButton* confirm_;
};

// The start-up picture: borderless, centred, closed after 1500 ms or by any
// key or mouse button in the program.
class SplashWindow : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kShowMs = 1500;
  explicit SplashWindow(QWidget* parent = nullptr);
  ~SplashWindow() override;
  // Shows it and starts the timer.
  void Start();

 signals:
  void closed();

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  QTimer* timer_;
  bool filtering_ = false;
};

// "关于 ZEL": the program icon, the product name with version 3.0, "确定".
class CAboutDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CAboutDialog(QWidget* parent = nullptr);
};

// "增加组": a Group added before or after the chosen one; stays open for more.
class CAddGroupDialog : public QDialog {
  Q_OBJECT
 public:
  // selected: the tree's selected Group (the default position); groupAdded
  // rebuilds the tree after each addition.
  CAddGroupDialog(ConsoleContext& ctx, const std::string& selected,
                  std::function<void()> groupAdded, QWidget* parent = nullptr);
  QComboBox* positionBox() const { return position_; }
  QRadioButton* upRadio() const { return up_; }
  QRadioButton* downRadio() const { return down_; }
  QLineEdit* nameEdit() const { return name_; }
  QPushButton* addButton() const { return add_; }
  // Button "增加".
  void Add();

 private:
  ConsoleContext& ctx_;
  std::function<void()> groupAdded_;
  QComboBox* position_;
  QRadioButton* up_;
  QRadioButton* down_;
  QLineEdit* name_;
  QPushButton* add_;
};

}  // namespace zel::console
