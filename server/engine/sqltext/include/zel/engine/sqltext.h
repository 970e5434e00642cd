// The SQL text operations shared by the item editor, the run driver and the
// item workers: comment stripping, the one-line check form, the statement
// check, the Variable references and their substitution.
//
// All texts are 8-bit (GBK) bytes and positions are byte positions. Every
// scan for a delimiter skips whole double-byte characters, so a Chinese
// character whose trail byte equals "~", "|", "@", "{" or "}" is never taken
// for one and comes out unchanged.
//
// The operations keep no state between calls and are safe to call from
// several threads at once. None of them asks anybody for anything: a caller
// that takes values from the user gets them first, then substitutes.
#pragma once

#include <string>
#include <vector>

#include "zel/catalogue/variables.h"

namespace zel {

// Removes "//" comments: from "//" up to and including the next CR LF (or to
// the end of the text), every occurrence of that comment text replaced by one
// space, until no "//" is left. ("//" inside a quoted literal counts too.)
void StripSqlComments(std::string& text);

// The one-line check form: single quotes alternately become "{" and "}";
// outside the literals, line breaks turn into "~" (after ";" or a space) or
// " ~", runs of spaces shrink to one; then "~ " becomes "~", remaining CR LF
// become "~", and the ends are trimmed. 0, or -1 when the quotes are
// unbalanced (the text then keeps the marks made so far and nothing else).
int FlattenSql(std::string& text);

// The statement check. -1: empty, or the last character is not ";"; -2: a
// statement of another kind than select, insert, drop table/view, create,
// delete, truncate, rollback, rename, update or commit (a keyword must be
// followed by a space); -3: more than one select; 0: no select; otherwise
// the column count of the one select (1 + the commas before its "from").
int CheckSql(const std::string& text);

// The Variable names referenced by the text (":" + name, ended by "~", space,
// tab, ";", CR, LF, "@" or the end), outside quoted literals, in order of
// first appearance, each followed by ";", into names. 0, or -1 when the text
// is empty or its quotes are unbalanced.
int ExtractVariableNames(const std::string& text, std::string& names);

// The Variable names a stored SQL text (line breaks as "~") refers to, each
// followed by ";"; empty when its quotes are unbalanced.
std::string VariableNamesOfSql(const std::string& storedSql);

// Into out (replaced): each name of the ";" list that is not a defined
// Variable, followed by "\n". Returns 0.
int FindUndefinedVariables(const std::string& names, const VariableList& variables,
                           std::string& out);

// The value of the entry of a VariableValues text («year'2002;region'north;»)
// whose name equals name; false, with value emptied, when there is none.
bool FindVariableValue(const std::string& values, const std::string& name, std::string& value);

// What a substitution came to.
enum class SubstituteResult : int {
  kDone = 0,
  kBadText = -1,             // unbalanced quotes, or the names cannot be extracted
  kUndefinedVariables = -2,  // message holds the names, each followed by "\n"
};

// The Variables the text refers to, in order of first use, into names
// (replaced): what a value entry asks for before SubstituteCurrentValues.
// kDone; kBadText; kUndefinedVariables when one of them is not defined
// (message holds those names, names is left empty).
SubstituteResult ReferencedVariables(const std::string& text, const VariableList& variables,
                                     std::vector<std::string>& names, std::string& message);

// Substitutes the values of the Variables the text refers to; references
// inside quoted literals stay, "@" outside literals vanishes, a "|" of the
// text comes out as ":", string values are put in single quotes. The values
// come from a VariableValues text (a RunGroup's, or a client's): the value
// of a Variable without an entry is empty.
//
// Undefined Variables are found before anything is replaced. On a failure
// the text may be partly changed (callers run it as it is).
SubstituteResult SubstituteVariables(std::string& text, const std::string& values,
                                     const VariableList& variables, std::string& message);

// The same with each Variable's current value (where the console's value
// entry stores what the user typed).
SubstituteResult SubstituteCurrentValues(std::string& text, const VariableList& variables,
                                         std::string& message);
// The same for names that ReferencedVariables gave for this text (all
// defined), without looking for them again.
SubstituteResult SubstituteCurrentValues(std::string& text, const std::vector<std::string>& names,
                                         const VariableList& variables);

}  // namespace zel
