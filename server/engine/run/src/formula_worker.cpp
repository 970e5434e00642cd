// The formula worker of a Run: waits for RunGroups whose fetch is done,
// evaluates their formulas, fills their templates, marks them done, and ends
// the Run. See run_driver.h and formula_engine.h.
#include <system_error>

#include "zel/catalogue/catalogue.h"
#include "zel/catalogue/settings.h"
#include "zel/engine/copy_results.h"
#include "zel/engine/formula_engine.h"
#include "zel/engine/result_files.h"
#include "zel/engine/run_driver.h"
#include "zel/engine/run_port.h"

namespace fs = std::filesystem;

namespace zel {

namespace {

// The files of a RunGroup's formula evaluation: the Group's formula file, and
// in the RunGroup's result folder its data file, its own work file and the
// op and operr files the evaluation writes.
FormulaFiles GroupFormulaFiles(const RunGroup& g, const Home& home) {
  const std::string& n = g.groupName();
  const fs::path& d = g.resultFolder();
  FormulaFiles files;
  files.formulaFile = home.GroupFile(g.formulaFile());
  files.dataFile = GroupFilePath(d, n, "data.txt");
  files.workFile = GroupFilePath(d, n, "expressionbak.txt");
  files.opFile = GroupFilePath(d, n, "op.txt");
  files.operrFile = GroupFilePath(d, n, "operr.txt");
  return files;
}

// After a complete evaluation: the op file laid out for reading, and the
// data file under its final name.
void FinishResultFiles(const RunGroup& g, const FormulaFiles& files) {
  FormatResultFile(files.opFile, '=', 20, 15);
  std::error_code ec;
  fs::rename(files.dataFile, GroupFilePath(g.resultFolder(), g.groupName(), "datafmt.txt"), ec);
}

}  // namespace

void RunDriver::EvaluateGroupFormulas(RunGroup& g) {
  port_.SetRunStatus("运算启动");
  const FormulaFiles files = GroupFormulaFiles(g, catalogue_.home());
  int rc = EvaluateFormulas(files,
                            FormulaOptionsFromSettings(settings_.computenum, settings_.replaceto0));
  if (rc == kFormulasDone) FinishResultFiles(g, files);
  port_.SetRunStatus("运算完成");

  // The templates, before the formulas-done flag lets clients copy them.
  if (settings_.autocell == 1) {
    port_.SetRunStatus("填表启动");
    FillRunGroupTemplates(g, catalogue_.home().dir(), [this](const std::string& line) {
      std::lock_guard<OwnedMutex> lock(engine_.RunMutex);
      WriteRunLog(line);
    });
  }
}

void RunDriver::PauseWithoutRunMutex(std::unique_lock<OwnedMutex>& lock,
                                     std::chrono::milliseconds pause) {
  lock.unlock();
  std::this_thread::sleep_for(pause);
  lock.lock();
}

void RunDriver::WaitForFetchedRunGroup(std::unique_lock<OwnedMutex>& lock) {
  std::shared_ptr<CountingSemaphore> signal = engine_.GroupReadySignal();
  lock.unlock();
  if (signal) {
    signal->Acquire();
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  lock.lock();
}

void RunDriver::MarkEmptyRunGroupsFetched() {
  // Only with no item worker left: nobody else would ever say so.
  if (engine_.state().LiveWorkerCount != 1) return;
  for (int k = 0; k < engine_.RunGroupCount(); ++k) {
    RunGroup* r = engine_.FindRunGroup(k);
    if (!r->fetchDone() && !r->formulasDone() && !engine_.queue().HasPendingRow(k))
      r->SetFetchDone();
  }
}

void RunDriver::FormulaWorker() {
  std::unique_lock<OwnedMutex> lock(engine_.RunMutex);
  RunGroup* g = nullptr;
  while (true) {
    if (g) g->SetFormulasDone();
    g = nullptr;
    // The workers go on meanwhile.
    PauseWithoutRunMutex(lock, std::chrono::milliseconds(10));
    // The formula worker is the last thread of the Run: with every RunGroup
    // done, or with nothing fetched after the wait, it ends the Run.
    const bool alone = engine_.state().LiveWorkerCount == 1;
    if (engine_.AllFormulasDone() && alone) {
      EndRun(lock);
      return;
    }
    WaitForFetchedRunGroup(lock);
    MarkEmptyRunGroupsFetched();
    g = engine_.FirstFetchedRunGroup();
    if (g) {
      lock.unlock();
      EvaluateGroupFormulas(*g);
      lock.lock();
      continue;
    }
    if (engine_.state().LiveWorkerCount == 1) {
      EndRun(lock);
      return;
    }
  }
}

}  // namespace zel
