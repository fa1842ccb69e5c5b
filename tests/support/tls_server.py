#!/usr/bin/env python3
"""Loopback web server for the desktop tests.

HTTPS on 127.0.0.1:P and 127.0.0.2:P (one port, two addresses, so a test can tell two sites
apart), plain HTTP on 127.0.0.1:Q. Serves the files of --site and a few fixed routes, logs each
request as a JSON line (and each connection, as {"connection": LISTENER}), writes {"https": P, "http": Q} to --ports once it listens, and ends by
itself after --lifetime seconds or as soon as the process that started it is gone.
"""
import argparse
import warnings
import errno
import http.server
import json
import mimetypes
import os
import ssl
import sys
import threading
import time
import urllib.parse

ATTACHMENT_BODY = b"timbok attachment\n"


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = False  # a port another server holds must fail to bind

    def __init__(self, address, listener, state, tls=None):
        self.listener = listener
        self.state = state
        self.tls = tls
        super().__init__(address, Handler)

    def handle_error(self, request, client_address):
        # Clients that give up on a handshake or a connection are normal here.
        pass


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    timeout = 15

    def setup(self):
        # Every connection, before any handshake: a refused request must not even connect.
        self.server.state.log({"connection": self.server.listener})
        if self.server.tls is not None:
            # The handshake runs on this connection's own thread, not in the accept loop.
            self.request.settimeout(self.timeout)
            self.request = self.server.tls.wrap_socket(self.request, server_side=True)
        super().setup()

    def finish(self):
        super().finish()
        if self.server.tls is not None:
            self.request.close()

    def log_message(self, *args):
        pass

    def log_request_line(self):
        self.server.state.log({
            "listener": self.server.listener,
            "method": self.command,
            "path": self.path,
            "host": self.headers.get("Host", ""),
        })

    def send(self, status, body=b"", content_type="text/html; charset=utf-8", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if status != 204:
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD" and status != 204:
            self.wfile.write(body)

    def route(self):
        self.log_request_line()
        length = int(self.headers.get("Content-Length") or 0)
        if length:
            self.rfile.read(length)
        path = urllib.parse.urlsplit(self.path).path
        state = self.server.state
        if path == "/redirect-to-http":
            self.send(302, headers=[("Location", "http://127.0.0.1:%d/redirected" % state.http_port)])
        elif path.startswith("/attachment/"):
            name = urllib.parse.unquote(path[len("/attachment/"):])
            self.send(200, ATTACHMENT_BODY, "application/octet-stream",
                      [("Content-Disposition", 'attachment; filename="%s"' % name.replace('"', ""))])
        elif path == "/set-cookie":
            headers = [("Set-Cookie", "timbok_test=1; Max-Age=86400; Path=/")]
            if self.server.tls is not None:
                headers.append(("Strict-Transport-Security", "max-age=86400"))
            self.send(200, b"<!doctype html><title>cookie</title><p>cookie set</p>", headers=headers)
        elif path == "/report":
            self.send(204)
        elif path == "/auth":
            # A password asked for with a realm of 8 kB.
            self.send(401, b"<!doctype html><title>auth</title><body style='background:#1e90ff'>no password</body>",
                      headers=[("WWW-Authenticate", 'Basic realm="%s"' % ("r" * 8192))])
        else:
            self.static(path)

    def static(self, path):
        site = self.server.state.site
        relative = urllib.parse.unquote(path).lstrip("/")
        target = os.path.realpath(os.path.join(site, relative))
        if target != site and not target.startswith(site + os.sep):
            self.send(404, b"not found")
            return
        if os.path.isdir(target):
            target = os.path.join(target, "index.html")
        try:
            with open(target, "rb") as f:
                body = f.read()
        except OSError:
            self.send(404, b"not found")
            return
        kind = mimetypes.guess_type(target)[0] or "application/octet-stream"
        if kind.startswith("text/") or kind in ("application/javascript", "application/json", "image/svg+xml"):
            kind += "; charset=utf-8"
        self.send(200, body, kind)

    do_GET = do_POST = do_HEAD = do_PUT = do_OPTIONS = route


class State:
    def __init__(self, site, log_path):
        self.site = os.path.realpath(site)
        self.http_port = 0
        self.lock = threading.Lock()
        self.log_file = open(log_path, "a", encoding="utf-8")

    def log(self, entry):
        with self.lock:
            self.log_file.write(json.dumps(entry) + "\n")
            self.log_file.flush()


def bind_https_pair(state, tls, attempts=8):
    """HTTPS on 127.0.0.1 at a port the kernel picks, and on 127.0.0.2 at the same port."""
    for _ in range(attempts):
        first = Server(("127.0.0.1", 0), "https-127.0.0.1", state, tls)
        port = first.server_address[1]
        try:
            second = Server(("127.0.0.2", port), "https-127.0.0.2", state, tls)
            return first, second
        except OSError as e:
            first.server_close()
            if e.errno not in (errno.EADDRINUSE, errno.EACCES):
                raise
    raise SystemExit("no port free on both 127.0.0.1 and 127.0.0.2")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--ports", required=True, help="file to write the JSON ports to")
    parser.add_argument("--log", required=True, help="file to append one JSON line per request to")
    parser.add_argument("--site", required=True, help="folder of the files to serve")
    parser.add_argument("--lifetime", type=float, default=120)
    parser.add_argument("--tls1-only", action="store_true", help="speak TLS 1.0 and nothing newer")
    args = parser.parse_args()

    parent = os.getppid()
    state = State(args.site, args.log)
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(args.cert, args.key)
    if args.tls1_only:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", DeprecationWarning)
            tls.minimum_version = tls.maximum_version = ssl.TLSVersion.TLSv1
        tls.set_ciphers("DEFAULT:@SECLEVEL=0")
    servers = list(bind_https_pair(state, tls))
    plain = Server(("127.0.0.1", 0), "http", state)
    state.http_port = plain.server_address[1]
    servers.append(plain)
    for s in servers:
        threading.Thread(target=s.serve_forever, daemon=True).start()

    tmp = args.ports + ".tmp"
    with open(tmp, "w") as f:
        json.dump({"https": servers[0].server_address[1], "http": state.http_port}, f)
    os.replace(tmp, args.ports)

    end = time.monotonic() + args.lifetime
    while time.monotonic() < end and os.getppid() == parent:
        time.sleep(min(1.0, max(0.0, end - time.monotonic())))
    # The serving threads are daemons: they end with us.


if __name__ == "__main__":
    sys.exit(main())
