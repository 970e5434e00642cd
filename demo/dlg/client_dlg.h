// CZelClientDlg: the window of zelclientdlg, the dialog-based demonstration
// client. It is linked against libZelClientdll.so and calls the library's
// exports directly: one button per export, each reading the fields of its
// frame and showing the result in a message box. Used on the GUI thread only.
#pragma once

#include <QDialog>
#include <QString>

#include <map>

class QGridLayout;
class QGroupBox;
class QLineEdit;
class QPushButton;

namespace zel::demo {

class CZelClientDlg : public QDialog {
 public:
  explicit CZelClientDlg(QWidget* parent = nullptr);

  // The field or button with the control id (1000 to 1040); null for an id
  // that the window does not have.
  QLineEdit* Field(int id) const;
  QPushButton* Button(int id) const;

  // The message for a result code of an export with an integer result
  // (by export name); an empty text means the result shows no message.
  static QString ResultMessage(const char* exportName, int result);

 protected:
  // Shows one result. Message boxes are modal; a test replaces this.
  virtual void ShowMessage(const QString& text);

 private:
  QGroupBox* Frame(const char* title);
  QLineEdit* AddField(QGridLayout* grid, int row, const char* label, int id, const char* initial);
  QPushButton* AddButton(const char* text, int id, void (CZelClientDlg::*handler)());
  bool Int(int id, int* value);
  void ShowResult(const char* exportName, int result);
  void ShowText(char* text);  // takes the library's text result
  void ShowAbout();

  void OnConnect();
  void OnUserGroups();
  void OnGroupVars();
  void OnExecGroups();
  void OnChangePassword();
  void OnItemText();
  void OnOpResult();
  void OnBespeakTask();
  void OnFinishedTasks();
  void OnTaskResult();
  void OnWaitTasks();
  void OnDeleteTask();

  std::map<int, QLineEdit*> fields_;
  std::map<int, QPushButton*> buttons_;
};

}  // namespace zel::demo
