// Result copies and the template fill hook: see copy_results.h.
#include "zel/engine/copy_results.h"

#include <system_error>

#include "zel/engine/office.h"
#include "zel/engine/result_files.h"
#include "zel/engine/run_group.h"
#include "zel/fs_name.h"

namespace fs = std::filesystem;

namespace zel {

// Copies a run group's result files to a client folder, and separately has the group's templates
// filled in its result folder. For copying, the group is first reduced to a plain
// ResultCopySource, so the copy itself needs no RunGroup. Copying is best effort: existing targets
// stay untouched and failures are not reported. Filling builds one FillRequest from the group,
// passes it to FillTemplates and returns a count.
ResultCopySource CopySourceOf(const RunGroup& g) {
  ResultCopySource s;
  s.groupName = g.groupName();
  s.resultFolder = g.resultFolder();
  s.workbook = g.workbook();
  s.worksheet = g.worksheet();
  s.wordFile = g.wordFile();
  s.pptFile = g.pptFile();
  s.webFile = g.webFile();
  return s;
}

// False covers a missing source, a source that is no regular file, an existing target and a failed
// copy alike; the error_code overloads keep filesystem errors from throwing.
bool CopyWithoutOverwrite(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  if (!fs::is_regular_file(from, ec)) return false;
  // copy_options::none refuses an existing target.
  return fs::copy_file(from, to, fs::copy_options::none, ec) && !ec;
}

void CopyResults(const ResultCopySource& s, const fs::path& c) {
  const std::string& n = s.groupName;
  for (const char* suffix : {"datafmt.txt", "opfmt.txt"})
    CopyWithoutOverwrite(GroupFilePath(s.resultFolder, n, suffix), GroupFilePath(c, n, suffix));
  auto document = [&](const std::string& file, TemplateKind kind) {
    if (file.empty()) return;
    fs::path from = s.resultFolder / FsPath(file);
    const std::string ext = DocumentExtension(kind, file);
    // A false result does not say why, so the name with "1" before the extension is tried after
    // any failure. If that is taken too, the document is not copied.
    if (!CopyWithoutOverwrite(from, GroupFilePath(c, n, ext)))
      CopyWithoutOverwrite(from, GroupFilePath(c, n, "1" + ext));
  };
  // A workbook counts only together with a worksheet, the same condition FillRunGroupTemplates
  // uses.
  if (!s.workbook.empty() && !s.worksheet.empty()) document(s.workbook, TemplateKind::Excel);
  document(s.wordFile, TemplateKind::Word);
  document(s.pptFile, TemplateKind::PowerPoint);
  document(s.webFile, TemplateKind::Web);
}

void CopyResults(const RunGroup& g, const fs::path& clientFolder) {
  CopyResults(CopySourceOf(g), clientFolder);
}

namespace {

class RunLogFill : public FillLog {
 public:
  explicit RunLogFill(const std::function<void(const std::string&)>& line) : line_(line) {}
  void WriteLine(const std::string& text) override {
    if (line_) line_(text);
  }

 private:
  // Held by reference, so the caller's function must outlive this object; an empty function drops
  // the lines.
  const std::function<void(const std::string&)>& line_;
};

}  // namespace

int FillRunGroupTemplates(const RunGroup& g, const fs::path& home,
                          const std::function<void(const std::string&)>& logLine) {
  bool excel = !g.workbook().empty() && !g.worksheet().empty();
  if (!excel && g.wordFile().empty() && g.pptFile().empty() && g.webFile().empty()) return 0;
  const std::string& n = g.groupName();
  FillRequest r;
  r.home = home;
  // A Group without formulas keeps its data file under its first name.
  std::error_code ec;
  r.dataFile = GroupFilePath(g.resultFolder(), n, "datafmt.txt");
  if (!fs::exists(r.dataFile, ec)) r.dataFile = GroupFilePath(g.resultFolder(), n, "data.txt");
  fs::path op = GroupFilePath(g.resultFolder(), n, "opfmt.txt");
  // Without an opfmt.txt, resultFile keeps its default.
  if (fs::exists(op, ec)) r.resultFile = op;
  r.workbookName = excel ? g.workbook() : std::string();
  r.worksheetName = excel ? g.worksheet() : std::string();
  r.wordFileName = g.wordFile();
  r.pptFileName = g.pptFile();
  r.webFileName = g.webFile();
  r.targetFolder = g.resultFolder();
  r.groupName = n;
  r.runGroupNumber = g.number();
  r.logFolder = g.resultFolder().parent_path();  // the WorkDirectory
  RunLogFill log(logLine);
  FillSummary sum = FillTemplates(r, log);
  // Unfilled templates count too: 3 filled and 1 unfilled give 4.
  return sum.filled + sum.unfilled;
}

}  // namespace zel
