// The task management and online client screens.
#include "report_list.h"
#include "task_dialogs.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <algorithm>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <string>
#include <vector>

#include "context.h"
#include "messages.h"
#include "text.h"
#include "zel/server/server.h"
#include "zel/net/network_service.h"
#include "zel/tasks/task_repeat.h"
#include "zel/tasks/task_store.h"

namespace zel::console {

// ---- TaskManagementDialog

TaskManagementDialog::TaskManagementDialog(ConsoleContext& ctx, QWidget* parent)
    : QDialog(parent), ctx_(ctx) {
  setWindowTitle(G("任务管理"));
  user_ = new QLineEdit(this);
  user_->setObjectName(QStringLiteral("1001"));
  list_ = ReportList(
      {G("任务编号"), G("执行的组"), G("变量及值"), G("预订用户"), G("预订时间"), G("执行时间"),
       G("执行状态"), G("结果状态"), G("结果存放路径"), G("任务描述"), G("重复")},
      {70, 70, 70, 70, 70, 70, 70, 70, 100, 130, 50}, this, QStringLiteral("1006"));
  // The two times ("YYYY-MM-DD hh:mm:ss") are shown whole.
  const int timeWidth =
      list_->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00 00:00:00")) + 16;
  // Columns 4 and 5 are the booking and execution times. Their width is measured in the list's own
  // font with 16 pixels to spare, and never falls below the 70 given above.
  for (int column : {4, 5}) list_->setColumnWidth(column, std::max(70, timeWidth));
  query_ = Button("查询", "1076", this);
  delete_ = Button("删除任务", "1045", this);
  exit_ = Button("退出", "2", this);

  // The fixed explanation of the state numbers.
  auto* legend = new QLabel(G("任务状态:\n 0:等待执行\n 1:正在执行\n 2:执行完成\n"
                              "结果状态:\n-1:由于错误未执行\n 0:客户未取走结果\n 1:客户已取走结果"),
                            this);
  legend->setObjectName(QStringLiteral("legend"));
  legend->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel(G("预订任务的用户名:"), this));
  top->addWidget(user_, 1);
  top->addWidget(query_);
  top->addWidget(delete_);
  top->addWidget(exit_);
  auto* middle = new QHBoxLayout;
  middle->addWidget(list_, 1);
  middle->addWidget(legend);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(middle, 1);
  resize(1000, 360);

  connect(query_, &QPushButton::clicked, this, &TaskManagementDialog::OnQuery);
  connect(delete_, &QPushButton::clicked, this, &TaskManagementDialog::OnDelete);
  connect(exit_, &QPushButton::clicked, this, &QDialog::reject);
}

void TaskManagementDialog::OnQuery() {
  // Emptied first, so a failed query does not leave the previous user's tasks on screen.
  list_->setRowCount(0);
  TaskStore* store = ctx_.server().tasks();
  std::vector<Task> rows;
  // A missing store is given the same code as a failed connection. That code, -1, brings two
  // messages, the connection one and then the general one; any other failure brings only the
  // general one.
  int rc = store ? store->ListUserTasks(ToGbk(user_->text()), rows) : -1;
  if (rc == -1) ctx_.messages().Message(G(kTaskConnectFailedMessage));
  if (rc != 0) {
    ctx_.messages().Message(G(kTaskQueryFailedMessage));
    return;
  }
  // A repeating Task (booked with ZEL task add --every) says how often.
  TaskRepeats repeats(ctx_.server().home());
  for (const Task& t : rows) {
    // No entry for the task leaves the last column empty. Whatever is neither daily nor weekly is
    // shown as monthly, so a new TaskEvery value needs its own case here.
    std::optional<TaskRepeat> r = repeats.Of(t.id);
    const char* every = !r                             ? ""
                        : r->every == TaskEvery::kDay  ? "每天"
                        : r->every == TaskEvery::kWeek ? "每周"
                                                       : "每月";
    // The cells must follow the order of the headings in the constructor. The number has to stay
    // in column 0, where OnDelete reads it back.
    AddRow(list_,
           {QString::number(t.id), FromGbk(t.groups), FromGbk(t.varval), FromGbk(t.user),
            FromGbk(t.bespeaktime), FromGbk(t.exectime), QString::number(t.execfd),
            QString::number(t.getfd), FromGbk(t.path), FromGbk(t.taskdescription), G(every)});
  }
}

void TaskManagementDialog::OnDelete() {
  int row = list_->currentRow();
  // Qt can keep a current row after its selection is gone, so both are checked; otherwise a task
  // that is not highlighted could be deleted.
  if (row < 0 || !list_->selectionModel()->isRowSelected(row, QModelIndex())) return;
  QTableWidgetItem* cell = list_->item(row, 0);
  long long id = 0;
  // The list holds no Task records, so the number is parsed back from the cell's text.
  bool parsed = cell && ParseTaskNumber(ToGbk(cell->text()), &id);
  TaskStore* store = ctx_.server().tasks();
  // Two codes are made up here: -1 without a store, which brings both messages, and -2 for a
  // number that cannot be parsed, which brings only the delete message. DeleteTask runs only with
  // a store and a parsed number.
  int rc = store && parsed ? store->DeleteTask(id) : (store ? -2 : -1);
  // As with the query, a missing connection makes the delete fail as well.
  if (rc == -1) ctx_.messages().Message(G(kTaskConnectFailedMessage));
  if (rc != 0) ctx_.messages().Message(G(kTaskDeleteFailedMessage));
  // The repeat is kept apart from the task store, so it is cleared separately, and only after the
  // task itself was deleted; a task that remains keeps its repeat.
  if (rc == 0) TaskRepeats(ctx_.server().home()).Set(id, std::nullopt);
  list_->removeRow(row);
}

// ---- OnlineClientsDialog

OnlineClientsDialog::OnlineClientsDialog(ConsoleContext& ctx, QWidget* parent)
    : QDialog(parent), ctx_(ctx) {
  setWindowTitle(G("查看在线客户"));
  list_ = ReportList({G("IP地址"), G("用户名"), QStringLiteral("ID")}, {130, 100, 70}, this,
                     QStringLiteral("1006"));
  refresh_ = Button("刷新", "1", this);
  close_ = Button("关闭", "2", this);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(refresh_);
  buttons->addWidget(close_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list_, 1);
  layout->addLayout(buttons);
  resize(340, 300);
  connect(refresh_, &QPushButton::clicked, this, &OnlineClientsDialog::Refresh);
  connect(close_, &QPushButton::clicked, this, &QDialog::reject);
  // Fills the list before the dialog is first shown. It must come after list_ is created, since
  // Refresh uses it at once.
  Refresh();
}

void OnlineClientsDialog::Refresh() {
  // Emptied before the network is checked, so without a network service the list is empty and does
  // not show clients from an earlier refresh.
  list_->setRowCount(0);
  NetworkService* network = ctx_.server().network();
  if (!network) return;
  // The entries as records, in login order: the same rows as the list's text
  // form ("address|user|socket;"), without splitting a user name whose
  // double-byte character has "|" as its second byte.
  for (const OnlineEntry& e : network->online().Entries())
    AddRow(list_, {FromGbk(e.address), FromGbk(e.user), QString::number(e.socket)});
}

}  // namespace zel::console
