// Formula benchmark: 100,000 formulas of two references each over a data
// file of 1,000,000 records (some 100 MB).
//
//   ours      EvaluateFormulas: the data file is read once and every
//             reference answered from that reading.
//   limit     one plain read of the data file, split into lines, plus the
//             arithmetic of the 100,000 expressions: what any evaluation must
//             at least do.
//   reread    the classic algorithm, which opens and scans the data file from
//             its start for every reference; measured at two small sizes
//             (both dimensions doubled) and extrapolated to the full size by
//             the growth measured between them.
//
// Each measurement runs in a child process of its own, so that its peak
// resident memory is its own: the growth of the peak over the child's start
// is the memory the evaluation takes.
//
// Prints the ratio ours / limit (target: at most 2.5) and the memory per
// formula (target: at most 0.5 KB), then the classic algorithm's figures. The
// outputs of ours and reread are compared on the small size. Exits 1 when a
// target is missed or the outputs differ.
//
//   bench_formulas [FORMULAS RECORDS]   other sizes, for profiling
#include <sys/wait.h>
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

#include "support/clock.h"
#include "zel/engine/formula_engine.h"
#include "zel/gbk.h"
#include "zel/textfile.h"

namespace fs = std::filesystem;

namespace {

using zelbench::Now;

constexpr double kRatioTarget = 2.5;
constexpr double kKbPerFormulaTarget = 0.5;

std::string Title(int i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "T%06d", i);
  return buf;
}

std::string Right(const std::string& s, std::size_t w) {
  return s.size() < w ? std::string(w - s.size(), ' ') + s : s;
}

// The data file is written in pieces, so that this process stays small for
// the children it forks.
void MakeFiles(const fs::path& dir, int formulas, int records, unsigned seed) {
  std::FILE* f = std::fopen((dir / "data.txt").c_str(), "wb");
  if (!f) std::exit(2);
  std::string data;
  for (int i = 0; i < records; ++i) {
    std::string t = Title(i);
    t.resize(20, ' ');
    data += "\r\n" + t + ":";
    for (int c = 1; c <= 5; ++c) data += Right(std::to_string((i * 7 + c * 13) % 100000), 15) + ",";
    if (data.size() > (1u << 20) || i + 1 == records) {
      std::fwrite(data.data(), 1, data.size(), f);
      data.clear();
    }
  }
  std::fclose(f);
  std::mt19937 rng(seed);
  std::string exp = "// benchmark formulas\r\n";
  for (int k = 0; k < formulas; ++k) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "[exp]:F%05d=%s.2+%s.3*2\r\n", k, Title(rng() % records).c_str(),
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

long StatusKb(const char* field) {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  long kb = 0;
  std::size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, field, n) == 0) kb = std::atol(line + n);
  std::fclose(f);
  return kb;
}

struct Figure {
  double seconds = 0;
  double peakGrowthKb = 0;  // peak resident memory over the child's start
};

// Runs work in a child process; its time and its peak memory growth.
template <typename F>
Figure InChild(F&& work) {
  int fds[2];
  if (::pipe(fds) != 0) std::exit(2);
  pid_t pid = ::fork();
  if (pid < 0) std::exit(2);
  if (pid == 0) {
    ::close(fds[0]);
    // The peak starts again from what the child holds now.
    if (std::FILE* c = std::fopen("/proc/self/clear_refs", "w")) {
      std::fputs("5", c);
      std::fclose(c);
    }
    long start = StatusKb("VmRSS:");
    Figure fig;
    double t = Now();
    work();
    fig.seconds = Now() - t;
    fig.peakGrowthKb = static_cast<double>(StatusKb("VmHWM:") - start);
    if (::write(fds[1], &fig, sizeof fig) != static_cast<ssize_t>(sizeof fig)) ::_exit(3);
    ::_exit(0);
  }
  ::close(fds[1]);
  Figure fig;
  bool got = ::read(fds[0], &fig, sizeof fig) == static_cast<ssize_t>(sizeof fig);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "a measurement failed\n");
    std::exit(2);
  }
  return fig;
}

void Ours(const fs::path& dir) {
  zel::FormulaFiles f = Files(dir, "ours");
  fs::remove(f.opFile);
  fs::remove(f.operrFile);
  zel::EvaluateFormulas(f, {1, false});
}

// One plain read of the file, split into lines, plus the arithmetic.
void Limit(const fs::path& dir, int formulas) {
  std::string content;
  zel::ReadWholeFile(dir / "data.txt", content);
  std::size_t lines = zel::SplitLines(content).size();
  double sum = 0;
  for (int i = 0; i < formulas; ++i) {
    double v = 0;
    zel::EvaluateExpression("12345+67890*2", v);
    sum += v;
  }
  if (lines == 0 || sum < 0) std::printf("?");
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
      if (!piece.empty() && !zel::IsPlainNumber(piece)) RereadResolve(piece, f, dir / "data.txt");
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
  int formulas = 100000, records = 1000000;
  if (argc == 3) {
    formulas = std::atoi(argv[1]);
    records = std::atoi(argv[2]);
  }
  if (formulas < 1 || records < 1) {
    std::fprintf(stderr, "usage: bench_formulas [FORMULAS RECORDS]\n");
    return 2;
  }
  fs::path base = fs::temp_directory_path() / ("zel-bench-formulas-" + std::to_string(::getpid()));
  fs::create_directories(base / "full");
  fs::create_directories(base / "s1");
  fs::create_directories(base / "s2");

  MakeFiles(base / "full", formulas, records, 1);
  const fs::path full = base / "full";
  double bytes = static_cast<double>(fs::file_size(full / "data.txt"));
  Figure limit[3], ours[3];
  for (int i = 0; i < 3; ++i) {
    limit[i] = InChild([&] { Limit(full, formulas); });
    ours[i] = InChild([&] { Ours(full); });
  }
  double limitTime = Median3(limit[0].seconds, limit[1].seconds, limit[2].seconds);
  double oursTime = Median3(ours[0].seconds, ours[1].seconds, ours[2].seconds);
  double oursKb = std::max({ours[0].peakGrowthKb, ours[1].peakGrowthKb, ours[2].peakGrowthKb});
  double limitKb = std::max({limit[0].peakGrowthKb, limit[1].peakGrowthKb, limit[2].peakGrowthKb});
  double ratio = oursTime / limitTime;
  double kbPerFormula = oursKb / formulas;

  // The rereading algorithm at two sizes, both dimensions doubled between them.
  const int f1 = 500, n1 = 5000, f2 = 1000, n2 = 10000;
  MakeFiles(base / "s1", f1, n1, 2);
  MakeFiles(base / "s2", f2, n2, 3);
  double r1 = Median3(Reread(base / "s1"), Reread(base / "s1"), Reread(base / "s1"));
  double r2 = Median3(Reread(base / "s2"), Reread(base / "s2"), Reread(base / "s2"));
  double growth = std::log(r2 / r1) / std::log(2.0);                            // t ~ size^growth
  double scale = std::sqrt(static_cast<double>(formulas) / f2 * records / n2);  // per dimension
  double rereadFull = r2 * std::pow(scale, growth);
  Ours(base / "s2");
  std::string a, b;
  zel::ReadWholeFile(base / "s2" / "oursop.txt", a);
  zel::ReadWholeFile(base / "s2" / "rereadop.txt", b);

  std::printf("formulas: %d of two references each over %d records (%.1f MB), median of 3\n",
              formulas, records, bytes / 1e6);
  std::printf("limit   one plain read of the data file + arithmetic: %8.1f ms, peak +%.0f MB\n",
              limitTime * 1e3, limitKb / 1024);
  std::printf("ours    EvaluateFormulas, the file read once:          %8.1f ms, peak +%.0f MB\n",
              oursTime * 1e3, oursKb / 1024);
  std::printf("ratio ours / limit:  %.2f  (target <= %.1f)\n", ratio, kRatioTarget);
  std::printf("memory per formula:  %.3f KB  (target <= %.1f)\n", kbPerFormula,
              kKbPerFormulaTarget);
  std::printf("reread  per reference: %.1f ms at %dx%d, %.1f ms at %dx%d, growth exponent %.2f\n",
              r1 * 1e3, f1, n1, r2 * 1e3, f2, n2, growth);
  std::printf("reread  extrapolated to %dx%d:                     %8.1f s\n", formulas, records,
              rereadFull);
  std::printf("ratio reread / ours: %.0f\n", rereadFull / oursTime);
  std::printf("same op.txt as the rereading algorithm on %dx%d: %s\n", f2, n2,
              a == b ? "yes" : "NO");
  std::error_code ec;
  if (!std::getenv("ZEL_BENCH_KEEP")) fs::remove_all(base, ec);
  bool met = a == b && ratio <= kRatioTarget && kbPerFormula <= kKbPerFormulaTarget;
  return met ? 0 : 1;
}
