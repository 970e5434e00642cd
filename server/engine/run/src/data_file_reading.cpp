// Reading of a data file for the formula engine: see data_file_reading.h.
#include "zel/engine/data_file_reading.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <deque>
#include <system_error>

#include "zel/gbk.h"

namespace fs = std::filesystem;

namespace zel {

namespace {

// The length of the character at s[i], as GbkCharLen, inline for the scans
// that walk whole data lines.
inline std::size_t CharLen(std::string_view s, std::size_t i) {
  if (i + 1 < s.size() && IsGbkLead(static_cast<unsigned char>(s[i]))) {
    unsigned char t = static_cast<unsigned char>(s[i + 1]);
    if (t >= 0x40 && t <= 0xFE) return 2;
  }
  return 1;
}

// True when pos starts a character of the line.
bool IsCharStart(std::string_view line, std::size_t pos) {
  std::size_t i = 0;
  while (i < pos) i += CharLen(line, i);
  return i == pos;
}

// Aho-Corasick automaton over distinct titles, so that one pass over the data
// file finds the first line containing each of them. The trie is kept in
// flat arrays (first child, next sibling) to make building it cheap.
class TitleMatcher {
 public:
  explicit TitleMatcher(const std::vector<std::string>& titles) : titles_(titles) {
    rootNext_.fill(-1);
    AddNode(0);
    for (std::size_t t = 0; t < titles_.size(); ++t) {
      int n = 0;
      for (unsigned char c : titles_[t]) {
        int next = Child(n, c);
        if (next < 0) {
          next = AddNode(c);
          sibling_[next] = first_[n];
          first_[n] = next;
          if (n == 0) rootNext_[c] = next;
        }
        n = next;
      }
      end_[n] = static_cast<int>(t);
    }
    // Breadth-first failure and output links.
    std::deque<int> queue;
    for (int k = first_[0]; k >= 0; k = sibling_[k]) {
      fail_[k] = 0;
      queue.push_back(k);
    }
    while (!queue.empty()) {
      int n = queue.front();
      queue.pop_front();
      for (int k = first_[n]; k >= 0; k = sibling_[k]) {
        unsigned char c = label_[k];
        int f = fail_[n];
        while (f > 0 && Child(f, c) < 0) f = fail_[f];
        int g = Child(f, c);
        fail_[k] = (g >= 0 && g != k) ? g : 0;
        int fl = fail_[k];
        output_[k] = end_[fl] >= 0 ? fl : output_[fl];
        queue.push_back(k);
      }
    }
    if (first_[0] >= 0 && sibling_[first_[0]] < 0) single_ = label_[first_[0]];
  }

  // Calls found(title index, start offset) for every occurrence in line.
  template <typename F>
  void Scan(std::string_view line, F&& found) const {
    int n = 0;
    const char* p = line.data();
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (n == 0) {
        // At the root only a byte that starts some title can lead anywhere.
        if (single_ >= 0) {
          const void* hit = std::memchr(p + i, single_, line.size() - i);
          if (!hit) return;
          i = static_cast<std::size_t>(static_cast<const char*>(hit) - p);
        } else {
          while (i < line.size() && rootNext_[static_cast<unsigned char>(p[i])] < 0) ++i;
          if (i == line.size()) return;
        }
      }
      unsigned char c = static_cast<unsigned char>(p[i]);
      int next;
      while ((next = Child(n, c)) < 0 && n > 0) n = fail_[n];
      n = next < 0 ? 0 : next;
      for (int o = end_[n] >= 0 ? n : output_[n]; o > 0; o = output_[o]) {
        int t = end_[o];
        found(t, i + 1 - titles_[t].size());
      }
    }
  }

 private:
  int AddNode(unsigned char c) {
    label_.push_back(c);
    first_.push_back(-1);
    sibling_.push_back(-1);
    fail_.push_back(0);
    output_.push_back(0);
    end_.push_back(-1);
    return static_cast<int>(label_.size()) - 1;
  }
  int Child(int n, unsigned char c) const {
    if (n == 0) return rootNext_[c];
    for (int k = first_[n]; k >= 0; k = sibling_[k])
      if (label_[k] == c) return k;
    return -1;
  }

  const std::vector<std::string>& titles_;
  std::vector<unsigned char> label_;
  std::vector<int> first_, sibling_, fail_;
  std::vector<int> output_;  // nearest node on the failure chain where a title ends (0: none)
  std::vector<int> end_;     // the title ending at the node, -1 for none
  std::array<int, 256> rootNext_;
  int single_ = -1;  // the only first byte of all titles, when there is one
};

bool IsReadableFile(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

}  // namespace

bool DataFileReading::Load(const fs::path& path) {
  content_.clear();
  lines_.clear();
  first_.clear();
  kept_.clear();
  inMemory_ = false;
  path_ = path;
  std::FILE* f = IsReadableFile(path) ? std::fopen(path.c_str(), "rb") : nullptr;
  loaded_ = f != nullptr;
  if (f) std::fclose(f);
  return loaded_;
}

void DataFileReading::LoadBytes(std::string content) {
  content_ = std::move(content);
  lines_.clear();
  first_.clear();
  kept_.clear();
  inMemory_ = true;
  loaded_ = true;
  std::string_view all(content_);
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t nl = all.find('\n', start);
    bool broken = nl != std::string_view::npos;
    std::size_t e = broken ? nl : all.size();
    if (broken && e > start && all[e - 1] == '\r') --e;
    // A line counts with its line feed, as a line reader hands it over.
    if (e - start + (broken ? 1 : 0) >= 10) lines_.push_back(all.substr(start, e - start));
    if (!broken) break;
    start = nl + 1;
  }
}

template <typename F>
void DataFileReading::ForEachLine(F&& each) const {
  if (!loaded_) return;
  if (inMemory_) {
    for (std::size_t i = 0; i < lines_.size(); ++i)
      if (!each(static_cast<int>(i), lines_[i])) return;
    return;
  }
  std::FILE* f = std::fopen(path_.c_str(), "rb");
  if (!f) return;
  constexpr std::size_t kChunk = 1 << 20;
  std::string buf;  // the unfinished line of the previous chunk, then the new chunk
  std::vector<char> chunk(kChunk);
  int index = 0;
  bool more = true;
  while (more) {
    std::size_t n = std::fread(chunk.data(), 1, kChunk, f);
    bool atEnd = n < kChunk;
    buf.append(chunk.data(), n);
    std::string_view all(buf);
    std::size_t start = 0;
    while (start < all.size()) {
      std::size_t nl = all.find('\n', start);
      if (nl == std::string_view::npos && !atEnd) break;  // finished by a later chunk
      bool broken = nl != std::string_view::npos;
      std::size_t e = broken ? nl : all.size();
      if (broken && e > start && all[e - 1] == '\r') --e;
      if (e - start + (broken ? 1 : 0) >= 10) {
        if (!each(index++, all.substr(start, e - start))) {
          more = false;
          break;
        }
      }
      start = broken ? nl + 1 : all.size();
    }
    buf.erase(0, start);
    if (atEnd) break;
  }
  std::fclose(f);
}

void DataFileReading::Keep(int index, std::string_view line) const {
  if (!inMemory_) kept_.emplace(index, std::string(line));
}

void DataFileReading::Prepare(const std::vector<std::string>& titles) {
  std::vector<std::string> todo;
  {
    std::unordered_map<std::string, char> seen;
    for (const std::string& t : titles) {
      if (first_.count(t) || seen.count(t)) continue;
      seen.emplace(t, 1);
      todo.push_back(t);
    }
  }
  if (todo.empty() || !loaded_) return;
  std::vector<int> found(todo.size(), -1);
  std::size_t left = todo.size();
  // The empty title is in every line: the first one answers it.
  std::vector<std::string> named;
  std::vector<std::size_t> slot;
  for (std::size_t t = 0; t < todo.size(); ++t) {
    if (!todo[t].empty()) {
      named.push_back(todo[t]);
      slot.push_back(t);
    }
  }
  TitleMatcher matcher(named);
  ForEachLine([&](int li, std::string_view line) {
    if (li == 0) {
      for (std::size_t t = 0; t < todo.size(); ++t) {
        if (todo[t].empty()) {
          found[t] = 0;
          --left;
          Keep(0, line);
        }
      }
    }
    matcher.Scan(line, [&](int k, std::size_t start) {
      std::size_t t = slot[static_cast<std::size_t>(k)];
      if (found[t] >= 0 || !IsCharStart(line, start)) return;
      found[t] = li;
      --left;
      Keep(li, line);
    });
    return left > 0;
  });
  for (std::size_t t = 0; t < todo.size(); ++t) first_.emplace(todo[t], found[t]);
}

int DataFileReading::Scan(std::string_view title) const {
  int hit = -1;
  ForEachLine([&](int i, std::string_view line) {
    if (GbkFindStr(line, title) == npos) return true;
    hit = i;
    Keep(i, line);
    return false;
  });
  return hit;
}

int DataFileReading::FirstLineContaining(const std::string& title) const {
  if (!loaded_) return -1;
  auto it = first_.find(title);
  if (it != first_.end()) return it->second;
  int i = Scan(title);
  first_.emplace(title, i);
  return i;
}

std::string_view DataFileReading::Line(int i) const {
  if (i < 0) return {};
  if (inMemory_) {
    if (static_cast<std::size_t>(i) >= lines_.size()) return {};
    return lines_[static_cast<std::size_t>(i)];
  }
  auto it = kept_.find(i);
  return it == kept_.end() ? std::string_view() : std::string_view(it->second);
}

std::string ReferenceValue(std::string_view line, int column) {
  if (column < 1) return {};
  // One walk over the line: the first ":", then the commas after it.
  std::size_t i = 0, n = line.size();
  while (i < n) {
    std::size_t len = CharLen(line, i);
    if (len == 1 && line[i] == ':') break;
    i += len;
  }
  if (i >= n) return {};
  std::size_t start = ++i;
  int commas = 0;
  while (i < n) {
    std::size_t len = CharLen(line, i);
    if (len == 1 && line[i] == ',') {
      if (++commas == column) return std::string(Trim(line.substr(start, i - start), " "));
      start = i + 1;
    }
    i += len;
  }
  return {};
}

}  // namespace zel
