// Office output: fills a Group's Excel, Word, PowerPoint and web templates
// with the values of a Run's result files and lists the template folders.
//
// A template names values by markers in its text (README, "Template markers"):
//   ${title.N}   column N (from 1) of the data record titled exactly `title`
//   ${=label}    the formula result labelled `label`
// Filling never throws and never fails a Run: every problem becomes one line
// for the run log, handed to the caller's FillLog.
//
// All texts (names, titles, log lines) are GBK bytes; file names are used on
// disk byte for byte.
//
// Thread safety: the functions keep no state between calls; concurrent calls
// are safe as long as they write into different target folders.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zel {

// The four kinds of template, each with its folder below the home's
// "template" folder.
enum class TemplateKind { Excel, Word, PowerPoint, Web };

// "template/excel", "template/word", "template/powerpoint" or "template/web"
// below home.
std::filesystem::path TemplateFolder(const std::filesystem::path& home, TemplateKind kind);

// The extension, with its dot and in lower case, under which a filled
// document of the kind is handed on: the template's own extension when the
// kind accepts it (".xlsx" for "book.XLSX"), else the kind's classic one
// (".xls", ".doc", ".ppt", ".htm").
std::string DocumentExtension(TemplateKind kind, const std::string& templateName);

// Receives the run log lines of a fill, one call per line, on the thread that
// called FillTemplates. A line is GBK text without its line end.
class FillLog {
 public:
  virtual ~FillLog() = default;
  virtual void WriteLine(const std::string& line) = 0;
};

// A FillLog that keeps the lines (for the stand-alone fill tool and tests).
class FillLogLines : public FillLog {
 public:
  void WriteLine(const std::string& line) override { lines.push_back(line); }
  std::vector<std::string> lines;
};

struct FillRequest {
  // Home directory: templates are looked up in TemplateFolder(home, kind)
  // unless the kind's folder below is set.
  std::filesystem::path home;

  // The data file in the form of "datafmt.txt" (records of a 20-byte title,
  // ":" and values each followed by ","). Required.
  std::filesystem::path dataFile;
  // The formula result file in the form of "opfmt.txt". Empty or missing
  // when the Group has none (its "${=label}" markers are then reported); a
  // file that is there but cannot be read gives one log line.
  std::filesystem::path resultFile;

  // Bare template file names as the Group holds them (group_workbookname,
  // group_worksheetname, group_wordfilename, group_pptfilename,
  // group_webfilename); empty means not used. The workbook is filled only
  // together with a worksheet name.
  std::string workbookName;
  std::string worksheetName;
  std::string wordFileName;
  std::string pptFileName;
  std::string webFileName;

  // Folder that receives each filled document under its template's file name;
  // must exist. Nothing outside it is written (temporary conversion folders
  // of LibreOffice excepted, which are made and removed below tempFolder).
  std::filesystem::path targetFolder;

  // Optional per-kind template folders, for the stand-alone fill tool whose
  // files may lie anywhere; empty: the home's template folder of that kind.
  std::filesystem::path excelFolder;
  std::filesystem::path wordFolder;
  std::filesystem::path pptFolder;
  std::filesystem::path webFolder;

  // Log lines read "[" groupName "(" runGroupNumber "):" template name "] "
  // message, like the run log's Item lines; without a group name they read
  // "[" template name "] " message.
  std::string groupName;
  int runGroupNumber = 0;
  // Paths below this folder are named relative to it in log lines (a Run
  // gives its WorkDirectory: "3/月报datafmt.txt"); empty: paths as given.
  std::filesystem::path logFolder;

  // LibreOffice for the legacy formats (.xls, .doc, .ppt): empty looks for
  // "soffice", then "libreoffice" on PATH; otherwise the program to run.
  // When none is found the legacy template is copied unfilled.
  std::filesystem::path officeProgram;
  // Seconds one LibreOffice conversion may take before it is stopped.
  int officeTimeoutSeconds = 180;
  // Where private conversion folders are made; empty: the system's
  // temporary folder.
  std::filesystem::path tempFolder;
};

struct FillSummary {
  int filled = 0;      // documents written with their markers replaced
  int unfilled = 0;    // legacy documents copied unfilled (no LibreOffice)
  int failed = 0;      // templates for which nothing was written
  int unresolved = 0;  // markers left as "#?{...}" placeholders
};

// Fills every template the request names from its data and formula result
// files and writes the documents into the target folder (each replaced
// atomically; a failure leaves no partial file). Problems are reported as log
// lines and the remaining templates still go on. Never throws.
FillSummary FillTemplates(const FillRequest& request, FillLog& log);

// The file names of the template folder of the kind, sorted byte-wise, for the
// console's template choice. Like the folder patterns "*.xls", "*.doc",
// "*.ppt", "*.htm" of the console, each pattern also lists the newer form of
// its extension: Excel .xls .xlsx .xlsm, Word .doc .docx .docm, PowerPoint
// .ppt .pptx .pptm, web .htm .html (letter case ignored). Only regular files;
// names longer than 34 bytes are left out, since a Group's field cannot hold
// them. A missing folder gives an empty list.
std::vector<std::string> ListTemplateFiles(const std::filesystem::path& home, TemplateKind kind);
// The same listing of any folder (the stand-alone fill tool's browse).
std::vector<std::string> ListTemplateFilesIn(const std::filesystem::path& folder,
                                             TemplateKind kind);

}  // namespace zel
