// The XML of a package's parts: parsing and printing, markers in runs of text
// elements, rewriting element by element.
#include "part_xml.h"

#include <algorithm>

#include "xml_scan.h"

namespace zel::office {

namespace {

constexpr unsigned kParseFlags = pugi::parse_default | pugi::parse_ws_pcdata;

struct StringWriter : pugi::xml_writer {
  std::string& out;
  explicit StringWriter(std::string& o) : out(o) {}
  void write(const void* data, size_t size) override {
    out.append(static_cast<const char*>(data), size);
  }
};

}  // namespace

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
  pugi::xml_parse_result r = doc.load_buffer(
      text.data(), text.size(), kParseFlags | pugi::parse_declaration, pugi::encoding_utf8);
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
  if (text.size() >= 2 &&
      ((text[0] == '\xFF' && text[1] == '\xFE') || (text[0] == '\xFE' && text[1] == '\xFF'))) {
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

bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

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
// keep them); everything else is copied. In collecting mode, or when nothing
// changed, no output is made. Returns whether anything changed; false in ok
// with the error on bad XML.
bool RewriteElements(const std::string& xml, const std::string& qname,
                     const std::function<bool(std::string_view)>& quickTest,
                     const std::function<std::optional<std::string>(std::string_view)>& transform,
                     bool collecting, std::string& out, bool& ok, std::string& error,
                     const std::string& part) {
  bool changed = false;
  std::size_t pos = 0;
  if (!collecting) out.clear();
  std::string scanError;
  ok = ForEachElement(
      xml, qname,
      [&](std::size_t b, std::size_t e) {
        std::string_view el(xml.data() + b, e - b);
        if (!quickTest(el)) return;
        std::optional<std::string> repl = transform(el);
        if (collecting || !repl) return;
        // Room for the whole part once it is known to change: a part that
        // does not change takes no second copy.
        if (!changed) out.reserve(xml.size() + xml.size() / 4);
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
  if (changed) out.append(xml, pos, std::string::npos);
  return changed;
}

bool HasDollar(std::string_view s) { return s.find('$') != std::string_view::npos; }

}  // namespace zel::office
