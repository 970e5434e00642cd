// A console port for the tests: records every message and question and
// answers the questions from a queue (yes when the queue is empty).
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "zel/catalogue/console_port.h"

namespace zeltest {

class RecordingPort : public zel::ConsolePort {
 public:
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  bool AskYesNo(const std::string& question) override {
    questions.push_back(question);
    if (answers.empty()) return true;
    bool a = answers.front();
    answers.pop_front();
    return a;
  }
  // The last message, or "" when none was shown.
  std::string Last() const { return messages.empty() ? std::string() : messages.back(); }
  void Clear() {
    messages.clear();
    questions.clear();
  }

  std::vector<std::string> messages;
  std::vector<std::string> questions;
  std::deque<bool> answers;
};

}  // namespace zeltest
