// Reading of a data file for the formula engine: see data_file_reading.h.
#include "zel/engine/data_file_reading.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "zel/gbk.h"
#include "zel/textfile.h"

namespace fs = std::filesystem;

namespace zel {

namespace {

// True when pos starts a character of the line.
bool IsCharStart(std::string_view line, std::size_t pos) {
  std::size_t i = 0;
  while (i < pos) i += GbkCharLen(line, i);
  return i == pos;
}

// The first eight bytes of a text as a number that orders as the bytes do.
std::uint64_t SortKey(std::string_view s) {
  std::uint64_t k = 0;
  for (std::size_t i = 0; i < 8; ++i)
    k = (k << 8) | (i < s.size() ? static_cast<unsigned char>(s[i]) : 0u);
  return k;
}

// Ids with the sort key of the text each names.
using KeyedIds = std::vector<std::pair<std::uint64_t, std::uint32_t>>;

// Sorts ids by the text each names, in ascending byte order; equal texts by
// the tie-breaking less(a, b).
template <typename Text, typename Less>
KeyedIds SortByText(const std::vector<std::uint32_t>& ids, Text&& text, Less&& less) {
  KeyedIds keyed;
  keyed.reserve(ids.size());
  for (std::uint32_t id : ids) keyed.emplace_back(SortKey(text(id)), id);
  std::sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    int c = text(a.second).compare(text(b.second));
    return c != 0 ? c < 0 : less(a.second, b.second);
  });
  return keyed;
}

// Aho-Corasick automaton over distinct titles, so that one pass over the data
// file finds the first line containing each of them.
//
// The titles come sorted, so the trie is built one depth after the other:
// its nodes are numbered breadth first and the children of a node are
// consecutive, in the order of their bytes. A node is found among its
// siblings within one short array, and every array has its final size from
// the start. The titles are not copied: only their sizes are kept.
class TitleMatcher {
 public:
  // titles: distinct, not empty, in ascending byte order (SortTitles).
  explicit TitleMatcher(const std::vector<std::string_view>& titles) {
    const std::size_t count = titles.size();
    sizes_.reserve(count);
    for (std::string_view t : titles) sizes_.push_back(static_cast<std::uint32_t>(t.size()));
    rootNext_.fill(-1);

    // The prefix each title shares with the one before it decides which of
    // its prefixes are new nodes.
    std::vector<std::uint32_t> shared(count, 0);
    std::size_t nodes = 1;
    for (std::size_t i = 0; i < count; ++i) {
      std::string_view t = titles[i];
      if (i > 0) {
        std::string_view prev = titles[i - 1];
        std::size_t n = std::min(t.size(), prev.size()), k = 0;
        while (k < n && t[k] == prev[k]) ++k;
        shared[i] = static_cast<std::uint32_t>(k);
      }
      nodes += t.size() - shared[i];
    }
    label_.assign(nodes, 0);
    childStart_.assign(nodes + 1, 0);
    node_.assign(nodes, Node{});

    // Depth by depth: the node of each title's prefix of length d + 1; the
    // titles still long enough are kept in sorted order in active.
    std::vector<std::uint32_t> at(count, 0);
    std::vector<std::uint32_t> active(count);
    for (std::size_t i = 0; i < count; ++i) active[i] = static_cast<std::uint32_t>(i);
    std::uint32_t next = 1;
    for (std::size_t d = 0; !active.empty(); ++d) {
      std::size_t kept = 0;
      for (std::uint32_t i : active) {
        std::string_view t = titles[i];
        if (t.size() <= d) continue;
        std::uint32_t n;
        if (shared[i] > d) {
          n = at[i - 1];  // the same prefix as the title before, made just now
        } else {
          n = next++;
          label_[n] = static_cast<unsigned char>(t[d]);
          ++childStart_[at[i] + 1];  // counted now, turned into offsets below
        }
        at[i] = n;
        if (t.size() == d + 1) node_[n].end = static_cast<int>(i);
        active[kept++] = i;
      }
      active.resize(kept);
    }
    childStart_[0] = 1;
    for (std::size_t n = 0; n < nodes; ++n) childStart_[n + 1] += childStart_[n];
    for (std::uint32_t k = childStart_[0]; k < childStart_[1]; ++k) rootNext_[label_[k]] = k;
    if (childStart_[1] - childStart_[0] == 1) single_ = label_[childStart_[0]];

    // Failure and output links, breadth first: every parent comes before its
    // children in the numbering.
    for (std::size_t n = 0; n < nodes; ++n) {
      for (std::uint32_t k = childStart_[n]; k < childStart_[n + 1]; ++k) {
        int fail = 0;
        if (n > 0) {
          int f = node_[n].fail;
          int g;
          while ((g = Child(f, label_[k])) < 0 && f > 0) f = node_[f].fail;
          fail = g < 0 ? 0 : g;
        }
        node_[k].fail = fail;
        node_[k].output = node_[fail].end >= 0 ? fail : node_[fail].output;
      }
    }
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
      while ((next = Child(n, c)) < 0 && n > 0) n = node_[n].fail;
      n = next < 0 ? 0 : next;
      for (int o = node_[n].end >= 0 ? n : node_[n].output; o > 0; o = node_[o].output) {
        int t = node_[o].end;
        found(t, i + 1 - sizes_[static_cast<std::size_t>(t)]);
      }
    }
  }

 private:
  struct Node {
    int end = -1;    // the title ending here, -1 for none
    int output = 0;  // nearest node on the failure chain where a title ends (0: none)
    int fail = 0;
  };

  int Child(int n, unsigned char c) const {
    if (n == 0) return rootNext_[c];
    const unsigned char* first = label_.data() + childStart_[n];
    const unsigned char* last = label_.data() + childStart_[n + 1];
    if (last - first > 8) {
      const unsigned char* k = std::lower_bound(first, last, c);
      return k != last && *k == c ? static_cast<int>(k - label_.data()) : -1;
    }
    for (const unsigned char* k = first; k < last; ++k)
      if (*k == c) return static_cast<int>(k - label_.data());
    return -1;
  }

  std::vector<std::uint32_t> sizes_;
  std::vector<unsigned char> label_;       // the byte that leads to each node
  std::vector<std::uint32_t> childStart_;  // children of n: childStart_[n] .. childStart_[n + 1]
  std::vector<Node> node_;
  std::array<int, 256> rootNext_;
  int single_ = -1;  // the only first byte of all titles, when there is one
};

bool IsReadableFile(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// Calls each(line) for every text line of the file (split at LF, the CR
// before it dropped, a last line without LF included) until it returns
// false. The file is read in pieces into one buffer; a line is handed over
// as a view into it.
template <typename F>
void ForEachFileLine(const fs::path& path, F&& each) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return;
  constexpr std::size_t kChunk = 1 << 20;
  std::vector<char> buf(kChunk);
  std::size_t have = 0;  // bytes in buf: the unfinished line of the last piece first
  bool atEnd = false;
  while (!atEnd) {
    if (have == buf.size()) buf.resize(buf.size() * 2);  // one line longer than the buffer
    std::size_t want = buf.size() - have;
    std::size_t n = std::fread(buf.data() + have, 1, want, f);
    have += n;
    atEnd = n < want;
    std::string_view all(buf.data(), have);
    std::size_t start = 0;
    while (start < all.size()) {
      const TextLine line = LineAt(all, start);
      if (!line.ended && !atEnd) break;  // finished by a later piece
      if (!each(line.text, line.ended)) {
        std::fclose(f);
        return;
      }
      start = line.next;
    }
    if (start > 0) {
      std::memmove(buf.data(), buf.data() + start, have - start);
      have -= start;
    }
  }
  std::fclose(f);
}

// A line counts when it has 10 or more characters with its line feed, as a
// line reader hands it over.
bool Counts(std::string_view line, bool broken) { return line.size() + (broken ? 1 : 0) >= 10; }

}  // namespace

bool DataFileReading::Load(const fs::path& path) {
  content_.clear();
  lines_.clear();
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
  inMemory_ = true;
  loaded_ = true;
  for (std::size_t start = 0; start < content_.size();) {
    const TextLine line = LineAt(content_, start);
    if (Counts(line.text, line.ended)) lines_.push_back(line.text);
    start = line.next;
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
  int index = 0;
  ForEachFileLine(path_, [&](std::string_view line, bool broken) {
    return !Counts(line, broken) || each(index++, line);
  });
}

void ReferenceBatch::Reserve(std::size_t references, std::size_t titleBytes) {
  refs_.reserve(references);
  titleBytes_.reserve(titleBytes);
}

std::uint32_t ReferenceBatch::Add(std::string_view title, int column) {
  if (column < 1) return kNone;
  refs_.push_back({static_cast<std::uint32_t>(titleBytes_.size()),
                   static_cast<std::uint32_t>(title.size()), column});
  titleBytes_.append(title);
  return static_cast<std::uint32_t>(refs_.size() - 1);
}

void ReferenceBatch::Resolve(const DataFileReading& data) {
  values_.clear();
  for (Ref& r : refs_) r.valueOffset = r.valueSize = 0;
  if (refs_.empty() || !data.loaded()) return;
  // The references in the order of their titles, then columns: each title
  // is one group, and the groups are the matcher's sorted titles. What the
  // scan needs of them is laid out in that order, so that answering a title
  // reads and writes neighbouring entries.
  KeyedIds order;
  {
    std::vector<std::uint32_t> ids(refs_.size());
    for (std::size_t r = 0; r < refs_.size(); ++r) ids[r] = static_cast<std::uint32_t>(r);
    order = SortByText(
        ids, [&](std::uint32_t r) { return TitleOf(refs_[r]); },
        [&](std::uint32_t a, std::uint32_t b) { return refs_[a].column < refs_[b].column; });
  }
  struct Slot {
    int column;
    std::uint32_t valueOffset = 0, valueSize = 0;
  };
  std::vector<Slot> slots;
  std::vector<std::uint32_t> groupStart;  // in order; one more at the end
  std::vector<std::string_view> named;
  slots.reserve(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    const Ref& r = refs_[order[i].second];
    if (i == 0 || order[i].first != order[i - 1].first ||
        TitleOf(r) != TitleOf(refs_[order[i - 1].second])) {
      groupStart.push_back(static_cast<std::uint32_t>(i));
      named.push_back(TitleOf(r));
    }
    slots.push_back({r.column});
  }
  groupStart.push_back(static_cast<std::uint32_t>(order.size()));
  // The empty title sorts first; it is in every line, and the first one
  // answers it.
  const bool empty = named.front().empty();
  if (empty) named.erase(named.begin());
  const std::size_t groups = groupStart.size() - 1;

  std::vector<char> found(groups, 0);
  std::size_t left = groups;
  auto answer = [&](std::size_t g, std::string_view line) {
    found[g] = 1;
    --left;
    for (std::uint32_t i = groupStart[g]; i < groupStart[g + 1]; ++i) {
      Slot& s = slots[i];
      if (i > groupStart[g] && slots[i - 1].column == s.column) {
        s.valueOffset = slots[i - 1].valueOffset;
        s.valueSize = slots[i - 1].valueSize;
      } else {
        std::string_view v = ReferenceValueView(line, s.column);
        s.valueOffset = static_cast<std::uint32_t>(values_.size());
        s.valueSize = static_cast<std::uint32_t>(v.size());
        values_.append(v);
      }
    }
  };
  {
    TitleMatcher matcher(named);
    const std::size_t first = empty ? 1 : 0;  // the group of the matcher's title 0
    data.ForEachLine([&](int li, std::string_view line) {
      if (li == 0 && empty) answer(0, line);
      matcher.Scan(line, [&](int k, std::size_t start) {
        std::size_t g = first + static_cast<std::size_t>(k);
        if (found[g] || !IsCharStart(line, start)) return;
        answer(g, line);
      });
      return left > 0;
    });
  }
  for (std::size_t i = 0; i < order.size(); ++i) {
    Ref& r = refs_[order[i].second];
    r.valueOffset = slots[i].valueOffset;
    r.valueSize = slots[i].valueSize;
  }
}

std::string_view ReferenceBatch::Value(std::uint32_t ref) const {
  if (ref >= refs_.size()) return {};
  return std::string_view(values_).substr(refs_[ref].valueOffset, refs_[ref].valueSize);
}

std::string_view ReferenceValueView(std::string_view line, int column) {
  if (column < 1) return {};
  // One walk over the line: the first ":", then the commas after it.
  std::size_t i = 0, n = line.size();
  while (i < n) {
    std::size_t len = GbkCharLen(line, i);
    if (len == 1 && line[i] == ':') break;
    i += len;
  }
  if (i >= n) return {};
  std::size_t start = ++i;
  int commas = 0;
  while (i < n) {
    std::size_t len = GbkCharLen(line, i);
    if (len == 1 && line[i] == ',') {
      if (++commas == column) return Trim(line.substr(start, i - start), " ");
      start = i + 1;
    }
    i += len;
  }
  return {};
}

}  // namespace zel
