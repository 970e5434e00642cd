// Benchmark of template filling: an .xlsx template with 10,000 marker cells
// and a .docx with 2,000 markers (half of them split over two runs), filled
// from a data file of 100,000 records, against the physical work measured in
// the same run: one plain read of the data file plus one unzip and rezip of
// each template with libzip. Peak memory of a fill is measured in a fresh
// child process and set against the template's unpacked size.
//
//   fill_bench [--records N] [--cells N] [--paragraphs N] [--rounds N] [--keep DIR]
//
// Prints the figures and the ratios; exits 1 when a target is missed
// (time <= 3x the baseline, peak memory <= 4x the unpacked template).
#include <stdlib.h>
#include <time.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/clock.h"
#include "zel/engine/office.h"

namespace fs = std::filesystem;

namespace {

using zelbench::Now;

// UTF-8 text of a u8 literal.
std::string U8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

// Title of record i, GBK in the data file ("项目" is written as GBK bytes by
// the compiler) and UTF-8 in the Office parts.
std::string TitleGbk(int i) {
  // Six digits with leading zeros, so record 42 ends in 000042 and titles up to record 999999 have
  // one common length.
  char b[32];
  std::snprintf(b, sizeof b, "%06d", i);
  return std::string("项目") + b;
}
// The digits must match those of TitleGbk for the same i: the templates' markers carry this form
// and the data file the other, and main takes an unresolved marker as a failed fill.
std::string TitleUtf8(int i) {
  char b[32];
  std::snprintf(b, sizeof b, "%06d", i);
  return U8(u8"项目") + b;
}

void WriteFile(const fs::path& p, const std::string& s) {
  std::ofstream o(p, std::ios::binary);
  o.write(s.data(), static_cast<std::streamsize>(s.size()));
}

// Builds a zip from name and content pairs. libzip keeps pointers into parts and reads them no
// sooner than zip_close, so the strings must live until this returns; the temporary lists the
// callers pass do. ZIP_TRUNCATE discards an older file of that name, so a folder given with --keep
// can be used again.
void WriteZip(const fs::path& file, const std::vector<std::pair<std::string, std::string>>& parts) {
  int err = 0;
  zip_t* z = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  for (const auto& [name, data] : parts) {
    // The final 0 tells libzip not to free the buffer, which belongs to parts.
    zip_source_t* s = zip_source_buffer(z, data.data(), data.size(), 0);
    zip_int64_t i = zip_file_add(z, name.c_str(), s, ZIP_FL_OVERWRITE);
    // Level 0 stands for libzip's default compression level, not for storing without compression.
    zip_set_file_compression(z, i, ZIP_CM_DEFLATE, 0);
  }
  // The entries are compressed and written here; until then the archive is just a list of sources.
  zip_close(z);
}

const char* kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
const char* kRelsNs = "http://schemas.openxmlformats.org/package/2006/relationships";
const char* kRelBase = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
const char* kTypeBase = "application/vnd.openxmlformats-officedocument.";

// Holds for a single letter, c from 0 to 25; MakeWorkbook passes 0 to 4, giving A to E.
std::string ColumnName(int c) { return std::string(1, static_cast<char>('A' + c)); }

// 5 marker columns and one SUM column per row; the markers are shared
// strings, as a spreadsheet program saves them. Records are spread over the
// whole data file.
void MakeWorkbook(const fs::path& file, int cells, int records) {
  // cells should be a multiple of 5 and at least 5: the count attributes of the shared strings are
  // written from cells, while the loops make rows * 5 of them, and rows is a divisor below. 10,000
  // cells give 2,000 rows.
  int rows = cells / 5;
  // 100,000 records over 2,000 rows give a stride of 50. The lower bound of 1 keeps rows on
  // different records; there must be at least as many records as rows for each title to exist in
  // the data file.
  int stride = std::max(1, records / rows);
  std::string sst, sheet;
  sheet.reserve(static_cast<std::size_t>(cells) * 48);
  sst.reserve(static_cast<std::size_t>(cells) * 40);
  // Position of the next shared string. A cell stores this number instead of the text, so sst and
  // sheet have to grow in step.
  int index = 0;
  sheet += "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Report</t></is></c></row>";
  for (int r = 0; r < rows; ++r) {
    // Sheet rows count from 1 and row 1 holds the Report heading, so r = 0 is written as row 2.
    std::string rn = std::to_string(r + 2);
    sheet += "<row r=\"" + rn + "\">";
    // Takes the last record of each stride: 49 for the first row, 99,999 for the last one at the
    // default sizes. The final marker thus needs the final record, and a fill has to get through
    // the whole data file.
    std::string title = TitleUtf8(r * stride + stride - 1);
    for (int c = 0; c < 5; ++c) {
      // Title and column together make each marker text different, which is why uniqueCount can
      // equal count in the shared strings part.
      sst += "<si><t>${" + title + "." + std::to_string(c + 1) + "}</t></si>";
      // t="s" makes the value an index into the shared strings, and s="1" picks the second xf of
      // cellXfs, the one with the number format.
      sheet += "<c r=\"" + ColumnName(c) + rn + "\" s=\"1\" t=\"s\"><v>" + std::to_string(index++) +
               "</v></c>";
    }
    // The stored result is 0 while the formula covers the five markers of its own row, for
    // instance SUM(A2:E2) in F2.
    sheet += "<c r=\"F" + rn + "\" s=\"1\"><f>SUM(A" + rn + ":E" + rn + ")</f><v>0</v></c></row>";
  }
  // Cells refer to cellXfs by position, so a new xf may only be added at the end. The second xf
  // points to number format 164, which numFmts has to define.
  std::string styles =
      std::string(kDecl) +
      "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
      "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"#,##0.00\"/></numFmts>"
      "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
      "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill "
      "patternType=\"gray125\"/></fill></fills>"
      "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
      "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
      "borderId=\"0\"/></cellStyleXfs>"
      "<cellXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" "
      "xfId=\"0\"/>"
      "<xf numFmtId=\"164\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
      "applyNumberFormat=\"1\"/></cellXfs>"
      "</styleSheet>";
  // A part's name occurs in its zip entry, in the content types and as a relationship target,
  // relative to the folder of the part that owns the relationship. The r:id of the sheet must also
  // match an Id in workbook.xml.rels. Change these together.
  WriteZip(
      file,
      {
          {"[Content_Types].xml",
           std::string(kDecl) +
               "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
               "<Default Extension=\"rels\" "
               "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
               "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
               "<Override PartName=\"/xl/workbook.xml\" ContentType=\"" +
               kTypeBase +
               "spreadsheetml.sheet.main+xml\"/>"
               "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"" +
               kTypeBase +
               "spreadsheetml.worksheet+xml\"/>"
               "<Override PartName=\"/xl/styles.xml\" ContentType=\"" +
               kTypeBase +
               "spreadsheetml.styles+xml\"/>"
               "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"" +
               kTypeBase +
               "spreadsheetml.sharedStrings+xml\"/>"
               "</Types>"},
          {"_rels/.rels", std::string(kDecl) + "<Relationships xmlns=\"" + kRelsNs +
                              "\"><Relationship Id=\"rId1\" Type=\"" + kRelBase +
                              "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
          {"xl/workbook.xml",
           std::string(kDecl) +
               "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
               "xmlns:r=\""
               "http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
               "<sheet name=\"Report\" sheetId=\"1\" r:id=\"rId1\"/></sheets><calcPr "
               "calcId=\"191029\"/></workbook>"},
          {"xl/_rels/workbook.xml.rels", std::string(kDecl) + "<Relationships xmlns=\"" + kRelsNs +
                                             "\">"
                                             "<Relationship Id=\"rId1\" Type=\"" +
                                             kRelBase +
                                             "worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                                             "<Relationship Id=\"rId2\" Type=\"" +
                                             kRelBase +
                                             "styles\" Target=\"styles.xml\"/>"
                                             "<Relationship Id=\"rId3\" Type=\"" +
                                             kRelBase +
                                             "sharedStrings\" Target=\"sharedStrings.xml\"/>"
                                             "</Relationships>"},
          {"xl/worksheets/sheet1.xml",
           std::string(kDecl) +
               "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
               "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
               "<sheetData>" +
               sheet + "</sheetData></worksheet>"},
          {"xl/styles.xml", styles},
          {"xl/sharedStrings.xml",
           std::string(kDecl) +
               "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"" +
               std::to_string(cells) + "\" uniqueCount=\"" + std::to_string(cells) + "\">" + sst +
               "</sst>"},
      });
}

// Paragraphs of two markers each; the second one split over two runs, as an
// editor leaves a marker typed in two goes.
void MakeDocument(const fs::path& file, int paragraphs, int records) {
  // 100,000 records over 1,000 paragraphs give a stride of 100. paragraphs must be at least 1, and
  // no greater than records if all the titles are to exist.
  int stride = std::max(1, records / paragraphs);
  std::string body;
  body.reserve(static_cast<std::size_t>(paragraphs) * 260);
  for (int p = 0; p < paragraphs; ++p) {
    // Takes the middle of each stride: records 50, 150 and so on up to 99,950 at the default
    // sizes.
    std::string title = TitleUtf8(p * stride + stride / 2);
    // The first run holds the whole .1 marker between plain words. The second run ends after the
    // dot and the third starts with the column number, so the .2 marker can be recognised only
    // when the text of neighbouring runs is joined. Both halves have the same bold formatting.
    body +=
        "<w:p><w:pPr><w:spacing w:after=\"0\"/></w:pPr><w:r><w:rPr><w:rFonts "
        "w:hint=\"eastAsia\"/></w:rPr>"
        "<w:t xml:space=\"preserve\">" +
        U8(u8"数量 ") + "${" + title + ".1}" + U8(u8" 金额 ") +
        "</w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t>${" + title +
        ".</w:t></w:r>"
        "<w:r><w:rPr><w:b/></w:rPr><w:t>2}</w:t></w:r></w:p>";
  }
  const std::string ns = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";
  WriteZip(
      file,
      {
          {"[Content_Types].xml",
           std::string(kDecl) +
               "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
               "<Default Extension=\"rels\" "
               "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
               "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
               "<Override PartName=\"/word/document.xml\" ContentType=\"" +
               kTypeBase +
               "wordprocessingml.document.main+xml\"/>"
               "</Types>"},
          {"_rels/.rels", std::string(kDecl) + "<Relationships xmlns=\"" + kRelsNs +
                              "\"><Relationship Id=\"rId1\" Type=\"" + kRelBase +
                              "officeDocument\" Target=\"word/document.xml\"/></Relationships>"},
          {"word/document.xml",
           std::string(kDecl) + "<w:document " + ns + "><w:body>" + body +
               "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/></w:sectPr></w:body></w:document>"},
      });
}

// Writes records that each begin with a line break, so the file opens with an empty line and its
// last record has no break after it. A record is 2 bytes of line break, 20 of title, a colon and 5
// values of 16 bytes, 103 in all; 100,000 of them make 10.3 MB. The reservation of 104 per record
// covers that without regrowth.
void MakeData(const fs::path& file, int records) {
  std::string d;
  d.reserve(static_cast<std::size_t>(records) * 104);
  char v[32];
  // A fixed seed gives the same values in each run, so figures of different runs compare the same
  // work.
  unsigned seed = 12345;
  for (int i = 0; i < records; ++i) {
    std::string t = TitleGbk(i);
    // Pads the title with spaces to a fixed width of 20 bytes, counted in GBK bytes, so that the
    // colon stands in the same column of each record.
    t.resize(20, ' ');
    d += "\r\n" + t + ":";
    for (int c = 0; c < 5; ++c) {
      seed = seed * 1103515245u + 12345u;
      // The shift drops the low bits, which repeat after a short period in a generator of this
      // kind. The remainder divided by 100 lies between 0.00 and 99999.99, so it fits the 15
      // columns and the text with its comma stays at 16 characters.
      std::snprintf(v, sizeof v, "%15.2f,", (seed >> 8) % 10000000 / 100.0);
      d += v;
    }
  }
  WriteFile(file, d);
}

// Adds up the sizes recorded in the archive's directory without unpacking anything. The sum is
// what the peak memory of a fill is divided by.
std::uintmax_t UnpackedSize(const fs::path& file) {
  int err = 0;
  zip_t* z = zip_open(file.c_str(), ZIP_RDONLY, &err);
  std::uintmax_t total = 0;
  zip_stat_t st;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    if (zip_stat_index(z, i, 0, &st) == 0) total += st.size;
  }
  // Closes without writing, as the archive was only read.
  zip_discard(z);
  return total;
}

// The physical work: read the whole data file once.
void PlainRead(const fs::path& file) {
  // Reads in blocks of 1 MiB and keeps none of them, so this part of the baseline is reading
  // alone, with no parsing.
  std::FILE* f = std::fopen(file.c_str(), "rb");
  std::vector<char> buf(1 << 20);
  std::size_t total = 0;
  while (std::size_t n = std::fread(buf.data(), 1, buf.size(), f)) total += n;
  std::fclose(f);
  if (total == 0) std::fprintf(stderr, "empty data file\n");
}

// The physical work: unpack every entry of the template and pack it again.
void UnzipRezip(const fs::path& src, const fs::path& dst) {
  int err = 0;
  zip_t* in = zip_open(src.c_str(), ZIP_RDONLY, &err);
  zip_t* out = zip_open(dst.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  // Holds the unpacked entries until out is closed, because its sources point into these strings.
  // A deque leaves its elements where they are when it grows; a vector would move them, and a
  // short string stored inside its own object would change address.
  std::deque<std::string> keep;
  for (zip_int64_t i = 0; i < zip_get_num_entries(in, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(in, i, 0, &st);
    std::string data(st.size, '\0');
    zip_file_t* f = zip_fopen_index(in, i, 0);
    zip_int64_t got = 0;
    // zip_fread may deliver less than asked for, so it is called until the recorded size is
    // reached or it reports the end or an error.
    while (got < static_cast<zip_int64_t>(st.size)) {
      zip_int64_t r = zip_fread(f, data.data() + got, st.size - got);
      if (r <= 0) break;
      got += r;
    }
    zip_fclose(f);
    keep.push_back(std::move(data));
    // The pointer is taken from the stored string, since data has been moved from and no longer
    // holds the content.
    zip_source_t* s = zip_source_buffer(out, keep.back().data(), keep.back().size(), 0);
    zip_int64_t j = zip_file_add(out, st.name, s, ZIP_FL_OVERWRITE);
    zip_set_file_compression(out, j, ZIP_CM_DEFLATE, 0);
  }
  // Compression happens in this call, so it belongs to the timed baseline, and keep must still be
  // alive here.
  zip_close(out);
  zip_discard(in);
}

// Gives the number after a key such as "VmRSS:" in this process's status, in kB. atol skips the
// blanks before the number and stops at the unit, so a line with 5120 kB gives 5120. Without a
// matching line the result is -1.
long StatusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  }
  return -1;
}

// Builds the request for one kind of template or both. A name left unset asks for no fill of that
// kind, so the expected filled count is 2 for main's rounds and 1 for a child. The stem chooses
// between the large templates and the small warm ones in the same folders.
zel::FillRequest Request(const fs::path& dir, bool xlsx, bool docx,
                         const std::string& stem = "bench") {
  zel::FillRequest rq;
  rq.home = dir;
  rq.dataFile = dir / "datafmt.txt";
  rq.targetFolder = dir / "out";
  if (xlsx) {
    rq.workbookName = stem + ".xlsx";
    rq.worksheetName = "Report";
  }
  if (docx) rq.wordFileName = stem + ".docx";
  return rq;
}

// Child mode: one fill in this fresh process; prints the growth of its peak
// resident memory in bytes. A fill of a tiny template of the same kind comes
// first, so that what every fill costs once (code pages of the libraries,
// the converter tables, the compressor's state) is not counted.
int MeasurePeak(const std::string& kind, const fs::path& dir) {
  zel::FillRequest rq = Request(dir, kind == "xlsx", kind == "docx");
  zel::FillLogLines warmLog;
  // The warm fill has to come before the peak is reset and the starting size read; otherwise its
  // one-time costs would count as growth.
  zel::FillTemplates(Request(dir, kind == "xlsx", kind == "docx", "warm"), warmLog);
  { std::ofstream("/proc/self/clear_refs") << "5"; }
  // Writing 5 to clear_refs sets the recorded peak back to the present resident size, so the VmHWM
  // read later covers the second fill alone. The braces around the stream close it, and so deliver
  // the write, before this reading.
  long before = StatusKb("VmRSS:");
  zel::FillLogLines log;
  zel::FillSummary s = zel::FillTemplates(rq, log);
  long peak = StatusKb("VmHWM:");
  // From 20,480 kB before to a peak of 24,576 kB the growth is 4,096 kB, printed as 4194304. A
  // fill that did not succeed prints -1, and the parent goes by this number, not by the exit
  // status.
  std::printf("%ld\n", s.filled == 1 ? (peak - before) * 1024 : -1);
  return 0;
}

// Peak resident memory growth (bytes) of one fill, measured in a fresh
// process so that memory the allocator keeps from earlier rounds does not
// hide it.
long PeakOfFill(const char* kind, const fs::path& dir) {
  // The link is resolved here because inside the shell that popen starts, /proc/self/exe would
  // name another program. The quotes allow spaces in the paths.
  std::string cmd = "'" + fs::read_symlink("/proc/self/exe").string() + "' --peak " + kind + " '" +
                    dir.string() + "'";
  std::FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  // A child that prints no number gives -1, the same value as one that reports a failed fill; main
  // turns a negative peak into a missed target.
  long v = -1;
  if (std::fscanf(p, "%ld", &v) != 1) v = -1;
  pclose(p);
  return v;
}

// Sorts its own copy, so the caller's order stays. Five values give the third smallest, four also
// the third, the upper of the middle pair. The list must not be empty, so main needs at least one
// round.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int records = 100000, cells = 10000, paragraphs = 1000, rounds = 5;
  std::string keep;
  // Must be tested before the options are read: a child works on the folder its parent has already
  // filled and must not create files of its own.
  if (argc == 4 && std::string(argv[1]) == "--peak") return MeasurePeak(argv[2], argv[3]);
  // Options come in pairs of name and value. An unknown name is skipped with its value, and a last
  // name without a value is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--records")
      records = std::atoi(argv[i + 1]);
    else if (a == "--cells")
      cells = std::atoi(argv[i + 1]);
    else if (a == "--paragraphs")
      paragraphs = std::atoi(argv[i + 1]);
    else if (a == "--rounds")
      rounds = std::atoi(argv[i + 1]);
    else if (a == "--keep")
      keep = argv[i + 1];
  }
  // mkdtemp writes the chosen name over the X characters, so the text has to be a modifiable
  // string that outlives the call.
  std::string tmpl = (fs::temp_directory_path() / "zel-fill-bench-XXXXXX").string();
  fs::path dir = keep.empty() ? fs::path(mkdtemp(tmpl.data())) : fs::path(keep);
  fs::create_directories(dir / "template/excel");
  fs::create_directories(dir / "template/word");
  fs::create_directories(dir / "out");
  fs::create_directories(dir / "base");
  fs::path data = dir / "datafmt.txt";
  fs::path xlsx = dir / "template/excel/bench.xlsx";
  fs::path docx = dir / "template/word/bench.docx";
  MakeData(data, records);
  MakeWorkbook(xlsx, cells, records);
  MakeDocument(docx, paragraphs, records);
  // Small templates for the warm fill of a child: 10 rows and 10 paragraphs. They take the same
  // record count, so their markers too are spread over the whole data file and are found there.
  MakeWorkbook(dir / "template/excel/warm.xlsx", 50, records);
  MakeDocument(dir / "template/word/warm.docx", 10, records);

  zel::FillRequest rq = Request(dir, true, true);

  std::vector<double> base, fill;
  zel::FillSummary sum;
  std::vector<std::string> lines;
  // Baseline and fill take turns within each round, so a slow spell of the machine tends to touch
  // both and disturbs their ratio less.
  for (int r = 0; r < rounds; ++r) {
    double t0 = Now();
    PlainRead(data);
    UnzipRezip(xlsx, dir / "base/bench.xlsx");
    UnzipRezip(docx, dir / "base/bench.docx");
    double t1 = Now();
    zel::FillLogLines log;
    sum = zel::FillTemplates(rq, log);
    double t2 = Now();
    // Copied after t2 is taken, so it adds nothing to the fill's time. As with sum, the value from
    // the last round is the one checked below.
    lines = log.lines;
    base.push_back(t1 - t0);
    fill.push_back(t2 - t1);
  }
  // Both templates must be filled, with no marker unresolved and not one log line. Exit status 2
  // keeps a failed fill apart from a missed target, which is 1.
  if (sum.filled != 2 || sum.unresolved != 0 || !lines.empty()) {
    std::fprintf(stderr, "fill did not succeed: filled %d, unresolved %d\n", sum.filled,
                 sum.unresolved);
    for (const std::string& l : lines) std::fprintf(stderr, "  %s\n", l.c_str());
    if (keep.empty()) fs::remove_all(dir);
    return 2;
  }

  // The children read the templates and the data file, so this has to happen before the folder is
  // removed.
  long peakX = PeakOfFill("xlsx", dir), peakD = PeakOfFill("docx", dir);
  double unX = static_cast<double>(UnpackedSize(xlsx)),
         unD = static_cast<double>(UnpackedSize(docx));

  double b = Median(base), f = Median(fill);
  // Times are both in seconds and sizes both in bytes, so the ratios have no unit. A fill of 90 ms
  // against a baseline of 40 ms gives 2.25, within the target of 3.
  double ratio = f / b, memX = peakX / unX, memD = peakD / unD;
  std::printf("data file: %d records, %.1f MB\n", records, fs::file_size(data) / 1e6);
  std::printf("xlsx: %d marker cells, %.0f KB unpacked; docx: %d markers, %.0f KB unpacked\n",
              cells, unX / 1024, paragraphs * 2, unD / 1024);
  std::printf("baseline (read data + unzip/rezip both templates): %.1f ms (median of %d)\n",
              b * 1e3, rounds);
  std::printf("fill (both templates):                             %.1f ms (median of %d)\n",
              f * 1e3, rounds);
  std::printf("time ratio fill/baseline: %.2f (target <= 3)\n", ratio);
  std::printf("peak memory of the xlsx fill: %.0f KB = %.2f x unpacked (target <= 4)\n",
              peakX / 1024.0, memX);
  std::printf("peak memory of the docx fill: %.0f KB = %.2f x unpacked (target <= 4)\n",
              peakD / 1024.0, memD);
  if (keep.empty()) fs::remove_all(dir);
  // The tests for negative peaks are needed because a failed measurement, -1, would give a tiny
  // negative ratio and pass the limit of 4.
  bool ok = ratio <= 3 && memX <= 4 && memD <= 4 && peakX >= 0 && peakD >= 0;
  std::printf("%s\n", ok ? "fill bench: targets met" : "fill bench: TARGET MISSED");
  return ok ? 0 : 1;
}
