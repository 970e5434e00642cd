// The package's parts: relationships, the main part, parts by content type.
#include "zip_package.h"

#include <unordered_map>

#include <pugixml.hpp>

#include "part_xml.h"

namespace zel::office {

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
      byExtension[LowerAscii(n.attribute("Extension").value())] =
          n.attribute("ContentType").value();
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

}  // namespace zel::office
