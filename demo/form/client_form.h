// CZelClientForm: the window of zelclientform, the form-based demonstration
// client. It calls libZelClientdll.so through the functions that
// ZelClientLibrary bound by name: one button per export, each reading the
// fields of its frame and showing the result in a message box. Used on the
// GUI thread only.
#pragma once

#include <QString>
#include <QWidget>

class QGridLayout;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace zel::demo {

struct ZelClientApi;

class CZelClientForm : public QWidget {
 public:
  // api must stay valid for the window's life.
  explicit CZelClientForm(const ZelClientApi& api, QWidget* parent = nullptr);

  // The message of a connect result; empty: no message.
  static QString ConnectMessage(int result);

 protected:
  // Shows one result. Message boxes are modal; a test replaces this.
  virtual void ShowMessage(const QString& text);

 private:
  QGroupBox* Frame(const char* title, const char* name);
  QLineEdit* AddField(QGridLayout* grid, int row, const char* label, const char* name,
                      const char* initial);
  QPushButton* AddButton(QGridLayout* grid, int row, const char* text, const char* name,
                         void (CZelClientForm::*handler)());
  QLineEdit* F(const char* name) const;
  bool Int(const char* name, int* value);
  void ShowNumber(int result);
  void ShowText(char* text);  // takes the library's text result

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

  const ZelClientApi& api_;
  QRadioButton* allFiles_ = nullptr;
  QRadioButton* officeFiles_ = nullptr;
};

}  // namespace zel::demo
