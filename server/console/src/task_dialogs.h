// The two screens of the server's traffic with its clients: "任务管理" lists
// one user's booked tasks from the task store and deletes tasks in any
// state; "查看在线客户" lists the clients logged in over the network.
//
// Console thread only.
#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;
class QTableWidget;

namespace zel::console {

class ConsoleContext;

// "任务管理".
class TaskManagementDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TaskManagementDialog(ConsoleContext& ctx, QWidget* parent = nullptr);

  QLineEdit* userEdit() const { return user_; }
  QTableWidget* list() const { return list_; }
  QPushButton* queryButton() const { return query_; }
  QPushButton* deleteButton() const { return delete_; }
  QPushButton* exitButton() const { return exit_; }

  void OnQuery();
  void OnDelete();

 private:
  ConsoleContext& ctx_;
  QLineEdit* user_;
  QTableWidget* list_;
  QPushButton* query_;
  QPushButton* delete_;
  QPushButton* exit_;
};

// "查看在线客户".
class OnlineClientsDialog : public QDialog {
  Q_OBJECT
 public:
  explicit OnlineClientsDialog(ConsoleContext& ctx, QWidget* parent = nullptr);

  QTableWidget* list() const { return list_; }
  QPushButton* refreshButton() const { return refresh_; }
  QPushButton* closeButton() const { return close_; }

  void Refresh();

 private:
  ConsoleContext& ctx_;
  QTableWidget* list_;
  QPushButton* refresh_;
  QPushButton* close_;
};

}  // namespace zel::console
