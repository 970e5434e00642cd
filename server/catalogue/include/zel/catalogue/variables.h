// Variables: named run parameters that SQL text refers to as ":" + name.
//
// Threading: definitions change only on the console thread; run threads and
// the per-connection threads read them (types, by name) without a lock.
#pragma once

#include <string>
#include <vector>

#include "zel/catalogue/console_port.h"
#include "zel/catalogue/home.h"

namespace zel {

inline constexpr std::size_t kVariableNameWidth = 15;
inline constexpr std::size_t kVariableDescriptionWidth = 100;
inline constexpr std::size_t kVariableValueWidth = 20;
inline constexpr std::size_t kVariableListMax = 20;

struct Variable {
  std::string name;
  char type = '0';  // '0' string, anything else number
  std::string description;
  std::string value;  // last value entered at the console; not stored
  bool IsString() const { return type == '0'; }
};

class VariableList {
 public:
  // 0, or -1 when the list holds 20 definitions.
  int Append(const Variable& v);
  int Remove(const std::string& name);  // 0 or -1
  Variable* At(std::size_t i);
  const Variable* At(std::size_t i) const;
  Variable* Find(const std::string& name);
  const Variable* Find(const std::string& name) const;
  std::size_t Count() const { return vars_.size(); }
  const std::vector<Variable>& all() const { return vars_; }

  // The storage text: "%s@%c@%s@" + "~" per definition.
  std::string StorageText() const;
  // Replaces the list by the definitions of a storage text.
  void FromStorageText(const std::string& text);

 private:
  std::vector<Variable> vars_;
};

void LoadVariables(const Home& home, VariableList& list);
void SaveVariables(const Home& home, const VariableList& list);
int CheckVariableName(const std::string& name);  // 0 or -1
// Shows the Part's refusal through the port; true when appended.
bool AddVariable(VariableList& list, ConsolePort& port, const std::string& name, char type,
                 const std::string& description);
// Without the confirmation (the dialog asks). True when removed.
bool DeleteVariable(VariableList& list, const std::string& name);
// Empty when accepted (and stored as the current value), else the message.
std::string CheckVariableValue(Variable& v, const std::string& value);
bool IsNumberText(const std::string& value);
// "[Var List]\n" + name ":" value "\n" per Variable.
std::string ConsoleValueListText(const std::vector<const Variable*>& vars);

// Appends "name,type,description;" for each name of names (each followed by
// ";") that is a defined Variable and not in seen yet; seen grows with them.
// The entries of GETGROUPVARS and of a Group's Variable list.
void AppendVariableEntries(const std::string& names, const VariableList& variables,
                           std::vector<std::string>& seen, std::string& out);

}  // namespace zel
