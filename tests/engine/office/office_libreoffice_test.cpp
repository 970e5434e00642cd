// Filling through LibreOffice and checking with it: a legacy .xls template is
// converted, filled and converted back; the filled .xls and a filled .docx
// are then opened again by LibreOffice and rendered to PDF, whose text must
// show the values (and the workbook's formula computed on them).
// LibreOffice starts are slow, so this test makes as few as it can: one to
// make the legacy template, two for the fill, one for both PDFs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <set>

#include "office_fixture.h"
#include "test_support.h"
#include "zel/engine/office.h"

namespace fs = std::filesystem;
using namespace officetest;

namespace {

bool HaveProgram(const char* name) {
  const char* path = std::getenv("PATH");
  std::string all = path ? path : "";
  std::size_t start = 0;
  while (start <= all.size()) {
    std::size_t end = all.find(':', start);
    if (end == std::string::npos) end = all.size();
    fs::path p = fs::path(all.substr(start, end - start)) / name;
    if (::access(p.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

std::string Soffice(const zeltest::Sandbox& sb) {
  return "-env:UserInstallation=file://" + (sb.path() / "profile").string();
}

TEST(OfficeLibreOffice, LegacyWorkbookAndDocumentOpenAgainWithTheirValues) {
  if (!HaveProgram("soffice") || !HaveProgram("pdftotext")) {
    if (std::getenv("CI")) FAIL() << "soffice and pdftotext are needed";
    GTEST_SKIP() << "LibreOffice (soffice) or pdftotext is not installed";
  }
  zeltest::Sandbox sb;
  fs::path home = sb.path() / "home", target = sb.path() / "out", work = sb.path() / "work";
  fs::create_directories(home / "template/excel");
  fs::create_directories(home / "template/word");
  fs::create_directories(target);
  fs::create_directories(work);

  zeltest::WriteBytes(sb.path() / "datafmt.txt", Record("总额", {"12", "0"}) +
                                                     Record("总额(1)", {"5", "6"}) +
                                                     Record("名称", {"A&B", "北京"}));
  zeltest::WriteBytes(sb.path() / "opfmt.txt", ResultLine("合计", "42.00"));

  // The legacy template: made from a small workbook by LibreOffice itself.
  WriteZip(
      work / "book.xlsx",
      Workbook(
          {{"Sheet1",
            "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c></row>"
            "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>2</v></c></row>"
            "<row r=\"3\"><c r=\"A3\"><f>A1*A2+1</f><v>0</v></c></row>"}},
          U8(u8"<si><t>${总额.1}</t></si><si><t>城市 "
             u8"${名称.2}</t></si><si><t>${总额(1).2}</t></si>")));
  ASSERT_EQ(RunProgram({"soffice", Soffice(sb), "--headless", "--norestore", "--convert-to", "xls",
                        "--outdir", work.string(), (work / "book.xlsx").string()}),
            0);
  ASSERT_TRUE(fs::exists(work / "book.xls"));
  fs::copy_file(work / "book.xls", home / u8"template/excel/月报.xls");

  WriteZip(
      home / u8"template/word/报告.docx",
      Document(
          U8(u8"<w:p><w:r><w:t>总额 ${总</w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t>额.1</w:t></w:r>"
             u8"<w:r><w:t>} 元</w:t></w:r></w:p><w:p><w:r><w:t>合计 ${=合计}</w:t></w:r></w:p>")));

  zel::FillRequest rq;
  rq.home = home;
  rq.dataFile = sb.path() / "datafmt.txt";
  rq.resultFile = sb.path() / "opfmt.txt";
  rq.targetFolder = target;
  rq.workbookName = "月报.xls";
  rq.worksheetName = "Sheet1";
  rq.wordFileName = "报告.docx";
  rq.tempFolder = work;
  zel::FillLogLines log;
  zel::FillSummary s = zel::FillTemplates(rq, log);
  for (const std::string& l : log.lines) ADD_FAILURE() << l;
  EXPECT_EQ(s.filled, 2);
  std::string xls = zeltest::ReadBytes(target / u8"月报.xls");
  ASSERT_GT(xls.size(), 8u);
  EXPECT_EQ(xls.substr(0, 4), "\xD0\xCF\x11\xE0") << "written back in the legacy format";
  std::set<std::string> left;
  for (auto& e : fs::directory_iterator(work)) left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"book.xls", "book.xlsx"})) << "conversion folder removed";

  // Open both again: one LibreOffice run renders them to PDF.
  fs::copy_file(target / u8"月报.xls", work / "filled.xls");
  fs::copy_file(target / u8"报告.docx", work / "report.docx");
  ASSERT_EQ(RunProgram({"soffice", Soffice(sb), "--headless", "--norestore", "--convert-to", "pdf",
                        "--outdir", (work / "pdf").string(), (work / "filled.xls").string(),
                        (work / "report.docx").string()}),
            0);
  ASSERT_EQ(RunProgram({"pdftotext", "-layout", (work / "pdf/filled.pdf").string(),
                        (work / "book.txt").string()}),
            0);
  std::string book = zeltest::ReadBytes(work / "book.txt");
  EXPECT_NE(book.find("12"), std::string::npos) << book;
  EXPECT_NE(book.find(U8(u8"城市 北京")), std::string::npos) << book;
  EXPECT_NE(book.find("73"), std::string::npos)
      << "the formula computed on the filled cells: " << book;
  EXPECT_EQ(book.find("${"), std::string::npos) << book;

  ASSERT_EQ(
      RunProgram({"pdftotext", (work / "pdf/report.pdf").string(), (work / "report.txt").string()}),
      0);
  std::string report = zeltest::ReadBytes(work / "report.txt");
  EXPECT_NE(report.find(U8(u8"总额 12 元")), std::string::npos) << report;
  EXPECT_NE(report.find(U8(u8"合计 42.00")), std::string::npos) << report;
}

}  // namespace
