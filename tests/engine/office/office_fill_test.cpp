// Filling templates from result files: markers in web pages, workbooks,
// documents and presentations read back from the written files; bad input;
// the template folder listing.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <pugixml.hpp>

#include "office_fixture.h"
#include "test_support.h"
#include "zel/engine/office.h"
#include "zel/fs_name.h"

namespace fs = std::filesystem;
using namespace officetest;

namespace {

// Each test names one or more templates in the shared request, calls FillTemplates and compares
// the written files and log lines. gtest builds a new fixture object for each test, so the
// sandbox, the request and the log start fresh. Narrow literals in these tests carry GBK text, the
// encoding of requests, result files and log lines; u8 literals carry UTF-8, the encoding of names
// on disk and of the XML parts.
class OfficeFill : public ::testing::Test {
 protected:
  // Leaves every template name in the request empty. A kind without a name is passed over without
  // a log line, so a test sets just the names it is about. The title "总额" stands twice in the data
  // with different values; the tests expect 12 from the first record, not 999 from the last, and
  // "总额(1)" and "总额(2)" count as titles of their own.
  void SetUp() override {
    home = sb.path() / "home";
    target = sb.path() / "out";
    for (const char* k : {"excel", "word", "powerpoint", "web"})
      fs::create_directories(home / "template" / k);
    // The target is a sibling of the home, so written files cannot be mistaken for templates.
    fs::create_directories(target);
    // A Group's result files: "datafmt.txt" starts with a line break and has
    // none at its end.
    zeltest::WriteBytes(sb.path() / "月报datafmt.txt",
                        Record("总额", {"12", "0"}) + Record("总额(1)", {"5", "6"}) +
                            Record("总额(2)", {"7", "8"}) + Record("名称", {"A&B <x>", "北京"}) +
                            Record("代码", {"007"}) + Record("一二三四五六七八九十甲", {"99"}) +
                            Record("总额", {"999", "1"}));
    // Formula results are reached by label through markers such as ${=合计}, separately from the
    // titled records of the data file.
    zeltest::WriteBytes(sb.path() / "月报opfmt.txt",
                        ResultLine("合计", "42.00") + ResultLine("差额", "-3.50"));
    rq.home = home;
    rq.dataFile = sb.path() / "月报datafmt.txt";
    rq.resultFile = sb.path() / "月报opfmt.txt";
    rq.targetFolder = target;
    // Group name and run number form the prefix of each log line, here "[月报(0):" followed by the
    // template name.
    rq.groupName = "月报";
    rq.runGroupNumber = 0;
  }

  // Takes the name in GBK, as the request does, and lets FsPath turn it into the name on disk, so
  // that a file written here lies where FillTemplates looks for it.
  fs::path Tpl(const char* kind, const std::string& name) {
    return home / "template" / kind / zel::FsPath(name);
  }

  // Collects names into a set because directory_iterator gives no fixed order. The strings hold
  // the raw bytes on disk, so a name outside ASCII has to be compared with its UTF-8 form.
  std::set<std::string> TargetFiles() {
    std::set<std::string> names;
    for (auto& e : fs::directory_iterator(target)) names.insert(e.path().filename().string());
    return names;
  }

  zeltest::Sandbox sb;
  fs::path home, target;
  zel::FillRequest rq;
  zel::FillLogLines log;
};

// Texts of the w:t / a:t / t elements of each paragraph-like element.
std::vector<std::string> Texts(const std::string& xml, const char* para, const char* text) {
  // pugixml does not resolve namespaces, so "w:p" and "a:t" are matched as literal prefixed names
  // and the prefixes need no binding.
  pugi::xml_document d;
  // Without parse_ws_pcdata pugixml drops text nodes made of whitespace alone, and a lost space
  // between runs would go unnoticed.
  d.load_string(xml.c_str(), pugi::parse_default | pugi::parse_ws_pcdata);
  std::vector<std::string> out;
  // Nested paragraphs are selected as well as outer ones. As the inner query takes all
  // descendants, the text of a text box counts twice: once within the paragraph that holds the box
  // and once for its own.
  for (pugi::xpath_node p : d.select_nodes((std::string("//") + para).c_str())) {
    std::string s;
    // The parser has already decoded entities, so callers compare with plain "A&B <x>"; checking
    // the escaping itself needs a search in the raw XML.
    for (pugi::xpath_node t : p.node().select_nodes((std::string(".//") + text).c_str()))
      s += t.node().text().get();
    out.push_back(s);
  }
  return out;
}

TEST_F(OfficeFill, WebPageGetsValuesEscapedAndStaysByteForByteElsewhere) {
  // The second paragraph holds what must not be filled. A missing title, a missing label and
  // columns 3 and 0 of a two-value record are markers that fail. "$${" is an escape that yields a
  // plain "${". ${x}, ${a.b} and ${total} have neither a column number nor "=", so they are
  // ordinary text and stay as they are.
  std::string page =
      "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
      "charset=gb2312\"></head>\r\n"
      "<body><p>${总额.1}|${总额(2).2}|${=合计}|${名称.1}|${代码.1}|${一二三四五六七八九十甲.1}</"
      "p>\r\n"
      "<p>${无此.1}|${总额.3}|${=无}|$${总额.1}|${x}|`${a.b}`|${总额.0}</p>\r\n"
      "<script>var s = `${total}`;</script></body></html>";
  zeltest::WriteBytes(Tpl("web", "报表.htm"), page);
  rq.webFileName = "报表.htm";

  zel::FillSummary s = zel::FillTemplates(rq, log);

  // A failed marker keeps its text but its "$" becomes "#?", which makes it visible in the page.
  // 名称 shows that values are escaped for HTML, and 代码 that leading zeros survive.
  std::string expected =
      "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
      "charset=gb2312\"></head>\r\n"
      "<body><p>12|8|42.00|A&amp;B &lt;x&gt;|007|99</p>\r\n"
      "<p>#?{无此.1}|#?{总额.3}|#?{=无}|${总额.1}|${x}|`${a.b}`|#?{总额.0}</p>\r\n"
      "<script>var s = `${total}`;</script></body></html>";
  // Comparing the whole file also covers the CRLF line ends and the script, neither of which may
  // change.
  EXPECT_EQ(zeltest::ReadBytes(target / u8"报表.htm"), expected);
  EXPECT_EQ(s.filled, 1);
  EXPECT_EQ(s.failed, 0);
  // The four are ${无此.1}, ${总额.3}, ${=无} and ${总额.0}. The escaped marker and the plain "${...}"
  // texts are not counted.
  EXPECT_EQ(s.unresolved, 4);
  std::vector<std::string> want = {
      "[月报(0):报表.htm] marker ${无此.1} left unfilled: no record titled \"无此\"",
      "[月报(0):报表.htm] marker ${总额.3} left unfilled: record \"总额\" has 2 values",
      "[月报(0):报表.htm] marker ${=无} left unfilled: no formula result labelled \"无\"",
      "[月报(0):报表.htm] marker ${总额.0} left unfilled: columns count from 1",
  };
  // Lines come in the order of the markers in the page, and each gives its own reason.
  EXPECT_EQ(log.lines, want);
  EXPECT_EQ(TargetFiles(), std::set<std::string>{fs::path(u8"报表.htm").string()});
}

TEST_F(OfficeFill, Utf8WebPageGetsUtf8Values) {
  // The declared charset decides the encoding: marker titles are matched against GBK records, and
  // the values are converted to UTF-8 on the way in.
  zeltest::WriteBytes(Tpl("web", "u.html"),
                      U8(u8"<meta charset=\"UTF-8\"><p>${名称.2} ${总额(1).1} ${名称.1}</p>"));
  rq.webFileName = "u.html";
  // An empty group name does not keep the template from being filled.
  rq.groupName.clear();
  zel::FillTemplates(rq, log);
  EXPECT_EQ(zeltest::ReadBytes(target / "u.html"),
            U8(u8"<meta charset=\"UTF-8\"><p>北京 5 A&amp;B &lt;x&gt;</p>"));
  EXPECT_TRUE(log.lines.empty());
}

// A marker of a UTF-8 page whose text GBK cannot hold names nothing: it is
// left unfilled, and its log line shows it as "?".
TEST_F(OfficeFill, Utf8MarkerBeyondGbkIsLeftUnfilled) {
  // The emoji stands inside a marker and the euro sign in plain text, so the two are told apart:
  // only the marker needs converting to GBK for the lookup, while the text around it is carried
  // over as bytes.
  zeltest::WriteBytes(Tpl("web", "u.html"),
                      U8(u8"<meta charset=\"UTF-8\"><p>${名称.2}|${x\U0001F600.1}|\u20AC</p>"));
  rq.webFileName = "u.html";
  zel::FillSummary s = zel::FillTemplates(rq, log);
  // The marker keeps its own bytes; so does the text around it.
  EXPECT_EQ(zeltest::ReadBytes(target / "u.html"),
            U8(u8"<meta charset=\"UTF-8\"><p>北京|#?{x\U0001F600.1}|\u20AC</p>"));
  EXPECT_EQ(s.unresolved, 1);
  EXPECT_EQ(log.lines, std::vector<std::string>{"[月报(0):u.html] marker ${?} left unfilled: its "
                                                "text has characters outside GBK"});
}

TEST_F(OfficeFill, WorkbookFillsOnlyTheNamedSheetWithNumbersAndTexts) {
  // A cell with t="s" holds in its v element the zero-based position of an entry in this table, so
  // the order here matters: A1 with 0 points at ${总额.1}, B4 with 5 at ${总额.9}.
  std::string si =
      U8(u8"<si><t>${总额.1}</t></si>"  // 0: number
         u8"<si><t>${名称.2}</t></si>"  // 1: text
         u8"<si><r><rPr><b/></rPr><t xml:space=\"preserve\">合计: "
         u8"</t></r><r><t>${=合计}</t></r></si>"  // 2
         u8"<si><t>plain</t></si>"                // 3
         u8"<si><t>${代码.1}</t></si>"            // 4: code stays text
         u8"<si><t>${总额.9}</t></si>");          // 5: beyond the values
  // Mixes the ways a cell can hold text: shared entries, inline strings and a rich text of two
  // runs. A3 is a formula with a cached value, and B3 points at an entry without a marker.
  std::string sheet1 =
      U8(u8"<row r=\"1\"><c r=\"A1\" s=\"1\" t=\"s\"><v>0</v></c><c r=\"B1\" "
         u8"t=\"s\"><v>1</v></c></row>"
         u8"<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>${总额(1).2}</t></is></c><c r=\"B2\" "
         u8"t=\"s\"><v>2</v></c></row>"
         u8"<row r=\"3\"><c r=\"A3\"><f>A1+A2</f><v>0</v></c><c r=\"B3\" t=\"s\"><v>3</v></c></row>"
         u8"<row r=\"4\"><c r=\"A4\" t=\"s\"><v>4</v></c><c r=\"B4\" t=\"s\"><v>5</v></c>"
         u8"<c r=\"C4\" t=\"inlineStr\"><is><t>${=差额}</t></is></c></row>");
  // Uses shared entry 0 as well. Were the marker replaced in the shared table itself, this sheet
  // would change along with the named one.
  std::string sheet2 =
      U8(u8"<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"A2\" "
         u8"t=\"str\"><f>'报表'!A1</f><v>x</v></c></row>");
  Parts parts = Workbook({{U8(u8"报表"), sheet1}, {U8(u8"其他"), sheet2}}, si);
  WriteZip(Tpl("excel", "月报.xlsx"), parts);
  rq.workbookName = "月报.xlsx";
  rq.worksheetName = "报表";

  zel::FillSummary s = zel::FillTemplates(rq, log);
  ASSERT_EQ(s.filled, 1) << (log.lines.empty() ? "" : log.lines[0]);
  fs::path out = target / u8"月报.xlsx";
  std::string x = ZipPart(out, "xl/worksheets/sheet1.xml");

  // A cell whose whole text is one marker with a numeric value becomes a number: t="s" goes, the
  // style s="1" stays, and the index 0 gives way to 12.
  EXPECT_NE(x.find("<c r=\"A1\" s=\"1\"><v>12</v></c>"), std::string::npos) << x;
  // A text value is stored inline in the cell, which leaves the shared table untouched.
  EXPECT_NE(
      x.find(U8(u8"<c r=\"B1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">北京</t></is></c>")),
      std::string::npos)
      << x;
  EXPECT_NE(x.find("<c r=\"A2\"><v>6</v></c>"), std::string::npos) << x;
  // Text around the marker keeps the cell a string although 42.00 is numeric. The runs are copied
  // from the shared entry into the cell with their formatting, here the bold of the first run.
  EXPECT_NE(x.find(U8(u8"<c r=\"B2\" t=\"inlineStr\"><is><r><rPr><b/></rPr><t "
                      u8"xml:space=\"preserve\">合计: </t></r>"
                      u8"<r><t xml:space=\"preserve\">42.00</t></r></is></c>")),
            std::string::npos)
      << x;
  // The cached 0 was worked out from the unfilled cells, so it is dropped while the formula stays.
  EXPECT_NE(x.find("<c r=\"A3\"><f>A1+A2</f></c>"), std::string::npos) << x;
  EXPECT_NE(x.find("<c r=\"B3\" t=\"s\"><v>3</v></c>"), std::string::npos)
      << "untouched cell copied";
  // Stored as a number, 007 would lose its zeros, so a value like this stays text.
  EXPECT_NE(x.find("<c r=\"A4\" t=\"inlineStr\"><is><t xml:space=\"preserve\">007</t></is></c>"),
            std::string::npos)
      << x;
  EXPECT_NE(x.find(U8(u8"<t xml:space=\"preserve\">#?{总额.9}</t>")), std::string::npos) << x;
  // The digits are written as the result file has them; -3.50 is not shortened to -3.5.
  EXPECT_NE(x.find("<c r=\"C4\"><v>-3.50</v></c>"), std::string::npos) << x;

  // The other sheet keeps its markers but loses the cached formula result.
  std::string y = ZipPart(out, "xl/worksheets/sheet2.xml");
  // Index 0 still leads to the marker text here, because sheet1 got its own copy of the value.
  EXPECT_NE(y.find("<c r=\"A1\" t=\"s\"><v>0</v></c>"), std::string::npos) << y;
  // This formula reads the filled sheet, so its cached "x" would be stale. Cached results
  // therefore go from sheets that are not filled too.
  EXPECT_NE(y.find(U8(u8"<c r=\"A2\"><f>'报表'!A1</f></c>")), std::string::npos) << y;

  // With the cached results gone, this attribute makes the spreadsheet program calculate all
  // formulas when it opens the file.
  EXPECT_NE(
      ZipPart(out, "xl/workbook.xml").find("</sheets><calcPr fullCalcOnLoad=\"1\"/></workbook>"),
      std::string::npos);
  // Entries that were not changed keep their compressed bytes; order stays.
  for (const char* part : {"[Content_Types].xml", "_rels/.rels", "xl/_rels/workbook.xml.rels",
                           "xl/sharedStrings.xml"}) {
    // Compares the compressed bytes, not the inflated text, so unpacking and packing a part again
    // would already fail here.
    EXPECT_EQ(ZipRaw(out, part), ZipRaw(Tpl("excel", "月报.xlsx"), part)) << part;
  }
  EXPECT_EQ(ZipNames(out), ZipNames(Tpl("excel", "月报.xlsx")));
  EXPECT_EQ(
      log.lines,
      std::vector<std::string>{
          "[月报(0):月报.xlsx] marker ${总额.9} left unfilled: record \"总额\" has 2 values"});
  EXPECT_EQ(s.unresolved, 1);
}

TEST_F(OfficeFill, WorkbookKeepsAnExistingCalcPrAndFindsTheSheetIgnoringCase) {
  // The workbook brings its own calcPr, and a workbook part may hold only one. The attribute has
  // to be added to the existing element, with calcId kept.
  WriteZip(Tpl("excel", "b.xlsx"),
           Workbook({{"Data", U8(u8"<row r=\"1\"><c r=\"A1\" "
                                 u8"t=\"inlineStr\"><is><t>${总额(2).1}</t></is></c></row>")}},
                    "", "<calcPr calcId=\"191029\"/>"));
  rq.workbookName = "b.xlsx";
  // Differs from the sheet name "Data" in case only.
  rq.worksheetName = "data";
  zel::FillTemplates(rq, log);
  // gtest evaluates the streamed message only when the check fails, and then the list has at least
  // one line, so the index is valid.
  EXPECT_TRUE(log.lines.empty()) << log.lines[0];
  EXPECT_NE(ZipPart(target / "b.xlsx", "xl/worksheets/sheet1.xml").find("<c r=\"A1\"><v>7</v></c>"),
            std::string::npos);
  EXPECT_NE(ZipPart(target / "b.xlsx", "xl/workbook.xml")
                .find("<calcPr calcId=\"191029\" fullCalcOnLoad=\"1\"/>"),
            std::string::npos);
}

TEST_F(OfficeFill, DocumentFindsMarkersSplitOverRunsAndInHeadersAndTextBoxes) {
  std::string untouched = "<w:p><w:r><w:t>no marker here</w:t></w:r></w:p>";
  // The first marker is cut into "${总", "额." and "1} 元", with a proofErr element between the first
  // two runs, so it can only be found by joining the text of the whole paragraph. The last
  // paragraph holds a text box, and thus a paragraph within a paragraph.
  std::string body =
      U8(u8"<w:p><w:r><w:t>${总</w:t></w:r><w:proofErr w:type=\"spellStart\"/>"
         u8"<w:r><w:rPr><w:b/></w:rPr><w:t>额.</w:t></w:r><w:r><w:t>1} 元</w:t></w:r></w:p>"
         u8"<w:p><w:r><w:t xml:space=\"preserve\">合计 ${=合计}, ${名称.1}</w:t></w:r></w:p>") +
      untouched +
      U8(u8"<w:p><w:r><w:t>外</w:t></w:r><w:r><w:pict><v:textbox "
         u8"xmlns:v=\"urn:schemas-microsoft-com:vml\">"
         u8"<w:txbxContent><w:p><w:r><w:t>${总额(2).2}</w:t></w:r></w:p></w:txbxContent></"
         u8"v:textbox></w:pict></w:r></w:p>");
  WriteZip(Tpl("word", "报告.docx"),
           Document(body, U8(u8"<w:p><w:r><w:t>${总额(1).1}</w:t></w:r></w:p>")));
  rq.wordFileName = "报告.docx";

  zel::FillSummary s = zel::FillTemplates(rq, log);
  ASSERT_EQ(s.filled, 1) << (log.lines.empty() ? "" : log.lines[0]);
  std::string doc = ZipPart(target / u8"报告.docx", "word/document.xml");
  std::vector<std::string> paras = Texts(doc, "w:p", "w:t");
  // Five entries for four outer paragraphs: the one with the text box gives "外8", and the
  // paragraph inside the box gives "8" again.
  std::vector<std::string> want = {U8(u8"12 元"), U8(u8"合计 42.00, A&B <x>"), "no marker here",
                                   U8(u8"外8"), "8"};
  EXPECT_EQ(paras, want);
  // The value stands in the first run of the split marker; the later runs keep
  // only what followed the marker.
  EXPECT_NE(doc.find("<w:r><w:t xml:space=\"preserve\">12</w:t></w:r>"), std::string::npos) << doc;
  // The emptied middle run stays with its properties; removing it would change the structure of
  // the paragraph.
  EXPECT_NE(doc.find("<w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\"></w:t></w:r>"),
            std::string::npos)
      << doc;
  // The text now begins with a space, which a word processor may drop unless xml:space="preserve"
  // is set.
  EXPECT_NE(doc.find(U8(u8"<w:t xml:space=\"preserve\"> 元</w:t>")), std::string::npos) << doc;
  // Checked in the raw XML because Texts returns decoded text.
  EXPECT_NE(doc.find("A&amp;B &lt;x&gt;"), std::string::npos);
  EXPECT_NE(doc.find(untouched), std::string::npos)
      << "paragraph without markers copied byte for byte";
  EXPECT_EQ(Texts(ZipPart(target / u8"报告.docx", "word/header1.xml"), "w:p", "w:t"),
            std::vector<std::string>{"5"});
  EXPECT_TRUE(log.lines.empty());
}

// A small file whose header parts inflate far beyond its size: while they
// stay within what a template may unpack they are filled, one by one; beyond
// it the document is refused with one line before any part is unpacked, and
// nothing is written.
TEST_F(OfficeFill, DocumentWhosePartsInflateTooFarIsRefused) {
  // Builds a document with six header parts, each a short paragraph with a marker followed by one
  // huge paragraph of "a", made of a 1 MiB block repeated mebibytesEach times.
  auto bomb = [&](const std::string& file, std::size_t mebibytesEach) {
    Parts parts = Document("<w:p><w:r><w:t>body</w:t></w:r></w:p>");
    // A reference into parts, so the insertions below change the content type list that is written
    // later.
    std::string& types = parts[0].second;
    std::vector<LargePart> headers;
    for (int i = 1; i <= 6; ++i) {
      std::string name = "word/header" + std::to_string(i) + ".xml";
      // The entry must go inside the root element, so it is placed just before the last closing
      // tag. Each added part is declared here with its content type.
      types.insert(types.rfind("</Types>"),
                   "<Override PartName=\"/" + name +
                       "\" ContentType=\"application/"
                       "vnd.openxmlformats-officedocument.wordprocessingml.header+xml\"/>");
      headers.push_back(
          {name,
           "<w:hdr xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
           "<w:p><w:r><w:t>" +
               U8(u8"${总额.1}") + "</w:t></w:r></w:p><w:p><w:r><w:t>",
           std::string(1 << 20, 'a'), "</w:t></w:r></w:p></w:hdr>", mebibytesEach});
    }
    WriteZipBomb(Tpl("word", file), parts, headers);
    // Holds for both files: deflate shrinks a run of one letter about a thousandfold, so even 1200
    // MiB comes to little more than 1 MiB. The size on disk therefore says nothing about the size
    // unpacked.
    EXPECT_LT(fs::file_size(Tpl("word", file)), 2u << 20);
  };
  // 6 times 4 MiB is 24 MiB, well within the limit of 1024 MiB.
  bomb("small.docx", 4);
  bomb("bomb.docx", 200);  // 1200 MiB together

  rq.wordFileName = "small.docx";
  zel::FillSummary s = zel::FillTemplates(rq, log);
  ASSERT_EQ(s.filled, 1) << (log.lines.empty() ? "" : log.lines[0]);
  for (int i = 1; i <= 6; ++i) {
    std::string header = ZipPart(target / "small.docx", "word/header" + std::to_string(i) + ".xml");
    // Besides the filled marker this checks that all 4 MiB of the second paragraph came through
    // uncut.
    EXPECT_EQ(Texts(header, "w:p", "w:t"),
              (std::vector<std::string>{"12", std::string(4u << 20, 'a')}))
        << i;
  }

  rq.wordFileName = "bomb.docx";
  // A separate log, so the line of the refused document stands alone.
  zel::FillLogLines lines;
  s = zel::FillTemplates(rq, lines);
  EXPECT_EQ(s.failed, 1);
  EXPECT_EQ(lines.lines,
            std::vector<std::string>{
                "[月报(0):bomb.docx] the template template/word/bomb.docx: the parts to read "
                "inflate to more than 1024 MiB together: not filled"});
  // The output of the first run is still there, and the refused document has left no partial file.
  EXPECT_EQ(TargetFiles(), std::set<std::string>{"small.docx"});
}

TEST_F(OfficeFill, PresentationFillsSlideText) {
  // On the first slide the marker is split inside its label, "${=合" and "计}", over runs with
  // different properties. On the second, one marker resolves and its neighbour does not, which
  // must not hold back the first.
  WriteZip(
      Tpl("powerpoint", "p.pptx"),
      Presentation(SlideText(U8(u8"<a:r><a:rPr lang=\"zh-CN\"/><a:t>合计 ${=合</a:t></a:r>"
                                u8"<a:r><a:rPr lang=\"zh-CN\" b=\"1\"/><a:t>计}</a:t></a:r>")) +
                   SlideText(U8(u8"<a:r><a:t>${总额(2).1}/${nothing.1}</a:t></a:r>"))));
  rq.pptFileName = "p.pptx";
  zel::FillSummary s = zel::FillTemplates(rq, log);
  ASSERT_EQ(s.filled, 1);
  std::string slide = ZipPart(target / "p.pptx", "ppt/slides/slide1.xml");
  EXPECT_EQ(Texts(slide, "a:p", "a:t"),
            (std::vector<std::string>{U8(u8"合计 42.00"), "7/#?{nothing.1}"}));
  EXPECT_EQ(slide.find("xml:space"), std::string::npos)
      << "DrawingML text keeps its own whitespace rule";
  EXPECT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(s.unresolved, 1);
}

// Each bad template gives one clear line, is not written, and does not stop
// the others; nothing is written outside the target folder.
TEST_F(OfficeFill, BadTemplatesGiveOneLineEachAndTheRestGoesOn) {
  zeltest::WriteBytes(Tpl("web", "good.htm"), "<p>${总额.1}</p>");
  zeltest::WriteBytes(Tpl("excel", "notzip.xlsx"), "this is no zip");
  Parts broken = Workbook(
      {{"S", "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>${总额.1}</t></is></c></row>"}});
  // Cuts off the end of the first worksheet part, so its closing tags are missing. The zip around
  // it stays valid, and the failure shows up only when the XML is parsed.
  broken[4].second.resize(broken[4].second.size() - 20);
  WriteZip(Tpl("excel", "broken.xlsx"), broken);
  WriteZip(Tpl("excel", "ok.xlsx"), Workbook({{"S", ""}}));
  Parts badDoc = Document("<w:p><w:r><w:t>${总额.1}</w:t></w:r></w:p>");
  // The paragraph is closed by the wrong tag, which makes the part malformed.
  badDoc[2].second = "<w:document><w:body><w:p></w:body></w:document>";
  WriteZip(Tpl("word", "bad.docx"), badDoc);
  zeltest::WriteBytes(Tpl("word", "good.txt"), "${总额.1}");
  zeltest::WriteBytes(sb.path() / "outside.htm", "<p>${总额.1}</p>");

  struct Case {
    const char* what;
    std::function<void(zel::FillRequest&)> set;
    // Compared as a prefix, since the lines about broken XML go on with details after this text.
    std::string line;
  };
  std::vector<Case> cases = {
      {"not a zip",
       [](auto& r) {
         r.workbookName = "notzip.xlsx";
         r.worksheetName = "S";
       },
       "[月报(0):notzip.xlsx] the template template/excel/notzip.xlsx: not a valid zip package "
       "(Not a zip archive): not filled"},
      {"broken sheet XML",
       [](auto& r) {
         r.workbookName = "broken.xlsx";
         r.worksheetName = "S";
       },
       "[月报(0):broken.xlsx] the template template/excel/broken.xlsx: part "
       "xl/worksheets/sheet1.xml is not valid XML"},
      {"broken document XML", [](auto& r) { r.wordFileName = "bad.docx"; },
       "[月报(0):bad.docx] the template template/word/bad.docx: part word/document.xml is not "
       "valid XML"},
      {"no such worksheet",
       [](auto& r) {
         r.workbookName = "ok.xlsx";
         r.worksheetName = "无此表";
       },
       "[月报(0):ok.xlsx] the template template/excel/ok.xlsx: the workbook has no worksheet "
       "\"无此表\" (it has \"S\"): not filled"},
      {"workbook without worksheet", [](auto& r) { r.workbookName = "ok.xlsx"; },
       "[月报(0):ok.xlsx] the workbook is named without a worksheet: not filled"},
      {"parent folder", [](auto& r) { r.webFileName = "../../outside.htm"; },
       "[月报(0):../../outside.htm] the template name is not a bare file name: not filled"},
      {"slash", [](auto& r) { r.webFileName = "sub/x.htm"; },
       "[月报(0):sub/x.htm] the template name is not a bare file name: not filled"},
      {"backslash", [](auto& r) { r.webFileName = "..\\outside.htm"; },
       "[月报(0):..\\outside.htm] the template name is not a bare file name: not filled"},
      {"missing folder", [](auto& r) { r.pptFileName = "x.pptx"; },
       "[月报(0):x.pptx] the template folder template/powerpoint is missing: not filled"},
      {"missing file", [](auto& r) { r.wordFileName = "gone.docx"; },
       "[月报(0):gone.docx] the template template/word/gone.docx is missing: not filled"},
      {"wrong type", [](auto& r) { r.wordFileName = "good.txt"; },
       "[月报(0):good.txt] the template template/word/good.txt is not of a supported type: not "
       "filled"},
  };
  // Needed by the "missing folder" case; no other case names a presentation.
  fs::remove_all(home / "template" / "powerpoint");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Emptied before each case, so the files found afterwards come from this case alone.
    for (auto& e : fs::directory_iterator(target)) fs::remove_all(e.path());
    zel::FillRequest r = rq;
    // A good page goes along with each bad template to show that the fill carries on. Cases that
    // test the web name itself overwrite this in set, and then nothing at all may be written.
    r.webFileName = "good.htm";
    c.set(r);
    zel::FillLogLines lines;
    zel::FillSummary s = zel::FillTemplates(r, lines);
    ASSERT_EQ(lines.lines.size(), 1u);
    EXPECT_EQ(lines.lines[0].substr(0, c.line.size()), c.line);
    EXPECT_EQ(s.failed, 1);
    std::set<std::string> written = TargetFiles();
    if (r.webFileName == "good.htm") {
      EXPECT_EQ(written, std::set<std::string>{"good.htm"});
      EXPECT_EQ(zeltest::ReadBytes(target / "good.htm"), "<p>12</p>");
    } else {
      EXPECT_TRUE(written.empty());
    }
  }
  EXPECT_EQ(zeltest::ReadBytes(sb.path() / "outside.htm"), "<p>${总额.1}</p>");
  // Lists the sandbox root after all cases: the result files, the two folders and outside.htm, and
  // nothing a template name with path parts might have added.
  std::set<std::string> top;
  for (auto& e : fs::directory_iterator(sb.path())) top.insert(e.path().filename().string());
  EXPECT_EQ(top, (std::set<std::string>{"home", "out", "outside.htm", "月报datafmt.txt",
                                        "月报opfmt.txt"}));
}

TEST_F(OfficeFill, TemplateIsNeverFilledOverItself) {
  zeltest::WriteBytes(Tpl("web", "p.htm"), "${总额.1}");
  rq.webFileName = "p.htm";
  // Template and output would be the same file here, and writing it would destroy the markers for
  // later runs. The fill is refused and the template keeps its bytes.
  rq.targetFolder = home / "template" / "web";
  zel::FillSummary s = zel::FillTemplates(rq, log);
  EXPECT_EQ(s.failed, 1);
  EXPECT_EQ(zeltest::ReadBytes(Tpl("web", "p.htm")), "${总额.1}");
  EXPECT_EQ(log.lines,
            std::vector<std::string>{
                "[月报(0):p.htm] the target folder holds the template itself: not filled"});
}

TEST_F(OfficeFill, MissingResultFilesAreReported) {
  zeltest::WriteBytes(Tpl("web", "p.htm"), "${总额.1} ${=合计}");
  rq.webFileName = "p.htm";
  // This file does not exist, which is no failure of the template: the data marker is filled, only
  // the formula marker stays open, and the page still counts as filled.
  rq.resultFile = sb.path() / "noop.txt";
  zel::FillSummary s = zel::FillTemplates(rq, log);
  EXPECT_EQ(zeltest::ReadBytes(target / "p.htm"), "12 #?{=合计}");
  EXPECT_EQ(log.lines, std::vector<std::string>{
                           "[月报(0):p.htm] marker ${=合计} left unfilled: no formula results"});
  EXPECT_EQ(s.filled, 1);

  // A result file that is there but cannot be read is reported once.
  log.lines.clear();
  // A directory under the name of the result file exists but cannot be read as a file, which sets
  // this case apart from a missing one.
  fs::create_directories(sb.path() / "dir-opfmt.txt");
  rq.resultFile = sb.path() / "dir-opfmt.txt";
  zel::FillTemplates(rq, log);
  // The problem with the file has a line of its own, with "office" where a template name usually
  // stands, since it concerns the whole request.
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_NE(log.lines[0].find("[月报(0):office] cannot read the formula result file"),
            std::string::npos)
      << log.lines[0];

  // Without a data file nothing is filled.
  log.lines.clear();
  // Removes the page written by the calls above; otherwise the check for an empty target would
  // fail on an old file.
  fs::remove(target / "p.htm");
  rq.dataFile = sb.path() / "none.txt";
  s = zel::FillTemplates(rq, log);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_NE(log.lines[0].find("[月报(0):office] cannot read the data file"), std::string::npos);
  EXPECT_EQ(s.failed, 1);
  EXPECT_TRUE(TargetFiles().empty());

  // With a log folder, paths below it are named relative to it.
  log.lines.clear();
  // The sandbox root is the log folder here, so the path shrinks to "none.txt" and the whole line
  // can be compared.
  rq.logFolder = sb.path();
  zel::FillTemplates(rq, log);
  EXPECT_EQ(log.lines,
            std::vector<std::string>{
                "[月报(0):office] cannot read the data file none.txt: no template filled"});
}

TEST_F(OfficeFill, LegacyTemplateWithoutLibreOfficeIsCopiedUnfilled) {
  zeltest::WriteBytes(Tpl("excel", "old.xls"), std::string("\xD0\xCF\x11\xE0 legacy bytes", 17));
  rq.workbookName = "old.xls";
  rq.worksheetName = "Sheet1";
  // Points at a program that does not exist, so the outcome does not depend on whether the machine
  // has LibreOffice.
  rq.officeProgram = sb.path() / "no" / "soffice";
  zel::FillSummary s = zel::FillTemplates(rq, log);
  EXPECT_EQ(zeltest::ReadBytes(target / "old.xls"), zeltest::ReadBytes(Tpl("excel", "old.xls")));
  // Counted apart from filled and failed: a file was delivered, but its markers were not replaced.
  EXPECT_EQ(s.unfilled, 1);
  EXPECT_EQ(
      log.lines,
      std::vector<std::string>{
          "[月报(0):old.xls] LibreOffice is not installed: the template was copied unfilled"});
}

TEST_F(OfficeFill, ManyUnresolvedMarkersGiveAFewLines) {
  std::string page;
  // Each round adds a marker of its own and ${n0.1} once more, which gives 60 markers but only 30
  // different ones.
  for (int i = 0; i < 30; ++i) page += "${n" + std::to_string(i) + ".1}${n0.1}";
  zeltest::WriteBytes(Tpl("web", "many.htm"), page);
  rq.webFileName = "many.htm";
  zel::FillSummary s = zel::FillTemplates(rq, log);
  EXPECT_EQ(s.unresolved, 60);
  // Every occurrence is counted in unresolved, but each distinct marker is logged once. The first
  // 20 get a line and the last line sums up the rest: 30 - 20 = 10, not 60 - 20 = 40.
  ASSERT_EQ(log.lines.size(), 21u);
  EXPECT_EQ(log.lines.back(), "[月报(0):many.htm] 10 more markers left unfilled");
}

// A template a user copies in under its UTF-8 name is listed by its GBK name
// and filled under its UTF-8 name; a name still in GBK bytes is no template.
TEST_F(OfficeFill, TemplateCopiedInUnderAUtf8NameIsListedAndFilled) {
  zeltest::WriteBytes(home / u8"template/web/日报.htm", "<p>${总额.1}</p>");
  zeltest::WriteBytes(home / "template/web/\xD4\xC2\xB1\xA8.htm", "old");  // 月报 in GBK bytes
  // Only the UTF-8 file appears, under its GBK name; the other file's name bytes are not valid
  // UTF-8.
  EXPECT_EQ(zel::ListTemplateFiles(home, zel::TemplateKind::Web),
            std::vector<std::string>{"日报.htm"});
  rq.webFileName = "日报.htm";
  zel::FillSummary s = zel::FillTemplates(rq, log);
  EXPECT_EQ(s.filled, 1) << (log.lines.empty() ? "" : log.lines[0]);
  // The name is spelled out in bytes to pin down that the output on disk has the UTF-8 form of 日报.
  EXPECT_EQ(zeltest::ReadBytes(target / "\xE6\x97\xA5\xE6\x8A\xA5.htm"), "<p>12</p>");
}

TEST(OfficeListing, PatternsListTheNewerFormsToo) {
  zeltest::Sandbox sb;
  fs::path home = sb.path();
  // Extensions match in any case, so b.XLSX counts. d.xlsb, e.txt and x.xls.bak must be left out;
  // in the last, ".xls" is not at the end.
  for (const char* n : {"b.XLSX", "a.xls", "c.xlsm", "d.xlsb", "e.txt", "x.xls.bak"}) {
    zeltest::WriteBytes(home / "template/excel" / n, "x");
  }
  // Longer than a template name may be (measured in GBK).
  zeltest::WriteBytes(
      home / "template/excel" / u8"这是一个非常非常长的工作簿名字超过三十四个字节.xls", "x");
  // A directory with a fitting name is not a template.
  fs::create_directories(home / "template/excel/dir.xls");
  for (const char* n : {"r.HTM", "q.html", "p.htm", "s.mht"})
    zeltest::WriteBytes(home / "template/web" / n, "x");
  for (const char* n : {"y.docx", "x.doc"}) zeltest::WriteBytes(home / "template/word" / n, "x");

  // The result is sorted by name whatever order the file system gives. The long name is absent:
  // its 23 characters take two bytes each in GBK, 50 bytes with the extension.
  EXPECT_EQ(zel::ListTemplateFiles(home, zel::TemplateKind::Excel),
            (std::vector<std::string>{"a.xls", "b.XLSX", "c.xlsm"}));
  EXPECT_EQ(zel::ListTemplateFiles(home, zel::TemplateKind::Web),
            (std::vector<std::string>{"p.htm", "q.html", "r.HTM"}));
  EXPECT_EQ(zel::ListTemplateFiles(home, zel::TemplateKind::Word),
            (std::vector<std::string>{"x.doc", "y.docx"}));
  // The folder was not created in this test; a missing folder gives an empty list, not an error.
  EXPECT_TRUE(zel::ListTemplateFiles(home, zel::TemplateKind::PowerPoint).empty());
  EXPECT_EQ(zel::TemplateFolder(home, zel::TemplateKind::PowerPoint),
            home / "template" / "powerpoint");
}

}  // namespace

namespace {

// The sample home's templates: the committed files are what the generator
// writes, and every marker in them names a record or result that the sample
// Groups' Items and formulas produce.
TEST(OfficeSample, TemplatesAreReproducibleAndFitTheSampleGroups) {
  fs::path src = fs::path(zeltest::SourceDir()) / "sample" / "template";
  zeltest::Sandbox sb;
  // A machine without python3 skips the test, but where the CI variable is set the same failure
  // counts, so the check cannot silently drop out there.
  if (RunProgram({"python3", (src / "make-templates.py").string(), sb / "gen"}) != 0) {
    if (std::getenv("CI")) FAIL() << "python3 is needed to run the template generator";
    GTEST_SKIP() << "python3 is not available";
  }
  // The sample's names on disk are UTF-8.
  for (const char8_t* f : {u8"excel/月度.xlsx", u8"word/销售.docx", u8"powerpoint/地区.pptx"}) {
    SCOPED_TRACE(reinterpret_cast<const char*>(f));
    // Archives are compared by entry order and unpacked contents, not as files. The list must not
    // be empty, or two unreadable archives would pass as equal.
    std::vector<std::string> names = ZipNames(src / f);
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(ZipNames(sb.path() / "gen" / f), names);
    for (const std::string& n : names)
      EXPECT_EQ(ZipPart(sb.path() / "gen" / f, n), ZipPart(src / f, n)) << n;
  }
  EXPECT_EQ(zeltest::ReadBytes(sb.path() / u8"gen/web/销售.htm"),
            zeltest::ReadBytes(src / u8"web/销售.htm"));

  // One sample Group: the contents of its two result files and the request that names its
  // templates.
  struct Group {
    std::string name, data, results;
    zel::FillRequest rq;
  };
  std::string monthly, regions;
  // Month 3, for example, becomes the record "月度(3)" with the values 3 and 3000.
  for (int m = 1; m <= 12; ++m)
    monthly +=
        Record("月度(" + std::to_string(m) + ")", {std::to_string(m), std::to_string(1000 * m)});
  for (int p = 1; p <= 3; ++p)
    monthly += Record("产品(" + std::to_string(p) + ")", {"产品" + std::to_string(p), "40"});
  const char* codes[] = {"north", "east", "south", "west"};
  // Region 2 becomes "地区(2)" with the values east and 200.
  for (int r = 1; r <= 4; ++r)
    regions += Record("地区(" + std::to_string(r) + ")", {codes[r - 1], std::to_string(100 * r)});
  regions += Record("指定地区", {"36", "1675800"});
  std::vector<Group> groups(3);
  // The results are written by hand but agree with the records: 3800000 + 3785600 = 7585600, and
  // 7585600 / 4288 gives 1769.03.
  groups[0] = {"销售",
               Record("上半年", {"3800000"}) + Record("下半年", {"3785600"}) +
                   Record("总额", {"7585600", "4288"}),
               ResultLine("全年", "7585600.00") + ResultLine("平均单价", "1769.03"),
               {}};
  groups[0].rq.wordFileName = "销售.docx";
  groups[0].rq.webFileName = "销售.htm";
  // First quarter 1000 + 2000 + 3000 = 6000, fourth quarter 10000 + 11000 + 12000 = 33000.
  groups[1] = {
      "月度", monthly, ResultLine("一季度", "6000.00") + ResultLine("四季度", "33000.00"), {}};
  groups[1].rq.workbookName = "月度.xlsx";
  groups[1].rq.worksheetName = "月度销售";
  // North and south give 100 + 300 = 400, east and west 200 + 400 = 600, and 1675800 / 36 = 46550.
  groups[2] = {"地区",
               regions,
               ResultLine("南北合计", "400.00") + ResultLine("东西合计", "600.00") +
                   ResultLine("指定地区笔均", "46550.00"),
               {}};
  groups[2].rq.pptFileName = "地区.pptx";
  for (Group& g : groups) {
    SCOPED_TRACE(g.name);
    zeltest::WriteBytes(sb.path() / (g.name + "datafmt.txt"), g.data);
    zeltest::WriteBytes(sb.path() / (g.name + "opfmt.txt"), g.results);
    fs::create_directories(sb.path() / g.name);
    // Templates are read straight from the source tree, while result files and output stay in the
    // sandbox.
    g.rq.home = fs::path(zeltest::SourceDir()) / "sample";
    g.rq.dataFile = sb.path() / (g.name + "datafmt.txt");
    g.rq.resultFile = sb.path() / (g.name + "opfmt.txt");
    g.rq.targetFolder = sb.path() / g.name;
    g.rq.groupName = g.name;
    zel::FillLogLines log;
    zel::FillSummary s = zel::FillTemplates(g.rq, log);
    // Any log line is a failure and is shown in full, so a marker that no longer fits the records
    // is named in the test output.
    for (const std::string& l : log.lines) ADD_FAILURE() << l;
    EXPECT_EQ(s.unresolved, 0);
    EXPECT_EQ(s.failed, 0);
  }
  std::string sheet = ZipPart(sb.path() / "月度" / u8"月度.xlsx", "xl/worksheets/sheet1.xml");
  // B14 shows the amount of month 12, 1000 * 12. B16 shows the first quarter with the two decimals
  // of its result line.
  EXPECT_NE(sheet.find("<c r=\"B14\" s=\"1\"><v>12000</v></c>"), std::string::npos) << sheet;
  EXPECT_NE(sheet.find("<c r=\"B16\" s=\"1\"><v>6000.00</v></c>"), std::string::npos) << sheet;
  EXPECT_NE(zeltest::ReadBytes(sb.path() / "销售" / u8"销售.htm")
                .find("<td align=\"right\">1769.03</td>"),
            std::string::npos);
}

}  // namespace
