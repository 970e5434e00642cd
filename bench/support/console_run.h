// What the Run benchmarks share: a monotonic clock, a port that answers
// nobody, and one console Run of the Group "bench" of a home.
#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "zel/catalogue/catalogue.h"
#include "zel/catalogue/server_log.h"
#include "zel/catalogue/settings.h"
#include "zel/catalogue/variables.h"
#include "zel/engine/run_driver.h"
#include "zel/engine/run_engine.h"
#include "zel/engine/run_port.h"
#include "support/clock.h"

namespace zelbench {

// Messages go to standard error; every question is answered yes.
class QuietPort : public zel::RunPort {
 public:
  void ShowMessage(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
  bool AskYesNo(const std::string&) override { return true; }
};

// One console Run of the Group "bench" of home, in this process; nothing
// when the start is refused.
inline std::optional<zel::RunSummary> RunBenchGroup(const std::filesystem::path& home) {
  zel::Home h(home);
  zel::Settings settings;
  zel::LoadSettings(h, settings);
  QuietPort port;
  zel::ServerLog log(h);
  zel::Catalogue catalogue(h, port, log);
  catalogue.LoadGroups(settings.groupcount);
  catalogue.LoadItems("bench");
  catalogue.SetGroupExecute("bench", true);
  zel::VariableList variables;
  zel::RunEngine engine;
  zel::RunDriver driver(engine, catalogue, variables, settings, port);
  if (driver.StartConsoleRun() != zel::RunStartResult::kStarted) return std::nullopt;
  driver.WaitRunEnd();
  return driver.LastRun();
}

}  // namespace zelbench
