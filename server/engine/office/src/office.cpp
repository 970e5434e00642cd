// FillTemplates: checks the request, finds each template, fills it by its
// format (Office Open XML, web page, legacy binary through LibreOffice) and
// reports every problem as a run log line. Also the template folder listing.
#include "zel/engine/office.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>

#include "legacy.h"
#include "markers.h"
#include "ooxml.h"
#include "zel/encoding.h"
#include "zel/fs_name.h"
#include "zel/gbk.h"
#include "zel/textfile.h"

namespace zel {

namespace fs = std::filesystem;
using office::MarkerResolver;
using office::ValueTable;

namespace {

// Longest name a Group's template field holds.
constexpr std::size_t kMaxTemplateName = 34;
// Largest web page read into memory.
constexpr std::uintmax_t kMaxPageSize = 256u << 20;

// The returned name serves both as a path part in TemplateFolder and as text in log messages, so
// changing one moves the folder that is searched by default.
const char* KindFolder(TemplateKind kind) {
  switch (kind) {
    case TemplateKind::Excel:
      return "excel";
    case TemplateKind::Word:
      return "word";
    case TemplateKind::PowerPoint:
      return "powerpoint";
    case TemplateKind::Web:
      return "web";
  }
  return "";
}

// Takes what follows the last dot, so "a.b.XLSX" gives "xlsx". A name without a dot, or ending in
// one, gives an empty string, which no list in KindExtensions contains.
std::string LowerExtension(const std::string& name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return {};
  return GbkAsciiLower(name.substr(dot + 1));
}

// The extensions a kind accepts; the first three letters are those of the
// console's pattern ("*.xls" and so on).
const std::vector<std::string>& KindExtensions(TemplateKind kind) {
  // The lists are static because callers hold references to them after the return. Order matters
  // in one respect: DocumentExtension falls back to the first entry.
  static const std::vector<std::string> excel = {"xls", "xlsx", "xlsm"};
  static const std::vector<std::string> word = {"doc", "docx", "docm"};
  static const std::vector<std::string> ppt = {"ppt", "pptx", "pptm"};
  static const std::vector<std::string> web = {"htm", "html"};
  switch (kind) {
    case TemplateKind::Excel:
      return excel;
    case TemplateKind::Word:
      return word;
    case TemplateKind::PowerPoint:
      return ppt;
    case TemplateKind::Web:
      return web;
  }
  return web;
}

// A bare file name: no folder part, no way out of the template folder.
bool IsBareName(const std::string& n) {
  if (n.empty() || n.find('\0') != std::string::npos) return false;
  // "/" and "." are never the trail byte of a GBK character; "\" can be, so
  // it is looked for by whole characters.
  if (n.find('/') != std::string::npos || GbkFind(n, '\\') != npos) return false;
  // Two dots in a row are refused anywhere in the name, so "a..xls" is turned down as well as
  // "..".
  if (n.find("..") != std::string::npos || n == ".") return false;
  return true;
}

// Writes bytes to path through a temporary file beside it.
bool WriteBeside(const fs::path& path, std::string_view bytes, std::string& error) {
  // The temporary file lies in the target's own folder, so the rename stays within one file system
  // and a reader of path sees either the old file or the complete new one. Each failure path
  // removes the temporary file.
  fs::path tmp = office::TemporaryBeside(path);
  std::error_code ec;
  if (!WriteWholeFile(tmp, bytes)) {
    fs::remove(tmp, ec);
    error = "cannot write into " + GbkPathText(path.parent_path());
    return false;
  }
  fs::rename(tmp, path, ec);
  if (ec) {
    fs::remove(tmp, ec);
    error = "cannot write " + GbkPathText(path) + " (" + ec.message() + ")";
    return false;
  }
  return true;
}

// Copies instead of renaming from directly, because from may lie on another file system, as the
// temporary folder of FillLegacy can; only the last step, inside the target folder, is a rename.
// The source file stays where it is.
bool CopyBeside(const fs::path& from, const fs::path& to, std::string& error) {
  fs::path tmp = office::TemporaryBeside(to);
  std::error_code ec;
  fs::copy_file(from, tmp, fs::copy_options::overwrite_existing, ec);
  // The rename runs only after a complete copy; one check of ec then covers both steps.
  if (!ec) fs::rename(tmp, to, ec);
  if (ec) {
    fs::remove(tmp, ec);
    error = "cannot write " + GbkPathText(to) + " (" + ec.message() + ")";
    return false;
  }
  return true;
}

// A web page is UTF-8 when it starts with the UTF-8 byte order mark or
// declares charset=utf-8 near its start; otherwise it is taken as GBK.
bool PageIsUtf8(std::string_view page) {
  if (page.substr(0, 3) == "\xEF\xBB\xBF") return true;
  // Lower case lets "UTF-8" and "Charset" match too. Only the first 2048 bytes are searched, so a
  // declaration further down has no effect.
  std::string head = GbkAsciiLower(page.substr(0, 2048));
  std::size_t p = 0;
  while ((p = head.find("charset", p)) != std::string::npos) {
    // Stepping over the 7 letters of "charset" first makes sure that the continue below moves on
    // and cannot find the same word again.
    p += 7;
    std::size_t i = p;
    while (i < head.size() && (head[i] == ' ' || head[i] == '\t')) ++i;
    if (i >= head.size() || head[i] != '=') continue;
    ++i;
    while (i < head.size() && (head[i] == ' ' || head[i] == '"' || head[i] == '\'')) ++i;
    std::string_view value = std::string_view(head).substr(i);
    // The first "charset" followed by "=" decides, whatever comes later. For charset="utf-8" the
    // loops skip the equals sign and the quote, and value starts at utf-8, so the result is true;
    // charset=gb2312 ends the search with false.
    return value.substr(0, 5) == "utf-8" || value.substr(0, 4) == "utf8";
  }
  return false;
}

bool Readable(const fs::path& file) {
  std::error_code ec;
  // The type is checked before opening because fopen in read mode can succeed on a directory. The
  // opening itself then tests the access rights.
  if (!fs::is_regular_file(file, ec)) return false;
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (f) std::fclose(f);
  return f != nullptr;
}

// A temporary folder removed with everything in it when the object goes.
class TempFolder {
 public:
  explicit TempFolder(const fs::path& parent) {
    std::error_code ec;
    fs::path base = parent.empty() ? fs::temp_directory_path(ec) : parent;
    std::string tmpl = (base / "zel-office-XXXXXX").string();
    // mkdtemp overwrites the six X characters in place, hence the writable buffer. If it fails,
    // path_ stays empty: users of the class must test for that, and the destructor then removes
    // nothing.
    if (::mkdtemp(tmpl.data())) path_ = tmpl;
  }
  ~TempFolder() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  // Two objects with the same path would each delete the folder, the first one while the other
  // still uses it.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

struct LegacyFormat {
  const char* openExt;     // Office Open XML extension
  const char* openFilter;  // LibreOffice filter that writes it
  const char* backFilter;  // filter that writes the legacy form
  office::PackageKind kind;
};

// Null means that the extension is not one of the three binary formats; FillOne then fills the
// file directly as a package, without LibreOffice.
const LegacyFormat* LegacyFor(const std::string& ext) {
  static const LegacyFormat xls{"xlsx", "xlsx:Calc MS Excel 2007 XML", "xls:MS Excel 97",
                                office::PackageKind::Workbook};
  static const LegacyFormat doc{"docx", "docx:MS Word 2007 XML", "doc:MS Word 97",
                                office::PackageKind::Document};
  static const LegacyFormat ppt{"pptx", "pptx:Impress MS PowerPoint 2007 XML",
                                "ppt:MS PowerPoint 97", office::PackageKind::Presentation};
  if (ext == "xls") return &xls;
  if (ext == "doc") return &doc;
  if (ext == "ppt") return &ppt;
  return nullptr;
}

// One template to fill. folder is already resolved to the default where the request gave none;
// defaultFolder remembers that, so that messages can show the short "template/..." form.
struct Job {
  TemplateKind kind;
  std::string name;
  fs::path folder;
  bool defaultFolder;
};

// Carries one request through: Run collects the jobs and checks what they share, FillOne handles a
// single template, and FillLegacy adds the conversions for old formats. It holds references only,
// so request, log and summary must outlive it.
class Filler {
 public:
  Filler(const FillRequest& rq, FillLog& log, FillSummary& sum) : rq_(rq), log_(log), sum_(sum) {}

  void Run() {
    std::vector<Job> jobs;
    AddJob(jobs, TemplateKind::Excel, rq_.workbookName, rq_.excelFolder);
    AddJob(jobs, TemplateKind::Word, rq_.wordFileName, rq_.wordFolder);
    AddJob(jobs, TemplateKind::PowerPoint, rq_.pptFileName, rq_.pptFolder);
    AddJob(jobs, TemplateKind::Web, rq_.webFileName, rq_.webFolder);
    // Leaving before the checks below means that a request naming no template logs nothing about a
    // missing target folder or data file.
    if (jobs.empty()) return;

    std::error_code ec;
    if (!fs::is_directory(rq_.targetFolder, ec)) {
      Line("office", "target folder " + GbkPathText(rq_.targetFolder) +
                         " does not exist: no template filled");
      // Every collected job counts as failed. A workbook refused by AddJob was counted there and
      // is not in jobs, so it is not counted twice.
      sum_.failed += static_cast<int>(jobs.size());
      return;
    }
    if (!Readable(rq_.dataFile)) {
      Line("office",
           "cannot read the data file " + GbkPathText(rq_.dataFile) + ": no template filled");
      sum_.failed += static_cast<int>(jobs.size());
      return;
    }
    // A Group without a formula file has no result file; then only its
    // "${=label}" markers are reported, each on its own line.
    haveResults_ = false;
    if (!rq_.resultFile.empty() && fs::exists(rq_.resultFile, ec)) {
      if (Readable(rq_.resultFile)) {
        haveResults_ = true;
      } else {
        Line("office", "cannot read the formula result file " + GbkPathText(rq_.resultFile) +
                           ": formula result markers stay unfilled");
      }
    }
    for (const Job& job : jobs) {
      // The handler sits inside the loop so that an exception in one template costs only that
      // template and the remaining ones are still filled.
      try {
        FillOne(job);
      } catch (const std::exception& e) {
        Line(job.name, std::string("not filled: ") + e.what());
        ++sum_.failed;
      }
    }
  }

 private:
  void AddJob(std::vector<Job>& jobs, TemplateKind kind, const std::string& name,
              const fs::path& folder) {
    if (name.empty()) return;
    // A worksheet name of blanks counts as missing. The job is dropped here, before any file is
    // touched, and the other templates go on.
    if (kind == TemplateKind::Excel && Trim(rq_.worksheetName).empty()) {
      Line(name, "the workbook is named without a worksheet: not filled");
      ++sum_.failed;
      return;
    }
    jobs.push_back(
        {kind, name, folder.empty() ? TemplateFolder(rq_.home, kind) : folder, folder.empty()});
  }

  // Builds one log line. With group "G" and run number 3, a message for a.xls reads "[G(3):a.xls]
  // message"; without a group name it starts "[a.xls]". If the log folder is /r/log, the text
  // "/r/log/x.txt" in the line shrinks to "x.txt".
  void Line(const std::string& name, const std::string& message) {
    std::string line = "[";
    if (!rq_.groupName.empty()) {
      line += rq_.groupName + "(" + std::to_string(rq_.runGroupNumber) + "):";
    }
    line += name + "] " + message;
    if (!rq_.logFolder.empty()) {
      // Every path of the message below the folder is named relative to it.
      std::string base = (rq_.logFolder / "").string();
      for (std::size_t at = line.find(base); at != std::string::npos; at = line.find(base, at))
        line.erase(at, base.size());
    }
    log_.WriteLine(line);
  }

  std::string Shown(const Job& job) const {
    if (job.defaultFolder) return std::string("template/") + KindFolder(job.kind) + "/" + job.name;
    return GbkPathText(job.folder) + "/" + job.name;
  }

  // Logs and counts in one step. A caller must return right after it, or the same template could
  // also be counted as filled.
  void Fail(const Job& job, const std::string& message) {
    Line(job.name, message);
    ++sum_.failed;
  }

  // Every way out adds the template to one of the counters failed, unfilled or filled. The checks
  // run from the name to the folder, the file and its type, so the message names the first thing
  // that is wrong, and nothing is written before all have passed.
  void FillOne(const Job& job) {
    if (!IsBareName(job.name)) {
      return Fail(job, "the template name is not a bare file name: not filled");
    }
    std::error_code ec;
    if (!fs::is_directory(job.folder, ec)) {
      std::string folder = job.defaultFolder ? std::string("template/") + KindFolder(job.kind)
                                             : GbkPathText(job.folder);
      return Fail(job, "the template folder " + folder + " is missing: not filled");
    }
    fs::path src = job.folder / FsPath(job.name);
    if (!fs::is_regular_file(src, ec)) {
      return Fail(job, "the template " + Shown(job) + " is missing: not filled");
    }
    std::string ext = LowerExtension(job.name);
    const auto& allowed = KindExtensions(job.kind);
    if (std::find(allowed.begin(), allowed.end(), ext) == allowed.end()) {
      return Fail(job, "the template " + Shown(job) + " is not of a supported type: not filled");
    }
    fs::path dst = rq_.targetFolder / FsPath(job.name);
    // A save folder that is the template folder would put the filled copy
    // over the template itself.
    if (fs::exists(dst, ec) && fs::equivalent(src, dst, ec)) {
      return Fail(job, "the target folder holds the template itself: not filled");
    }

    ValueTable table;
    GbkUtf8Codec codec;
    if (!haveResults_) table.SetNoResults();
    // Passed on to the filling code, which must call it after the markers have been collected,
    // since the table keeps only the values asked for. A file that cannot be read is logged but
    // does not stop the filling; the local error keeps it out of the outer one.
    auto load = [&] {
      std::string error;
      if (!table.LoadData(rq_.dataFile, error)) Line(job.name, error);
      if (haveResults_ && !table.LoadResults(rq_.resultFile, error)) Line(job.name, error);
    };

    bool ok = false;
    std::string error;
    // Declared out here because the encoding is known only inside the branches, while the problem
    // lines and the placeholder count are read after them.
    std::unique_ptr<MarkerResolver> resolver;
    if (job.kind == TemplateKind::Web) {
      std::uintmax_t size = fs::file_size(src, ec);
      std::string page;
      // The order matters: the size is known to be valid and within the limit before the page is
      // read into memory.
      if (ec || size > kMaxPageSize || !ReadWholeFile(src, page)) {
        return Fail(job, "cannot read the template " + Shown(job) + ": not filled");
      }
      bool utf8 = PageIsUtf8(page);
      resolver = std::make_unique<MarkerResolver>(table, codec, utf8);
      resolver->SetCollecting(true);
      // First of two passes over the same page. Its output is thrown away; it only tells the table
      // which records and results to keep when load runs. The second pass, with collecting off,
      // writes the values.
      office::ReplaceMarkers(page, !utf8, *resolver, nullptr);
      load();
      resolver->SetCollecting(false);
      std::string out = office::ReplaceMarkers(page, !utf8, *resolver, office::HtmlEscape);
      ok = WriteBeside(dst, out, error);
    } else if (const LegacyFormat* legacy = LegacyFor(ext)) {
      resolver = std::make_unique<MarkerResolver>(table, codec, true);
      fs::path program =
          rq_.officeProgram.empty() ? office::FindOfficeProgram() : rq_.officeProgram;
      // Without a usable program the user still gets a document in the target folder, with its
      // markers unchanged. It counts as unfilled, neither filled nor failed, and returns early
      // because there are no problem lines to report.
      if (!office::IsExecutable(program)) {
        if (CopyBeside(src, dst, error)) {
          Line(job.name, "LibreOffice is not installed: the template was copied unfilled");
          ++sum_.unfilled;
        } else {
          Fail(job, error);
        }
        return;
      }
      ok = FillLegacy(job, src, dst, *legacy, program, *resolver, codec, load, error);
    } else {
      // Web pages were handled above, so whatever is neither Excel nor Word here is PowerPoint.
      office::PackageKind kind = job.kind == TemplateKind::Excel ? office::PackageKind::Workbook
                                 : job.kind == TemplateKind::Word
                                     ? office::PackageKind::Document
                                     : office::PackageKind::Presentation;
      resolver = std::make_unique<MarkerResolver>(table, codec, true);
      ok = office::FillPackage(src, dst, kind, rq_.worksheetName, *resolver, codec, load, error);
      if (!ok) error = "the template " + Shown(job) + ": " + error;
    }
    if (!ok) return Fail(job, error + ": not filled");
    // Reached only when the document was written, so placeholders of a failed template do not
    // enter the unresolved total. Unknown markers do not make a template fail.
    for (const std::string& p : resolver->ProblemLines()) Line(job.name, p);
    sum_.unresolved += resolver->unresolved();
    ++sum_.filled;
  }

  // Round trip through the open format. For report.doc: in/template.doc is converted to docx,
  // FillPackage writes filled/template.docx, that is converted back to doc, and the result is
  // copied to report.doc in the target folder. Nothing reaches the target before the last step,
  // and tmp removes all intermediate files on every return.
  bool FillLegacy(const Job& job, const fs::path& src, const fs::path& dst, const LegacyFormat& f,
                  const fs::path& program, MarkerResolver& resolver, GbkUtf8Codec& codec,
                  const std::function<void()>& load, std::string& error) {
    TempFolder tmp(rq_.tempFolder);
    if (tmp.path().empty()) {
      error = "cannot make a temporary folder for LibreOffice";
      return false;
    }
    // LibreOffice gets plain ASCII names; the template's own name is only
    // used for the result in the target folder.
    std::string ext = LowerExtension(job.name);
    fs::path in = tmp.path() / "in" / ("template." + ext);
    std::error_code ec;
    fs::create_directories(in.parent_path(), ec);
    fs::copy_file(src, in, ec);
    if (ec) {
      error = "cannot copy the template " + Shown(job) + " (" + ec.message() + ")";
      return false;
    }
    // Created after tmp and therefore destroyed before it, so the profile folder still exists for
    // as long as the converter does.
    office::OfficeConverter conv(program, tmp.path() / "profile", rq_.officeTimeoutSeconds);
    fs::path opened, back;
    if (!conv.Convert(in, f.openFilter, f.openExt, tmp.path() / "open", opened, error))
      return false;
    fs::path filled = tmp.path() / "filled" / ("template." + std::string(f.openExt));
    fs::create_directories(filled.parent_path(), ec);
    if (!office::FillPackage(opened, filled, f.kind, rq_.worksheetName, resolver, codec, load,
                             error)) {
      error = "the template " + Shown(job) + " (converted by LibreOffice): " + error;
      return false;
    }
    if (!conv.Convert(filled, f.backFilter, ext, tmp.path() / "back", back, error)) return false;
    return CopyBeside(back, dst, error);
  }

  const FillRequest& rq_;
  FillLog& log_;
  FillSummary& sum_;
  // Set once by Run before the first job and read by FillOne for each table; false makes it skip
  // loading results.
  bool haveResults_ = false;
};

}  // namespace

fs::path TemplateFolder(const fs::path& home, TemplateKind kind) {
  return home / "template" / KindFolder(kind);
}

// Exceptions do not leave this function: they end up as one more failure in the summary. The inner
// try is needed because the log itself may be what threw, and writing to it could throw again.
FillSummary FillTemplates(const FillRequest& request, FillLog& log) {
  FillSummary sum;
  try {
    Filler(request, log, sum).Run();
  } catch (const std::exception& e) {
    try {
      log.WriteLine(std::string("[office] filling stopped: ") + e.what());
    } catch (...) {
    }
    ++sum.failed;
  } catch (...) {
    ++sum.failed;
  }
  return sum;
}

// A folder that is missing or cannot be opened gives an empty list, and an error while stepping
// ends the list with the names found so far.
std::vector<std::string> ListTemplateFilesIn(const fs::path& folder, TemplateKind kind) {
  std::vector<std::string> names;
  std::error_code ec;
  const auto& allowed = KindExtensions(kind);
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // A separate error code, so that one entry whose type cannot be read is skipped and does not
    // end the loop through ec.
    std::error_code sec;
    if (!it->is_regular_file(sec)) continue;
    // The list is GBK text: a name that does not convert is no template.
    std::optional<std::string> gbk = GbkName(it->path().filename());
    if (!gbk) continue;
    const std::string& name = *gbk;
    // The size is counted in GBK bytes, not characters; a longer name would not fit the field and
    // is left out of the list.
    if (name.size() > kMaxTemplateName) continue;
    std::string ext = LowerExtension(name);
    if (std::find(allowed.begin(), allowed.end(), ext) != allowed.end()) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> ListTemplateFiles(const fs::path& home, TemplateKind kind) {
  return ListTemplateFilesIn(TemplateFolder(home, kind), kind);
}

// The result includes the dot: "a.XLSM" for Excel gives ".xlsm". An extension foreign to the kind,
// or none, gives the first one of the list, such as ".xls" or ".htm".
std::string DocumentExtension(TemplateKind kind, const std::string& templateName) {
  const auto& allowed = KindExtensions(kind);
  std::string ext = LowerExtension(templateName);
  if (std::find(allowed.begin(), allowed.end(), ext) == allowed.end()) ext = allowed.front();
  return "." + ext;
}

}  // namespace zel
