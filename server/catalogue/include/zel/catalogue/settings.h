// The settings sections of param/zel.ini and the in-memory Settings record.
//
// Settings is written only on the console thread (settings sheet); worker
// threads read threadcount, port and maxcon without a lock.
#pragma once

#include <array>
#include <string>

#include "zel/catalogue/home.h"

namespace zel {

// Buffer widths (including the terminating zero) of the text keys.
inline constexpr std::size_t kOdbcNameWidth = 15;
inline constexpr std::size_t kOdbcUserWidth = 15;
inline constexpr std::size_t kTemplateWidth = 4000;
inline constexpr std::size_t kPasswdWidth = 100;
inline constexpr std::size_t kVarWidth = 5000;

struct ConnectionSlot {
  std::string name;  // odbcnameN
  std::string user;  // odbcuserN
};

struct ReturnRowTemplate {
  int rowCount = 0;    // rowcountN
  std::string values;  // templeteN, each value followed by ","
};

struct Settings {
  std::array<ConnectionSlot, 5> odbc;
  std::array<ReturnRowTemplate, 5> templates;
  int groupcount = 0;
  int threadcount = 3;
  int computenum = 4;
  int replaceto0 = 0;  // 0: replace by zero ("是"), 1: no
  int locked = 0;
  int autocell = 1;
  int varhint = 1;
  std::string passwd;  // root's stored password (read by the users module)
  int startnet = 1;
  int port = 7612;
  int maxcon = 5;
};

// The values of the settings sheet's pages, as the console hands them over.
struct SettingsSheet {
  int threadcount = 3, computenum = 4, locked = 0, replaceto0 = 0, autocell = 1, varhint = 1;
  std::array<ConnectionSlot, 5> odbc;
  std::array<ReturnRowTemplate, 5> templates;
  int startnet = 1, port = 7612, maxcon = 5;
};

// Reads every key of the settings sections (odbc, returnrow, global, net; and
// passwd) from home's zel.ini. Never fails: missing file or keys give defaults.
// Returns 0.
int LoadSettings(const Home& home, Settings& s);

// Writes threadcount, computenum, replaceto0, locked, autocell, varhint, the
// ten odbc keys (odbcname1, odbcuser1, ...), then rowcount1, templete1, ...
// in that order, in one atomic replace of the file. Returns 0, or -1 when the
// file cannot be written (it then keeps its old content).
int SaveSettings(const Home& home, const Settings& s);

// The settings sheet closed with OK: stores the pages into s (connection
// texts cut to 14 bytes, template values ended by "," and cut to 3999 bytes),
// saves, and writes startnet, port and maxcon to the file only.
void ApplySettingsSheet(const Home& home, Settings& s, const SettingsSheet& sheet);

// An integer setting that is not on the settings sheet (tuning knobs and the
// factors of stored texts): read from section "global" with its default.
int ReadExtraSetting(const Home& home, const char* key, int def);

}  // namespace zel
