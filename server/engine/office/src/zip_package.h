// The zip package of an Office Open XML file (libzip): its parts, read and
// replaced, their content types and relationships. Private to the office
// library.
#pragma once

#include <zip.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zel::office {

// A part larger than this is refused rather than unpacked (a damaged or
// hostile template must not exhaust memory).
constexpr zip_uint64_t kMaxPartSize = 512ull << 20;
// The parts read from one package may inflate to this much together, each
// counted once however often it is read; a package that needs more is
// refused (a small file of many highly compressed parts must not take
// minutes). Far above what a real template holds.
constexpr zip_uint64_t kMaxInflatedTotal = 1ull << 30;

class ZipPackage {
 public:
  ~ZipPackage() {
    if (z_) zip_discard(z_);
  }

  bool Open(const std::filesystem::path& file, std::string& error) {
    int code = 0;
    z_ = zip_open(file.c_str(), 0, &code);
    if (!z_) {
      zip_error_t e;
      zip_error_init_with_code(&e, code);
      error = std::string("not a valid zip package (") + zip_error_strerror(&e) + ")";
      zip_error_fini(&e);
      return false;
    }
    return true;
  }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    zip_int64_t n = zip_get_num_entries(z_, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
      const char* name = zip_get_name(z_, i, ZIP_FL_ENC_RAW);
      if (name) names.emplace_back(name);
    }
    return names;
  }

  // Part names are compared without regard to letter case, as the package
  // format wants; an exact match is preferred.
  zip_int64_t Locate(const std::string& name) const {
    zip_int64_t i = zip_name_locate(z_, name.c_str(), ZIP_FL_ENC_RAW);
    if (i < 0) i = zip_name_locate(z_, name.c_str(), ZIP_FL_ENC_RAW | ZIP_FL_NOCASE);
    return i;
  }

  bool Exists(const std::string& name) const { return Locate(name) >= 0; }

  bool Read(const std::string& name, std::string& out, std::string& error) const {
    zip_int64_t i = Locate(name);
    if (i < 0) {
      error = "the package has no part " + name;
      return false;
    }
    zip_stat_t st;
    if (zip_stat_index(z_, i, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
      error = "cannot read part " + name + " (" + zip_strerror(z_) + ")";
      return false;
    }
    if (st.size > kMaxPartSize) {
      error = "part " + name + " is too large";
      return false;
    }
    if (!Count(i, st.size, error)) return false;
    zip_file_t* f = zip_fopen_index(z_, i, 0);
    if (!f) {
      error = "cannot read part " + name + " (" + zip_strerror(z_) + ")";
      return false;
    }
    // The size in the package's directory is only a claim: the buffer starts
    // at what the compressed size makes likely for a text and doubles with
    // the data that actually comes, so a small damaged file cannot make it
    // large. Once 16 MiB have come the claim is believed, and the buffer
    // takes the whole size at once rather than doubling a large one.
    zip_uint64_t likely = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size * 16 : 0;
    out.clear();
    out.resize(std::min<zip_uint64_t>(st.size, std::max<zip_uint64_t>(likely, 64 << 10)));
    zip_uint64_t got = 0;
    while (got < st.size) {
      if (got == out.size()) out.resize(got >= (16u << 20) ? st.size : std::min(st.size, 2 * got));
      zip_int64_t r = zip_fread(f, out.data() + got, out.size() - got);
      if (r <= 0) break;
      got += static_cast<zip_uint64_t>(r);
    }
    out.resize(got);
    bool ok = got == st.size;
    if (!ok) error = "cannot read part " + name + " (" + zip_file_strerror(f) + ")";
    zip_fclose(f);
    return ok;
  }

  // Counts the parts of names against kMaxInflatedTotal before any of them
  // is read, so that a package over it is refused without unpacking
  // anything; reading them later counts nothing more. Parts that are not
  // there are left to Read to report.
  bool Reserve(const std::vector<std::string>& names, std::string& error) {
    for (const std::string& name : names) {
      zip_int64_t i = Locate(name);
      zip_stat_t st;
      if (i < 0 || zip_stat_index(z_, i, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) continue;
      if (!Count(i, std::min<zip_uint64_t>(st.size, kMaxInflatedTotal + 1), error)) return false;
    }
    return true;
  }

  // Replaces a part; the data is kept until Commit. The entry keeps its
  // time stamp so that filling is reproducible.
  bool Replace(const std::string& name, std::string data, std::string& error) {
    zip_int64_t i = Locate(name);
    zip_stat_t st;
    bool haveTime = i >= 0 && zip_stat_index(z_, i, 0, &st) == 0 && (st.valid & ZIP_STAT_MTIME);
    kept_.push_back(std::move(data));
    const std::string& d = kept_.back();
    zip_source_t* src = zip_source_buffer(z_, d.data(), d.size(), 0);
    if (!src || i < 0 || zip_file_replace(z_, i, src, 0) != 0) {
      if (src) zip_source_free(src);
      error = "cannot write part " + name + " (" + zip_strerror(z_) + ")";
      return false;
    }
    zip_set_file_compression(z_, i, ZIP_CM_DEFLATE, 0);
    if (haveTime) zip_file_set_mtime(z_, i, st.mtime, 0);
    return true;
  }

  bool Commit(std::string& error) {
    if (zip_close(z_) != 0) {
      error = std::string("cannot write the package (") + zip_strerror(z_) + ")";
      return false;
    }
    z_ = nullptr;
    kept_.clear();
    return true;
  }

 private:
  static std::string TooMuchText() {
    return "the parts to read inflate to more than " + std::to_string(kMaxInflatedTotal >> 20) +
           " MiB together";
  }

  // Counts part i, of size bytes inflated, once.
  bool Count(zip_int64_t i, zip_uint64_t size, std::string& error) const {
    if (counted_.count(i)) return true;
    if (inflated_ + size > kMaxInflatedTotal) {
      error = TooMuchText();
      return false;
    }
    inflated_ += size;
    counted_.insert(i);
    return true;
  }

  zip_t* z_ = nullptr;
  std::deque<std::string> kept_;
  // What reading has unpacked so far, or Reserve has counted ahead of it
  // (reading leaves the package as it is).
  mutable std::set<zip_int64_t> counted_;  // parts counted, by index
  mutable zip_uint64_t inflated_ = 0;      // their sizes together
};

// The folder of a part name ("xl/workbook.xml" gives "xl/").
std::string PartFolder(const std::string& part);

// A relationship target resolved against the folder of its source part.
std::string ResolveTarget(const std::string& folder, std::string_view target);

struct Relationship {
  std::string type, target;
};

// Relationships of a part (from its ".rels" part), by id; an absent rels part
// gives none.
bool ReadRelationships(const ZipPackage& pkg, const std::string& part,
                       std::map<std::string, Relationship>& rels, std::string& error);

// The main part of the package (the officeDocument relationship of the
// package), or fallback when the package does not name one.
bool MainPart(const ZipPackage& pkg, const std::string& fallback, std::string& part,
              std::string& error);

// Parts of the package whose content type is one of types (ends with).
bool PartsOfTypes(const ZipPackage& pkg, const std::vector<std::string_view>& types,
                  std::vector<std::string>& parts, std::string& error);

}  // namespace zel::office
