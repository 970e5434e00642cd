// Workbook filling: the markers in the shared strings and inline strings of
// one worksheet. A marker cell that gets a number becomes a number cell; the
// cached results of formulas go, and the workbook recomputes on opening.
#include <map>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "ooxml.h"
#include "part_xml.h"
#include "xml_scan.h"
#include "zel/gbk.h"
#include "zip_package.h"

namespace zel::office {

namespace {

const char* const kSpreadsheetNs[] = {"http://schemas.openxmlformats.org/spreadsheetml/2006/main",
                                      "http://purl.oclc.org/ooxml/spreadsheetml/main"};

struct SheetNames {
  std::string c, v, f, is, t, r;
};

SheetNames MakeSheetNames(const std::string& prefix) {
  return {QName(prefix, "c"),  QName(prefix, "v"), QName(prefix, "f"),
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
    std::string_view pre = name.size() > local.size()
                               ? name.substr(0, name.size() - local.size() - 1)
                               : std::string_view();
    if (pre == from) n.set_name(QName(to, local).c_str());
  }
  for (pugi::xml_node c : n.children()) RenamePrefix(c, from, to);
}

class WorkbookFiller {
 public:
  WorkbookFiller(ZipPackage& pkg, MarkerResolver& resolver, GbkUtf8Codec& codec)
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
      error =
          "part " + sstPart_ + " is not valid XML" + (ok ? std::string() : " (" + scanError + ")");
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
          if (HasChild(el, names_.f))
            return collecting ? std::nullopt : DropCachedValue(el, names_);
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
      std::string prefix =
          name.find(':') == std::string::npos ? "" : name.substr(0, name.find(':'));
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
  GbkUtf8Codec& codec_;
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

bool FillWorkbook(ZipPackage& pkg, const std::string& worksheet, MarkerResolver& resolver,
                  GbkUtf8Codec& codec, const std::function<void()>& loadValues,
                  std::string& error) {
  WorkbookFiller filler(pkg, resolver, codec);
  return filler.Fill(worksheet, loadValues, error);
}

}  // namespace zel::office
