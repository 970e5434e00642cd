// "逻辑链": the ordered chain of a Group's Items that a Run follows for the
// Group, edited in memory; the Catalogue writes it at its next save.
//
// Console thread only.
#pragma once

#include <QDialog>
#include <string>

class QComboBox;
class QListWidget;
class QPushButton;

namespace zel::console {

class ConsoleContext;

class LogicLinkDialog : public QDialog {
  Q_OBJECT
 public:
  // current: the text of the group tree's selected node (the root's text
  // "项目组列表" selects no Group).
  LogicLinkDialog(ConsoleContext& ctx, const std::string& current, QWidget* parent = nullptr);

  // False when the user may use no Group: the dialog is not to be shown.
  bool HasGroups() const;

  QComboBox* groupBox() const { return group_; }
  QListWidget* availableList() const { return available_; }
  QListWidget* chainList() const { return chain_; }
  QPushButton* rightButton() const { return right_; }
  QPushButton* leftButton() const { return left_; }
  QPushButton* upButton() const { return up_; }
  QPushButton* downButton() const { return down_; }
  QPushButton* addAllButton() const { return addAll_; }
  QPushButton* removeAllButton() const { return removeAll_; }
  QPushButton* okButton() const { return ok_; }
  QPushButton* cancelButton() const { return cancel_; }

  // Button "确定": stores the chain into the chosen Group and closes.
  void Store();

 private:
  void FillLists(const std::string& group);
  void OnGroupChanged(int index);
  static void MoveSelected(QListWidget* from, QListWidget* to);
  static void MoveAll(QListWidget* from, QListWidget* to);
  void MoveUp();
  void MoveDown();

  ConsoleContext& ctx_;
  QComboBox* group_;
  QListWidget* available_;
  QListWidget* chain_;
  QPushButton* right_;
  QPushButton* left_;
  QPushButton* up_;
  QPushButton* down_;
  QPushButton* addAll_;
  QPushButton* removeAll_;
  QPushButton* ok_;
  QPushButton* cancel_;
  bool filling_ = false;
};

}  // namespace zel::console
