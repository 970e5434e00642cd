// Formula benchmark: 10,000 formulas of two references each over a data
// file of 100,000 records.
//
//   ours      EvaluateFormulas: the data file is read once and every
//             reference answered from that reading.
//   limit     one plain read of the data file plus the arithmetic of the
//             10,000 expressions: what any evaluation must at least do.
//   reread    the classic algorithm, which opens and scans the data file from
//             its start for every reference; measured at two smaller sizes
//             (both dimensions doubled) and extrapolated to the full size by
//             the growth measured between them.
//
// Prints the figures and the ratios ours / limit (target: at most 3) and
// reread / ours. The outputs of ours and reread are compared on the small size.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "zel/engine/formula_engine.h"
#include "zel/gbk.h"
#include "zel/textfile.h"

namespace fs = std::filesystem;

namespace {

double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

std::string Title(int i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "T%06d", i);
  return buf;
}

std::string Right(const std::string& s, std::size_t w) {
  return s.size() < w ? std::string(w - s.size(), ' ') + s : s;
}

void MakeFiles(const fs::path& dir, int formulas, int records, unsigned seed) {
  std::string data;
  data.reserve(static_cast<std::size_t>(records) * 110);
  for (int i = 0; i < records; ++i) {
    std::string t = Title(i);
    t.resize(20, ' ');
    data += "\r\n" + t + ":";
    for (int c = 1; c <= 5; ++c) data += Right(std::to_string((i * 7 + c * 13) % 100000), 15) + ",";
  }
  zel::WriteWholeFile(dir / "data.txt", data);
  std::mt19937 rng(seed);
  std::string exp = "// benchmark formulas\r\n";
  for (int f = 0; f < formulas; ++f) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "[exp]:F%05d=%s.2+%s.3*2\r\n", f, Title(rng() % records).c_str(),
                  Title(rng() % records).c_str());
    exp += buf;
  }
  zel::WriteWholeFile(dir / "f.exp", exp);
}

zel::FormulaFiles Files(const fs::path& dir, const std::string& tag) {
  zel::FormulaFiles f;
  f.formulaFile = dir / "f.exp";
  f.dataFile = dir / "data.txt";
  f.workFile = dir / (tag + "work.txt");
  f.opFile = dir / (tag + "op.txt");
  f.operrFile = dir / (tag + "operr.txt");
  return f;
}

double Ours(const fs::path& dir) {
  zel::FormulaFiles f = Files(dir, "ours");
  fs::remove(f.opFile);
  fs::remove(f.operrFile);
  double t = Now();
  zel::EvaluateFormulas(f, {1, false});
  return Now() - t;
}

// One plain read of the file, split into lines, plus the arithmetic.
double Limit(const fs::path& dir, int formulas) {
  double t = Now();
  std::string content;
  zel::ReadWholeFile(dir / "data.txt", content);
  std::size_t lines = zel::SplitLines(content).size();
  double sum = 0;
  for (int i = 0; i < formulas; ++i) {
    double v = 0;
    zel::EvaluateExpression("12345+67890*2", v);
    sum += v;
  }
  double e = Now() - t;
  if (lines == 0 || sum < 0) std::printf("?");
  return e;
}

// The classic resolution: every reference rescans the data file from its
// start with a 999-byte line reader; the first line holding the title wins.
void RereadResolve(const std::string& ref, std::string& line, const fs::path& data) {
  std::size_t dot = ref.find('.');
  std::string title = ref.substr(0, dot);
  int n = dot == std::string::npos ? 0 : std::atoi(ref.c_str() + dot + 1);
  std::FILE* f = std::fopen(data.c_str(), "r");
  if (!f) return;
  char buf[1000];
  while (std::fgets(buf, sizeof buf, f)) {
    if (std::strlen(buf) < 10 || !std::strstr(buf, title.c_str())) continue;
    std::string values = std::strchr(buf, ':') ? std::string(std::strchr(buf, ':') + 1) : "";
    std::string v;
    std::size_t start = 0;
    for (int k = 1; k < n; ++k) {
      std::size_t c = values.find(',', start);
      start = c == std::string::npos ? values.size() + 1 : c + 1;
    }
    std::size_t end = start <= values.size() ? values.find(',', start) : std::string::npos;
    if (end != std::string::npos)
      v = std::string(zel::Trim(values.substr(start, end - start), " "));
    if (!v.empty()) line = zel::GbkReplaceAll(line, ref, v);
    break;
  }
  std::fclose(f);
}

double Reread(const fs::path& dir) {
  double t = Now();
  std::string exp, op;
  zel::ReadWholeFile(dir / "f.exp", exp);
  for (const std::string& raw : zel::SplitLines(exp)) {
    if (raw.rfind("[exp]:", 0) != 0) continue;
    std::string f = raw.substr(6);
    std::string e = f.substr(f.find('=') + 1);
    std::string copy = e;
    for (char& c : copy)
      if (std::strchr("+-*/^", c)) c = ',';
    copy += ",";
    for (const std::string& piece : zel::GbkSplit(copy, ','))
      if (!piece.empty() && zel::IsPlainNumber(piece) != 0)
        RereadResolve(piece, f, dir / "data.txt");
    std::size_t eq = f.find('=');
    double v = 0;
    if (zel::EvaluateExpression(f.substr(eq + 1), v) == 0)
      op += f.substr(0, eq + 1) + zel::FormatFormulaValue(v) + "\r\n";
  }
  zel::WriteWholeFile(dir / "rereadop.txt", op);
  return Now() - t;
}

double Median3(double a, double b, double c) {
  return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

}  // namespace

int main(int argc, char** argv) {
  const int kFormulas = 10000, kRecords = 100000;
  fs::path base = fs::temp_directory_path() / ("zel-bench-formulas-" + std::to_string(::getpid()));
  fs::create_directories(base / "full");
  fs::create_directories(base / "s1");
  fs::create_directories(base / "s2");

  MakeFiles(base / "full", kFormulas, kRecords, 1);
  double bytes = static_cast<double>(fs::file_size(base / "full" / "data.txt"));
  double limit = Median3(Limit(base / "full", kFormulas), Limit(base / "full", kFormulas),
                         Limit(base / "full", kFormulas));
  double ours = Median3(Ours(base / "full"), Ours(base / "full"), Ours(base / "full"));
  if (argc > 1 && std::string(argv[1]) == "--ours-only") {
    std::printf("limit %.1f ms, ours %.1f ms\n", limit * 1e3, ours * 1e3);
    return 0;
  }

  // The rereading algorithm at two sizes, both dimensions doubled between them.
  const int f1 = 500, n1 = 5000, f2 = 1000, n2 = 10000;
  MakeFiles(base / "s1", f1, n1, 2);
  MakeFiles(base / "s2", f2, n2, 3);
  double r1 = Median3(Reread(base / "s1"), Reread(base / "s1"), Reread(base / "s1"));
  double r2 = Median3(Reread(base / "s2"), Reread(base / "s2"), Reread(base / "s2"));
  double growth = std::log(r2 / r1) / std::log(2.0);   // t ~ size^growth
  double scale = static_cast<double>(kFormulas) / f2;  // equal to kRecords / n2
  double rereadFull = r2 * std::pow(scale, growth);
  Ours(base / "s2");
  std::string a, b;
  zel::ReadWholeFile(base / "s2" / "oursop.txt", a);
  zel::ReadWholeFile(base / "s2" / "rereadop.txt", b);

  std::printf("formulas: %d of two references each over %d records (%.1f MB)\n", kFormulas,
              kRecords, bytes / 1e6);
  std::printf("limit   one plain read of the data file + arithmetic: %8.1f ms\n", limit * 1e3);
  std::printf("ours    EvaluateFormulas, the file read once:          %8.1f ms\n", ours * 1e3);
  std::printf("reread  per reference: %.1f ms at %dx%d, %.1f ms at %dx%d, growth exponent %.2f\n",
              r1 * 1e3, f1, n1, r2 * 1e3, f2, n2, growth);
  std::printf("reread  extrapolated to %dx%d:                      %8.1f s\n", kFormulas, kRecords,
              rereadFull);
  std::printf("ratio ours / limit:  %.2f  (target <= 3)\n", ours / limit);
  std::printf("ratio reread / ours: %.0f\n", rereadFull / ours);
  std::printf("same op.txt as the rereading algorithm on %dx%d: %s\n", f2, n2,
              a == b ? "yes" : "NO");
  std::error_code ec;
  if (!std::getenv("ZEL_BENCH_KEEP")) fs::remove_all(base, ec);
  return (a == b && ours / limit <= 3.0) ? 0 : 1;
}
