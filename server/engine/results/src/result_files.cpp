// Result data files: records, the two writers and the fmt conversion.
#include "zel/engine/result_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <vector>

#include "zel/engine/odbc.h"
#include "zel/fs_name.h"
#include "zel/gbk.h"
#include "zel/textfile.h"

namespace fs = std::filesystem;

namespace zel {

namespace {

constexpr std::size_t kTitleWidth = 20;
constexpr std::size_t kValueWidth = 15;
constexpr std::size_t kFlushAt = 1 << 20;  // bytes buffered before a write(2)

// "% 15d" of 0: the value of a missing label's other columns.
constexpr std::string_view kZeroValue = "              0";

void AppendAligned(std::string& out, std::string_view value, std::size_t width) {
  if (value.size() < width) out.append(width - value.size(), ' ');
  out.append(value);
}

// Text mode: text appended to out with each LF stored as CR LF.
void AppendStored(std::string& out, std::string_view text) {
  while (!text.empty()) {
    const void* lf = std::memchr(text.data(), '\n', text.size());
    if (lf == nullptr) {
      out.append(text);
      break;
    }
    std::size_t n = static_cast<std::size_t>(static_cast<const char*>(lf) - text.data());
    out.append(text.data(), n);
    out.append("\r\n", 2);
    text.remove_prefix(n + 1);
  }
}

// The 20-byte title field of a record: name, then "(k)" when k > 0, cut to 20
// bytes or padded with spaces.
void MakeTitleField(char (&field)[kTitleWidth], std::string_view name, long long k) {
  std::memset(field, ' ', kTitleWidth);
  std::size_t n = std::min(name.size(), kTitleWidth);
  std::memcpy(field, name.data(), n);
  if (k <= 0 || n == kTitleWidth) return;
  char num[24];
  num[0] = '(';
  auto res = std::to_chars(num + 1, num + sizeof num - 1, k);
  *res.ptr++ = ')';
  std::size_t len = static_cast<std::size_t>(res.ptr - num);
  std::memcpy(field + n, num, std::min(len, kTitleWidth - n));
}

// One record in the making: "\n", the title field, ":" and the values, kept
// in one reused buffer so that a row costs one write into each file. The
// record is put in its stored form (CR LF) once for both files.
class RecordBuffer {
 public:
  explicit RecordBuffer(std::string_view description) {
    AppendStored(companionHead_, "\nTITLE:");
    AppendStored(companionHead_, description);
  }
  // Starts a record; values are appended to the returned text.
  std::string& Start() {
    record_.assign(1 + kTitleWidth + 1, ' ');
    record_[0] = '\n';
    record_[1 + kTitleWidth] = ':';
    return record_;
  }
  void SetTitle(const char (&field)[kTitleWidth]) {
    std::memcpy(record_.data() + 1, field, kTitleWidth);
  }
  void WriteTo(AppendFile& dataFile, AppendFile& companionFile) {
    stored_.clear();
    AppendStored(stored_, record_);
    dataFile.WriteStored(stored_);
    companionFile.WriteStored(companionHead_);
    companionFile.WriteStored(stored_);
  }

 private:
  std::string companionHead_;  // "\nTITLE:" and the description, stored form
  std::string record_;
  std::string stored_;  // record_ in its stored form
};

// The two files of one writer call. Closed when the object ends, also when an
// error unwinds the writer, so what was written before reaches the disk.
struct FilePair {
  AppendFile data, companion;
  bool Open(const fs::path& folder, std::string_view group) {
    if (!data.Open(DataFilePath(folder, group))) return false;
    if (!companion.Open(CompanionFilePath(folder, group))) {
      data.Close();
      return false;
    }
    return true;
  }
  void Close() {
    // Both are closed even when the first one fails.
    try {
      data.Close();
    } catch (...) {
      try {
        companion.Close();
      } catch (...) {
      }
      throw;
    }
    companion.Close();
  }
};

// ASCII letters compared without case; a double-byte character must match
// byte for byte (its trail byte may look like an ASCII letter).
bool LabelEquals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && GbkAsciiLower(a) == GbkAsciiLower(b);
}

}  // namespace

AppendFile::~AppendFile() {
  try {
    Close();
  } catch (...) {
  }
}

bool AppendFile::Open(const fs::path& path) {
  try {
    Close();
  } catch (...) {
  }
  fd_.Reset(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
  if (!fd_.valid()) return false;
  buffer_.clear();
  buffer_.reserve(kFlushAt + 4096);
  return true;
}

void AppendFile::Write(std::string_view text) {
  if (!fd_.valid()) throw ResultWriteError("result file is not open");
  AppendStored(buffer_, text);
  if (buffer_.size() >= kFlushAt) Flush();
}

void AppendFile::WriteStored(std::string_view bytes) {
  if (!fd_.valid()) throw ResultWriteError("result file is not open");
  buffer_.append(bytes);
  if (buffer_.size() >= kFlushAt) Flush();
}

void AppendFile::Flush() {
  if (buffer_.empty()) return;
  const IoResult written = WriteAll(fd_.get(), buffer_);
  buffer_.clear();
  if (!written.ok())
    throw ResultWriteError(std::string("cannot write a result file: ") +
                           std::strerror(written.error));
}

void AppendFile::Close() {
  if (!fd_.valid()) return;
  try {
    Flush();
  } catch (...) {
    fd_.Reset();
    throw;
  }
  if (const int error = fd_.Close(); error != 0)
    throw ResultWriteError(std::string("cannot close a result file: ") + std::strerror(error));
}

fs::path GroupFilePath(const fs::path& resultFolder, std::string_view groupName,
                       std::string_view suffix) {
  std::string name(groupName);
  name += suffix;
  return resultFolder / FsPath(name);
}

fs::path DataFilePath(const fs::path& resultFolder, std::string_view groupName) {
  return GroupFilePath(resultFolder, groupName, "data.txt");
}

fs::path CompanionFilePath(const fs::path& resultFolder, std::string_view groupName) {
  return GroupFilePath(resultFolder, groupName, "databak.txt");
}

void AppendValuesText(const ResultSet& rs, std::string& out) {
  const int n = rs.ColumnCount();
  std::size_t size = out.size();  // an empty value reads "0", within the width too
  for (int i = 0; i < n; ++i) size += std::max(rs.ValueView(i).size(), kValueWidth) + 1;
  std::size_t at = out.size();
  out.resize(size);  // grown once, then each value right-aligned in its place
  char* p = out.data();
  for (int i = 0; i < n; ++i) {
    std::string_view v = rs.ValueView(i);
    if (v.empty()) v = "0";
    if (v.size() < kValueWidth) {
      std::memset(p + at, ' ', kValueWidth - v.size());
      at += kValueWidth - v.size();
    }
    std::memcpy(p + at, v.data(), v.size());
    at += v.size();
    p[at++] = ',';
  }
}

void WriteRecord(AppendFile& dataFile, AppendFile& companionFile, std::string_view values,
                 std::string_view description, std::string_view title) {
  char field[kTitleWidth];
  MakeTitleField(field, title, 0);
  RecordBuffer record(description);
  record.Start().append(values);
  record.SetTitle(field);
  record.WriteTo(dataFile, companionFile);
}

void WriteResultRows(ResultSet& rs, std::string_view description, std::string_view itemName,
                     std::string_view groupName, const fs::path& resultFolder,
                     std::mutex& dataFileMutex) {
  std::lock_guard<std::mutex> lock(dataFileMutex);
  FilePair files;  // closed before the lock is released
  if (!files.Open(resultFolder, groupName)) return;
  RecordBuffer record(description);
  char field[kTitleWidth];
  long long k = 1;
  while (!rs.IsEof()) {
    AppendValuesText(rs, record.Start());
    rs.Step();
    // Decided after the step: the count is already 2 on the first of several
    // rows, so every row of a longer result gets its number.
    MakeTitleField(field, itemName, rs.RowsSeen() > 1 ? k : 0);
    record.SetTitle(field);
    record.WriteTo(files.data, files.companion);
    ++k;
  }
  files.Close();
}

void WriteReturnRows(ResultSet& rs, std::string_view description, std::string_view itemName,
                     std::string_view groupName, int labelColumn, std::string_view labels,
                     const fs::path& resultFolder, std::mutex& dataFileMutex) {
  // The result rows, each with its values text and the aligned value of the
  // label column. Kept as a list rather than one ";"-joined text so that a value
  // holding ";" or "," cannot split or shift a row.
  struct Row {
    std::string values;
    std::string key;
  };
  const int columns = rs.ColumnCount();
  const bool keyInRange = labelColumn >= 1 && labelColumn <= columns;
  std::vector<Row> rows;
  for (; !rs.IsEof(); rs.Step()) {
    Row r;
    AppendValuesText(rs, r.values);
    if (keyInRange) {
      std::string_view v = rs.ValueView(labelColumn - 1);
      AppendAligned(r.key, v.empty() ? std::string_view("0") : v, kValueWidth);
    }
    rows.push_back(std::move(r));
  }

  std::vector<std::string> out;
  for (const std::string& label : GbkSplit(labels, ',')) {
    std::string p;
    AppendAligned(p, label, kValueWidth);
    const Row* match = nullptr;
    if (keyInRange) {
      for (const Row& r : rows)
        if (LabelEquals(r.key, p)) {
          match = &r;
          break;
        }
    }
    if (match) {
      out.push_back(match->values);
      continue;
    }
    std::string zero;
    for (int i = 1; i <= columns; ++i) {
      zero.append(i == labelColumn ? std::string_view(p) : kZeroValue);
      zero.push_back(',');
    }
    out.push_back(std::move(zero));
  }

  std::lock_guard<std::mutex> lock(dataFileMutex);
  FilePair files;
  if (!files.Open(resultFolder, groupName)) return;
  RecordBuffer record(description);
  char field[kTitleWidth];
  long long k = 1;
  for (const std::string& piece : out) {
    record.Start().append(piece);
    MakeTitleField(field, itemName, k++);
    record.SetTitle(field);
    record.WriteTo(files.data, files.companion);
  }
  files.Close();
}

void WriteSelectResult(ResultSet& rs, const SelectResultItem& item, const fs::path& resultFolder,
                       std::mutex& dataFileMutex) {
  if (item.type == 1 && item.returnRowCount != 0)
    WriteReturnRows(rs, item.description, item.itemName, item.groupName, item.labelColumn,
                    item.rowLabels, resultFolder, dataFileMutex);
  else
    WriteResultRows(rs, item.description, item.itemName, item.groupName, resultFolder,
                    dataFileMutex);
}

int FormatResultFile(const fs::path& path, char separator, int labelWidth, int valueWidth) {
  if (labelWidth > 100 || valueWidth > 100 || labelWidth < 0 || valueWidth < 0) return -3;
  constexpr std::size_t kField = 100;     // the label field
  constexpr std::size_t kValueBuf = 100;  // the aligned value, its NUL included
  constexpr std::size_t kPiece = 999;     // bytes read per line at most

  const std::string src = path.string();
  const fs::path target = src.substr(0, src.size() >= 4 ? src.size() - 4 : 0) + "fmt.txt";

  std::string content;
  if (!ReadWholeFile(path, content)) return -2;
  AppendFile out;
  if (!out.Open(target)) return -1;

  // Read as a text-mode stream: CR LF is one LF.
  std::string text;
  text.reserve(content.size());
  for (std::size_t i = 0; i < content.size(); ++i) {
    if (content[i] == '\r' && i + 1 < content.size() && content[i + 1] == '\n') continue;
    text.push_back(content[i]);
  }

  try {
    std::string line;
    std::size_t pos = 0;
    while (pos < text.size()) {
      // One read: up to and including the LF, at most kPiece bytes.
      std::size_t end = text.find('\n', pos);
      end = end == std::string::npos ? text.size() : end + 1;
      if (end - pos > kPiece) end = pos + kPiece;
      std::string_view piece(text.data() + pos, end - pos);
      pos = end;

      std::size_t sep = GbkFind(piece, separator);
      if (sep == npos) continue;
      char field[kField];
      std::memset(field, ' ', kField);
      std::memcpy(field, piece.data(), std::min(sep, kField));

      std::string value;
      AppendAligned(value, piece.substr(sep + 1), static_cast<std::size_t>(valueWidth));
      if (value.size() > kValueBuf - 1) {
        // Cut to the buffer, never inside a double-byte character.
        std::size_t cut = 0;
        while (cut < value.size()) {
          std::size_t n = GbkCharLen(value, cut);
          if (cut + n > kValueBuf - 1) break;
          cut += n;
        }
        value.resize(cut);
      }

      line.assign(field, static_cast<std::size_t>(labelWidth));
      line.push_back('=');
      line.append(value);
      std::erase_if(line, [](char c) { return c == '\n' || c == '\r'; });
      line.push_back('\n');
      out.Write(line);
    }
    out.Close();
  } catch (const ResultWriteError&) {
    return -1;
  }
  std::error_code ec;
  fs::remove(path, ec);
  return 0;
}

}  // namespace zel
