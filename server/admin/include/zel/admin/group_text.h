// A Group as a readable text file, for version control and for moving
// reports between servers: UTF-8, one "key value" per line, the SQL text and
// the formula file as plain lines. Made from and read back into the
// Catalogue's records byte for byte, except the stored database passwords,
// which never go into the text.
//
//   # ZEL group
//   group 月报
//   item-file 月报.sql             (the group section's fields, one per line)
//   ...
//   variable year number 年份       (the Variables the Items use)
//
//   item 总额                       (per Item, in position order)
//   connect ODBC;DSN=zel_demo;UID=;PWD=
//   password none|stored           (stored: the database wants one on import)
//   ...
//   sql
//   select sum(amount)
//   from sales;
//   end sql
//
//   formulas                       (the formula file, line by line)
//   [exp]:全年=上半年.1+下半年.1
//   end formulas
//
// In values and lines "\" is written "\\" and a byte that is no character
// (or a control character) "\xNN"; a line that would read "end sql" or
// "end formulas" starts with "\x65".
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "zel/catalogue/catalogue.h"
#include "zel/catalogue/variables.h"

namespace zel {

struct GroupText {
  Group group;                  // the group section's fields (flags 0)
  std::vector<Item> items;      // with their connection strings up to "PWD="
  std::vector<bool> passwords;  // per Item: a password was stored
  std::vector<Variable> variables;
  std::optional<std::string> formulas;  // the formula file's bytes, when there was one
};

// The text of a Group (GBK records in, UTF-8 text out).
std::string WriteGroupText(const GroupText& g);

// Reads a text made by WriteGroupText (or edited by hand); nullopt with
// *problem ("line N: ...") when it does not read.
std::optional<GroupText> ReadGroupText(const std::string& utf8, std::string* problem);

// The stored connection string without its password (up to and including
// "PWD="), and whether one was stored.
std::string ConnectWithoutPassword(const std::string& connect, bool* hadPassword);

}  // namespace zel
