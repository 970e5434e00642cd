// Variables: see variables.h.
#include "zel/catalogue/variables.h"

#include <algorithm>

#include "zel/catalogue/settings.h"
#include "zel/fields.h"
#include "zel/gbk.h"
#include "zel/profile.h"

namespace zel {

// A full list is left unchanged. Equal names are not looked for here; AddVariable does that before
// it calls.
int VariableList::Append(const Variable& v) {
  if (vars_.size() >= kVariableListMax) return -1;
  vars_.push_back(v);
  return 0;
}

// Erasing shifts the later entries, so a pointer from At or Find must not be kept across this
// call.
int VariableList::Remove(const std::string& name) {
  auto it =
      std::find_if(vars_.begin(), vars_.end(), [&](const Variable& v) { return v.name == name; });
  if (it == vars_.end()) return -1;
  vars_.erase(it);
  return 0;
}

Variable* VariableList::At(std::size_t i) { return i < vars_.size() ? &vars_[i] : nullptr; }
const Variable* VariableList::At(std::size_t i) const {
  return i < vars_.size() ? &vars_[i] : nullptr;
}

Variable* VariableList::Find(const std::string& name) {
  for (Variable& v : vars_)
    if (v.name == name) return &v;
  return nullptr;
}

const Variable* VariableList::Find(const std::string& name) const {
  for (const Variable& v : vars_)
    if (v.name == name) return &v;
  return nullptr;
}

// Each entry ends with "@~": a Variable rate of type '1' described as Tax gives "rate@1@Tax@~".
// The value is not stored, so it does not survive a save and load.
std::string VariableList::StorageText() const {
  std::string out;
  for (const Variable& v : vars_) {
    out += v.name;
    out += '@';
    out += v.type;
    out += '@';
    out += v.description;
    out += "@~";
  }
  return out;
}

// Replaces the whole list, so a text without usable definitions leaves it empty. The piece
// "rate@1@Tax@" yields name "rate", type '1' and description "Tax".
void VariableList::FromStorageText(const std::string& text) {
  vars_.clear();
  // Descriptions are GBK: a trail byte equal to "~" or "@" belongs to its
  // character and must not split the text.
  for (const std::string& piece : GbkSplit(text, '~')) {
    std::vector<std::string> f = GbkSplit(piece, '@', true);
    if (f.empty() || f[0].empty()) continue;  // nothing that names a Variable
    Variable v;
    v.name = Fit(f[0], kVariableNameWidth);
    // A definition without a type character counts as a number, as any
    // character other than "0" does; "1" is what the console writes.
    v.type = (f.size() > 1 && !f[1].empty()) ? f[1][0] : '1';
    if (f.size() > 2) v.description = Fit(f[2], kVariableDescriptionWidth);
    if (Append(v) != 0) break;  // at most 20 definitions
  }
}

void LoadVariables(const Home& home, VariableList& list) {
  list.FromStorageText(ReadProfileString(home.SettingsFile(), "variable", "var", "", kVarWidth));
}

void SaveVariables(const Home& home, const VariableList& list) {
  WriteProfileString(home.SettingsFile(), "variable", "var", list.StorageText());
}

int CheckVariableName(const std::string& name) {
  // Sizes are in bytes, and the longest name is one byte less than the width.
  if (name.empty() || name.size() > kVariableNameWidth - 1) return -1;
  for (char c : name) {
    bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return -1;
  }
  return 0;
}

// The first check that fails shows its message and leaves the list unchanged. Success changes the
// list in memory; writing it to the settings is a separate call to SaveVariables.
bool AddVariable(VariableList& list, ConsolePort& port, const std::string& name, char type,
                 const std::string& description) {
  if (CheckVariableName(name) != 0) {
    port.ShowMessage("非法变量名!");
    return false;
  }
  if (list.Find(name)) {
    port.ShowMessage("存在同名变量!");
    return false;
  }
  // "@" and "~" separate fields and entries in StorageText, and ";" ends an entry in
  // AppendVariableEntries, so none may occur in a description. GbkContains is used because a trail
  // byte may equal one of them.
  if (GbkContains(description, '@') || GbkContains(description, '~') ||
      description.size() > kVariableDescriptionWidth - 1 || GbkContains(description, ';')) {
    port.ShowMessage("变量说明中存在非法字符!");
    return false;
  }
  // Append would refuse as well, but without telling the user why.
  if (list.Count() >= kVariableListMax) {
    port.ShowMessage("变量个数已达上限(20个)!");
    return false;
  }
  Variable v;
  v.name = name;
  v.type = type;
  v.description = description;
  return list.Append(v) == 0;
}

bool DeleteVariable(VariableList& list, const std::string& name) { return list.Remove(name) == 0; }

// Accepts digits with at most one dot: "12.5" passes, "1.2.3" and "-5" do not. An empty text
// passes too, as no character fails.
bool IsNumberText(const std::string& value) {
  int dots = 0;
  for (char c : value) {
    if (c == '.') {
      if (++dots > 1) return false;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return true;
}

// An empty result means the value was accepted and stored. Otherwise the result is the message to
// show, and v keeps its former value.
std::string CheckVariableValue(Variable& v, const std::string& value) {
  if (value.size() > kVariableValueWidth - 1) return "值超长!";
  if (v.IsString()) {
    // These two characters are refused for strings alone; IsNumberText already excludes them from
    // numbers.
    if (value.find('\'') != std::string::npos || value.find(';') != std::string::npos)
      return "含非法字符!";
  } else if (!IsNumberText(value)) {
    return "非法数字!";
  }
  v.value = value;
  return {};
}

// A Variable rate with value 5 adds the line "rate:5" below the heading. Null pointers are
// skipped.
std::string ConsoleValueListText(const std::vector<const Variable*>& vars) {
  std::string out = "[Var List]\n";
  for (const Variable* v : vars) {
    if (!v) continue;
    out += v->name + ":" + v->value + "\n";
  }
  return out;
}

// The caller keeps seen across calls, so a name used in several lists is written once to out. An
// entry looks like "rate,1,Tax;".
void AppendVariableEntries(const std::string& names, const VariableList& variables,
                           std::vector<std::string>& seen, std::string& out) {
  for (const std::string& name : GbkSplit(names, ';')) {
    if (std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
    const Variable* v = variables.Find(name);
    // An unknown name is not put into seen, since nothing was written for it.
    if (!v) continue;
    seen.push_back(name);
    out += name + "," + std::string(1, v->type) + "," + v->description + ";";
  }
}

}  // namespace zel
