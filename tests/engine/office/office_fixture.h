// Small Office Open XML packages, result files and read-back helpers for the
// office output tests. The parts are written by hand, as small as a package
// may be and still open in the office programs.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace officetest {

// u8"..." literal as UTF-8 bytes (plain literals are GBK in these sources).
std::string U8(const char8_t* s);

// One data record of "datafmt.txt": CR LF, the title cut or padded to 20
// bytes, ":", each value right-aligned to 15 and followed by ",".
std::string Record(const std::string& title, const std::vector<std::string>& values);
// One line of "opfmt.txt": label padded to 20, "=", value right-aligned to 14, CR LF.
std::string ResultLine(const std::string& label, const std::string& value);

using Parts = std::vector<std::pair<std::string, std::string>>;

// Writes a zip package with the parts in the given order.
void WriteZip(const std::filesystem::path& file, const Parts& parts);
// A part of a zip bomb: head, then `repeat` copies of chunk, then tail.
struct LargePart {
  std::string name, head, chunk, tail;
  std::size_t repeat = 0;
};
// Writes a zip package of the parts followed by the large ones, whose text is
// never held whole: each chunk is compressed once, on its own, and its
// compressed bytes are repeated, so the file stays small however large the
// parts inflate (up to 4 GiB each).
void WriteZipBomb(const std::filesystem::path& file, const Parts& parts,
                  const std::vector<LargePart>& large);
// One part of a zip package ("" when absent), and all entry names in order.
std::string ZipPart(const std::filesystem::path& file, const std::string& name);
std::vector<std::string> ZipNames(const std::filesystem::path& file);
// Compressed size and CRC of an entry, to see that it was not rewritten.
std::pair<unsigned long long, unsigned> ZipRaw(const std::filesystem::path& file,
                                               const std::string& name);

// A workbook whose sheets are given as (name, sheetData content) pairs, with
// an optional shared string table (the <si> items) and extra workbook XML
// placed after <sheets>.
Parts Workbook(const std::vector<std::pair<std::string, std::string>>& sheets,
               const std::string& sharedItems = "", const std::string& afterSheets = "");
// A Word document with the given body content (UTF-8 XML) and, when given, a
// header part.
Parts Document(const std::string& body, const std::string& header = "");
// A presentation with one slide whose shape tree holds the given content.
Parts Presentation(const std::string& shapes);

// A text paragraph shape of a slide.
std::string SlideText(const std::string& runs);

// Runs a program with arguments (no shell); its exit code.
int RunProgram(const std::vector<std::string>& args);

}  // namespace officetest
