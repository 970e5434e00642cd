// Office Open XML filling: the package (libzip), the parts to fill, and the
// replacement of markers in the text runs of cells, paragraphs and shapes.
//
// Large parts (worksheets, documents, slides) are never loaded as one tree:
// the streaming reader finds the cells or paragraphs that hold a "$", only
// those are parsed with pugixml, changed and written back, and the bytes in
// between are copied as they are. Entries of the package that are not changed
// keep their compressed bytes.
#include "ooxml.h"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <system_error>
#include <unordered_map>
#include <vector>

#include <pugixml.hpp>

#include "xml_scan.h"
#include "zel/gbk.h"

namespace zel::office {

namespace fs = std::filesystem;

namespace {

// A part larger than this is refused rather than unpacked (a damaged or
// hostile template must not exhaust memory).
constexpr zip_uint64_t kMaxPartSize = 512ull << 20;

constexpr unsigned kParseFlags = pugi::parse_default | pugi::parse_ws_pcdata;

const char* const kSpreadsheetNs[] = {"http://schemas.openxmlformats.org/spreadsheetml/2006/main",
                                      "http://purl.oclc.org/ooxml/spreadsheetml/main"};
const char* const kWordNs[] = {"http://schemas.openxmlformats.org/wordprocessingml/2006/main",
                               "http://purl.oclc.org/ooxml/wordprocessingml/main"};
const char* const kDrawingNs[] = {"http://schemas.openxmlformats.org/drawingml/2006/main",
                                  "http://purl.oclc.org/ooxml/drawingml/main"};

// ---------------------------------------------------------------------------
// The package

class ZipPackage {
 public:
  ~ZipPackage() {
    if (z_) zip_discard(z_);
  }

  bool Open(const fs::path& file, std::string& error) {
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
    zip_file_t* f = zip_fopen_index(z_, i, 0);
    if (!f) {
      error = "cannot read part " + name + " (" + zip_strerror(z_) + ")";
      return false;
    }
    out.resize(st.size);
    zip_int64_t got = 0;
    while (static_cast<zip_uint64_t>(got) < st.size) {
      zip_int64_t r = zip_fread(f, out.data() + got, st.size - got);
      if (r <= 0) break;
      got += r;
    }
    bool ok = static_cast<zip_uint64_t>(got) == st.size;
    if (!ok) error = "cannot read part " + name + " (" + zip_file_strerror(f) + ")";
    zip_fclose(f);
    return ok;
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
  zip_t* z_ = nullptr;
  std::deque<std::string> kept_;
};

// ---------------------------------------------------------------------------
// Small XML helpers

struct StringWriter : pugi::xml_writer {
  std::string& out;
  explicit StringWriter(std::string& o) : out(o) {}
  void write(const void* data, size_t size) override {
    out.append(static_cast<const char*>(data), size);
  }
};

std::string Print(pugi::xml_node n) {
  std::string s;
  StringWriter w(s);
  n.print(w, "", pugi::format_raw, pugi::encoding_utf8);
  return s;
}

std::string PrintDocument(const pugi::xml_document& d) {
  std::string s;
  StringWriter w(s);
  d.save(w, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  return s;
}

bool ParseFragment(pugi::xml_document& doc, std::string_view text) {
  return doc.load_buffer(text.data(), text.size(), kParseFlags, pugi::encoding_utf8);
}

bool ParseWhole(pugi::xml_document& doc, const std::string& text, const std::string& part,
                std::string& error) {
  pugi::xml_parse_result r = doc.load_buffer(text.data(), text.size(),
                                             kParseFlags | pugi::parse_declaration,
                                             pugi::encoding_utf8);
  if (!r) {
    error = "part " + part + " is not valid XML (" + r.description() + " at byte " +
            std::to_string(r.offset) + ")";
    return false;
  }
  return true;
}

std::string_view LocalName(const char* name) {
  std::string_view n(name);
  std::size_t c = n.find(':');
  return c == std::string_view::npos ? n : n.substr(c + 1);
}

// The first child element with the local name.
pugi::xml_node ChildLocal(pugi::xml_node n, std::string_view local) {
  for (pugi::xml_node c : n.children()) {
    if (c.type() == pugi::node_element && LocalName(c.name()) == local) return c;
  }
  return {};
}

bool PrefixOf(const std::string& xml, const char* const (&uris)[2], std::string& prefix) {
  return RootPrefix(xml, uris[0], prefix) || RootPrefix(xml, uris[1], prefix);
}

// UTF-16 parts are allowed by the package format but not produced by the
// office programs; they are refused clearly rather than damaged.
bool CheckUtf8(const std::string& text, const std::string& part, std::string& error) {
  if (text.size() >= 2 && ((text[0] == '\xFF' && text[1] == '\xFE') ||
                           (text[0] == '\xFE' && text[1] == '\xFF'))) {
    error = "part " + part + " is UTF-16, which is not supported";
    return false;
  }
  return true;
}

std::string LowerAscii(std::string_view s) {
  std::string r(s);
  for (char& c : r) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return r;
}

// The folder of a part name ("xl/workbook.xml" gives "xl/").
std::string PartFolder(const std::string& part) {
  std::size_t s = part.rfind('/');
  return s == std::string::npos ? std::string() : part.substr(0, s + 1);
}

// A relationship target resolved against the folder of its source part.
std::string ResolveTarget(const std::string& folder, std::string_view target) {
  std::string path = !target.empty() && target[0] == '/' ? std::string(target.substr(1))
                                                          : folder + std::string(target);
  std::vector<std::string> segs;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t e = path.find('/', start);
    if (e == std::string::npos) e = path.size();
    std::string seg = path.substr(start, e - start);
    if (seg == "..") {
      if (!segs.empty()) segs.pop_back();
    } else if (!seg.empty() && seg != ".") {
      segs.push_back(seg);
    }
    start = e + 1;
  }
  std::string out;
  for (std::size_t i = 0; i < segs.size(); ++i) {
    if (i) out += '/';
    out += segs[i];
  }
  return out;
}

struct Relationship {
  std::string type, target;
};

// Relationships of a part (from its ".rels" part), by id; an absent rels part
// gives none.
bool ReadRelationships(const ZipPackage& pkg, const std::string& part,
                       std::map<std::string, Relationship>& rels, std::string& error) {
  std::string folder = PartFolder(part);
  std::string relsName = folder + "_rels/" + part.substr(folder.size()) + ".rels";
  if (!pkg.Exists(relsName)) return true;
  std::string text;
  pugi::xml_document doc;
  if (!pkg.Read(relsName, text, error) || !ParseWhole(doc, text, relsName, error)) return false;
  for (pugi::xml_node r : doc.document_element().children()) {
    if (LocalName(r.name()) != "Relationship") continue;
    if (std::string_view(r.attribute("TargetMode").value()) == "External") continue;
    rels[r.attribute("Id").value()] = {r.attribute("Type").value(),
                                       ResolveTarget(folder, r.attribute("Target").value())};
  }
  return true;
}

bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The main part of the package (the officeDocument relationship of the
// package), or fallback when the package does not name one.
bool MainPart(const ZipPackage& pkg, const std::string& fallback, std::string& part,
              std::string& error) {
  std::map<std::string, Relationship> rels;
  std::string text;
  if (pkg.Exists("_rels/.rels")) {
    pugi::xml_document doc;
    if (!pkg.Read("_rels/.rels", text, error) || !ParseWhole(doc, text, "_rels/.rels", error)) {
      return false;
    }
    for (pugi::xml_node r : doc.document_element().children()) {
      if (EndsWith(r.attribute("Type").value(), "/officeDocument")) {
        part = ResolveTarget("", r.attribute("Target").value());
        return true;
      }
    }
  }
  part = fallback;
  return true;
}

// ---------------------------------------------------------------------------
// Markers in a run of text elements

// The text that a sequence of text elements (w:t, a:t, t) spells together,
// and the markers in it.
struct TextRun {
  std::vector<pugi::xml_node> texts;
  std::string all;
  std::vector<std::size_t> offsets;  // where each element's text starts in all
  std::vector<MarkerHit> hits;
};

TextRun GatherRun(std::vector<pugi::xml_node> texts) {
  TextRun run;
  run.texts = std::move(texts);
  run.offsets.reserve(run.texts.size() + 1);
  for (pugi::xml_node t : run.texts) {
    run.offsets.push_back(run.all.size());
    run.all += t.text().get();
  }
  run.offsets.push_back(run.all.size());
  run.hits = ScanMarkers(run.all, false);
  return run;
}

std::vector<MarkerResolver::Replacement> ResolveRun(const TextRun& run, MarkerResolver& resolver) {
  std::vector<MarkerResolver::Replacement> reps;
  reps.reserve(run.hits.size());
  for (const MarkerHit& h : run.hits) {
    reps.push_back(resolver.Resolve(
        std::string_view(run.all).substr(h.contentBegin, h.contentEnd - h.contentBegin),
        h.escaped));
  }
  return reps;
}

// Puts the replacements into the elements: each goes into the element where
// its marker starts, and the rest of the marker is removed from the elements
// it spans. So a marker that an editor split over several runs is found, and
// the formatting of its first run is kept.
void ApplyRun(const TextRun& run, const std::vector<MarkerResolver::Replacement>& reps,
              bool preserveSpace) {
  const std::vector<MarkerHit>& hits = run.hits;
  std::size_t first = 0;
  for (std::size_t k = 0; k < run.texts.size(); ++k) {
    std::size_t a = run.offsets[k], b = run.offsets[k + 1];
    while (first < hits.size() && hits[first].end <= a) ++first;
    std::string text;
    std::size_t pos = a;
    bool changed = false;
    for (std::size_t j = first; j < hits.size() && hits[j].begin < b; ++j) {
      const MarkerHit& h = hits[j];
      if (h.begin > pos) text.append(run.all, pos, h.begin - pos);
      if (h.begin >= a) text += reps[j].text;
      pos = std::min(h.end, b);
      changed = true;
    }
    if (!changed) continue;
    text.append(run.all, pos, b - pos);
    pugi::xml_node t = run.texts[k];
    t.text().set(text.c_str());
    if (preserveSpace) {
      pugi::xml_attribute sp = t.attribute("xml:space");
      if (!sp) sp = t.append_attribute("xml:space");
      sp.set_value("preserve");
    }
  }
}

// Replaces the markers of a run of text elements; in collecting mode only
// announces them. Returns true when an element changed.
bool ReplaceInTexts(std::vector<pugi::xml_node> texts, MarkerResolver& resolver,
                    bool preserveSpace) {
  TextRun run = GatherRun(std::move(texts));
  if (run.hits.empty()) return false;
  std::vector<MarkerResolver::Replacement> reps = ResolveRun(run, resolver);
  if (resolver.collecting()) return false;
  ApplyRun(run, reps, preserveSpace);
  return true;
}

// Rewrites a part element by element: elements named qname that pass the quick
// test are handed to transform, which returns their new text (or nothing to
// keep them); everything else is copied. In collecting mode no output is made.
// Returns whether anything changed; false in ok with the error on bad XML.
bool RewriteElements(const std::string& xml, const std::string& qname,
                     const std::function<bool(std::string_view)>& quickTest,
                     const std::function<std::optional<std::string>(std::string_view)>& transform,
                     bool collecting, std::string& out, bool& ok, std::string& error,
                     const std::string& part) {
  bool changed = false;
  std::size_t pos = 0;
  if (!collecting) {
    out.clear();
    out.reserve(xml.size() + xml.size() / 4);
  }
  std::string scanError;
  ok = ForEachElement(
      xml, qname,
      [&](std::size_t b, std::size_t e) {
        std::string_view el(xml.data() + b, e - b);
        if (!quickTest(el)) return;
        std::optional<std::string> repl = transform(el);
        if (collecting || !repl) return;
        out.append(xml, pos, b - pos);
        out += *repl;
        pos = e;
        changed = true;
      },
      scanError);
  if (!ok) {
    error = "part " + part + " is not valid XML (" + scanError + ")";
    return false;
  }
  if (!collecting) out.append(xml, pos, std::string::npos);
  return changed;
}

bool HasDollar(std::string_view s) { return s.find('$') != std::string_view::npos; }

// ---------------------------------------------------------------------------
// Paragraphs of Word and of DrawingML text (PowerPoint)

struct TextNames {
  std::string paragraph;  // "w:p" or "a:p"
  std::string text;       // "w:t" or "a:t"
  bool preserveSpace;     // Word's text elements say xml:space="preserve"
};

// Collects the text elements that belong to paragraph p itself, in reading
// order, and the paragraphs nested in it (text boxes), which are filled on
// their own: a marker never runs from one paragraph into another.
void GatherTexts(pugi::xml_node n, const TextNames& names, std::vector<pugi::xml_node>& texts,
                 std::vector<pugi::xml_node>& nested) {
  for (pugi::xml_node c : n.children()) {
    if (c.type() != pugi::node_element) continue;
    if (names.paragraph == c.name()) {
      nested.push_back(c);
    } else if (names.text == c.name()) {
      texts.push_back(c);
    } else {
      GatherTexts(c, names, texts, nested);
    }
  }
}

bool FillParagraph(pugi::xml_node p, const TextNames& names, MarkerResolver& resolver) {
  std::vector<pugi::xml_node> texts, nested;
  GatherTexts(p, names, texts, nested);
  bool changed = ReplaceInTexts(texts, resolver, names.preserveSpace);
  for (pugi::xml_node n : nested) changed |= FillParagraph(n, names, resolver);
  return changed;
}

// Fills the paragraphs of one text part; out receives the new part when it
// changed.
bool FillTextPart(const std::string& part, const std::string& xml, const char* const (&ns)[2],
                  bool preserveSpace, MarkerResolver& resolver, std::string& out,
                  std::string& error, bool& ok) {
  ok = true;
  if (!CheckUtf8(xml, part, error)) {
    ok = false;
    return false;
  }
  std::string prefix;
  if (!PrefixOf(xml, ns, prefix)) {
    // A part that does not use the namespace has no paragraphs of it; it is
    // still checked, so that a damaged part is reported.
    std::string scanError;
    if (!ForEachElement(xml, "\x01", [](std::size_t, std::size_t) {}, scanError)) {
      ok = false;
      error = "part " + part + " is not valid XML (" + scanError + ")";
    }
    return false;
  }
  TextNames names{QName(prefix, "p"), QName(prefix, "t"), preserveSpace};
  bool fragmentOk = true;
  bool changed = RewriteElements(
      xml, names.paragraph, HasDollar,
      [&](std::string_view el) -> std::optional<std::string> {
        pugi::xml_document doc;
        if (!ParseFragment(doc, el)) {
          fragmentOk = false;
          return std::nullopt;
        }
        if (!FillParagraph(doc.first_child(), names, resolver)) return std::nullopt;
        return Print(doc.first_child());
      },
      resolver.collecting(), out, ok, error, part);
  if (ok && !fragmentOk) {
    ok = false;
    error = "part " + part + " is not valid XML (a paragraph cannot be read)";
  }
  return ok && changed;
}

// Parts of the package whose content type is one of types (ends with).
bool PartsOfTypes(const ZipPackage& pkg, const std::vector<std::string_view>& types,
                  std::vector<std::string>& parts, std::string& error) {
  std::string text;
  pugi::xml_document doc;
  if (!pkg.Read("[Content_Types].xml", text, error) ||
      !ParseWhole(doc, text, "[Content_Types].xml", error)) {
    return false;
  }
  std::unordered_map<std::string, std::string> byExtension, byPart;
  for (pugi::xml_node n : doc.document_element().children()) {
    std::string_view local = LocalName(n.name());
    if (local == "Default") {
      byExtension[LowerAscii(n.attribute("Extension").value())] = n.attribute("ContentType").value();
    } else if (local == "Override") {
      std::string name = n.attribute("PartName").value();
      if (!name.empty() && name[0] == '/') name.erase(0, 1);
      byPart[LowerAscii(name)] = n.attribute("ContentType").value();
    }
  }
  for (const std::string& name : pkg.Names()) {
    if (name.empty() || name.back() == '/') continue;
    std::string type;
    auto o = byPart.find(LowerAscii(name));
    if (o != byPart.end()) {
      type = o->second;
    } else {
      std::size_t dot = name.rfind('.');
      if (dot == std::string::npos) continue;
      auto d = byExtension.find(LowerAscii(name.substr(dot + 1)));
      if (d == byExtension.end()) continue;
      type = d->second;
    }
    for (std::string_view t : types) {
      if (EndsWith(type, t)) {
        parts.push_back(name);
        break;
      }
    }
  }
  return true;
}

// Word and PowerPoint: every part of the listed types.
bool FillTextPackage(ZipPackage& pkg, PackageKind kind, MarkerResolver& resolver,
                     const std::function<void()>& loadValues, std::string& error) {
  std::vector<std::string_view> types;
  if (kind == PackageKind::Document) {
    types = {".document.main+xml", ".template.main+xml", ".document.macroEnabled.main+xml",
             ".template.macroEnabledTemplate.main+xml", "wordprocessingml.header+xml",
             "wordprocessingml.footer+xml", "wordprocessingml.footnotes+xml",
             "wordprocessingml.endnotes+xml"};
  } else {
    types = {"presentationml.slide+xml", "presentationml.notesSlide+xml"};
  }
  std::vector<std::string> parts;
  if (!PartsOfTypes(pkg, types, parts, error)) return false;
  if (parts.empty()) {
    error = kind == PackageKind::Document ? "the package holds no Word document"
                                          : "the package holds no PowerPoint slide";
    return false;
  }
  const auto& ns = kind == PackageKind::Document ? kWordNs : kDrawingNs;
  bool preserve = kind == PackageKind::Document;
  std::vector<std::string> texts(parts.size());
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (!pkg.Read(parts[i], texts[i], error)) return false;
  }
  resolver.SetCollecting(true);
  std::string out;
  bool ok = true;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    FillTextPart(parts[i], texts[i], ns, preserve, resolver, out, error, ok);
    if (!ok) return false;
  }
  loadValues();
  resolver.SetCollecting(false);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    bool changed = FillTextPart(parts[i], texts[i], ns, preserve, resolver, out, error, ok);
    if (!ok) return false;
    std::string().swap(texts[i]);
    if (changed && !pkg.Replace(parts[i], std::move(out), error)) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Workbooks

struct SheetNames {
  std::string c, v, f, is, t, r;
};

SheetNames MakeSheetNames(const std::string& prefix) {
  return {QName(prefix, "c"), QName(prefix, "v"), QName(prefix, "f"),
          QName(prefix, "is"), QName(prefix, "t"), QName(prefix, "r")};
}

// The text elements of a string item (<si> or <is>): its own <t> and the <t>
// of its rich text runs; phonetic runs are not part of the text.
std::vector<pugi::xml_node> StringTexts(pugi::xml_node item, const SheetNames& n) {
  std::vector<pugi::xml_node> texts;
  for (pugi::xml_node c : item.children()) {
    if (n.t == c.name()) {
      texts.push_back(c);
    } else if (n.r == c.name()) {
      for (pugi::xml_node t : c.children(n.t.c_str())) texts.push_back(t);
    }
  }
  return texts;
}

std::string_view AttributeOf(std::string_view element, std::string_view name) {
  for (auto& [k, v] : TagAttributes(StartTag(element))) {
    if (k == name) return v;
  }
  return {};
}

// Whether a cell element holds a child element named qname.
bool HasChild(std::string_view cell, const std::string& qname) {
  std::string open = "<" + qname;
  std::size_t p = 0;
  while ((p = cell.find(open, p)) != std::string_view::npos) {
    char next = p + open.size() < cell.size() ? cell[p + open.size()] : '\0';
    if (next == '>' || next == '/' || next == ' ' || next == '\t' || next == '\r' || next == '\n') {
      return true;
    }
    p += open.size();
  }
  return false;
}

std::string_view ChildText(std::string_view cell, const std::string& qname) {
  std::string open = "<" + qname + ">";
  std::size_t b = cell.find(open);
  if (b == std::string_view::npos) return {};
  b += open.size();
  std::size_t e = cell.find('<', b);
  return e == std::string_view::npos ? std::string_view() : cell.substr(b, e - b);
}

void RenamePrefix(pugi::xml_node n, const std::string& from, const std::string& to) {
  if (n.type() == pugi::node_element) {
    std::string_view name(n.name());
    std::string_view local = LocalName(n.name());
    std::string_view pre = name.size() > local.size() ? name.substr(0, name.size() - local.size() - 1)
                                                      : std::string_view();
    if (pre == from) n.set_name(QName(to, local).c_str());
  }
  for (pugi::xml_node c : n.children()) RenamePrefix(c, from, to);
}

class WorkbookFiller {
 public:
  WorkbookFiller(ZipPackage& pkg, MarkerResolver& resolver, TextCodec& codec)
      : pkg_(pkg), resolver_(resolver), codec_(codec) {}

  bool Fill(const std::string& worksheet, const std::function<void()>& loadValues,
            std::string& error) {
    if (!Locate(worksheet, error)) return false;
    if (!sstPart_.empty()) {
      if (!pkg_.Read(sstPart_, sst_, error) || !CheckUtf8(sst_, sstPart_, error) ||
          !ReadSharedStrings(sst_, error)) {
        return false;
      }
    }
    std::string sheet;
    if (!pkg_.Read(sheetPart_, sheet, error) || !CheckUtf8(sheet, sheetPart_, error)) return false;
    if (!PrefixOf(sheet, kSpreadsheetNs, sheetPrefix_)) {
      error = "part " + sheetPart_ + " is not a worksheet";
      return false;
    }
    names_ = MakeSheetNames(sheetPrefix_);
    std::string out;
    bool changed = false;
    resolver_.SetCollecting(true);
    if (!RewriteSheet(sheet, true, out, changed, error)) return false;
    loadValues();
    resolver_.SetCollecting(false);
    if (!RewriteSheet(sheet, false, out, changed, error)) return false;
    std::string().swap(sheet);
    if (changed && !pkg_.Replace(sheetPart_, std::move(out), error)) return false;
    // Formulas of the other sheets may refer to the filled one: their cached
    // values go as well.
    for (const std::string& other : otherSheets_) {
      std::string xml;
      std::string prefix;
      if (!pkg_.Read(other, xml, error) || !CheckUtf8(xml, other, error)) return false;
      if (!PrefixOf(xml, kSpreadsheetNs, prefix)) continue;
      SheetNames n = MakeSheetNames(prefix);
      bool ok = true;
      std::string o;
      bool ch = RewriteElements(
          xml, n.c, [&](std::string_view el) { return HasChild(el, n.f); },
          [&](std::string_view el) { return DropCachedValue(el, n); }, false, o, ok, error, other);
      if (!ok) return false;
      if (ch && !pkg_.Replace(other, std::move(o), error)) return false;
    }
    return RecalculateOnLoad(error);
  }

 private:
  // Finds the worksheet's part through the workbook and its relationships.
  bool Locate(const std::string& worksheet, std::string& error) {
    if (!MainPart(pkg_, "xl/workbook.xml", workbookPart_, error)) return false;
    std::string text;
    if (!pkg_.Read(workbookPart_, text, error) || !CheckUtf8(text, workbookPart_, error) ||
        !ParseWhole(workbook_, text, workbookPart_, error)) {
      return false;
    }
    pugi::xml_node sheets = ChildLocal(workbook_.document_element(), "sheets");
    if (LocalName(workbook_.document_element().name()) != "workbook" || !sheets) {
      error = "part " + workbookPart_ + " is not a workbook";
      return false;
    }
    std::string wantedUtf8 = codec_.ToUtf8(worksheet);
    std::string id, allNames;
    // Sheet names are unique without regard to letter case; an exact match
    // is preferred.
    for (int pass = 0; pass < 2 && id.empty(); ++pass) {
      for (pugi::xml_node s : sheets.children()) {
        if (LocalName(s.name()) != "sheet") continue;
        std::string_view name = s.attribute("name").value();
        if (pass == 0 && !allNames.empty()) allNames += ", ";
        if (pass == 0) allNames += "\"" + GbkOf(name) + "\"";
        bool match = pass == 0 ? name == wantedUtf8 : AsciiIEquals(name, wantedUtf8);
        if (!match) continue;
        for (pugi::xml_attribute a : s.attributes()) {
          if (EndsWith(a.name(), ":id")) id = a.value();
        }
        if (!id.empty()) break;
      }
    }
    if (id.empty()) {
      error = "the workbook has no worksheet \"" + worksheet + "\" (it has " +
              (allNames.empty() ? std::string("none") : allNames) + ")";
      return false;
    }
    std::map<std::string, Relationship> rels;
    if (!ReadRelationships(pkg_, workbookPart_, rels, error)) return false;
    auto it = rels.find(id);
    if (it == rels.end() || !EndsWith(it->second.type, "/worksheet") ||
        !pkg_.Exists(it->second.target)) {
      error = "worksheet \"" + worksheet + "\" is not a worksheet part of the workbook";
      return false;
    }
    sheetPart_ = it->second.target;
    for (auto& [rid, rel] : rels) {
      if (EndsWith(rel.type, "/sharedStrings") && pkg_.Exists(rel.target)) sstPart_ = rel.target;
      if (EndsWith(rel.type, "/worksheet") && rel.target != sheetPart_ && pkg_.Exists(rel.target)) {
        otherSheets_.push_back(rel.target);
      }
    }
    return true;
  }

  std::string GbkOf(std::string_view utf8) {
    std::string g;
    return codec_.ToGbk(utf8, g) ? g : std::string(utf8);
  }

  // Notes where the shared strings that hold markers stand in the table, by
  // index; the markers they hold are announced to the value table.
  bool ReadSharedStrings(const std::string& sst, std::string& error) {
    std::string prefix;
    if (!PrefixOf(sst, kSpreadsheetNs, prefix)) {
      error = "part " + sstPart_ + " is not a shared string table";
      return false;
    }
    sstPrefix_ = prefix;
    SheetNames n = MakeSheetNames(prefix);
    std::size_t index = 0;
    bool fragmentOk = true;
    std::string scanError;
    resolver_.SetCollecting(true);
    bool ok = ForEachElement(
        sst, QName(prefix, "si"),
        [&](std::size_t b, std::size_t e) {
          std::string_view el(sst.data() + b, e - b);
          if (HasDollar(el)) {
            pugi::xml_document doc;
            if (!ParseFragment(doc, el)) {
              fragmentOk = false;
            } else {
              std::string all;
              for (pugi::xml_node t : StringTexts(doc.first_child(), n)) all += t.text().get();
              std::vector<MarkerHit> hits = ScanMarkers(all, false);
              if (!hits.empty()) {
                ReplaceInTexts(StringTexts(doc.first_child(), n), resolver_, true);
                if (marked_.size() <= index) marked_.resize(index + 1);
                marked_[index] = {b, e - b};
              }
            }
          }
          ++index;
        },
        scanError);
    if (!ok || !fragmentOk) {
      error = "part " + sstPart_ + " is not valid XML" + (ok ? std::string() : " (" + scanError + ")");
      return false;
    }
    return true;
  }

  // Collecting: announces the markers of inline strings. Filling: writes the
  // new sheet into out and tells whether it changed. False on bad XML.
  bool RewriteSheet(const std::string& sheet, bool collecting, std::string& out, bool& changed,
                    std::string& error) {
    bool ok = true;
    bool fragmentOk = true;
    changed = RewriteElements(
        sheet, names_.c,
        [&](std::string_view el) {
          std::string_view t = AttributeOf(el, "t");
          if (t == "s") return !marked_.empty();
          if (t == "inlineStr") return HasDollar(el);
          return !collecting && HasChild(el, names_.f);
        },
        [&](std::string_view el) -> std::optional<std::string> {
          if (HasChild(el, names_.f)) return collecting ? std::nullopt : DropCachedValue(el, names_);
          std::string_view t = AttributeOf(el, "t");
          std::string_view sharedItem;
          if (t == "s") {
            std::string_view v = ChildText(el, names_.v);
            std::size_t idx = 0;
            for (char ch : v) {
              if (ch < '0' || ch > '9') return std::nullopt;
              idx = idx * 10 + (ch - '0');
            }
            if (v.empty() || idx >= marked_.size() || marked_[idx].second == 0) return std::nullopt;
            if (collecting) return std::nullopt;  // announced with the table
            sharedItem = std::string_view(sst_).substr(marked_[idx].first, marked_[idx].second);
          }
          std::optional<std::string> r = FillCell(el, sharedItem, fragmentOk);
          return r;
        },
        collecting, out, ok, error, sheetPart_);
    if (ok && !fragmentOk) {
      error = "part " + sheetPart_ + " is not valid XML (a cell cannot be read)";
      return false;
    }
    return ok;
  }

  // A cell that holds a string with markers. sharedItem is the <si> of a
  // shared string cell, empty for an inline string cell.
  std::optional<std::string> FillCell(std::string_view el, std::string_view sharedItem,
                                      bool& fragmentOk) {
    pugi::xml_document doc, shared;
    if (!ParseFragment(doc, el) || (!sharedItem.empty() && !ParseFragment(shared, sharedItem))) {
      fragmentOk = false;
      return std::nullopt;
    }
    pugi::xml_node c = doc.first_child();
    pugi::xml_node item;
    SheetNames itemNames = names_;
    if (!sharedItem.empty()) {
      item = shared.first_child();
      itemNames = MakeSheetNames(sstPrefix_);
    } else {
      item = c.child(names_.is.c_str());
    }
    if (!item) return std::nullopt;
    TextRun run = GatherRun(StringTexts(item, itemNames));
    if (run.hits.empty()) return std::nullopt;
    std::vector<MarkerResolver::Replacement> reps = ResolveRun(run, resolver_);
    if (resolver_.collecting()) return std::nullopt;
    // A cell that holds one marker alone and gets a number becomes a number
    // cell, so that the sheet's own formulas compute on it.
    const MarkerHit& h = run.hits[0];
    if (run.hits.size() == 1 && reps[0].numeric &&
        Trim(run.all, " \t\r\n") == std::string_view(run.all).substr(h.begin, h.end - h.begin)) {
      const std::string& text = reps[0].text;
      std::string number = text[0] == '+' ? text.substr(1) : text;
      c.remove_attribute("t");
      while (c.first_child()) c.remove_child(c.first_child());
      c.append_child(names_.v.c_str()).text().set(number.c_str());
      return Print(c);
    }
    ApplyRun(run, reps, true);
    if (!sharedItem.empty()) {
      c.attribute("t").set_value("inlineStr");
      while (c.first_child()) c.remove_child(c.first_child());
      pugi::xml_node is = c.append_child(names_.is.c_str());
      for (pugi::xml_node ch : item.children()) is.append_copy(ch);
      if (sstPrefix_ != sheetPrefix_) RenamePrefix(is, sstPrefix_, sheetPrefix_);
    }
    return Print(c);
  }

  // A formula cell without its cached result, so that it is computed on
  // opening (LibreOffice recomputes only cells without one).
  static std::optional<std::string> DropCachedValue(std::string_view el, const SheetNames& n) {
    if (!HasChild(el, n.v)) return std::nullopt;
    pugi::xml_document doc;
    if (!ParseFragment(doc, el)) return std::nullopt;
    pugi::xml_node c = doc.first_child();
    if (!c.child(n.f.c_str())) return std::nullopt;
    while (pugi::xml_node v = c.child(n.v.c_str())) c.remove_child(v);
    c.remove_attribute("t");
    return Print(c);
  }

  // calcPr fullCalcOnLoad="1": Excel recomputes every formula on opening.
  bool RecalculateOnLoad(std::string& error) {
    pugi::xml_node root = workbook_.document_element();
    pugi::xml_node calc = ChildLocal(root, "calcPr");
    if (!calc) {
      std::string name = root.name();
      std::string prefix = name.find(':') == std::string::npos ? "" : name.substr(0, name.find(':'));
      // calcPr follows these elements in the workbook's fixed order.
      pugi::xml_node after;
      for (const char* local : {"sheets", "functionGroups", "externalReferences", "definedNames"}) {
        if (pugi::xml_node n = ChildLocal(root, local)) after = n;
      }
      calc = root.insert_child_after(QName(prefix, "calcPr").c_str(), after);
    }
    pugi::xml_attribute a = calc.attribute("fullCalcOnLoad");
    if (!a) a = calc.append_attribute("fullCalcOnLoad");
    a.set_value("1");
    return pkg_.Replace(workbookPart_, PrintDocument(workbook_), error);
  }

  ZipPackage& pkg_;
  MarkerResolver& resolver_;
  TextCodec& codec_;
  pugi::xml_document workbook_;
  std::string workbookPart_, sheetPart_, sstPart_;
  std::vector<std::string> otherSheets_;
  std::string sheetPrefix_, sstPrefix_;
  SheetNames names_;
  // The shared string table, and (offset, length) in it of each item that
  // holds a marker, by index; length 0 for the others.
  std::string sst_;
  std::vector<std::pair<std::size_t, std::size_t>> marked_;
};

}  // namespace

fs::path TemporaryBeside(const fs::path& path) {
  std::random_device rd;
  std::uniform_int_distribution<unsigned> dist(0, 0xFFFFFF);
  for (;;) {
    char tail[16];
    std::snprintf(tail, sizeof tail, ".%06x", dist(rd));
    fs::path p = path.parent_path() / (".~" + path.filename().string() + tail);
    std::error_code ec;
    if (!fs::exists(p, ec)) return p;
  }
}

bool FillPackage(const fs::path& src, const fs::path& dst, PackageKind kind,
                 const std::string& worksheet, MarkerResolver& resolver, TextCodec& codec,
                 const std::function<void()>& loadValues, std::string& error) {
  fs::path work = TemporaryBeside(dst);
  std::error_code ec;
  if (!fs::copy_file(src, work, fs::copy_options::overwrite_existing, ec)) {
    error = "cannot copy the template into " + dst.parent_path().string() + " (" + ec.message() + ")";
    fs::remove(work, ec);
    return false;
  }
  bool ok = false;
  {
    ZipPackage pkg;
    if (pkg.Open(work, error)) {
      if (kind == PackageKind::Workbook) {
        WorkbookFiller filler(pkg, resolver, codec);
        ok = filler.Fill(worksheet, loadValues, error);
      } else {
        ok = FillTextPackage(pkg, kind, resolver, loadValues, error);
      }
      if (ok) ok = pkg.Commit(error);
    }
  }
  if (ok) {
    fs::rename(work, dst, ec);
    if (ec) {
      error = "cannot write " + dst.string() + " (" + ec.message() + ")";
      ok = false;
    }
  }
  if (!ok) fs::remove(work, ec);
  return ok;
}

}  // namespace zel::office
