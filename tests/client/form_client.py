# A form-style client of libZelClientdll.so: binds every export by name with
# ctypes, passes texts as code-page (GBK) byte strings and takes text results
# as strings. Arguments: LIBRARY DATAFILE OPFILE FREEPORT. Prints "ok" and
# exits 0 when every check holds.
import ctypes
import os
import sys

lib_path, free_port = sys.argv[1], int(sys.argv[4])
# File names are bytes (GBK here), passed on as they came.
data_file, op_file = os.fsencode(sys.argv[2]), os.fsencode(sys.argv[3])
lib = ctypes.CDLL(lib_path)

S = ctypes.c_char_p
I = ctypes.c_int
T = ctypes.c_void_p  # a text result: kept as an address so it can be freed
EXPORTS = {
    "zel_connectserver": (I, [S, I, S, S]),
    "zel_closeserver": (I, []),
    "zel_getusergroups": (T, []),
    "zel_getgroupvars": (T, [S]),
    "zel_execgroups": (I, [ctypes.c_char_p, ctypes.c_char_p, S, I]),
    "zel_changeuserpwd": (I, [S, S]),
    "zel_getitemtext": (T, [S, S, I, I]),
    "zel_getopresult": (T, [S, S]),
    "zel_bespeaktask": (I, [ctypes.c_char_p, ctypes.c_char_p, S, ctypes.c_char_p]),
    "zel_getuserfinishedtasks": (T, []),
    "zel_gettaskresult": (I, [I, S, I]),
    "zel_getuserwaittasks": (T, []),
    "zel_deleteusertask": (I, [I]),
    "zel_freestring": (None, [T]),
}
f = {}
for name, (restype, argtypes) in EXPORTS.items():
    fn = getattr(lib, name)
    fn.restype = restype
    fn.argtypes = argtypes
    f[name] = fn


def text(address):
    """The string of a text result (None for a null one), freed afterwards."""
    if address is None:
        return None
    length = ctypes.c_uint32.from_address(address - 4).value
    raw = ctypes.string_at(address, length + 2)
    f["zel_freestring"](address)
    assert raw[-2:] == b"\0\0", raw
    return raw[:length].rstrip(b"\0").decode("gbk")


def check(cond, what):
    if not cond:
        print("failed: " + what)
        sys.exit(1)


enc = lambda s: s.encode("gbk")
check(text(f["zel_getitemtext"](data_file, enc("总额"), 2, 2)) == "乙值", "item text")
check(text(f["zel_getitemtext"](data_file, enc("d2"), 1, 1)) == "12", "item d2")
check(text(f["zel_getitemtext"](data_file, enc("d2"), 2, 1)) == "", "row 2 of d2")
check(text(f["zel_getopresult"](op_file, enc("n11"))) == "7", "formula")
check(text(f["zel_getopresult"](op_file, enc("nothing"))) == "", "no formula")

check(f["zel_connectserver"](b"127.0.0.1", free_port, b"user1", b"pw") == -2, "no server")
check(f["zel_connectserver"](b"c:\\abc", 7612, b"user1", b"pw") == -2, "not an address")
check(text(f["zel_getusergroups"]()) is None, "groups without connection")
check(text(f["zel_getgroupvars"](enc("业务发展分析报告"))) is None, "vars without connection")
groups = ctypes.create_string_buffer(enc("test;业务发展分析报告"), 64)
values = ctypes.create_string_buffer(b"time_start'2002-02-21;time_end'2002-03-20", 64)
check(f["zel_execgroups"](groups, values, b".", 0) == -1, "run without connection")
desc = ctypes.create_string_buffer(enc("本次任务为..."), 64)
check(f["zel_bespeaktask"](groups, values, b"20991008203000", desc) == -1, "book without connection")
check(f["zel_gettaskresult"](10, b".", 0) == -1, "task result without connection")
check(f["zel_deleteusertask"](0) == -1, "delete without connection")
check(f["zel_closeserver"]() == 0, "close")
print("ok")
