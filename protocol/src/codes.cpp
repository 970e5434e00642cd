// Names of the command and status codes: see codes.h.
#include "zel/protocol/codes.h"

namespace zel::protocol {

// Translates command and status codes into the spelling of their constants, each through a plain
// switch that keeps no state, so the two functions can be called in any order and from several
// threads. The returned text is a string literal: it lives as long as the program and must not be
// freed. A code without a case yields a null pointer, so a caller has to test the result before
// printing it or making a std::string of it.
const char* CommandName(std::uint16_t command) {
  switch (command) {
    case CONNECTSERVER:
      return "CONNECTSERVER";
    case GETUSERGROUPS:
      return "GETUSERGROUPS";
    case GETGROUPVARS:
      return "GETGROUPVARS";
    case EXECGROUPS:
      return "EXECGROUPS";
    case CHANGEUSERPWD:
      return "CHANGEUSERPWD";
    case BESPEAKTASK:
      return "BESPEAKTASK";
    case GETUSERFINISHEDTASKS:
      return "GETUSERFINISHEDTASKS";
    case GETTASKRESULT:
      return "GETTASKRESULT";
    case GETUSERWAITTASKS:
      return "GETUSERWAITTASKS";
    case DELETEUSERTASK:
      return "DELETEUSERTASK";
    default:
      return nullptr;
  }
}

// A new status code needs its own case here, since until then it falls to the default and comes
// back as null. Two status constants of equal value would not compile, because case labels must
// differ.
const char* StatusName(std::uint16_t status) {
  switch (status) {
    case STATUS_OK:
      return "STATUS_OK";
    case STATUS_IP_REFUSED:
      return "STATUS_IP_REFUSED";
    case STATUS_TOO_MANY:
      return "STATUS_TOO_MANY";
    case STATUS_BAD_LOGIN:
      return "STATUS_BAD_LOGIN";
    case STATUS_NOT_LOGIN:
      return "STATUS_NOT_LOGIN";
    case STATUS_RUN_NO_GROUPS:
      return "STATUS_RUN_NO_GROUPS";
    case STATUS_RUN_BAD_VALUES:
      return "STATUS_RUN_BAD_VALUES";
    case STATUS_RUN_FAILED:
      return "STATUS_RUN_FAILED";
    case STATUS_PWD_NO_USER:
      return "STATUS_PWD_NO_USER";
    case STATUS_PWD_WRONG_OLD:
      return "STATUS_PWD_WRONG_OLD";
    case STATUS_PWD_TOO_LONG:
      return "STATUS_PWD_TOO_LONG";
    case STATUS_FILE_OR_STORE_FAILED:
      return "STATUS_FILE_OR_STORE_FAILED";
    case STATUS_ALREADY_ONLINE:
      return "STATUS_ALREADY_ONLINE";
    case STATUS_BOOK_FAILED:
      return "STATUS_BOOK_FAILED";
    case STATUS_BOOK_DUPLICATE:
      return "STATUS_BOOK_DUPLICATE";
    case STATUS_NO_SUCH_TASK:
      return "STATUS_NO_SUCH_TASK";
    case STATUS_NO_RESULT_YET:
      return "STATUS_NO_RESULT_YET";
    case STATUS_DELETE_FAILED:
      return "STATUS_DELETE_FAILED";
    default:
      return nullptr;
  }
}

}  // namespace zel::protocol
