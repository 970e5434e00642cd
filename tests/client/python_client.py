# The Python binding against a real server. Arguments: PORT FOLDER
# DATABASE_TOTAL. Prints "ok" and exits 0 when every check holds.
import sys
import time

from zelclient import Client, ZelError, item_text, op_result

port, folder, total = int(sys.argv[1]), sys.argv[2], sys.argv[3]


def check(cond, what):
    if not cond:
        print("failed: " + what)
        sys.exit(1)


def refused(code, call):
    try:
        call()
    except ZelError as e:
        check(e.code == code, "code %d, not %d: %s" % (e.code, code, e))
        return e.message
    check(False, "no ZelError %d" % code)


with Client("localhost", port, "demo", "demo") as zel:
    check(zel.groups() == ["销售", "地区", "月度"], "groups %r" % zel.groups())
    check(zel.variables("销售") == [("year", "1", "年份")], "variables %r" % zel.variables("销售"))
    check(refused(-2, lambda: zel.run(["无此组"], {"year": 2002}, folder)) == "非法组或没有需要执行的组!",
          "message of -2")
    refused(-3, lambda: zel.run(["销售"], {"year": "twenty"}, folder))
    check(zel.run(["销售"], {"year": 2002}, folder) in (0, -7), "run")
    number = zel.book(["销售"], {"year": 2002}, "20991231235959", "夜间报表")
    check(any(t.description == "夜间报表" for t in zel.waiting()), "waiting %r" % zel.waiting())
    if number > 0:
        zel.delete(number)

check(item_text(folder + "/销售datafmt.txt", "总额") == total, "item value")
check(float(op_result(folder + "/销售opfmt.txt", "全年")) == float(total), "formula result")
check(item_text(folder + "/销售datafmt.txt", "无此项") == "", "missing item")

# The with block closed the connection; the server may keep the session for
# a moment ("logged in elsewhere"), then a wrong password is its refusal.
for attempt in range(50):
    try:
        Client("127.0.0.1", port, "demo", "wrong")
    except ZelError as e:
        if e.code != -7:
            check(e.code == -1 and e.message == "用户名或口令错!", "wrong password: %s" % e)
            break
    time.sleep(0.1)
else:
    check(False, "the session stayed logged in")
print("ok")
