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

void RunDriver::EvaluateGroupFormulas(RunGroup& g) {
  // 1.
  port_.SetRunStatus("运算启动");
  const std::string& n = g.groupName();
  const fs::path& d = g.resultFolder();
  FormulaFiles files;
  files.formulaFile = catalogue_.home().GroupFile(g.formulaFile());
  files.dataFile = GroupFilePath(d, n, "data.txt");
  files.workFile = GroupFilePath(d, n, "expressionbak.txt");
  files.opFile = GroupFilePath(d, n, "op.txt");
  files.operrFile = GroupFilePath(d, n, "operr.txt");
  // 2. to 6.
  int rc = EvaluateFormulas(files,
                            FormulaOptionsFromSettings(settings_.computenum, settings_.replaceto0));
  if (rc == kFormulasDone) {
    // 7.
    FormatResultFile(files.opFile, '=', 20, 15);
    // 8.
    std::error_code ec;
    fs::rename(files.dataFile, GroupFilePath(d, n, "datafmt.txt"), ec);
  }
  // 9.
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

void RunDriver::FormulaWorker() {
  std::unique_lock<OwnedMutex> lock(engine_.RunMutex);
  RunGroup* g = nullptr;
  while (true) {
    // 1.
    if (g) g->SetFormulasDone();
    g = nullptr;
    // 2. (The pause is taken without RunMutex, so the workers go on.)
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    lock.lock();
    bool all = engine_.AllFormulasDone();
    // 3.
    if (all && engine_.state().LiveWorkerCount == 1) {
      EndRun(lock);
      return;
    }
    // 4.
    std::shared_ptr<CountingSemaphore> signal = engine_.GroupReadySignal();
    lock.unlock();
    if (signal) {
      signal->Acquire();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    lock.lock();
    // 5. With no item worker left, a RunGroup without pending rows (one that
    // had no rows at all) is fetched: nobody else would ever say so.
    if (engine_.state().LiveWorkerCount == 1) {
      for (int k = 0; k < engine_.RunGroupCount(); ++k) {
        RunGroup* r = engine_.FindRunGroup(k);
        if (!r->fetchDone() && !r->formulasDone() && !engine_.queue().HasPendingRow(k))
          r->SetFetchDone();
      }
    }
    g = engine_.FirstFetchedRunGroup();
    if (g) {
      lock.unlock();
      EvaluateGroupFormulas(*g);
      lock.lock();
      continue;
    }
    // 6.
    if (engine_.state().LiveWorkerCount == 1) {
      EndRun(lock);
      return;
    }
  }
}

}  // namespace zel
