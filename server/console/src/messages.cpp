// Message boxes, questions, beeps and modal dialogs of the console.
#include "messages.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QUrl>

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

bool CConsoleMessages::AskDestructive(const std::string& gbk) { return Ask(FromGbk(gbk), true); }

void CConsoleMessages::Message(const QString& text) {
  if (OnConsoleThread()) {
    ShowOnConsoleThread(text);
    return;
  }
  QMetaObject::invokeMethod(
      this, [this, text] { ShowOnConsoleThread(text); }, Qt::BlockingQueuedConnection);
}

bool CConsoleMessages::Ask(const QString& text, bool defaultNo) {
  if (OnConsoleThread()) return AskOnConsoleThread(text, defaultNo);
  bool answer = false;
  QMetaObject::invokeMethod(
      this, [this, text, defaultNo, &answer] { answer = AskOnConsoleThread(text, defaultNo); },
      Qt::BlockingQueuedConnection);
  return answer;
}

void CConsoleMessages::ShowOnConsoleThread(const QString& text) {
  if (responder_) {
    responder_(Kind::Message, text);
    return;
  }
  // Qt's own button texts are English without a translation: the console
  // names its buttons itself.
  QMessageBox box(QMessageBox::Information, BoxTitle(), text, QMessageBox::Ok, BoxParent());
  box.button(QMessageBox::Ok)->setText(G("确定"));
  // A message may carry a path or a reason worth copying.
  box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  box.exec();
}

bool CConsoleMessages::AskOnConsoleThread(const QString& text, bool defaultNo) {
  if (responder_) {
    defaultNo_ = defaultNo;
    bool yes = responder_(Kind::Question, text);
    defaultNo_ = false;
    return yes;
  }
  QMessageBox box(QMessageBox::Question, BoxTitle(), text, QMessageBox::Yes | QMessageBox::No,
                  BoxParent());
  box.setDefaultButton(defaultNo ? QMessageBox::No : QMessageBox::Yes);
  box.button(QMessageBox::Yes)->setText(G("是(&Y)"));
  box.button(QMessageBox::No)->setText(G("否(&N)"));
  return box.exec() == QMessageBox::Yes;
}

QWidget* CConsoleMessages::BoxParent() const {
  // A box centres over its parent: the dialog in front (the login dialog
  // before the main window is shown), else the main window when it is seen.
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  if (owner_ && owner_->isVisible()) return owner_;
  return nullptr;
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

bool CConsoleMessages::Open(const std::filesystem::path& p, const QString& failure) {
  bool opened;
  if (opener_) {
    opened = opener_(p);
  } else {
    // False where the desktop has no launcher (no xdg-open or the like).
    opened = QDesktopServices::openUrl(
        QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(p.native()))));
  }
  if (!opened) Message(failure + QLatin1Char('\n') + PathText(p));
  return opened;
}

}  // namespace zel::console
