// Fixture packages for the office output tests.
#include "office_fixture.h"

#include <spawn.h>
#include <sys/wait.h>
#include <zip.h>
#include <zlib.h>

#include <cstdio>
#include <deque>
#include <stdexcept>

// Builds Office packages as lists of part name and XML text, writes them to zip files and reads
// single entries back. Workbook, Document and Presentation each return such a list, using shared
// helpers for the content types and the relationships; WriteZip turns the list into a file, and
// the Zip readers look into the file afterwards. Texts passed in go into the XML unescaped, so
// callers must give them ready for XML. Two more helpers format fixed-width text records, and
// RunProgram starts an external program and waits for it.
extern char** environ;

namespace officetest {

std::string U8(const char8_t* s) { return std::string(reinterpret_cast<const char*>(s)); }

// Widths count bytes, so a multi-byte character lying across byte 20 of the title would be cut in
// half. Example: "abc" with value "12" gives CR LF, "abc" and 17 spaces, ":", 13 spaces, "12" and
// ",".
std::string Record(const std::string& title, const std::vector<std::string>& values) {
  std::string t = title.substr(0, 20);
  t.resize(20, ' ');
  std::string r = "\r\n" + t + ":";
  for (const std::string& v : values) {
    char buf[128];
    // 15 is a minimum width: a longer value widens its field. The buffer holds 127 characters, so
    // a value keeps its comma up to 126 bytes.
    std::snprintf(buf, sizeof buf, "%15s,", v.c_str());
    r += buf;
  }
  return r;
}

std::string ResultLine(const std::string& label, const std::string& value) {
  std::string l = label.substr(0, 20);
  l.resize(20, ' ');
  char buf[128];
  std::snprintf(buf, sizeof buf, "%14s", value.c_str());
  return l + "=" + buf + "\r\n";
}

void WriteZip(const std::filesystem::path& file, const Parts& parts) {
  int err = 0;
  zip_t* z = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!z) throw std::runtime_error("cannot create zip");
  // zip_source_buffer does not copy the bytes, and libzip reads them as late as zip_close, so they
  // must live until then. A deque does not move its earlier elements when it grows; a vector would
  // move short strings together with the bytes stored inside them.
  std::deque<std::string> keep;
  for (const auto& [name, data] : parts) {
    keep.push_back(data);
    zip_source_t* s = zip_source_buffer(z, keep.back().data(), keep.back().size(), 0);
    // With the overwrite flag, a name that occurs twice in the list replaces the earlier entry
    // instead of failing.
    zip_int64_t i = zip_file_add(z, name.c_str(), s, ZIP_FL_OVERWRITE);
    zip_set_file_compression(z, i, ZIP_CM_DEFLATE, 0);
    // The fixed time keeps the entry's timestamp the same from one run to the next.
    zip_file_set_mtime(z, i, 1700000000, 0);
  }
  // The archive is written here, so errors such as a full disk or a missing folder show up at this
  // call.
  if (zip_close(z) != 0) throw std::runtime_error("cannot write zip");
}

namespace {

// Raw deflate of text as a stream of its own: ended by a full flush (its last
// byte on a byte boundary and nothing referring to what came before), or by
// the final block when last.
std::string DeflatePiece(const std::string& text, bool last) {
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  std::string out(deflateBound(&z, text.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&z, last ? Z_FINISH : Z_FULL_FLUSH);
  if (rc != (last ? Z_STREAM_END : Z_OK) || z.avail_in != 0) throw std::runtime_error("deflate");
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out;
}

void Put16(std::string& s, unsigned v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& s, unsigned long v) {
  Put16(s, static_cast<unsigned>(v & 0xFFFF));
  Put16(s, static_cast<unsigned>((v >> 16) & 0xFFFF));
}

}  // namespace

void WriteZipBomb(const std::filesystem::path& file, const Parts& parts,
                  const std::vector<LargePart>& large) {
  struct Entry {
    std::string name;
    unsigned method;
    unsigned long crc, size;
    std::string data;
  };
  std::vector<Entry> entries;
  for (const auto& [name, data] : parts) {
    unsigned long crc =
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    entries.push_back({name, 0, crc, data.size(), data});
  }
  for (const LargePart& p : large) {
    auto crcOf = [](const std::string& t) {
      return crc32(0, reinterpret_cast<const Bytef*>(t.data()), static_cast<uInt>(t.size()));
    };
    std::string chunk = DeflatePiece(p.chunk, false);
    std::string data = DeflatePiece(p.head, false);
    unsigned long crc = crcOf(p.head);
    unsigned long chunkCrc = crcOf(p.chunk);
    for (std::size_t i = 0; i < p.repeat; ++i) {
      data += chunk;
      crc = crc32_combine(crc, chunkCrc, static_cast<z_off_t>(p.chunk.size()));
    }
    data += DeflatePiece(p.tail, true);
    crc = crc32_combine(crc, crcOf(p.tail), static_cast<z_off_t>(p.tail.size()));
    unsigned long long size = p.head.size() + p.chunk.size() * p.repeat + p.tail.size();
    if (size >= 0xFFFFFFFFull) throw std::runtime_error("part too large for a plain zip");
    entries.push_back({p.name, 8, crc, static_cast<unsigned long>(size), std::move(data)});
  }
  // Local headers with their data, then the central directory and its end.
  std::string zip, central;
  const unsigned time = 0, date = (44u << 9) | (1u << 5) | 1u;  // 2024-01-01
  for (const Entry& e : entries) {
    unsigned long offset = zip.size();
    auto common = [&](std::string& s) {
      Put16(s, 20);  // version needed
      Put16(s, 0);   // flags
      Put16(s, e.method);
      Put16(s, time);
      Put16(s, date);
      Put32(s, e.crc);
      Put32(s, e.data.size());
      Put32(s, e.size);
      Put16(s, static_cast<unsigned>(e.name.size()));
      Put16(s, 0);  // extra field
    };
    Put32(zip, 0x04034b50);
    common(zip);
    zip += e.name + e.data;
    Put32(central, 0x02014b50);
    Put16(central, 20);  // made by
    common(central);
    Put16(central, 0);  // comment
    Put16(central, 0);  // disk
    Put16(central, 0);  // internal attributes
    Put32(central, 0);  // external attributes
    Put32(central, offset);
    central += e.name;
  }
  std::string end;
  Put32(end, 0x06054b50);
  Put16(end, 0);
  Put16(end, 0);
  Put16(end, static_cast<unsigned>(entries.size()));
  Put16(end, static_cast<unsigned>(entries.size()));
  Put32(end, central.size());
  Put32(end, zip.size());
  Put16(end, 0);
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot create zip");
  std::string all = zip + central + end;
  bool ok = std::fwrite(all.data(), 1, all.size(), f) == all.size();
  if (std::fclose(f) != 0 || !ok) throw std::runtime_error("cannot write zip");
}

// An archive that cannot be opened, an absent entry and an empty entry all give "", so a caller
// who must tell them apart needs ZipNames as well.
std::string ZipPart(const std::filesystem::path& file, const std::string& name) {
  int err = 0;
  zip_t* z = zip_open(file.c_str(), ZIP_RDONLY, &err);
  if (!z) return "";
  std::string out;
  zip_stat_t st;
  if (zip_stat(z, name.c_str(), 0, &st) == 0) {
    zip_file_t* f = zip_fopen(z, name.c_str(), 0);
    out.resize(st.size);
    zip_int64_t got = 0;
    // zip_fread may return fewer bytes than asked for, so it is called until the size from
    // zip_stat is reached. On an error or early end, the resize below cuts the result to what was
    // read.
    while (f && got < static_cast<zip_int64_t>(st.size)) {
      zip_int64_t r = zip_fread(f, out.data() + got, st.size - got);
      if (r <= 0) break;
      got += r;
    }
    if (f) zip_fclose(f);
    out.resize(got);
  }
  // Closes the archive without writing anything, so reading never changes the file under test.
  zip_discard(z);
  return out;
}

std::vector<std::string> ZipNames(const std::filesystem::path& file) {
  std::vector<std::string> names;
  int err = 0;
  zip_t* z = zip_open(file.c_str(), ZIP_RDONLY, &err);
  if (!z) return names;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i)
    names.push_back(zip_get_name(z, i, 0));
  zip_discard(z);
  return names;
}

// Gives {0, 0} when the archive or the entry is missing, so a comparison of two results should
// also make sure that they are not both zero.
std::pair<unsigned long long, unsigned> ZipRaw(const std::filesystem::path& file,
                                               const std::string& name) {
  int err = 0;
  zip_t* z = zip_open(file.c_str(), ZIP_RDONLY, &err);
  std::pair<unsigned long long, unsigned> r{0, 0};
  zip_stat_t st;
  if (z && zip_stat(z, name.c_str(), 0, &st) == 0) r = {st.comp_size, st.crc};
  if (z) zip_discard(z);
  return r;
}

namespace {

const char* kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// Ids follow the position in the list: the first pair becomes rId1, the second rId2. Other parts
// refer to these ids, so reordering the pairs breaks their references.
std::string Rels(const std::vector<std::pair<std::string, std::string>>& typeTargets) {
  std::string s =
      std::string(kDecl) +
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  int id = 1;
  for (const auto& [type, target] : typeTargets) {
    s += "<Relationship Id=\"rId" + std::to_string(id++) +
         "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/" + type +
         "\" Target=\"" + target + "\"/>";
  }
  return s + "</Relationships>";
}

// Each pair is a part name with a leading "/" and the end of its content type. A part without an
// override falls back to the default for its extension.
std::string Types(const std::vector<std::pair<std::string, std::string>>& overrides) {
  std::string s = std::string(kDecl) +
                  "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                  "<Default Extension=\"rels\" "
                  "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                  "<Default Extension=\"xml\" ContentType=\"application/xml\"/>";
  for (const auto& [part, type] : overrides) {
    s += "<Override PartName=\"" + part +
         "\" ContentType=\"application/vnd.openxmlformats-officedocument." + type + "\"/>";
  }
  return s + "</Types>";
}

}  // namespace

Parts Workbook(const std::vector<std::pair<std::string, std::string>>& sheets,
               const std::string& sharedItems, const std::string& afterSheets) {
  std::vector<std::pair<std::string, std::string>> overrides = {
      {"/xl/workbook.xml", "spreadsheetml.sheet.main+xml"}};
  std::vector<std::pair<std::string, std::string>> wbRels;
  std::string sheetList;
  Parts sheetParts;
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    std::string n = std::to_string(i + 1);
    overrides.push_back({"/xl/worksheets/sheet" + n + ".xml", "spreadsheetml.worksheet+xml"});
    // Sheets enter the relationships before the shared strings, so sheet n gets rId n, as the
    // sheet list below expects. With two sheets the shared strings become rId3.
    wbRels.push_back({"worksheet", "worksheets/sheet" + n + ".xml"});
    sheetList +=
        "<sheet name=\"" + sheets[i].first + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
    // Sheet parts are collected apart so that they can follow the package and workbook parts in
    // the final order.
    sheetParts.push_back(
        {"xl/worksheets/sheet" + n + ".xml",
         std::string(kDecl) +
             "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
             "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
             "<sheetData>" +
             sheets[i].second + "</sheetData></worksheet>"});
  }
  // The shared string table needs three things together: its content type, its relationship and,
  // further down, the part itself. The same condition guards both places.
  if (!sharedItems.empty()) {
    overrides.push_back({"/xl/sharedStrings.xml", "spreadsheetml.sharedStrings+xml"});
    wbRels.push_back({"sharedStrings", "sharedStrings.xml"});
  }
  Parts parts = {
      {"[Content_Types].xml", Types(overrides)},
      {"_rels/.rels", Rels({{"officeDocument", "xl/workbook.xml"}})},
      {"xl/workbook.xml",
       std::string(kDecl) +
           "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
           "<sheets>" +
           sheetList + "</sheets>" + afterSheets + "</workbook>"},
      {"xl/_rels/workbook.xml.rels", Rels(wbRels)},
  };
  for (auto& p : sheetParts) parts.push_back(p);
  if (!sharedItems.empty()) {
    parts.push_back(
        {"xl/sharedStrings.xml",
         std::string(kDecl) +
             "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" +
             sharedItems + "</sst>"});
  }
  return parts;
}

Parts Document(const std::string& body, const std::string& header) {
  const std::string ns =
      "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
  std::vector<std::pair<std::string, std::string>> overrides = {
      {"/word/document.xml", "wordprocessingml.document.main+xml"}};
  std::vector<std::pair<std::string, std::string>> docRels;
  std::string sect;
  if (!header.empty()) {
    overrides.push_back({"/word/header1.xml", "wordprocessingml.header+xml"});
    docRels.push_back({"header", "header1.xml"});
    // rId1 is the header because it is the sole relationship of the document. The section
    // properties must be the last child of the body, so they are appended after the caller's
    // content.
    sect = "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rId1\"/></w:sectPr>";
  }
  Parts parts = {
      {"[Content_Types].xml", Types(overrides)},
      {"_rels/.rels", Rels({{"officeDocument", "word/document.xml"}})},
      {"word/document.xml", std::string(kDecl) + "<w:document " + ns + "><w:body>" + body + sect +
                                "</w:body></w:document>"},
  };
  // Without a header the document refers to no other part, so its relationships part is left out
  // altogether.
  if (!header.empty()) {
    parts.push_back({"word/_rels/document.xml.rels", Rels(docRels)});
    parts.push_back(
        {"word/header1.xml", std::string(kDecl) + "<w:hdr " + ns + ">" + header + "</w:hdr>"});
  }
  return parts;
}

std::string SlideText(const std::string& runs) {
  // Starts at 2 because Presentation gives id 1 to the root of the shape tree. It counts on
  // through the whole process, so ids stay distinct within a slide, but their values depend on
  // earlier calls.
  static int id = 2;
  std::string n = std::to_string(id++);
  return "<p:sp><p:nvSpPr><p:cNvPr id=\"" + n + "\" name=\"Text " + n +
         "\"/><p:cNvSpPr txBox=\"1\"/><p:nvPr/></p:nvSpPr>"
         "<p:spPr><a:xfrm><a:off x=\"457200\" y=\"457200\"/><a:ext cx=\"8000000\" "
         "cy=\"900000\"/></a:xfrm>"
         "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr>"
         "<p:txBody><a:bodyPr/><a:lstStyle/><a:p>" +
         runs + "</a:p></p:txBody></p:sp>";
}

Parts Presentation(const std::string& shapes) {
  // All three prefixes are declared on the root elements, so the shapes passed in can use them
  // without declaring them again.
  const std::string ns =
      "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
      "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";
  return {
      {"[Content_Types].xml",
       Types({{"/ppt/presentation.xml", "presentationml.presentation.main+xml"},
              {"/ppt/slides/slide1.xml", "presentationml.slide+xml"}})},
      {"_rels/.rels", Rels({{"officeDocument", "ppt/presentation.xml"}})},
      {"ppt/presentation.xml", std::string(kDecl) + "<p:presentation " + ns +
                                   "><p:sldIdLst><p:sldId id=\"256\" r:id=\"rId1\"/></p:sldIdLst>"
                                   "<p:sldSz cx=\"9144000\" cy=\"6858000\"/><p:notesSz "
                                   "cx=\"6858000\" cy=\"9144000\"/></p:presentation>"},
      {"ppt/_rels/presentation.xml.rels", Rels({{"slide", "slides/slide1.xml"}})},
      {"ppt/slides/slide1.xml", std::string(kDecl) + "<p:sld " + ns +
                                    "><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" "
                                    "name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
                                    "<p:grpSpPr/>" +
                                    shapes + "</p:spTree></p:cSld></p:sld>"},
  };
}

// Blocks until the program ends, with no time limit. The list needs at least the program name. The
// result is -1 when the program cannot be started or is ended by a signal.
int RunProgram(const std::vector<std::string>& args) {
  // argv needs writable char pointers. The copy is complete before the first pointer is taken and
  // is not changed later, so the pointers stay valid.
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Input is empty and both outputs are dropped, so the program cannot wait for the terminal or
  // mix its messages into the test's output.
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", 0, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", 1, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", 1, 0);
  pid_t pid;
  int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace officetest
