// The streaming XML reader.
#include "xml_scan.h"

#include <cstring>

namespace zel::office {

namespace {

// Scans XML as raw bytes, without building a tree, so that large parts can be searched for a few
// elements. RootPrefix finds the prefix the root gives a namespace, QName joins it with a local
// name, and ForEachElement compares tags with that literal name while it checks their nesting over
// the whole text. StartTag and TagAttributes then read a single element's opening tag. The views
// handed out point into the caller's text, which must outlive them.
constexpr std::string_view kSpace = " \t\r\n";

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// End of the tag that starts at lt (the position of its ">"), skipping
// quoted attribute values; npos when unterminated or when a "<" comes first.
std::size_t TagEnd(std::string_view x, std::size_t from) {
  std::size_t j = from;
  while (j < x.size()) {
    char c = x[j];
    if (c == '"' || c == '\'') {
      std::size_t q = x.find(c, j + 1);
      if (q == std::string_view::npos) return q;
      j = q + 1;
    } else if (c == '>') {
      return j;
    } else if (c == '<') {
      return std::string_view::npos;
    } else {
      ++j;
    }
  }
  return std::string_view::npos;
}

std::size_t NameEnd(std::string_view x, std::size_t from) {
  std::size_t j = from;
  while (j < x.size() && !IsSpace(x[j]) && x[j] != '/' && x[j] != '>') ++j;
  return j;
}

std::string Offset(std::size_t pos) { return " at byte " + std::to_string(pos); }

}  // namespace

// Reports the outermost elements named qname as half-open byte ranges of x, in document order.
// Errors are found as the scan proceeds, so onElement may already have run for earlier elements
// when this returns false; a caller must check the result before it uses what it collected.
bool ForEachElement(std::string_view x, std::string_view qname,
                    const std::function<void(std::size_t, std::size_t)>& onElement,
                    std::string& error) {
  // The names of the elements open at this point, innermost last; an end tag must match the last
  // one.
  std::vector<std::string_view> open;
  bool rootSeen = false;
  // targetStart is npos outside a matching element; inside one, targetDepth counts the open
  // elements of that name, so that a nested one does not end the range early.
  std::size_t targetStart = std::string_view::npos;
  int targetDepth = 0;
  std::size_t i = 0;
  // Skips a UTF-8 byte order mark, which would otherwise count as text before the root. Reported
  // offsets still count from the start of x.
  if (x.substr(0, 3) == "\xEF\xBB\xBF") i = 3;
  for (;;) {
    const void* p = std::memchr(x.data() + i, '<', x.size() - i);
    std::size_t lt = p ? static_cast<const char*>(p) - x.data() : x.size();
    if (open.empty() && x.substr(i, lt - i).find_first_not_of(kSpace) != std::string_view::npos) {
      error = "text outside the root element" + Offset(i);
      return false;
    }
    if (!p) break;
    std::string_view rest = x.substr(lt);
    if (rest.substr(0, 4) == "<!--") {
      std::size_t e = x.find("-->", lt + 4);
      if (e == std::string_view::npos) {
        error = "unterminated comment" + Offset(lt);
        return false;
      }
      i = e + 3;
    } else if (rest.substr(0, 9) == "<![CDATA[") {
      std::size_t e = x.find("]]>", lt + 9);
      if (e == std::string_view::npos || open.empty()) {
        error = "misplaced or unterminated CDATA section" + Offset(lt);
        return false;
      }
      i = e + 3;
    } else if (rest.substr(0, 2) == "<?") {
      std::size_t e = x.find("?>", lt + 2);
      if (e == std::string_view::npos) {
        error = "unterminated processing instruction" + Offset(lt);
        return false;
      }
      i = e + 2;
    } else if (rest.substr(0, 2) == "<!") {
      if (rootSeen) {
        error = "declaration inside the document" + Offset(lt);
        return false;
      }
      std::size_t bracket = x.find('[', lt);
      std::size_t gt = x.find('>', lt);
      // With an internal subset the first ">" may belong to a declaration within the brackets, as
      // in <!DOCTYPE a [<!ENTITY b "c">]>, so the end is sought at "]>". gt then stands on the
      // "]", which is why the next position is found by another search for ">".
      if (bracket != std::string_view::npos && bracket < gt) gt = x.find("]>", bracket);
      if (gt == std::string_view::npos) {
        error = "unterminated declaration" + Offset(lt);
        return false;
      }
      i = x.find('>', gt) + 1;
    } else if (rest.substr(0, 2) == "</") {
      std::size_t ne = NameEnd(x, lt + 2);
      std::string_view name = x.substr(lt + 2, ne - lt - 2);
      std::size_t gt = x.find('>', ne);
      if (gt == std::string_view::npos ||
          x.substr(ne, gt - ne).find_first_not_of(kSpace) != std::string_view::npos) {
        error = "malformed end tag" + Offset(lt);
        return false;
      }
      if (open.empty() || open.back() != name) {
        error = "end tag </" + std::string(name) + "> does not match" + Offset(lt);
        return false;
      }
      open.pop_back();
      // The depth falls only for an end tag named qname while a range is open. For <p><p></p></p>
      // it goes 1, 2, 1, 0, and onElement is called once, with 0 and 14.
      if (targetStart != std::string_view::npos && name == qname && --targetDepth == 0) {
        onElement(targetStart, gt + 1);
        targetStart = std::string_view::npos;
      }
      i = gt + 1;
    } else {
      std::size_t ne = NameEnd(x, lt + 1);
      std::string_view name = x.substr(lt + 1, ne - lt - 1);
      std::size_t gt = TagEnd(x, ne);
      if (name.empty() || gt == std::string_view::npos) {
        error = "malformed tag" + Offset(lt);
        return false;
      }
      if (open.empty() && rootSeen) {
        error = "a second root element" + Offset(lt);
        return false;
      }
      rootSeen = true;
      bool selfClosing = x[gt - 1] == '/';
      if (name == qname) {
        if (targetStart == std::string_view::npos) {
          if (selfClosing) {
            onElement(lt, gt + 1);
          } else {
            targetStart = lt;
            targetDepth = 1;
          }
        } else if (!selfClosing) {
          ++targetDepth;
        }
      }
      if (!selfClosing) open.push_back(name);
      i = gt + 1;
    }
  }
  if (!open.empty()) {
    error = "element <" + std::string(open.back()) + "> is not closed (the part ends early)";
    return false;
  }
  if (!rootSeen) {
    error = "no root element";
    return false;
  }
  return true;
}

// Values come back as written, with entities not decoded. Reading stops at the first malformed
// attribute, and those before it are still returned.
std::vector<std::pair<std::string_view, std::string_view>> TagAttributes(std::string_view tag) {
  std::vector<std::pair<std::string_view, std::string_view>> attrs;
  std::size_t i = NameEnd(tag, 1);
  for (;;) {
    while (i < tag.size() && IsSpace(tag[i])) ++i;
    if (i >= tag.size() || tag[i] == '/' || tag[i] == '>') break;
    std::size_t ns = i;
    while (i < tag.size() && tag[i] != '=' && !IsSpace(tag[i]) && tag[i] != '>') ++i;
    std::string_view name = tag.substr(ns, i - ns);
    while (i < tag.size() && IsSpace(tag[i])) ++i;
    if (i >= tag.size() || tag[i] != '=') break;
    ++i;
    while (i < tag.size() && IsSpace(tag[i])) ++i;
    if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) break;
    char q = tag[i];
    std::size_t e = tag.find(q, i + 1);
    if (e == std::string_view::npos) break;
    attrs.emplace_back(name, tag.substr(i + 1, e - i - 1));
    i = e + 1;
  }
  return attrs;
}

std::string_view StartTag(std::string_view element) {
  std::size_t gt = TagEnd(element, 1);
  if (gt == std::string_view::npos) return element;
  return element.substr(0, gt + 1);
}

// Looks at the root's start tag alone, passing over declarations before it. For xmlns:w="U" and
// the uri U the prefix is "w"; for a plain xmlns="U" it is empty. When nothing matches, prefix
// keeps its old value.
bool RootPrefix(std::string_view x, std::string_view uri, std::string& prefix) {
  std::size_t i = 0;
  for (;;) {
    std::size_t lt = x.find('<', i);
    if (lt == std::string_view::npos || lt + 1 >= x.size()) return false;
    char c = x[lt + 1];
    if (c == '?' || c == '!') {
      std::size_t gt = x.find('>', lt);
      if (gt == std::string_view::npos) return false;
      i = gt + 1;
      continue;
    }
    std::size_t gt = TagEnd(x, lt + 1);
    if (gt == std::string_view::npos) return false;
    for (auto& [name, value] : TagAttributes(x.substr(lt, gt - lt + 1))) {
      if (value != uri) continue;
      if (name == "xmlns") {
        prefix.clear();
        return true;
      }
      if (name.substr(0, 6) == "xmlns:") {
        prefix.assign(name.substr(6));
        return true;
      }
    }
    return false;
  }
}

// An empty prefix means the default namespace, so "p" stays "p", while "w" and "p" give "w:p".
std::string QName(const std::string& prefix, std::string_view local) {
  if (prefix.empty()) return std::string(local);
  return prefix + ":" + std::string(local);
}

}  // namespace zel::office
