// The XML of a package's parts, shared by the document and the workbook
// filling: parsing and printing with pugixml, the markers in a run of text
// elements, and the rewriting of a part element by element. Private to the
// office library.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "markers.h"

namespace zel::office {

// Prints an element (or a whole document without its declaration) as UTF-8.
std::string Print(pugi::xml_node n);
std::string PrintDocument(const pugi::xml_document& d);

// Parses a fragment (one element of a part) or a whole part; the latter
// gives a message naming part when it is not valid XML.
bool ParseFragment(pugi::xml_document& doc, std::string_view text);
bool ParseWhole(pugi::xml_document& doc, const std::string& text, const std::string& part,
                std::string& error);

// The name without its namespace prefix.
std::string_view LocalName(const char* name);

// The first child element with the local name.
pugi::xml_node ChildLocal(pugi::xml_node n, std::string_view local);

// The prefix that the part's root element gives to one of the two forms of a
// namespace (transitional, strict).
bool PrefixOf(const std::string& xml, const char* const (&uris)[2], std::string& prefix);

// UTF-16 parts are allowed by the package format but not produced by the
// office programs; they are refused clearly rather than damaged.
bool CheckUtf8(const std::string& text, const std::string& part, std::string& error);

std::string LowerAscii(std::string_view s);
bool EndsWith(std::string_view s, std::string_view tail);

// The text that a sequence of text elements (w:t, a:t, t) spells together,
// and the markers in it.
struct TextRun {
  std::vector<pugi::xml_node> texts;
  std::string all;
  std::vector<std::size_t> offsets;  // where each element's text starts in all
  std::vector<MarkerHit> hits;
};

TextRun GatherRun(std::vector<pugi::xml_node> texts);

std::vector<MarkerResolver::Replacement> ResolveRun(const TextRun& run, MarkerResolver& resolver);

// Puts the replacements into the elements: each goes into the element where
// its marker starts, and the rest of the marker is removed from the elements
// it spans. So a marker that an editor split over several runs is found, and
// the formatting of its first run is kept.
void ApplyRun(const TextRun& run, const std::vector<MarkerResolver::Replacement>& reps,
              bool preserveSpace);

// Replaces the markers of a run of text elements; in collecting mode only
// announces them. Returns true when an element changed.
bool ReplaceInTexts(std::vector<pugi::xml_node> texts, MarkerResolver& resolver,
                    bool preserveSpace);

// Rewrites a part element by element: elements named qname that pass the quick
// test are handed to transform, which returns their new text (or nothing to
// keep them); everything else is copied. In collecting mode, or when nothing
// changed, no output is made. Returns whether anything changed; false in ok
// with the error on bad XML.
bool RewriteElements(const std::string& xml, const std::string& qname,
                     const std::function<bool(std::string_view)>& quickTest,
                     const std::function<std::optional<std::string>(std::string_view)>& transform,
                     bool collecting, std::string& out, bool& ok, std::string& error,
                     const std::string& part);

bool HasDollar(std::string_view s);

}  // namespace zel::office
