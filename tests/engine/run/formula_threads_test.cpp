// The formula engine on several threads at once, as the formula worker of a
// Run and the console's calculator use it: evaluations of different files
// side by side give what each gives alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"
#include "zel/engine/formula_engine.h"

namespace fs = std::filesystem;

namespace {

std::string Record(int title, int a, int b) {
  std::string t = "总额" + std::to_string(title);
  t.resize(20, ' ');
  std::string va = std::to_string(a), vb = std::to_string(b);
  return "\r\n" + t + ":" + std::string(15 - va.size(), ' ') + va + "," +
         std::string(15 - vb.size(), ' ') + vb + ",";
}

// The files of evaluation k: its own formulas over its own data, some of
// them failing, some needing a second level.
zel::FormulaFiles Lay(const fs::path& dir, int k) {
  std::string data, exp = "// " + std::to_string(k) + "\r\n";
  for (int i = 0; i < 300; ++i) data += Record(i, i * k, i + k);
  for (int f = 0; f < 200; ++f) {
    int a = (f * 7 + k) % 300, b = (f * 13 + 2 * k) % 320;
    exp += "[exp]:f" + std::to_string(f) + "=总额" + std::to_string(a) + ".1+总额" +
           std::to_string(b) + ".2*" + std::to_string(k) + "\r\n";
    if (f % 50 == 0) exp += "[exp]:g" + std::to_string(f) + "=f" + std::to_string(f) + "/2\r\n";
  }
  zel::FormulaFiles files;
  const std::string n = "g" + std::to_string(k);
  files.formulaFile = dir / (n + ".exp");
  files.dataFile = dir / (n + "data.txt");
  files.workFile = dir / (n + "expressionbak.txt");
  files.opFile = dir / (n + "op.txt");
  files.operrFile = dir / (n + "operr.txt");
  zeltest::WriteBytes(files.formulaFile, exp);
  zeltest::WriteBytes(files.dataFile, data);
  return files;
}

TEST(FormulaThreads, SideBySideEvaluationsGiveWhatEachGivesAlone) {
  constexpr int kThreads = 6;
  const zel::FormulaOptions options[] = {{1, false}, {2, false}, {4, true}};
  zeltest::Sandbox box;
  std::vector<zel::FormulaFiles> files;
  std::vector<std::string> alone;
  for (int k = 0; k < kThreads; ++k) {
    files.push_back(Lay(box.path(), k + 1));
    ASSERT_EQ(zel::EvaluateFormulas(files[k], options[k % 3]), zel::kFormulasDone);
    alone.push_back(zeltest::ReadBytes(files[k].opFile) + "|" +
                    zeltest::ReadBytes(files[k].operrFile));
    fs::remove(files[k].opFile);
    fs::remove(files[k].operrFile);
  }
  std::vector<int> codes(kThreads, -99);
  std::vector<std::thread> threads;
  for (int k = 0; k < kThreads; ++k)
    threads.emplace_back([&, k] { codes[k] = zel::EvaluateFormulas(files[k], options[k % 3]); });
  for (std::thread& t : threads) t.join();
  for (int k = 0; k < kThreads; ++k) {
    EXPECT_EQ(codes[k], zel::kFormulasDone) << k;
    EXPECT_EQ(zeltest::ReadBytes(files[k].opFile) + "|" + zeltest::ReadBytes(files[k].operrFile),
              alone[k])
        << k;
  }
  // Each file has results of every kind: values, faults (a title no line
  // holds), results of a second level.
  EXPECT_NE(alone[0].find("f1="), std::string::npos);
  EXPECT_NE(alone[0].find("+总额301.2*1"), std::string::npos);
  EXPECT_NE(alone[1].find("g0="), std::string::npos);
}

}  // namespace
