// Word and PowerPoint filling: the markers in the paragraphs of a document's
// parts (body, headers, footers, notes) or of a presentation's slides and
// notes. A part is streamed: only paragraphs that hold a "$" are parsed,
// filled and written back.
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "ooxml.h"
#include "part_xml.h"
#include "xml_scan.h"
#include "zip_package.h"

namespace zel::office {

namespace {

const char* const kWordNs[] = {"http://schemas.openxmlformats.org/wordprocessingml/2006/main",
                               "http://purl.oclc.org/ooxml/wordprocessingml/main"};
const char* const kDrawingNs[] = {"http://schemas.openxmlformats.org/drawingml/2006/main",
                                  "http://purl.oclc.org/ooxml/drawingml/main"};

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
    if (!ForEachElement(
            xml, "\x01", [](std::size_t, std::size_t) {}, scanError)) {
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

}  // namespace

// Word and PowerPoint: every part of the listed types.
bool FillTextPackage(ZipPackage& pkg, PackageKind kind, MarkerResolver& resolver,
                     const std::function<void()>& loadValues, std::string& error) {
  std::vector<std::string_view> types;
  if (kind == PackageKind::Document) {
    types = {".document.main+xml",
             ".template.main+xml",
             ".document.macroEnabled.main+xml",
             ".template.macroEnabledTemplate.main+xml",
             "wordprocessingml.header+xml",
             "wordprocessingml.footer+xml",
             "wordprocessingml.footnotes+xml",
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
  // The parts are read one at a time, once to collect the markers and once
  // to fill them, so that only one part is unpacked at any time besides the
  // filled ones waiting to be written. A part without a "$" has nothing to
  // fill and is not read again.
  if (!pkg.Reserve(parts, error)) return false;
  const auto& ns = kind == PackageKind::Document ? kWordNs : kDrawingNs;
  bool preserve = kind == PackageKind::Document;
  std::string text, out;
  bool ok = true;
  std::vector<bool> marked(parts.size(), false);
  resolver.SetCollecting(true);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (!pkg.Read(parts[i], text, error)) return false;
    FillTextPart(parts[i], text, ns, preserve, resolver, out, error, ok);
    if (!ok) return false;
    marked[i] = HasDollar(text);
  }
  loadValues();
  resolver.SetCollecting(false);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (!marked[i]) continue;
    const std::string& part = parts[i];
    if (!pkg.Read(part, text, error)) return false;
    bool changed = FillTextPart(part, text, ns, preserve, resolver, out, error, ok);
    if (!ok) return false;
    if (changed && !pkg.Replace(part, std::move(out), error)) return false;
  }
  return true;
}

}  // namespace zel::office
