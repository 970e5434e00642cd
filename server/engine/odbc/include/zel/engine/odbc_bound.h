// Statements with bound parameters on a zel::Connection. Connection::Execute
// and ResultSet run statement texts as they are; a caller that must keep the
// values it was given out of the SQL text passes every value as a parameter
// instead, so that no text from outside ever becomes part of a statement.
//
// Texts cross as the other calls of this layer do: GBK here, UTF-16
// (SQL_C_WCHAR) to the driver; see odbc.h.
//
// Not safe for concurrent use; one statement per thread, on a connection that
// the same thread uses.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "zel/engine/odbc.h"

namespace zel {

// A parameter value: text (bound as SQL_C_WCHAR / SQL_WVARCHAR) or a 64-bit
// integer (SQL_C_SBIGINT / SQL_BIGINT).
using SqlParam = std::variant<std::string, long long>;

class BoundStatement {
 public:
  // Prepares sql on the open connection, binds params to its markers in
  // order and executes it. Throws DatabaseError when any step fails (the
  // statement is then freed).
  BoundStatement(Connection& connection, std::string_view sql, std::vector<SqlParam> params);
  ~BoundStatement();
  BoundStatement(const BoundStatement&) = delete;
  BoundStatement& operator=(const BoundStatement&) = delete;

  // Steps onto the next row of the result; false past the last one (and for
  // a statement without a result). Throws DatabaseError.
  bool Next();
  // The value of a column (from 0) of the current row as text; NULL reads as
  // the empty text. Read each column once, left to right. Throws DatabaseError.
  std::string Text(int column);

 private:
  void* stmt_ = nullptr;
  std::vector<std::vector<unsigned short>> texts_;  // the bound UTF-16 buffers
  std::vector<long long> numbers_;                  // the bound integers
  std::vector<long> lengths_;                       // their length indicators
};

// Executes a statement that returns no rows.
void ExecuteBound(Connection& connection, std::string_view sql, std::vector<SqlParam> params);

}  // namespace zel
