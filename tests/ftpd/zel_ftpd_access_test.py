#!/usr/bin/python3
"""Who may read what over the real zel-ftpd: ZEL's own users see only the
client folders of their own Runs and Tasks, the shared account sees all of
work/ while it is on, and FTPS can be required and serves standard clients."""

import concurrent.futures
import ftplib
import io
import os
import random
import re
import shutil
import socket
import ssl
import struct
import subprocess
import sys
import tempfile
import time
import unittest

import nacl.pwhash.argon2id

SOURCE = os.environ.get("ZEL_SOURCE_DIR",
                        os.path.join(os.path.dirname(__file__), "..", ".."))
LAUNCHER = os.path.join(SOURCE, "scripts", "zel-ftpd")
W1, W2 = "20261218100000", "20261218110000"


def cheap_hash(password):
    return nacl.pwhash.argon2id.str(
        password, opslimit=nacl.pwhash.argon2id.OPSLIMIT_MIN,
        memlimit=nacl.pwhash.argon2id.MEMLIMIT_MIN)


def scramble(plain, factor):
    """The older reversible form of a stored password."""
    pieces = []
    for i, c in enumerate(plain):
        c = c - 256 if c > 127 else c
        q, r = int(c / factor), c - int(c / factor) * factor
        pieces.append(("%d-%d#" if i % 2 == 0 else "%d|%d@") % (q, r))
    return "".join(pieces)[::-1].encode()


_claimed = []  # the ports this process took, held until it ends


def free_port():
    """A port outside the range the kernel hands out itself (to listeners
    on port 0 and to the local end of connections), claimed against the
    other test processes of this machine, free on every address."""
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            low, high = (int(n) for n in f.read().split())
    except (OSError, ValueError):
        low, high = 32768, 60999
    ports = list(range(10000, low)) + list(range(high + 1, 65536))
    random.shuffle(ports)
    for port in ports[:1000]:
        claim = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            claim.bind("\0zeltest-port-%d" % port)
        except OSError:
            claim.close()
            continue
        probe = socket.socket()
        try:
            probe.bind(("0.0.0.0", port))
        except OSError:
            claim.close()  # busy anyway: let another process try it
            continue
        finally:
            probe.close()
        _claimed.append(claim)
        return port
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def make_home(root, ini=b""):
    home = os.path.join(root, "home")
    os.makedirs(os.path.join(home, "param"))
    zhang = "张三".encode("gbk")
    lines = [
        b"alice;" + cheap_hash(b"alice-pw") + b";;g1,;",
        b"bob;" + cheap_hash(b"bob-pw") + b";;g1,;",
        b"carol;" + scramble(b"carol-pw", 9) + b";;g1,;",
        zhang + b";" + cheap_hash("口令1".encode("gbk")) + b";;g1,;",
        b"costly;" + cheap_hash(b"x").replace(b"m=8,", b"m=2000000,") +
        b";;g1,;",
    ]
    with open(os.path.join(home, "param", "user.pwd"), "wb") as f:
        f.write(b"\n".join(lines) + b"\n")
    with open(os.path.join(home, "param", "zel.ini"), "wb") as f:
        f.write(b"[global]\r\n" + ini + b"end global!\r\n")
    runs = {
        W1: (b"1: 127.0.0.1-alice-5\n2: 10.1.2.3-bob-6\n"
             b"3: 127.0.0.1-alice-0\n5: 127.0.0.1-" + zhang + b"-0\n",
             ["1", "2", "3", "5"]),
        W2: (b"4: 127.0.0.1-bob-7\nlocal: local\n", ["4", "local"]),
    }
    for w, (listing, clients) in runs.items():
        wd = os.path.join(home, "work", w)
        os.makedirs(wd)
        with open(os.path.join(wd, "list.txt"), "wb") as f:
            f.write(listing)
        with open(os.path.join(wd, "log.txt"), "wb") as f:
            f.write(b"run log\r\n")
        for c in clients:
            os.makedirs(os.path.join(wd, c))
            with open(os.path.join(wd, c, "salesdatafmt.txt"), "wb") as f:
                f.write(("result of %s/%s\r\n" % (w, c)).encode())
    return home


def add_certificate(home, mode):
    """A self-signed certificate for 127.0.0.1 in HOME/param/tls, and FTPS
    set to mode in the home's settings; gives the certificate's folder."""
    tls = os.path.join(home, "param", "tls")
    os.makedirs(tls)
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
         "-days", "2", "-subj", "/CN=127.0.0.1",
         "-addext", "subjectAltName=IP:127.0.0.1",
         "-keyout", os.path.join(tls, "key.pem"),
         "-out", os.path.join(tls, "cert.pem")],
        check=True, capture_output=True)
    with open(os.path.join(home, "param", "zel.ini"), "wb") as f:
        f.write(b"[global]\r\n[tls]\r\nmode=%d\r\n"
                b"certfile=param/tls/cert.pem\r\n"
                b"keyfile=param/tls/key.pem\r\nend global!\r\n" % mode)
    return tls


class Service:
    def __init__(self, home):
        self.port = free_port()
        env = dict(os.environ, ZEL_FTP_PASSWORD="shared-pw")
        self.proc = subprocess.Popen(
            ["/usr/bin/python3", LAUNCHER, "--home", home, "--address",
             "127.0.0.1", "--port", str(self.port)],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        deadline = time.time() + 10
        while time.time() < deadline:
            if self.proc.poll() is not None:
                raise RuntimeError("zel-ftpd exited: %s"
                                   % self.proc.stderr.read().decode())
            try:
                socket.create_connection(("127.0.0.1", self.port), 1).close()
                return
            except OSError:
                time.sleep(0.05)
        raise RuntimeError("zel-ftpd did not come up")

    def stop(self):
        self.proc.terminate()
        self.proc.wait()
        self.proc.stderr.close()


def login(port, user, password, tls_context=None):
    ftp = ftplib.FTP_TLS(context=tls_context) if tls_context else ftplib.FTP()
    ftp.encoding = "utf-8"
    try:
        ftp.connect("127.0.0.1", port, timeout=10)
        if tls_context:
            ftp.auth()
        ftp.login(user, password)
    except BaseException:
        ftp.close()
        raise
    ftp.set_pasv(False)   # the client library fetches in active mode
    if tls_context:
        ftp.prot_p()
    return ftp


def refused(port, user, password):
    """True when the login is refused (the service answers it only after
    its failed-login pause, so callers run several at once)."""
    try:
        login(port, user, password).quit()
        return False
    except ftplib.error_perm:
        return True


def fetch(ftp, path):
    out = io.BytesIO()
    ftp.retrbinary("RETR " + path, out.write)
    return out.getvalue()


class PerUserAccess(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp()
        cls.service = Service(make_home(cls.tmp))

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()
        shutil.rmtree(cls.tmp)

    def test_a_user_sees_and_fetches_only_their_own_client_folders(self):
        ftp = login(self.service.port, "alice", "alice-pw")
        self.assertEqual(ftp.nlst(), [W1])
        self.assertEqual(sorted(ftp.nlst(W1)), ["1", "3"])
        self.assertEqual(fetch(ftp, W1 + "/1/salesdatafmt.txt"),
                         ("result of %s/1\r\n" % W1).encode())
        self.assertEqual(fetch(ftp, W1 + "/3/salesdatafmt.txt"),
                         ("result of %s/3\r\n" % W1).encode())
        refused = [W1 + "/2/salesdatafmt.txt", W1 + "/list.txt",
                   W1 + "/log.txt", W2 + "/4/salesdatafmt.txt",
                   W2 + "/local/salesdatafmt.txt",
                   W1 + "/1/../2/salesdatafmt.txt", "../home/param/user.pwd"]
        for path in refused:
            with self.subTest(path=path):
                with self.assertRaises(ftplib.error_perm):
                    fetch(ftp, path)
        for folder in (W2, W1 + "/2"):
            with self.subTest(folder=folder):
                with self.assertRaises(ftplib.error_perm):
                    ftp.cwd("/" + folder)
                with self.assertRaises(ftplib.error_perm):
                    ftp.nlst(folder)
        ftp.quit()

    def test_task_runs_older_scrambled_lines_and_chinese_names_count(self):
        ftp = login(self.service.port, "张三", "口令1")
        self.assertEqual(ftp.nlst(W1), ["5"])
        self.assertIn(b"/5\r\n", fetch(ftp, W1 + "/5/salesdatafmt.txt"))
        ftp.quit()
        ftp = login(self.service.port, "carol", "carol-pw")
        self.assertEqual(ftp.nlst(), [])    # no Run of hers yet
        ftp.quit()
        ftp = login(self.service.port, "bob", "bob-pw")
        self.assertEqual(sorted(ftp.nlst()), [W1, W2])
        self.assertEqual(ftp.nlst(W2), ["4"])
        ftp.quit()

    def test_wrong_passwords_unknown_names_and_costly_hashes_are_refused(self):
        cases = (("alice", "bob-pw"), ("alice", ""), ("nobody", "alice-pw"),
                 ("costly", "x"), ("carol", "carol-p"), ("zel", "wrong"))
        with concurrent.futures.ThreadPoolExecutor(len(cases)) as pool:
            results = list(pool.map(
                lambda c: refused(self.service.port, *c), cases))
        for (user, password), was_refused in zip(cases, results):
            with self.subTest(user=user, password=password):
                self.assertTrue(was_refused)

    def test_the_shared_account_sees_every_workdirectory(self):
        ftp = login(self.service.port, "zel", "shared-pw")
        self.assertEqual(sorted(ftp.nlst()), [W1, W2])
        self.assertIn(b"4: 127.0.0.1-bob-7", fetch(ftp, W2 + "/list.txt"))
        ftp.quit()


class SettingsAndTls(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def test_the_shared_account_can_be_turned_off(self):
        service = Service(make_home(self.tmp, b"[ftp]\r\nsharedaccount=0\r\n"))
        try:
            self.assertTrue(refused(service.port, "zel", "shared-pw"))
            self.assertFalse(refused(service.port, "alice", "alice-pw"))
        finally:
            service.stop()

    def test_required_tls_refuses_plain_logins_and_serves_over_tls(self):
        home = make_home(self.tmp, b"")
        tls = add_certificate(home, 2)
        service = Service(home)
        try:
            self.assertTrue(refused(service.port, "alice", "alice-pw"))
            ctx = ssl.create_default_context(
                cafile=os.path.join(tls, "cert.pem"))
            ftp = login(service.port, "alice", "alice-pw", ctx)
            self.assertEqual(fetch(ftp, W1 + "/1/salesdatafmt.txt"),
                             ("result of %s/1\r\n" % W1).encode())
            ftp.quit()
            self.standard_clients_work_over_tls(service.port, ctx, tls, home)
            with self.assertRaises(ssl.SSLError):
                login(service.port, "alice", "alice-pw",
                      ssl.create_default_context())   # system CAs only
        finally:
            service.stop()

    def standard_clients_work_over_tls(self, port, ctx, tls, home):
        # A result file larger than one send block, every byte value in it.
        big = bytes(range(256)) * 3000 + b"end"
        with open(os.path.join(home, "work", W1, "1", "big.doc"), "wb") as f:
            f.write(big)
        path = W1 + "/1/big.doc"

        class Resuming(ftplib.FTP_TLS):
            """Offers each data connection's session to the next one."""
            session = None
            resumed = []

            def ntransfercmd(self, cmd, rest=None):
                conn, size = ftplib.FTP.ntransfercmd(self, cmd, rest)
                conn = self.context.wrap_socket(
                    conn, server_hostname=self.host, session=self.session)
                Resuming.resumed.append(conn.session_reused)
                self.conn = conn
                return conn, size

        for passive in (False, True):
            with self.subTest(passive=passive):
                ftp = Resuming(context=ctx, timeout=10)
                ftp.connect("127.0.0.1", port)
                ftp.login("alice", "alice-pw")
                ftp.prot_p()
                ftp.set_pasv(passive)
                Resuming.resumed = []
                Resuming.session = None
                self.assertEqual(sorted(ftp.nlst(W1)), ["1", "3"])
                out = io.BytesIO()

                def keep(data):
                    out.write(data)
                    Resuming.session = ftp.conn.session
                ftp.retrbinary("RETR " + path, keep)
                self.assertEqual(out.getvalue(), big)
                tail = io.BytesIO()
                ftp.retrbinary("RETR " + path, tail.write, rest=500000)
                self.assertEqual(tail.getvalue(), big[500000:])
                lines = []
                ftp.retrlines("RETR " + W1 + "/1/salesdatafmt.txt",
                              lines.append)
                self.assertEqual(lines, ["result of %s/1" % W1])
                # A data connection that resumes an earlier one's session.
                self.assertEqual(Resuming.resumed[1:3], [False, True])
                ftp.quit()
        got = subprocess.run(
            ["curl", "-sS", "--ssl-reqd", "--cacert",
             os.path.join(tls, "cert.pem"), "--user", "alice:alice-pw",
             "--max-time", "20", "ftp://127.0.0.1:%d/%s" % (port, path)],
            capture_output=True, check=True)
        self.assertEqual(got.stdout, big)

        # A data connection that does not speak TLS is answered on the
        # control connection.
        ftp = login(port, "alice", "alice-pw", ctx)
        host, data_port = ftplib.parse227(ftp.sendcmd("PASV"))
        with socket.create_connection((host, data_port), 5) as plain:
            plain.sendall(b"GET / HTTP/1.0\r\n\r\n")
            with self.assertRaisesRegex(ftplib.error_perm, "^522"):
                ftp.getresp()
        ftp.close()

        # A refused RETR: the client drops its data connection without a
        # handshake, and its next command gets its own answer.
        ftp = login(port, "alice", "alice-pw", ctx)
        with self.assertRaisesRegex(ftplib.error_perm, "^550"):
            ftp.retrbinary("RETR " + W1 + "/list.txt", lambda b: None)
        self.assertTrue(ftp.voidcmd("NOOP").startswith("200"))
        ftp.quit()


class DroppedDownloads(unittest.TestCase):
    """A client that drops the data connection in the middle of a download
    is told, and logged, that the transfer was aborted; a whole download is
    still complete. big.doc is far larger than the socket buffers of both
    ends, so the drop comes while the service still has bytes to send;
    tail.doc fits in them, so the service has handed over its last byte
    when the client, which has read only the first block, drops out."""

    SIZES = {"big.doc": 24 << 20, "tail.doc": 2 << 20}

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp()
        cls.home = make_home(cls.tmp)
        tls = add_certificate(cls.home, 1)
        cls.ctx = ssl.create_default_context(
            cafile=os.path.join(tls, "cert.pem"))
        cls.files = {}
        for name, size in cls.SIZES.items():
            cls.files[name] = random.randbytes(size)
            with open(os.path.join(cls.home, "work", W1, "1", name),
                      "wb") as f:
                f.write(cls.files[name])
        cls.service = Service(cls.home)

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()
        shutil.rmtree(cls.tmp)

    def transfer_log(self):
        """(file, aborted, completed, bytes) of each logged download."""
        with open(os.path.join(self.home, "logs", "ftp.log"),
                  encoding="utf-8") as f:
            return re.findall(r"RETR \S*/(\w+\.doc) (aborted: )?"
                              r"completed=(\d) bytes=(\d+)", f.read())

    def test_a_dropped_download_is_aborted_and_a_whole_one_complete(self):
        # (file, how the client drops out, pause after the first block)
        drops = (("big.doc", "close", 0), ("big.doc", "reset", 0),
                 ("tail.doc", "reset", 0.3))
        before = len(self.transfer_log())
        for tls in (False, True):
            for passive in (False, True):
                for name, drop, pause in drops:
                    with self.subTest(tls=tls, passive=passive, name=name,
                                      drop=drop):
                        ftp = login(self.service.port, "alice", "alice-pw",
                                    self.ctx if tls else None)
                        ftp.set_pasv(passive)
                        ftp.voidcmd("TYPE I")
                        conn = ftp.transfercmd("RETR %s/1/%s" % (W1, name))
                        self.assertTrue(conn.recv(8192))
                        time.sleep(pause)
                        if drop == "reset":
                            conn.setsockopt(socket.SOL_SOCKET,
                                            socket.SO_LINGER,
                                            struct.pack("ii", 1, 0))
                        conn.close()
                        with self.assertRaisesRegex(
                                ftplib.error_temp,
                                r"^426 Connection closed; transfer aborted"):
                            ftp.voidresp()
                        self.assertTrue(ftp.voidcmd("NOOP").startswith("200"))
                        ftp.quit()
            with self.subTest(tls=tls, whole=True):
                ftp = login(self.service.port, "alice", "alice-pw",
                            self.ctx if tls else None)
                out = io.BytesIO()
                self.assertTrue(ftp.retrbinary("RETR %s/1/big.doc" % W1,
                                               out.write).startswith("226"))
                self.assertTrue(out.getvalue() == self.files["big.doc"])
                ftp.quit()
        logged = self.transfer_log()[before:]
        expected = ([(name, "aborted: ", "0") for name, _, _ in drops] * 2 +
                    [("big.doc", "", "1")]) * 2
        self.assertEqual([entry[:3] for entry in logged], expected)
        for name, aborted, _, sent in logged:
            if aborted:     # what the client's buffer took at most
                self.assertLess(int(sent), self.SIZES[name] // 2)
            else:
                self.assertEqual(int(sent), self.SIZES[name])

if __name__ == "__main__":
    unittest.main(verbosity=2)
