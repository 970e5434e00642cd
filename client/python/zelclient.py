"""Python binding of libZelClientdll.so, the ZEL client library.

Texts are Python str on this side and GBK bytes inside the library; the
conversion happens here. A call the library refuses raises ZelError with the
library's message and result code. The library keeps one connection per
process, so one Client at a time is open.

    from zelclient import Client, item_text, op_result
    with Client("server", 7612, "user1", "secret") as zel:
        zel.run(["销售"], {"year": 2002}, "/tmp/results")
    print(item_text("/tmp/results/销售datafmt.txt", "总额"))

The library is found through env ZEL_CLIENT_LIBRARY (a path), else by its
name libZelClientdll.so on the loader's path.
"""

import collections
import ctypes
import os
import socket

__all__ = ["Client", "ZelError", "Task", "Variable", "item_text", "op_result"]

ENCODING = "gbk"

Task = collections.namedtuple("Task", "number booked executes description")
Variable = collections.namedtuple("Variable", "name type description")


class ZelError(Exception):
    """A refused call: .code is the library's result, .message its text."""

    def __init__(self, code, message):
        super().__init__("%s (%d)" % (message, code))
        self.code = code
        self.message = message


_CONNECT = {-1: "用户名或口令错!", -2: "连接失败!", -3: "连接失败!", -4: "非法ip!",
            -5: "连接数满!", -6: "已经连接服务器!", -7: "该用户已在别处登录!"}
_RUN = {-1: "没有连接服务器!", -2: "非法组或没有需要执行的组!", -3: "非法变量或变量值!",
        -4: "服务器忙或没有准备好!", -5: "服务器ftp服务配置不正确!", -6: "接收结果文件夹无效!"}
_TASK = {-1: "没有连接服务器!", -2: "系统错误!", -3: "没有所需的任务!", -4: "任务还未完成!",
         -5: "服务器ftp服务配置不正确!", -6: "接收结果文件夹无效!"}
_BOOK = {-1: "没有连接服务器!", -2: "当前系统时间大于任务执行的时间点!", -3: "任务预定失败!",
         -4: "存在相同的任务!", -5: "任务描述超长!"}
_DELETE = {-1: "没有连接服务器!", -2: "任务删除失败!"}
_PASSWORD = {-1: "没有连接服务器!", -2: "用户未找到!", -3: "旧口令验证错!", -4: "新口令超长!",
             -5: "未知系统错误!", -6: "口令非法!"}

_S = ctypes.c_char_p
_I = ctypes.c_int
_T = ctypes.c_void_p  # a text result, kept as an address so that it can be freed
_EXPORTS = {
    "zel_connectserver": (_I, [_S, _I, _S, _S]),
    "zel_closeserver": (_I, []),
    "zel_getusergroups": (_T, []),
    "zel_getgroupvars": (_T, [_S]),
    "zel_execgroups": (_I, [_S, _S, _S, _I]),
    "zel_changeuserpwd": (_I, [_S, _S]),
    "zel_getitemtext": (_T, [_S, _S, _I, _I]),
    "zel_getopresult": (_T, [_S, _S]),
    "zel_bespeaktask": (_I, [_S, _S, _S, _S]),
    "zel_getuserfinishedtasks": (_T, []),
    "zel_gettaskresult": (_I, [_I, _S, _I]),
    "zel_getuserwaittasks": (_T, []),
    "zel_deleteusertask": (_I, [_I]),
    "zel_freestring": (None, [_T]),
}
_lib = None


def _load_library():
    # The versioned name is what the runtime package installs; the plain one
    # comes with the development files and the build tree.
    given = os.environ.get("ZEL_CLIENT_LIBRARY")
    if given:
        return ctypes.CDLL(given)
    try:
        return ctypes.CDLL("libZelClientdll.so.3")
    except OSError:
        return ctypes.CDLL("libZelClientdll.so")


def _library():
    global _lib
    if _lib is None:
        lib = _load_library()
        for name, (restype, argtypes) in _EXPORTS.items():
            fn = getattr(lib, name)
            fn.restype = restype
            fn.argtypes = argtypes
        _lib = lib
    return _lib


def _enc(text):
    return str(text).encode(ENCODING)


def _path(path):
    # File and folder names go to the library as GBK texts like every other
    # text; the library turns them into the file system's names.
    return os.fsdecode(path).encode(ENCODING)


def _text(address):
    """The str of a text result, freed; None for a null result."""
    if address is None:
        return None
    try:
        length = ctypes.c_uint32.from_address(address - 4).value
        return ctypes.string_at(address, length).rstrip(b"\0").decode(ENCODING, "replace")
    finally:
        _library().zel_freestring(address)


def _buffer(text, room=2):
    """A writable copy of a GBK text with room for what the library appends."""
    return ctypes.create_string_buffer(_enc(text), len(_enc(text)) + room)


def _list(items):
    """'a;b;' from a list of names, or a text as it is."""
    if isinstance(items, str):
        return items
    return "".join("%s;" % name for name in items)


def _values(values):
    """"name'value;" per entry of a dict, or a VariableValues text as it is."""
    if values is None:
        return ""
    if isinstance(values, str):
        return values
    return "".join("%s'%s;" % (name, value) for name, value in values.items())


def _check(code, messages, ok=(0,)):
    if code in ok:
        return code
    raise ZelError(code, messages.get(code, "调用失败!"))


def item_text(path, item, row=1, column=1):
    """A value of Item `item` in a fetched "datafmt.txt" ("" when not there)."""
    return _text(_library().zel_getitemtext(_path(path), _enc(item), row, column))


def op_result(path, name):
    """A formula result in a fetched "opfmt.txt" ("" when not there)."""
    return _text(_library().zel_getopresult(_path(path), _enc(name)))


class Client:
    """The connection to a ZEL server: connected on creation, closed by
    close() or at the end of a with block."""

    def __init__(self, host, port, user, password):
        lib = _library()
        address = socket.gethostbyname(host)  # the library takes dotted IPv4 only
        _check(lib.zel_connectserver(address.encode(), port, _enc(user), _enc(password)), _CONNECT)
        self._open = True

    def close(self):
        if self._open:
            _library().zel_closeserver()
            self._open = False

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def _request(self, address):
        text = _text(address)
        if text is None:
            raise ZelError(-1, "没有连接服务器!")
        return text

    def groups(self):
        """The names of the user's Groups."""
        text = self._request(_library().zel_getusergroups())
        return text.split(",") if text else []

    def variables(self, group):
        """The Variables that Group uses, as Variable(name, type, description)."""
        out = []
        for entry in self._request(_library().zel_getgroupvars(_enc(group))).split(";"):
            if entry:
                name, kind, description = (entry.split(",", 2) + ["", ""])[:3]
                out.append(Variable(name, kind, description))
        return out

    def run(self, groups, values, folder, filetype=0):
        """Runs the Groups with the Variables' values (a dict, or "x'1;")
        and fetches the result files into folder, which must exist. Returns
        0, or -7 when a client "log.txt" of failed Items came too."""
        code = _library().zel_execgroups(_buffer(_list(groups)), _buffer(_values(values)),
                                         _path(folder), filetype)
        return _check(code, _RUN, ok=(0, -7))

    def book(self, groups, values, when, description=""):
        """Books a task for when (YYYYMMDDhhmmss); its number, or 0."""
        code = _library().zel_bespeaktask(_buffer(_list(groups)), _buffer(_values(values)),
                                          _enc(when), _buffer(description))
        return code if code > 0 else _check(code, _BOOK)

    def _tasks(self, address):
        out = []
        for entry in self._request(address).split(";"):
            if entry:
                fields = (entry.split("'", 3) + ["", "", ""])[:4]
                out.append(Task(int(fields[0]) if fields[0].isdigit() else fields[0], *fields[1:]))
        return out

    def finished(self):
        """The finished tasks whose results are not fetched yet."""
        return self._tasks(_library().zel_getuserfinishedtasks())

    def waiting(self):
        """The tasks not yet run."""
        return self._tasks(_library().zel_getuserwaittasks())

    def fetch(self, number, folder, filetype=0):
        """Fetches a finished task's result files; 0, or -7 as run()."""
        return _check(_library().zel_gettaskresult(number, _path(folder), filetype), _TASK,
                      ok=(0, -7))

    def delete(self, number):
        _check(_library().zel_deleteusertask(number), _DELETE)

    def change_password(self, old, new):
        _check(_library().zel_changeuserpwd(_enc(old), _enc(new)), _PASSWORD)
