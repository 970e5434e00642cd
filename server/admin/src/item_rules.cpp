// The item editor's checks and text rules.
#include "zel/admin/item_rules.h"

#include <algorithm>

#include "zel/catalogue/catalogue.h"
#include "zel/catalogue/scramble.h"
#include "zel/catalogue/variables.h"
#include "zel/engine/sqltext.h"
#include "zel/gbk.h"

namespace zel {

namespace {

// Holds the rules an Item must pass before it is stored, and the conversions between its edited
// and stored forms. PrepareItem is the main path: it counts the columns, runs CheckItemFields,
// applies the group-by rule to the resulting test text and fills in the Item. CheckItemFields goes
// through its steps in a fixed order and stops at the first refusal. The functions keep no state
// between calls, and the catalogue and the Variables are only read; results come back by value or
// through the caller's pointers and references.
constexpr std::string_view kWhite = " \t\r\n";
// The refusal messages below spell out these limits as digits, so a changed constant needs its
// message changed too.
constexpr std::size_t kRawTextMax = 2999;
// Counted in bytes, so 99 leaves room for 49 Chinese characters and one ASCII character.
constexpr std::size_t kDescriptionMax = 99;
constexpr std::size_t kNameMax = 14;
constexpr std::size_t kPasswordMax = 15;
constexpr std::size_t kConnectPartsMax = 200;
constexpr std::size_t kConnectMax = kConnectWidth - 1;

// The search goes through the GBK helper because the second byte of a two-byte character can equal
// '@', '{', '|', '}' or '~'.
bool HasAnyOf(std::string_view s, std::string_view set) { return GbkFindAny(s, set) != npos; }

// Strip comments, trim, end with ";": the start of both the column count and
// the test text.
std::string Prepared(const std::string& raw) {
  std::string t = raw;
  StripSqlComments(t);
  t = std::string(Trim(t, kWhite));
  if (t.empty() || t.back() != ';') t += ';';
  return t;
}

const char* const kSqlIllegal = "[SQL语句]非法!";

}  // namespace

// Keeps the previous count when the text is too long or holds '{', '}' or '~', texts that
// CheckItemFields refuses as well. A statement CheckSql rejects counts as 0 columns.
int ItemColumnCount(const std::string& rawText, int previous) {
  if (rawText.size() > kRawTextMax) return previous;
  std::string t = Prepared(rawText);
  if (HasAnyOf(t, "{}~")) return previous;
  int r = CheckSql(t);
  return r >= 0 ? r : 0;
}

// A line end takes one byte in the stored form: "a\r\nb" becomes "a~b". This is why a '~' typed
// into the text must be refused; it would come back as a line end.
std::string StoredSqlText(const std::string& rawText) {
  return GbkReplaceAll(rawText, "\r\n", "~");
}

// Both braces come back as a single quote, so a brace of the user's own could not survive the way
// back. The checks refuse braces for that reason.
std::string EditorSqlText(const std::string& storedText) {
  std::string t = storedText;
  GbkReplaceChar(t, '{', '\'');
  GbkReplaceChar(t, '}', '\'');
  return GbkReplaceAll(t, "~", "\r\n");
}

ItemCheck CheckItemFields(const ItemFormValues& form, const Catalogue& catalogue,
                          const VariableList& variables, const std::string& changingName,
                          bool checkVariables, int connectFactor, std::vector<std::string>* notes) {
  ItemCheck c;
  // 1. Variables the text uses must be defined first.
  if (checkVariables) {
    std::string names;
    if (ExtractVariableNames(form.rawText, names) != 0) {
      // A text whose Variables can't be extracted only earns a note here; the checks go on, and
      // step 8 judges the statement itself.
      if (notes) notes->push_back("语句非法!");
    } else {
      std::string undefined;
      FindUndefinedVariables(names, variables, undefined);
      if (!undefined.empty()) {
        c.refusal = "有如下变量没有定义,请先定义变量:\n" + undefined;
        // This is the only refusal that sets silent to false; the others leave it at its default.
        c.silent = false;
        return c;
      }
    }
  }
  // 2. The stored form of the text.
  c.storedText = StoredSqlText(form.rawText);
  // 3. Description.
  // The limits are bytes of the stored form: a Chinese character takes two.
  if (form.description.size() > kDescriptionMax) {
    c.refusal = "[项目说明]非法!";
    c.reason = "项目说明最多99个字符(一个汉字算两个)。";
    return c;
  }
  // 4. Name.
  c.name = std::string(Trim(form.name));
  // The limit applies to the trimmed name, which is also the one that gets stored. Among the
  // refused characters, ';' separates the names in a Group's logic link and would split this one
  // in two.
  if (c.name.empty() || c.name.size() > kNameMax || HasAnyOf(c.name, "():,.;~@")) {
    c.refusal = "[项目名]非法!";
    // Tests the conditions in the order of the if above, so the reason names the first one that
    // holds.
    c.reason = c.name.empty()             ? "项目名不能为空。"
               : c.name.size() > kNameMax ? "项目名最多14个字符(一个汉字算两个)。"
                                          : "项目名不能含有 ( ) : , . ; ~ @ 。";
    return c;
  }
  // 5. Connection.
  c.dataSource = std::string(Trim(form.dataSource));
  // The data source is trimmed, while user and password are taken as typed. This step measures the
  // plain password; the stored length is tested in step 6.
  if (form.password.size() > kPasswordMax || HasAnyOf(form.password, "@#-|") ||
      c.dataSource.size() + form.user.size() + form.password.size() > kConnectPartsMax ||
      c.dataSource.empty()) {
    c.refusal = "[数据库连接串]非法!";
    c.reason = c.dataSource.empty()                  ? "没有数据源名。"
               : form.password.size() > kPasswordMax ? "口令最多15个字符。"
               : HasAnyOf(form.password, "@#-|")     ? "口令不能含有 @ # - | 。"
                                                 : "数据源名、用户名和口令合计最多200个字符。";
    return c;
  }
  // 6. The password as stored.
  c.scrambledPassword = ScramblePassword(form.password, connectFactor);
  // The stored connection string has a 200-byte field: a string that would
  // not fit is refused rather than cut (a cut one could never connect).
  if (StoredConnectString(c.dataSource, form.user, c.scrambledPassword).size() > kConnectMax) {
    // The fixed parts "ODBC;DSN=", ";UID=" and ";PWD=" take 9 + 5 + 5 = 19 bytes, which leaves 180
    // of the 199 for data source, user and scrambled password. Values that pass the limit of 200
    // in step 5 can therefore still be refused here.
    c.refusal = "[数据库连接串]非法!";
    c.reason = "连接串存储后超过199个字节。";
    return c;
  }
  // 7. Length of the text.
  if (form.rawText.size() > kRawTextMax) {
    c.refusal = kSqlIllegal;
    c.reason = "SQL语句最多2999个字符(一个汉字算两个)。";
    return c;
  }
  // 8. The test text.
  std::string t = form.rawText;
  StripSqlComments(t);
  t = std::string(Trim(t, kWhite));
  // The empty test has to come before the ';' is added. Prepared() would turn an empty text into
  // ";", so it can't be used here.
  if (t.empty()) {
    c.refusal = kSqlIllegal;
    c.reason = "除注释外没有语句。";
    return c;
  }
  if (t.back() != ';') t += ';';
  if (HasAnyOf(t, "{}~")) {
    c.refusal = kSqlIllegal;
    c.reason = "语句不能含有 { } ~ 。";
    return c;
  }
  if (int kind = CheckSql(t); kind < 0) {
    c.refusal = kSqlIllegal;
    c.reason = kind == -3 ? "只能有一个select。"
                          : "只能是select, insert, update, delete, create, drop table/view, "
                            "truncate, rename, commit或rollback语句。";
    return c;
  }
  // FlattenSql works on t itself, and the changed text becomes testText, which the group-by rule
  // and LabelColumnIndex read later.
  if (FlattenSql(t) != 0) {
    c.refusal = kSqlIllegal;
    c.reason = "单引号不成对。";
    return c;
  }
  c.testText = t;
  // 9. Names are unique within the Group.
  for (const Item* it : catalogue.items().OfGroup(form.group)) {
    // When an Item is changed, its own old name is no clash; a new Item passes an empty
    // changingName and is compared with all of them.
    if (it->name == c.name && (changingName.empty() || it->name != changingName)) {
      c.refusal = "存在同名的项目!";
      return c;
    }
  }
  return c;
}

PreparedItem PrepareItem(const ItemFormValues& form, const Item& base, const Catalogue& catalogue,
                         const VariableList& variables, const std::string& changingName,
                         bool checkVariables, int connectFactor) {
  PreparedItem p;
  // Starting from base keeps what the form doesn't carry, such as the return rows and the label
  // column. After a refusal the Item is only partly filled, so the caller has to look at refusal
  // first.
  p.item = base;
  // 1. Column count.
  const int count = ItemColumnCount(form.rawText, form.columnCount);
  p.item.columnCount = count;
  // 2. The checks.
  ItemCheck c = CheckItemFields(form, catalogue, variables, changingName, checkVariables,
                                connectFactor, &p.notes);
  if (!c.refusal.empty()) {
    p.refusal = c.refusal;
    p.reason = c.reason;
    return p;
  }
  p.testText = c.testText;
  // 3. The group-by rule.
  if (ApplyGroupByRule(c.testText, &p.item.type, &p.refusal) != 0) return p;
  // 4. The stored fields.
  p.item.group = form.group;
  p.item.name = c.name;
  p.item.description = form.description;
  p.item.sql = c.storedText;
  p.item.connect = StoredConnectString(c.dataSource, form.user, c.scrambledPassword);
  return p;
}

// Returns an empty string on success and the message otherwise. The Item is touched only after
// every value has passed, so a refusal leaves its rows as they were.
std::string SetReturnRows(Item& item, const std::vector<std::string>& values) {
  if (values.empty() || values.size() > 999) return "返回行必须大于0,小于1000!";
  std::string joined;  // the accepted values joined with ","
  std::string text;    // the accepted values each followed by ","
  for (const std::string& v : values) {
    std::string value(Trim(v, kWhite));
    // The test looks for the value anywhere in the ones joined so far, so a value contained in an
    // earlier one is refused as well.
    if (value.empty() || GbkContains(value, ',') || GbkFindStr(joined, value) != npos)
      return "非法数据!";
    if (!joined.empty()) joined += ',';
    joined += value;
    text += value + ',';
  }
  // The field holds 3999 bytes; a cut text would lose rows.
  if (text.size() > kRowValuesWidth - 1) return "非法数据!";
  // Count and text are set together and must agree: the values a and b give 2 and "a,b,".
  item.rowsCount = static_cast<int>(values.size());
  item.rowValues = text;
  return {};
}

// Gives the place, from 1, of the first piece between commas that has no '(', or 0 if there is
// none. "select sum(x),dept,max(y) from t" gives 2.
int LabelColumnIndex(const std::string& sql) {
  std::vector<std::string> pieces = GbkSplit(sql, ',');
  for (std::size_t i = 0; i < pieces.size(); ++i)
    if (!GbkContains(pieces[i], '(')) return static_cast<int>(i) + 1;
  return 0;
}

// Looks at the first select statement only. The type becomes 0 without a group by, and 1 when at
// least one returned column has no '('. If no column qualifies, the refusal is set and the result
// is -1.
int ApplyGroupByRule(const std::string& testText, int* type, std::string* refusal) {
  // Keywords are searched in a lower-case copy, so their spelling in the text doesn't matter.
  std::string lower = GbkAsciiLower(testText);
  std::string stmt;
  bool found = false;
  for (const std::string& piece : GbkSplit(lower, ';', true)) {
    std::size_t i = 0;
    while (i < piece.size() && (piece[i] == ' ' || piece[i] == '~')) ++i;
    if (piece.compare(i, 6, "select") == 0) {
      stmt = piece.substr(i);
      found = true;
      break;
    }
  }
  // Without a select the type keeps the value it came with.
  if (!found) return 0;
  if (GbkFindStr(stmt, "group by") == npos) {
    *type = 0;
    return 0;
  }
  std::size_t from = GbkFindStr(stmt, "from", 6);
  std::string list = stmt.size() > 6 ? stmt.substr(6, from == npos ? npos : from - 6) : "";
  std::size_t lead = 0;
  while (lead < list.size() && (list[lead] == ' ' || list[lead] == '\r' || list[lead] == '\n'))
    ++lead;
  list.erase(0, lead);
  // Overwrites the last character, usually the blank before "from", so that the last column also
  // ends in a comma: "dept,sum(x) " becomes "dept,sum(x),".
  if (!list.empty()) list.back() = ',';
  for (const std::string& column : GbkSplit(list, ',')) {
    if (!GbkContains(column, '(')) {
      *type = 1;
      return 0;
    }
  }
  *refusal = "错误:[Group by]语句返回列中没有包括标识列!";
  return -1;
}

std::string StoredConnectString(const std::string& dataSource, const std::string& user,
                                const std::string& scrambledPassword) {
  // The password must stay last: SplitConnectString reads it up to the end of the string, so a ';'
  // inside the scrambled text does no harm.
  return "ODBC;DSN=" + dataSource + ";UID=" + user + ";PWD=" + scrambledPassword;
}

std::string PlainConnectString(const std::string& dataSource, const std::string& user,
                               const std::string& password) {
  // Takes the unscrambled password and leaves out the "ODBC;" prefix of the stored form.
  return "DSN=" + dataSource + ";UID=" + user + ";PWD=" + password;
}

ConnectParts SplitConnectString(const std::string& connect, int connectFactor) {
  ConnectParts p;
  // Returns what follows the key, up to the next ';' or, with toEnd, to the end of the string. A
  // missing key gives an empty value.
  auto part = [&connect](std::string_view key, bool toEnd) {
    std::size_t at = GbkFindStr(connect, key);
    if (at == npos) return std::string();
    at += key.size();
    if (toEnd) return connect.substr(at);
    std::size_t end = GbkFind(connect, ';', at);
    return connect.substr(at, end == npos ? npos : end - at);
  };
  p.dataSource = part("DSN=", false);
  p.user = part("UID=", false);
  p.password = UnscramblePassword(part("PWD=", true), connectFactor);
  return p;
}

std::string NewItemText() {
  return "//注释:在这里编写SQL语句!\r\n"
         "//语法:允许多条SQL语句,每条语句以(;)结束,\r\n"
         "//但最多只允许一条以(select)开头的统计语句!\r\n";
}

bool ItemEditorRefuses(char32_t ch) { return ch == U'~' || ch == U'{' || ch == U'}' || ch == U'|'; }

// Stops fewer characters than CheckItemFields does: ';', '~' and '@' pass here and are refused
// there.
bool ItemNameRefuses(char32_t ch) {
  return ch == U'(' || ch == U')' || ch == U':' || ch == U',' || ch == U'.';
}

// Decides whether ch may stand at column col, counted from 0, of a formula line. A line opens with
// '/' for a comment or '[' for an expression, or is left blank.
bool FormulaAccepts(const std::u32string& line, int col, char32_t ch) {
  if (col <= 0) return ch == U'/' || ch == U'[' || ch == U'\r' || ch == U'\n';
  if (line.empty()) return true;
  // The second character of a comment must be another '/'; after that everything is accepted.
  if (line[0] == U'/') return col != 1 || ch == U'/';
  if (line[0] != U'[') return true;
  static const std::u32string kPrefix = U"[exp]:";
  // Columns 1 to 5 have to spell out "exp]:", the rest of the prefix after '['.
  if (col <= 5) return ch == kPrefix[static_cast<std::size_t>(col)];
  static const std::u32string kRefused = U"~`!@#$%^&_\\|}{[]'\";:><,?";
  if (kRefused.find(ch) != std::u32string::npos) return false;
  static const std::u32string kOperators = U"+-*/.=";
  // Refuses an operator right behind another: in "[exp]:a+" a '*' at column 8 is refused because
  // line[7] is '+'. The comparison with line.size() keeps the index col - 1 inside the line.
  if (kOperators.find(ch) != std::u32string::npos && static_cast<std::size_t>(col) <= line.size() &&
      kOperators.find(line[static_cast<std::size_t>(col) - 1]) != std::u32string::npos)
    return false;
  return true;
}

// Returns the text between "select" and "from" for each select statement: "Select A,b from t;"
// gives "A,b". Without a "from" the rest of the statement is taken.
std::vector<std::string> SelectLists(const std::string& storedText) {
  std::vector<std::string> lists;
  std::string t = GbkReplaceAll(storedText, "~", "\r\n");
  StripSqlComments(t);
  for (const std::string& piece : GbkSplit(t, ';', true)) {
    std::string stmt(Trim(piece, kWhite));
    std::string lower = GbkAsciiLower(stmt);
    if (lower.compare(0, 6, "select") != 0) continue;
    // The position is found in the lower-case copy but used to cut stmt, so the column names keep
    // their case. This relies on both strings having the same length.
    std::size_t from = GbkFindStr(lower, "from", 6);
    std::string list = stmt.substr(6, from == npos ? npos : from - 6);
    lists.emplace_back(Trim(list, kWhite));
  }
  return lists;
}

}  // namespace zel
