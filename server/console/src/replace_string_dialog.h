// Two tools on the Groups the console user may use: "替换串", which replaces
// a text in the SQL of every Item of the checked Groups, and "查询组变量",
// which lists the Variables a Group's Items use as a client sees them.
//
// Console thread only.
#pragma once

#include <QDialog>
#include <functional>
#include <string>

class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableWidget;

namespace zel::console {

class ConsoleContext;

class ReplaceStringDialog : public QDialog {
  Q_OBJECT
 public:
  // current: the text of the group tree's selected node; refreshList empties
  // and refills the console's item list for a Group.
  ReplaceStringDialog(ConsoleContext& ctx, const std::string& current,
                      std::function<void(const std::string&)> refreshList,
                      QWidget* parent = nullptr);

  // False when the user may use no Group: the dialog is not to be shown.
  bool HasGroups() const;

  QLineEdit* findEdit() const { return find_; }
  QLineEdit* replaceEdit() const { return replace_; }
  QListWidget* groupList() const { return groups_; }
  QPushButton* replaceAllButton() const { return replaceAll_; }
  QPushButton* selectAllButton() const { return selectAll_; }
  QPushButton* clearAllButton() const { return clearAll_; }
  QPushButton* cancelButton() const { return cancel_; }

  // Button "替换全部". Returns the number of passes made (-1 when nothing ran).
  int ReplaceAll();

 private:
  void CheckAll(bool on);
  int ReplaceInChecked(const std::string& find, const std::string& replacement);

  ConsoleContext& ctx_;
  std::string current_;
  std::function<void(const std::string&)> refreshList_;
  QLineEdit* find_;
  QLineEdit* replace_;
  QListWidget* groups_;
  QPushButton* replaceAll_;
  QPushButton* selectAll_;
  QPushButton* clearAll_;
  QPushButton* cancel_;
};

class GroupVariablesDialog : public QDialog {
  Q_OBJECT
 public:
  explicit GroupVariablesDialog(ConsoleContext& ctx, QWidget* parent = nullptr);

  QComboBox* groupBox() const { return group_; }
  QTableWidget* list() const { return list_; }
  QPushButton* queryButton() const { return query_; }
  QPushButton* closeButton() const { return close_; }

  // Button "查询".
  void Query();

 private:
  ConsoleContext& ctx_;
  QComboBox* group_;
  QTableWidget* list_;
  QPushButton* query_;
  QPushButton* close_;
};

}  // namespace zel::console
