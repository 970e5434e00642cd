// Message boxes, questions, beeps and modal dialogs of the console.
#include "messages.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QThread>

#include "text.h"

namespace zel::console {

namespace {
const QString& BoxTitle() {
  static const QString title = QStringLiteral("ZEL");
  return title;
}
bool OnConsoleThread() { return QThread::currentThread() == qApp->thread(); }
}  // namespace

CConsoleMessages::CConsoleMessages(QObject* parent) : QObject(parent) {}

void CConsoleMessages::ShowMessage(const std::string& gbk) { Message(FromGbk(gbk)); }

bool CConsoleMessages::AskYesNo(const std::string& gbk) { return Ask(FromGbk(gbk)); }

void CConsoleMessages::Message(const QString& text) {
  if (OnConsoleThread()) {
    ShowOnConsoleThread(text);
    return;
  }
  QMetaObject::invokeMethod(this, [this, text] { ShowOnConsoleThread(text); },
                            Qt::BlockingQueuedConnection);
}

bool CConsoleMessages::Ask(const QString& text) {
  if (OnConsoleThread()) return AskOnConsoleThread(text);
  bool answer = false;
  QMetaObject::invokeMethod(this, [this, text, &answer] { answer = AskOnConsoleThread(text); },
                            Qt::BlockingQueuedConnection);
  return answer;
}

void CConsoleMessages::ShowOnConsoleThread(const QString& text) {
  if (responder_) {
    responder_(Kind::Message, text);
    return;
  }
  QMessageBox::information(owner_, BoxTitle(), text);
}

bool CConsoleMessages::AskOnConsoleThread(const QString& text) {
  if (responder_) return responder_(Kind::Question, text);
  return QMessageBox::question(owner_, BoxTitle(), text, QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::Yes) == QMessageBox::Yes;
}

void CConsoleMessages::Beep() {
  if (responder_) {
    responder_(Kind::Beep, QString());
    return;
  }
  QApplication::beep();
}

int CConsoleMessages::Exec(QDialog& dialog) {
  if (runner_) return runner_(dialog);
  return dialog.exec();
}

}  // namespace zel::console
