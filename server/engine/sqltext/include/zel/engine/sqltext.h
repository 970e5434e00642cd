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
// several threads at once (SubstituteVariables in mode 1 excepted: it talks
// to the console and changes the Variables' current values).
#pragma once

#include <string>

#include "zel/catalogue/variables.h"

namespace zel {

class RunEngine;
class RunPort;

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

// Substitutes the values of the Variables the text refers to; references
// inside quoted literals stay, "@" outside literals vanishes, a "|" of the
// text comes out as ":", string values are put in single quotes.
//
// mode 0: values from the variable values of RunGroup runGroupNumber of
//         engine (no lock needed); a missing RunGroup, engine or entry gives
//         the empty value.
// mode 1: the console asks the user for the values through port
//         (RunPort::EnterVariableValues), which stores them as the Variables'
//         current values; a null port counts as a cancelled entry.
//
// Returns 0; -1 when the quotes are unbalanced or the names cannot be
// extracted; -2 when a referenced Variable is not defined (message holds the
// names, each followed by "\n"); -3 when the user cancelled the value entry.
// On a failure the text may be partly changed (callers run it as it is).
int SubstituteVariables(std::string& text, int mode, std::string& message, int runGroupNumber,
                        VariableList& variables, const RunEngine* engine, RunPort* port);

// The substitution itself, with the values taken from a VariableValues text
// (mode 0 after the RunGroup lookup; also for callers that hold the values).
// Returns 0, -1 or -2 as SubstituteVariables.
int SubstituteVariableValues(std::string& text, const std::string& values,
                             const VariableList& variables, std::string& message);

}  // namespace zel
