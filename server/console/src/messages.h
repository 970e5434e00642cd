// The console's message interface: message boxes, yes/no questions, the
// refusal beep and the running of modal dialogs all go through one object,
// so that the core (through zel::ConsolePort) and the console's own windows
// share it and a test can answer in place of a person.
//
// Threading: meant for the console thread. A call from another thread is
// carried over to the console thread and waits there for the answer.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <filesystem>
#include <functional>
#include <string>

#include "zel/catalogue/console_port.h"

class QDialog;
class QWidget;

namespace zel::console {

// The console's message boxes, questions, beep and modal dialogs, in one place.
class CConsoleMessages : public QObject, public zel::ConsolePort {
  Q_OBJECT
 public:
  enum class Kind { Message, Question, Beep };

  // Answers a message box (the result is ignored), a question (true: yes) or
  // records a beep. Installed by tests; without one, real boxes are shown.
  using Responder = std::function<bool(Kind kind, const QString& text)>;
  // Runs a modal dialog in place of QDialog::exec and gives its result.
  using DialogRunner = std::function<int(QDialog& dialog)>;
  // Opens a file or folder on disk with the desktop's program for it; false
  // when there is none or it could not be started.
  using Opener = std::function<bool(const std::filesystem::path& p)>;

  explicit CConsoleMessages(QObject* parent = nullptr);

  // Parent window of the boxes (the main window once it exists).
  void SetOwner(QWidget* owner) { owner_ = owner; }
  void SetResponder(Responder r) { responder_ = std::move(r); }
  void SetDialogRunner(DialogRunner r) { runner_ = std::move(r); }
  // Without one, the desktop's opener through Qt (xdg-open or the like).
  void SetOpener(Opener o) { opener_ = std::move(o); }

  // zel::ConsolePort: texts from the core are GBK bytes.
  void ShowMessage(const std::string& gbk) override;
  bool AskYesNo(const std::string& gbk) override;
  bool AskDestructive(const std::string& gbk) override;

  void Message(const QString& text);
  // A yes/no question; with defaultNo (a question whose yes deletes or
  // discards something) the box's default button is 否.
  bool Ask(const QString& text, bool defaultNo = false);
  // The window a box is centred over: the modal dialog in front, else the
  // owner while it is visible, else none (the box takes the screen's middle).
  QWidget* BoxParent() const;
  // While a responder answers a question: whether the box would default to 否.
  bool questionDefaultsToNo() const { return defaultNo_; }
  void Beep();
  int Exec(QDialog& dialog);
  // Opens p with the desktop's opener. Where that fails, a message box tells
  // what could not be opened (failure) and gives the path on a line of its
  // own, to be selected and copied. True when opened.
  bool Open(const std::filesystem::path& p, const QString& failure);

 private:
  void ShowOnConsoleThread(const QString& text);
  bool AskOnConsoleThread(const QString& text, bool defaultNo);

  QPointer<QWidget> owner_;
  Responder responder_;
  DialogRunner runner_;
  Opener opener_;
  bool defaultNo_ = false;
};

}  // namespace zel::console
