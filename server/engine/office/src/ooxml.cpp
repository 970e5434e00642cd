// Office Open XML filling: the template copied beside the result, filled as
// a workbook (workbook.cpp) or as Word or PowerPoint text (text_filling.cpp)
// in its zip package (zip_package.h), and renamed into place.
//
// Large parts (worksheets, documents, slides) are never loaded as one tree:
// the streaming reader finds the cells or paragraphs that hold a "$", only
// those are parsed with pugixml, changed and written back, and the bytes in
// between are copied as they are. Entries of the package that are not changed
// keep their compressed bytes.
#include "ooxml.h"

#include <cstdio>
#include <random>
#include <system_error>

#include "zel/fs_name.h"
#include "zip_package.h"

namespace zel::office {

namespace fs = std::filesystem;

fs::path TemporaryBeside(const fs::path& path) {
  static thread_local std::mt19937 rng{std::random_device{}()};
  std::uniform_int_distribution<unsigned> dist(0, 0xFFFFFF);
  for (;;) {
    char tail[16];
    std::snprintf(tail, sizeof tail, ".%06x", dist(rng));
    fs::path p = path.parent_path() / (".~" + path.filename().string() + tail);
    std::error_code ec;
    if (!fs::exists(p, ec)) return p;
  }
}

bool FillPackage(const fs::path& src, const fs::path& dst, PackageKind kind,
                 const std::string& worksheet, MarkerResolver& resolver, GbkUtf8Codec& codec,
                 const std::function<void()>& loadValues, std::string& error) {
  fs::path work = TemporaryBeside(dst);
  std::error_code ec;
  if (!fs::copy_file(src, work, fs::copy_options::overwrite_existing, ec)) {
    error = "cannot copy the template into " + GbkPathText(dst.parent_path()) + " (" +
            ec.message() + ")";
    fs::remove(work, ec);
    return false;
  }
  bool ok = false;
  {
    ZipPackage pkg;
    if (pkg.Open(work, error)) {
      if (kind == PackageKind::Workbook) {
        ok = FillWorkbook(pkg, worksheet, resolver, codec, loadValues, error);
      } else {
        ok = FillTextPackage(pkg, kind, resolver, loadValues, error);
      }
      if (ok) ok = pkg.Commit(error);
    }
  }
  if (ok) {
    fs::rename(work, dst, ec);
    if (ec) {
      error = "cannot write " + GbkPathText(dst) + " (" + ec.message() + ")";
      ok = false;
    }
  }
  if (!ok) fs::remove(work, ec);
  return ok;
}

}  // namespace zel::office
