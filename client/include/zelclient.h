/* zelclient.h: the C interface of libZelClientdll.so, the ZEL client library.
 *
 * A client program logs in to a ZEL server, lists its groups and a group's
 * Variables, runs groups and has their result files fetched by FTP into a
 * local folder, reads values from the fetched files, books tasks and fetches
 * their results, and changes its password.
 *
 * Texts are narrow strings in the server's code page (GBK), passed and
 * returned byte for byte; the library never converts them. Integers are
 * 32-bit. The functions use the platform's C calling convention.
 *
 * Connection. The library keeps one connection to one server for the whole
 * process. Call zel_connectserver first, then any other function any number
 * of times, and zel_closeserver last. Calls are serialised inside the library,
 * so several threads may call it, but one call waits for the one in progress
 * (zel_execgroups holds the connection for the whole run). A failed exchange
 * (a send or receive that fails, the server gone) closes the connection: that
 * call and every later request report "not connected" until the caller
 * connects again. Server refusals keep the connection open.
 * zel_closeserver called on another thread while a call is in progress
 * interrupts that call: its sockets are shut down, it fails as a broken
 * exchange does, and the connection is closed.
 *
 * Limits. No call waits for ever. Section [limits] of the client settings
 * file (below) and the environment set them:
 *   replytimeoutms, env ZEL_REPLY_TIMEOUT_MS: the longest wait for the reply
 *       to a request, zel_execgroups' wait for its Run included; default
 *       14400000 (4 hours). A reply that does not come in time fails the
 *       exchange.
 *   datastallms, env ZEL_DATA_STALL_MS: the longest an FTP exchange may
 *       stall (a whole reply, the data connection, the next bytes of a
 *       file); default 60000 (one minute).
 *   maxfilesize, env ZEL_MAX_FILE_SIZE: the largest result file fetched, in
 *       bytes; default 1073741824 (1 GiB). A longer one is removed.
 * An FTP reply may hold at most 1000 lines of at most 64 KiB each.
 * zel_getitemtext and zel_getopresult read local files only and work with or
 * without a connection.
 *
 * Text results. Functions returning char* return a string that the caller
 * owns and must release with zel_freestring. It is laid out as an OLE string:
 * the pointer addresses the text's first byte, the four bytes before it hold
 * the text's byte length made even (one zero byte is added to an odd-length
 * text), and two zero bytes follow, so it also reads as a zero-terminated
 * narrow string. The request functions return NULL when the library is not
 * connected or the exchange failed; the file functions never return NULL
 * except when memory runs out (an empty string means "not found").
 *
 * Result files. Files are fetched from the FTP service on the server's
 * address (port 7908, account "zel"; password from env ZEL_FTP_PASSWORD, else
 * [ftp] password= in the client settings file named by ZEL_CLIENT_CONFIG or
 * ~/.config/zel/client.ini, else "zelftp"; ZEL_FTP_PORT or [ftp] port=
 * change the port). File types: 1 the Office and web files (.doc, .xls,
 * .ppt, .html, .htm), 2 the files whose name contains "datafmt.txt", 3 those
 * with "opfmt.txt", 4 none, any other value all of these. A client "log.txt"
 * (the run's failed Items) is always fetched when listed. A single file that
 * fails to arrive is left out of the folder; the result does not tell.
 *
 * NULL text arguments count as empty texts. No function lets an exception or
 * a signal escape; SIGPIPE is never raised.
 */
#ifndef ZELCLIENT_H
#define ZELCLIENT_H

#if defined(ZEL_CLIENT_BUILDING_LIBRARY)
#define ZEL_CLIENT_API __attribute__((visibility("default")))
#else
#define ZEL_CLIENT_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Logs in to the server at a dotted IPv4 address ("192.168.1.5"; no host
 * names) and port as user with password. Returns
 *   0 logged in;
 *  -1 user or password longer than 15 bytes, or refused by the server;
 *  -2 address is not a dotted IPv4 address, or no connection could be made;
 *  -3 the login was not sent whole, no reply came within 10 seconds, or the
 *     reply was not one to a login;
 *  -4 this client's address is not allowed;
 *  -5 the server has its maximum of clients;
 *  -6 already connected (the connection is left as it is);
 *  -7 this user is logged in elsewhere.
 * After any failure the library is not connected. */
ZEL_CLIENT_API int zel_connectserver(const char* address, int port, const char* user,
                                     const char* password);

/* Closes the connection (if any). Always returns 0. */
ZEL_CLIENT_API int zel_closeserver(void);

/* The groups granted to the user: names separated by ",". NULL when not
 * connected or the exchange failed. Free with zel_freestring. */
ZEL_CLIENT_API char* zel_getusergroups(void);

/* The Variables that the Items of group use: per Variable its name, ",", its
 * one-character type, ",", its description and ";". Empty when the group
 * does not exist or is not granted. NULL when not connected or the exchange
 * failed. Free with zel_freestring. */
ZEL_CLIENT_API char* zel_getgroupvars(const char* group);

/* Runs groups (names each followed by ";") with values (VariableValues:
 * name "'" value ";" per Variable) and fetches the result files of the given
 * file type into folder, an existing local folder. Blocks until the run on
 * the server has ended and the files have arrived.
 * groups and values are buffers that receive a final ";" when they lack one:
 * each needs room for one more byte. Returns
 *   0 done, files fetched;
 *  -1 not connected, or the exchange failed (now not connected);
 *  -2 no usable group among groups, or groups longer than 499 bytes;
 *  -3 values do not fit the groups' Variables, or longer than 399 bytes;
 *  -4 the server did not make the run;
 *  -5 the FTP service could not be reached or refused the log-on;
 *  -6 folder does not exist (nothing is sent);
 *  -7 done, and the run's client "log.txt" (failed Items) was fetched too.
 * Overlong texts are refused before anything is sent. */
ZEL_CLIENT_API int zel_execgroups(char* groups, char* values, const char* folder, int filetype);

/* Changes the logged-in user's password from oldpwd to newpwd. Returns
 *   0 changed;  -1 not connected or the exchange failed;  -2 user not found;
 *  -3 old password wrong;  -4 the server refused the new password;  -5 the
 *     server cannot use its user file;  -6 oldpwd longer than 15 bytes, or
 *     newpwd breaks the password rule (nothing is sent): it must be 1 to 15
 *     bytes without control characters, tab, space or any of , ; @ | # - : */
ZEL_CLIENT_API int zel_changeuserpwd(const char* oldpwd, const char* newpwd);

/* One value from a fetched "datafmt.txt": column `column` (from 1) of row
 * `row` (from 1) of Item `item`. Empty when the file cannot be read or the
 * value is not there. Never touches the network. Free with zel_freestring. */
ZEL_CLIENT_API char* zel_getitemtext(const char* path, const char* item, int row, int column);

/* The value of formula `name` from a fetched "opfmt.txt" (the last line of
 * that name wins). Empty when not found. Free with zel_freestring. */
ZEL_CLIENT_API char* zel_getopresult(const char* path, const char* name);

/* Books a task: run groups with values at exectime (14 digits
 * YYYYMMDDhhmmss, local time) with description. groups and values are
 * buffers that receive a final ";" as in zel_execgroups; every "'" is removed
 * from the description buffer in place. Returns
 *  >0 the new task's number (its low 16 bits);  0 booked without a number;
 *  -1 not connected or the exchange failed;
 *  -2 exectime is earlier than now;
 *  -3 the server did not book, or groups over 499 bytes, values over 399
 *     bytes or exectime over 14 characters (refused before sending);
 *  -4 an equal booking exists;
 *  -5 the description is longer than 99 bytes after cleaning. */
ZEL_CLIENT_API int zel_bespeaktask(char* groups, char* values, const char* exectime,
                                   char* description);

/* The user's finished tasks whose results are not fetched yet: per task
 * number "'" booking time "'" execution time "'" description ";". NULL when
 * not connected or the exchange failed. Free with zel_freestring. */
ZEL_CLIENT_API char* zel_getuserfinishedtasks(void);

/* Fetches the result files of finished task `number` into folder, as
 * zel_execgroups does. Returns 0, -1, -5, -6 and -7 as zel_execgroups, and
 *  -2 the server's task store failed;  -3 no such task;
 *  -4 the task has not finished. */
ZEL_CLIENT_API int zel_gettaskresult(int number, const char* folder, int filetype);

/* The user's tasks not yet run, in the layout of zel_getuserfinishedtasks.
 * NULL when not connected or the exchange failed. Free with zel_freestring. */
ZEL_CLIENT_API char* zel_getuserwaittasks(void);

/* Deletes task `number`. Returns 0 done, -1 not connected or the exchange
 * failed, -2 the server could not open its task store. */
ZEL_CLIENT_API int zel_deleteusertask(int number);

/* Releases a text result of this library; NULL is ignored. */
ZEL_CLIENT_API void zel_freestring(char* text);

#ifdef __cplusplus
}
#endif

#endif /* ZELCLIENT_H */
