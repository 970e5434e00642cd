// The core's window onto whoever drives it: the Qt console, headless mode or a
// test. The core never includes Qt; where it would show a message box or ask a
// yes/no question it calls this interface instead. Texts are GBK bytes.
//
// Calls come from the thread that runs the operation (the console thread for
// Catalogue operations). An implementation that owns widgets marshals to its
// own thread.
#pragma once

#include <string>

namespace zel {

class ConsolePort {
 public:
  virtual ~ConsolePort() = default;
  // A message box with an OK button.
  virtual void ShowMessage(const std::string& text) = 0;
  // A yes/no question; true for yes.
  virtual bool AskYesNo(const std::string& question) = 0;
  // A question whose yes destroys something: where a person answers, a
  // plain Enter says no.
  virtual bool AskDestructive(const std::string& question) { return AskYesNo(question); }
};

// Headless mode: messages go to standard error in the locale's encoding,
// questions are answered with the given default.
class HeadlessPort : public ConsolePort {
 public:
  explicit HeadlessPort(bool answer = true) : answer_(answer) {}
  void ShowMessage(const std::string& text) override;
  bool AskYesNo(const std::string& question) override;

 private:
  bool answer_;
};

}  // namespace zel
