"""A real FTP server for the exchange tests, on 127.0.0.1 and a port the system picks.

    ftp_server.py ROOT USER PASSWORD

Prints "PORT <n>" once it listens, and ends when its standard input closes (the test ended).
A folder holding ".extra_names.json" (a JSON list) also lists those names, so a test can make
the server name files that no file system would hold ("..\\..\\x.qza", a line break)."""
import json
import logging
import os
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

EXTRA = ".extra_names.json"


class ListingFS(AbstractedFS):
    def listdir(self, path):
        names = [n for n in super().listdir(path) if n != EXTRA]
        extra = os.path.join(path, EXTRA)
        if os.path.isfile(extra):
            with open(extra, encoding="utf-8") as f:
                names += json.load(f)
        return names


def main():
    root, user, password = sys.argv[1:4]
    logging.getLogger("pyftpdlib").setLevel(logging.ERROR)
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, root, perm="elradfmwMT")
    handler = FTPHandler
    handler.authorizer = authorizer
    handler.abstracted_fs = ListingFS
    server = FTPServer(("127.0.0.1", 0), handler)
    print("PORT %d" % server.socket.getsockname()[1], flush=True)

    def watch_stdin():
        sys.stdin.read()
        os._exit(0)

    threading.Thread(target=watch_stdin, daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
