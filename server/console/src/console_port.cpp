// The console as the server's port: see console_port.h.
#include "console_port.h"

#include <QCoreApplication>
#include <QThread>

#include "context.h"
#include "main_frame.h"
#include "messages.h"
#include "text.h"
#include "variable_dialogs.h"

namespace zel::console {

void CConsolePort::Attach(CMainFrame* frame, ConsoleContext* ctx) {
  frame_ = frame;
  ctx_ = ctx;
}

template <typename F>
void CConsolePort::Post(F&& fn) {
  CMainFrame* frame = frame_.data();
  if (!frame) return;
  // A queued call is dropped with its target when the window goes first.
  QMetaObject::invokeMethod(frame, std::forward<F>(fn), Qt::QueuedConnection);
}

template <typename F>
void CConsolePort::OnConsoleThread(F&& fn) {
  if (QThread::currentThread() == qApp->thread()) {
    fn();
    return;
  }
  QMetaObject::invokeMethod(&messages_, std::forward<F>(fn), Qt::BlockingQueuedConnection);
}

void CConsolePort::ShowMessage(const std::string& text) { messages_.ShowMessage(text); }

bool CConsolePort::AskYesNo(const std::string& question) { return messages_.AskYesNo(question); }

bool CConsolePort::EnterVariableValues(const std::vector<Variable*>& variables) {
  if (!ctx_) return false;
  bool ok = false;
  OnConsoleThread([&] {
    std::string names;
    for (const Variable* v : variables)
      if (v) names += v->name + ";";
    VariableValuesDialog dialog(*ctx_, names, frame_.data());
    ok = messages_.Exec(dialog) == QDialog::Accepted && dialog.confirmed();
  });
  return ok;
}

void CConsolePort::ShowUndefinedVariables(const std::string& names) {
  OnConsoleThread([&] {
    UndefinedVariablesDialog dialog(names, frame_.data());
    messages_.Exec(dialog);
  });
}

void CConsolePort::SetRunStatus(const std::string& text) {
  QString t = FromGbk(text);
  Post([f = frame_, t] {
    if (f) f->SetRunStatusText(t);
  });
}

void CConsolePort::SetTrayPicture(TrayPicture picture) {
  bool busy = picture == TrayPicture::Busy;
  Post([f = frame_, busy] {
    if (f) f->OnTrayPicture(busy);
  });
}

void CConsolePort::RunQueueChanged() {
  Post([f = frame_] {
    if (f) f->OnRunQueueChanged();
  });
}

void CConsolePort::RunStarted() {
  Post([f = frame_] {
    if (f) f->OnRunStarted();
  });
}

void CConsolePort::RunEnded() {
  Post([f = frame_] {
    if (f) f->OnRunEnded();
  });
}

}  // namespace zel::console
