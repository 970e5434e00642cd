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

// Carries calls from the engine's threads over to the console thread, in two ways. Notifications
// go through Post, which queues a call on the window and returns, or does nothing while no window
// is attached. Questions and dialogs that need an answer block the calling thread until the
// console thread has run them. The window and context pointers are shared state: they change under
// attachMutex_ here, and queued calls test the window pointer again when they run, since a detach
// may have come in between.
void CConsolePort::Attach(CMainFrame* frame, ConsoleContext* ctx) {
  std::lock_guard<std::mutex> lock(attachMutex_);
  frame_ = frame;
  ctx_ = ctx;
}

template <typename F>
void CConsolePort::Post(F&& fn) {
  // The window stays alive while the lock is held (it is detached before it
  // goes); a posted call whose window has gone since is dropped by Qt.
  std::lock_guard<std::mutex> lock(attachMutex_);
  if (!frame_) return;
  QMetaObject::invokeMethod(frame_, std::forward<F>(fn), Qt::QueuedConnection);
}

template <typename F>
void CConsolePort::OnConsoleThread(F&& fn) {
  // A blocking queued call to the thread it is made from would deadlock, so on the console thread
  // the function runs directly.
  if (QThread::currentThread() == qApp->thread()) {
    fn();
    return;
  }
  // The receiver is messages_, not the window, so this path also works while nothing is attached.
  // Because the caller waits, lambdas passed here may capture its locals by reference.
  QMetaObject::invokeMethod(&messages_, std::forward<F>(fn), Qt::BlockingQueuedConnection);
}

void CConsolePort::ShowMessage(const std::string& text) { messages_.ShowMessage(text); }

bool CConsolePort::AskYesNo(const std::string& question) { return messages_.AskYesNo(question); }

bool CConsolePort::AskDestructive(const std::string& question) {
  return messages_.AskDestructive(question);
}

bool CConsolePort::EnterVariableValues(const std::vector<Variable*>& variables) {
  // Stays false, which counts as cancelled, when no context is attached or the dialog is not
  // confirmed.
  bool ok = false;
  OnConsoleThread([&] {
    // On the console thread, where Attach runs: no lock needed.
    if (!ctx_) return;
    std::string names;
    // Null entries are skipped and each name is closed by a semicolon: variables A and B give
    // "A;B;".
    for (const Variable* v : variables)
      if (v) names += v->name + ";";
    VariableValuesDialog dialog(*ctx_, names, frame_);
    ok = messages_.Exec(dialog) == QDialog::Accepted && dialog.confirmed();
  });
  return ok;
}

void CConsolePort::ShowUndefinedVariables(const std::string& names) {
  OnConsoleThread([&] {
    UndefinedVariablesDialog dialog(names, frame_);
    messages_.Exec(dialog);
  });
}

void CConsolePort::SetRunStatus(const std::string& text) {
  // Converted before posting and captured by value, because the caller's text may be gone when the
  // queued call runs.
  QString t = FromGbk(text);
  Post([t, this] {
    if (CMainFrame* f = frame_) f->SetRunStatusText(t);
  });
}

void CConsolePort::SetTrayPicture(TrayPicture picture) {
  bool busy = picture == TrayPicture::Busy;
  Post([busy, this] {
    if (CMainFrame* f = frame_) f->OnTrayPicture(busy);
  });
}

void CConsolePort::RunQueueChanged() {
  Post([this] {
    if (CMainFrame* f = frame_) f->OnRunQueueChanged();
  });
}

void CConsolePort::SetRunGate(bool running) {
  std::lock_guard<std::mutex> lock(attachMutex_);
  if (ctx_) ctx_->startGate().Set(StartRunGate::kRun, running);
}

void CConsolePort::RunStarted() {
  // The gate changes before the window's call is queued, so other threads see the new state
  // without waiting for the console thread.
  SetRunGate(true);
  Post([this] {
    if (CMainFrame* f = frame_) f->OnRunStarted();
  });
}

void CConsolePort::RunEnded() {
  SetRunGate(false);
  Post([this] {
    if (CMainFrame* f = frame_) f->OnRunEnded();
  });
}

void CConsolePort::RunStartCancelled() {
  SetRunGate(false);
  Post([this] {
    if (CMainFrame* f = frame_) f->CancelRunStart();
  });
}

}  // namespace zel::console
