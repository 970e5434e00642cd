// User data sources written through the ODBC installer. The SQLite3 driver has
// no setup routine, so SQLConfigDataSource cannot be used with it; the entries
// are written with SQLWriteDSNToIni and SQLWritePrivateProfileString into the
// user data source file (ODBCINI when set, else ~/.odbc.ini).
//
// The driver manager keeps the data source entries it has looked up in a
// process cache: a connection made after a source was removed, or after its
// driver was changed, may still see the old entry. Other attributes (the
// SQLite3 driver's Database=) are read by the driver and take effect at once.
//
// The installer's configuration mode is process-wide state of the installer
// library; the calls below take one internal lock around their whole sequence,
// so they are safe to call from several threads.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zel {

// Request codes of ConfigUserDataSource, as the installer numbers them.
inline constexpr int kAddUserDataSource = 1;     // ODBC_ADD_DSN
inline constexpr int kRemoveUserDataSource = 3;  // ODBC_REMOVE_DSN

// Writes the user data source `name` for `driver` (a driver name of
// odbcinst.ini, e.g. "SQLite3") with the attributes in order, replacing an
// entry of the same name. Attribute keys "DSN" and "Driver" are ignored (the
// name and driver given win). False on failure, with the installer's message in
// *error when error is not null.
bool AddUserDataSource(std::string_view name, std::string_view driver,
                       const std::vector<std::pair<std::string, std::string>>& attributes,
                       std::string* error = nullptr);

// Removes the user data source `name`. False when the installer fails (a data
// source that does not exist is no failure).
bool RemoveUserDataSource(std::string_view name, std::string* error = nullptr);

// The installer's attribute-list form: attributes "key=value", each ended by a
// NUL, the list ended by a second NUL. `request` is kAddUserDataSource (the
// list must hold "DSN=name") or kRemoveUserDataSource (only "DSN=name" is
// used). Any other request fails.
bool ConfigUserDataSource(int request, std::string_view driver, std::string_view attributes,
                          std::string* error = nullptr);

// Splits an attribute list of the installer's form into key/value pairs, in
// order; an entry without "=" gets an empty value. Stops at the double NUL or
// at the end of the text.
std::vector<std::pair<std::string, std::string>> ParseAttributeList(std::string_view attributes);

// The value of attribute `key` of the data source `name` as the driver manager
// finds it (a user entry before a system one), and of the driver `name` of
// odbcinst.ini; empty when the entry or the attribute does not exist. Names and
// values are GBK.
std::string DataSourceAttribute(std::string_view name, std::string_view key);
std::string DriverAttribute(std::string_view name, std::string_view key);

}  // namespace zel
