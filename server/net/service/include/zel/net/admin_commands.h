// The headless administration commands of ZEL, for a server without a
// display:
//
//   ZEL [--home DIR] user add NAME [--password-file FILE]
//   ZEL [--home DIR] user passwd NAME [--password-file FILE]
//   ZEL [--home DIR] user rights NAME LETTERS
//   ZEL [--home DIR] user groups NAME [GROUP ...]
//   ZEL [--home DIR] user delete NAME
//   ZEL [--home DIR] user list
//   ZEL [--home DIR] ip add ADDRESS
//   ZEL [--home DIR] ip delete ADDRESS
//   ZEL [--home DIR] ip list
//
// They make the checks of the console's user and address screens and print
// their messages. A password is read from the first line of FILE, or else
// from the first line of standard input (without echo on a terminal); never
// from the command line. Arguments and output are in the locale's encoding
// and are converted to and from GBK here. A running server reads the user
// file anew at every login and request; client addresses at its next start.
//
// Not safe for concurrent use with the console's screens on the same home.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "zel/catalogue/home.h"

namespace zel {

// Exit codes of the commands.
inline constexpr int kAdminDone = 0;
inline constexpr int kAdminRefused = 1;      // a check refused it; the message is printed
inline constexpr int kAdminUsage = 2;        // wrong command line
inline constexpr int kAdminWriteFailed = 3;  // a file could not be written

// "ZEL user ...": args are the arguments after "user". Reads a password from
// in when no --password-file is given; prints lists to out and messages to
// err.
int RunUserCommand(const Home& home, const std::vector<std::string>& args, std::FILE* in = stdin,
                   std::FILE* out = stdout, std::FILE* err = stderr);
// "ZEL ip ...": args are the arguments after "ip".
int RunIpCommand(const Home& home, const std::vector<std::string>& args, std::FILE* out = stdout,
                 std::FILE* err = stderr);

// The lines of ZEL --help for the two commands (ASCII, each line ending in
// "\n"), and the longer texts of "ZEL user --help" and "ZEL ip --help".
extern const char* const kUserCommandUsage;
extern const char* const kIpCommandUsage;
extern const char* const kUserCommandHelp;
extern const char* const kIpCommandHelp;

}  // namespace zel
