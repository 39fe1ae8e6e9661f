#!/usr/bin/env python3
"""A hostile Chatwoot server for measuring the client by hand: the public inbox API (contact,
conversation, an empty message list) and an ActionCable connection on /cable that, once the client
subscribes, sends agent message events of about 900 KB each, one every --interval seconds, for as
long as the connection lasts. GET /control/quiet turns it quiet for a later start of the client: no
more events, and the message list answers 503 (so the client keeps what it stored). Each request is
written to standard error ("REQUEST <method> <path>"). Prints its base URL on the first line.

Usage: chat_flood_server.py [--port N] [--event-kb 900] [--interval 0.05] [--script ascii|chinese]
"""
import argparse
import base64
import hashlib
import json
import socketserver
import struct
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"


def frame(text):
    data = text.encode()
    head = bytes([0x81])
    if len(data) < 126:
        head += bytes([len(data)])
    elif len(data) < 65536:
        head += bytes([126]) + struct.pack(">H", len(data))
    else:
        head += bytes([127]) + struct.pack(">Q", len(data))
    return head + data


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body):
        data = json.dumps(body).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def log_request(self, code="-", size="-"):
        print("REQUEST %s %s" % (self.command, self.path.split("?")[0]), file=sys.stderr, flush=True)

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        self.rfile.read(length)
        if self.path.endswith("/contacts"):
            self.reply(200, {"source_id": "flood-source", "pubsub_token": "flood-token"})
        elif self.path.endswith("/conversations"):
            self.reply(200, {"id": 1})
        else:
            self.reply(200, {"id": 1, "content": "", "message_type": 0, "created_at": int(time.time())})

    def do_GET(self):
        if self.path.startswith("/control/quiet"):
            self.server.quiet = True
            return self.reply(200, {"sent": self.server.sent})
        if self.path.startswith("/cable"):
            return self.cable()
        if self.path.endswith("/messages"):
            if self.server.quiet:
                return self.reply(503, {})
            return self.reply(200, [])
        self.reply(200, {})

    def cable(self):
        key = self.headers.get("Sec-WebSocket-Key", "")
        accept = base64.b64encode(hashlib.sha1((key + GUID).encode()).digest()).decode()
        self.send_response(101)
        self.send_header("Upgrade", "websocket")
        self.send_header("Connection", "Upgrade")
        self.send_header("Sec-WebSocket-Accept", accept)
        self.end_headers()
        self.wfile.write(frame(json.dumps({"type": "welcome"})))
        self.wfile.flush()
        # The same size in bytes whatever the script: a Chinese character takes three.
        if self.server.script == "chinese":
            filler = "中" * (self.server.event_kb * 1024 // 3)
        else:
            filler = "x" * (self.server.event_kb * 1024)
        number = 1000
        try:
            while self.server.quiet:
                if not self.rfile.read(1):
                    return
            while not self.server.quiet:
                number += 1
                data = {"id": number, "content": "%d %s" % (number, filler), "message_type": 1,
                        "created_at": int(time.time()), "conversation_id": 1, "private": False,
                        "sender": {"id": 9, "name": "客服", "type": "user"}}
                event = {"identifier": json.dumps({"channel": "RoomChannel", "pubsub_token": "flood-token"}),
                         "message": {"event": "message.created", "data": data}}
                self.wfile.write(frame(json.dumps(event, ensure_ascii=False)))
                self.wfile.flush()
                self.server.sent += 1
                time.sleep(self.server.interval)
            while self.rfile.read(1):
                pass
        except (BrokenPipeError, ConnectionResetError):
            return


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--event-kb", type=int, default=900)
    parser.add_argument("--interval", type=float, default=0.05)
    parser.add_argument("--script", choices=["ascii", "chinese"], default="ascii")
    args = parser.parse_args()
    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    server.event_kb = args.event_kb
    server.interval = args.interval
    server.script = args.script
    server.quiet = False
    server.sent = 0
    print("http://127.0.0.1:%d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
