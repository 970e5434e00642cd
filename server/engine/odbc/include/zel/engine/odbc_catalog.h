// Catalog access for the data source browser: the tables of a data source and
// the columns of one table. Each call makes its own environment, connection and
// statement handles (ODBC 3, login time-out 5 seconds, SQLConnectW with data
// source, user and password; an empty user or password is passed as none, so
// that the data source's own stay in force) and frees all of them before it
// returns, so no connection stays open between calls. Names are GBK here and
// UTF-16 to the driver, as everywhere in the odbc module. Safe to call from
// several threads.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zel {

struct CatalogTable {
  std::string name;  // TABLE_NAME
  std::string type;  // TABLE_TYPE, e.g. "TABLE", "VIEW", "SYSTEM TABLE"
};

struct CatalogColumn {
  std::string name;      // COLUMN_NAME
  int dataType = 0;      // DATA_TYPE, an SQL type code (SQL_VARCHAR ...)
  std::string typeName;  // TYPE_NAME as the data source spells it
  long long length = 0;  // COLUMN_SIZE (0 when the driver gives none)
  bool nullable = true;  // false only when NULLABLE is SQL_NO_NULLS
};

// The tables catalogue without filters, rows in the order returned.
// Throws DatabaseError when connecting or the catalogue query fails.
std::vector<CatalogTable> ListTables(std::string_view dataSource, std::string_view user,
                                     std::string_view password);

// The columns catalogue of one table, rows in the order returned.
// Throws DatabaseError when connecting or the catalogue query fails.
std::vector<CatalogColumn> ListColumns(std::string_view dataSource, std::string_view user,
                                       std::string_view password, std::string_view table);

// True for the character types, fixed, variable and long, narrow and wide
// (SQL_CHAR, SQL_VARCHAR, SQL_LONGVARCHAR, SQL_WCHAR, SQL_WVARCHAR, SQL_WLONGVARCHAR).
bool IsCharacterType(int sqlDataType);

}  // namespace zel
