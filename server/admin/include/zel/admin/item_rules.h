// The item editor's rules, apart from its widgets: the checks an Item must
// pass before it is stored (CheckItemFields), the column count, the group-by
// rule, the connection string and its parts, and the typing rules of the SQL
// and formula editors. Texts are GBK bytes.
//
// Shared by the console and the command line. Not thread-aware.
#pragma once

#include <string>
#include <vector>

#include "zel/catalogue/catalogue.h"

namespace zel {
class VariableList;
}  // namespace zel

namespace zel {

// What the item form holds when "增加" or "修改" is pressed.
struct ItemFormValues {
  std::string group;
  std::string dataSource;
  std::string user;
  std::string password;  // plain
  std::string description;
  std::string name;
  std::string rawText;  // the editor's whole text, CR LF line ends
  int columnCount = 0;  // the hidden column count field
};

// The outcome of CheckItemFields: the message of the first refusal (empty
// when accepted) and the working texts it made.
struct ItemCheck {
  std::string refusal;     // shown by the caller; empty: accepted
  std::string reason;      // why, with the limit broken, to append to the refusal
  bool silent = false;     // refused after a message already shown (undefined Variables)
  std::string name;        // trimmed
  std::string dataSource;  // trimmed
  std::string scrambledPassword;
  std::string storedText;  // raw text with every CR LF as "~"
  std::string testText;    // stripped, trimmed, ";"-ended, flattened
};

// Column count of a raw text (store step 1): the previous count when the
// text is too long or holds "{", "}" or "~"; else CheckSql's count, 0 when negative.
int ItemColumnCount(const std::string& rawText, int previous);

// The stored text: every CR LF replaced by "~".
std::string StoredSqlText(const std::string& rawText);
// The editor's text for a stored text: "{" and "}" become "'", "~" becomes CR LF.
std::string EditorSqlText(const std::string& storedText);

// CheckItemFields. changingName is the Item being changed (empty when
// adding). checkVariables false suppresses the Variable checks. notes
// receives "语句非法!" when the Variable names cannot be extracted (shown, and
// the checks go on).
ItemCheck CheckItemFields(const ItemFormValues& form, const Catalogue& catalogue,
                          const VariableList& variables, const std::string& changingName,
                          bool checkVariables, int connectFactor, std::vector<std::string>* notes);

// The store of the item form up to its return rows: the column count, the
// checks, the stored connection string and the group-by rule, applied to
// base (the Item being changed, or an empty one). Each front-end then settles
// the return rows of a group-by Item (type 1) and adds or changes the Item.
struct PreparedItem {
  Item item;
  std::vector<std::string> notes;  // shown first
  std::string refusal;             // empty: accepted
  std::string reason;              // why (see ItemCheck), possibly empty
  std::string testText;            // what the return rows read their labels from
};
PreparedItem PrepareItem(const ItemFormValues& form, const Item& base, const Catalogue& catalogue,
                         const VariableList& variables, const std::string& changingName,
                         bool checkVariables, int connectFactor);

// The return rows of a group-by Item, as the return-row dialog takes them:
// 1 to 999 values, each trimmed, not empty, without ",", and not found in
// the values before it. Empty when accepted (item's rowsCount and rowValues,
// each value followed by ",", are set), else the refusal.
std::string SetReturnRows(Item& item, const std::vector<std::string>& values);
// The label column of a group-by Item (from 1): the first entry of its select
// list, split at ",", without "("; 0 when none.
int LabelColumnIndex(const std::string& sql);

// The group-by rule on a test text. Returns 0 and sets *type (left alone
// when there is no select), or -1 with the refusal message in *refusal.
int ApplyGroupByRule(const std::string& testText, int* type, std::string* refusal);

// "ODBC;DSN=" data source ";UID=" user ";PWD=" scrambled password.
std::string StoredConnectString(const std::string& dataSource, const std::string& user,
                                const std::string& scrambledPassword);
// "DSN=" data source ";UID=" user ";PWD=" plain password: the connection test
// and "执行SQL".
std::string PlainConnectString(const std::string& dataSource, const std::string& user,
                               const std::string& password);

// A stored connection string split into its parts (password unscrambled).
struct ConnectParts {
  std::string dataSource, user, password;
};
ConnectParts SplitConnectString(const std::string& connect, int connectFactor);

// The text of a new Item: three comment lines, each ended by CR LF.
std::string NewItemText();

// Characters the item editor refuses as typed: "~", "{", "}" and "|".
bool ItemEditorRefuses(char32_t ch);
// Characters the Item name box refuses as typed: "(", ")", ":", "," and ".".
bool ItemNameRefuses(char32_t ch);

// The formula editor's typing rule: may ch ('\r' for Enter) be typed with
// the caret at column col of the line whose text (before typing) is line?
bool FormulaAccepts(const std::u32string& line, int col, char32_t ch);

// The select lists of an Item's stored text, one per select statement (the
// text between "select" and "from"): the formula editor's return column list.
std::vector<std::string> SelectLists(const std::string& storedText);

}  // namespace zel
