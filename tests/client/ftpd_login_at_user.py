# A pyftpdlib service whose account "zel" is logged on by USER alone (reply 230),
# for the client's log-on table. Arguments: ROOT PORT LOG.
import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

root, port, log = sys.argv[1], int(sys.argv[2]), sys.argv[3]
logging.basicConfig(filename=log, level=logging.DEBUG)

authorizer = DummyAuthorizer()
authorizer.add_user("zel", "unused", root, perm="elr")


class LoginAtUser(FTPHandler):
    def ftp_USER(self, line):
        self.username = line
        self.handle_auth_success(root, "", "Logged on without a password.")


LoginAtUser.authorizer = authorizer
FTPServer(("127.0.0.1", port), LoginAtUser).serve_forever()
