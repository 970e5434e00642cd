// A small streaming reader of XML parts: it checks that the tags of a part
// balance and finds elements by qualified name without building a tree, so
// that a large worksheet or document is filled piece by piece and the text
// between the pieces is copied byte for byte. Private to the office library.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zel::office {

// Calls onElement(begin, end) for each outermost element named qname (for
// example "w:p"), in document order, with [begin, end) spanning its start tag
// to its end tag. Walks the whole text and checks it on the way: one root
// element, balanced and matching tags, terminated comments, CDATA sections,
// processing instructions and tags, no text outside the root. False with a
// message when the text is not well formed (onElement may have been called
// for elements before the fault).
bool ForEachElement(std::string_view xml, std::string_view qname,
                    const std::function<void(std::size_t, std::size_t)>& onElement,
                    std::string& error);

// The attributes of a start tag ("<name a="1" ...>" or "<name .../>"), as
// written (values not unescaped).
std::vector<std::pair<std::string_view, std::string_view>> TagAttributes(std::string_view tag);

// The start tag that begins element text [begin, ...), up to and including
// its ">".
std::string_view StartTag(std::string_view element);

// The prefix that the root element binds to namespace uri ("" for the
// default namespace). False when the root does not declare it.
bool RootPrefix(std::string_view xml, std::string_view uri, std::string& prefix);

// prefix ":" local, or local alone for the empty prefix.
std::string QName(const std::string& prefix, std::string_view local);

}  // namespace zel::office
