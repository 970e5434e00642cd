// The Variable screens: the definition dialog "变量定义", the list of
// undefined Variables "没有定义的变量", the value entry "录入变量值" and the
// hint list that the SQL editor opens after ":".
//
// Console thread only.
#pragma once

#include <QDialog>
#include <QWidget>
#include <string>
#include <vector>

class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;

namespace zel {
class VariableList;
}

namespace zel::console {

class ConsoleContext;

// "变量定义": add and delete Variable definitions; the list is saved when the
// dialog closes after a change.
class VariableDefinitionDialog : public QDialog {
  Q_OBJECT
 public:
  VariableDefinitionDialog(ConsoleContext& ctx, QWidget* parent = nullptr);

  QLineEdit* nameEdit() const { return name_; }
  QLineEdit* descriptionEdit() const { return description_; }
  QRadioButton* stringRadio() const { return string_; }
  QRadioButton* numberRadio() const { return number_; }
  QTableWidget* list() const { return list_; }
  QPushButton* addButton() const { return add_; }
  QPushButton* deleteButton() const { return delete_; }
  QPushButton* exitButton() const { return exit_; }
  bool changed() const { return changed_; }

  void done(int result) override;

 private:
  void OnAdd();
  void OnDelete();
  void AddRow(const std::string& name, char type, const std::string& description);

  ConsoleContext& ctx_;
  QLineEdit* name_;
  QLineEdit* description_;
  QRadioButton* string_;
  QRadioButton* number_;
  QTableWidget* list_;
  QPushButton* add_;
  QPushButton* delete_;
  QPushButton* exit_;
  bool changed_ = false;
};

// "没有定义的变量": the names, one per line.
class UndefinedVariablesDialog : public QDialog {
  Q_OBJECT
 public:
  // names: GBK, each name followed by "\n".
  UndefinedVariablesDialog(const std::string& names, QWidget* parent = nullptr);
  QPlainTextEdit* namesEdit() const { return names_; }

 private:
  QPlainTextEdit* names_;
};

// "录入变量值": a value for each Variable of a console Run.
class VariableValuesDialog : public QDialog {
  Q_OBJECT
 public:
  // names: GBK, each followed by ";".
  VariableValuesDialog(ConsoleContext& ctx, const std::string& names, QWidget* parent = nullptr);

  QTableWidget* list() const { return list_; }
  QLineEdit* valueEdit() const { return value_; }
  QPushButton* enterButton() const { return enter_; }
  QPushButton* okButton() const { return ok_; }
  QPushButton* cancelButton() const { return cancel_; }

  // After "确定": "[Var List]\n" + name ":" value "\n" per Variable.
  const std::string& valueListText() const { return valueList_; }
  bool confirmed() const { return confirmed_; }

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  void OnSelect();
  void OnEnter();
  void OnOk();

  ConsoleContext& ctx_;
  std::vector<std::string> names_;
  QTableWidget* list_;
  QLineEdit* value_;
  QPushButton* enter_;
  QPushButton* ok_;
  QPushButton* cancel_;
  std::string valueList_;
  bool confirmed_ = false;
};

// The hint list "提示:(ESC)退出": every Variable as "%s(%s %s)"; choosing one
// hands its name to the editor. Not modal: it stays beside the caret.
class VariableHintList : public QWidget {
  Q_OBJECT
 public:
  VariableHintList(const VariableList& variables, QWidget* parent);
  QListWidget* list() const { return list_; }
  // Chooses entry row, as a double-click does (once: the list then closes).
  void Choose(int row);
  // The list's keys, wherever they were typed: arrows and page keys move
  // the current entry, Enter chooses it, Escape closes the list. False for
  // any other key.
  bool HandleKey(QKeyEvent* e);

 signals:
  void chosen(const QString& name);

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  QListWidget* list_;
  bool chosen_ = false;
};

// "字符串" for type "0", "数字" otherwise.
QString VariableTypeText(char type);

}  // namespace zel::console
