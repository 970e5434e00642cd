/* A C program using libZelClientdll.so through zelclient.h, as a native client
 * does. Argument: a data file with the record of Item "d2" (values 12 and 0)
 * and a formula file with "n10" = 3.5. Exit status 0 when every check holds;
 * otherwise the number of the failed check. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "zelclient.h"

static int failed = 0;

#define CHECK(n, cond)                                    \
  do {                                                    \
    if (!(cond) && !failed) {                             \
      fprintf(stderr, "check %d failed: %s\n", n, #cond); \
      failed = n;                                         \
    }                                                     \
  } while (0)

static uint32_t stored_length(const char* text) {
  uint32_t n;
  memcpy(&n, text - 4, 4);
  return n;
}

int main(int argc, char** argv) {
  if (argc != 3) return 100;
  char groups[16] = "g";
  char values[16] = "";
  char description[16] = "a'b";
  char* text;

  text = zel_getitemtext(argv[1], "d2", 1, 1);
  CHECK(1, text && strcmp(text, "12") == 0 && stored_length(text) == 2);
  zel_freestring(text);
  text = zel_getitemtext(argv[1], "d2", 1, 2);
  CHECK(2, text && strcmp(text, "0") == 0 && stored_length(text) == 2);
  zel_freestring(text);
  text = zel_getitemtext(argv[1], "d2", 2, 1);
  CHECK(3, text && text[0] == '\0' && stored_length(text) == 0);
  zel_freestring(text);
  text = zel_getopresult(argv[2], "n10");
  CHECK(4, text && strcmp(text, "3.5") == 0 && stored_length(text) == 4 && text[3] == '\0' &&
               text[4] == '\0' && text[5] == '\0');
  zel_freestring(text);

  CHECK(5, zel_connectserver("no.such.host", 7612, "user1", "pw") == -2);
  CHECK(6, zel_getusergroups() == NULL);
  CHECK(7, zel_getgroupvars("g") == NULL);
  CHECK(8, zel_execgroups(groups, values, ".", 0) == -1);
  CHECK(9, zel_bespeaktask(groups, values, "20991231235959", description) == -1);
  CHECK(10, zel_changeuserpwd("a", "b") == -1);
  CHECK(11, zel_getuserfinishedtasks() == NULL && zel_getuserwaittasks() == NULL);
  CHECK(12, zel_gettaskresult(1, ".", 0) == -1 && zel_deleteusertask(1) == -1);
  CHECK(13, zel_closeserver() == 0);
  zel_freestring(NULL);
  return failed;
}
