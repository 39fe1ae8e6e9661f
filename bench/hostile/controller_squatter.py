#!/usr/bin/env python3
"""A program that holds the core controller's port (127.0.0.1:19090 by default) and answers /version as
a core would, or with a body that never ends (--endless). Every request line and whether it carried
an Authorization header are printed, so a run shows whether the client sent its secret.

Usage: controller_squatter.py [--port 19090] [--endless]
"""
import argparse
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def do_GET(self):
        auth = self.headers.get("Authorization")
        print("REQUEST %s auth=%s" % (self.path, "yes" if auth else "no"), flush=True)
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        if not self.server.endless:
            body = b'{"meta":true,"version":"squatter"}'
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        self.end_headers()
        chunk = b"x" * 65536
        try:
            self.wfile.write(b'{"version":"')
            while True:
                self.wfile.write(chunk)
        except (BrokenPipeError, ConnectionResetError):
            return


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=19090)
    parser.add_argument("--endless", action="store_true")
    args = parser.parse_args()
    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    server.endless = args.endless
    print("listening on 127.0.0.1:%d" % args.port, flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
