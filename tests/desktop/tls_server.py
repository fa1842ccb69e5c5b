#!/usr/bin/env python3
"""A loopback HTTPS server for the browser pane test: serves one page, writes its port to a file."""
import http.server
import ssl
import sys

PAGE = b"""<!doctype html><html><head><meta charset="utf-8"><title>timbok test page</title></head>
<body style="margin:0;background:#1e90ff;color:#fff;font:40px sans-serif">
<div style="height:600px">timbok test page</div></body></html>"""


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(PAGE)))
        self.end_headers()
        self.wfile.write(PAGE)

    def log_message(self, *args):
        pass


def main():
    cert, key, port_file = sys.argv[1:4]
    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    with open(port_file, "w") as f:
        f.write(str(server.server_address[1]))
    server.serve_forever()


if __name__ == "__main__":
    main()
