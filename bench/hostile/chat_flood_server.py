#!/usr/bin/env python3
"""A hostile Chatwoot server for measuring the client by hand: the public inbox API (contact,
conversation, an empty message list) and an ActionCable connection on /cable that, once the client
subscribes, sends agent message events of about --event-kb KB each (900 by default), one every
--interval seconds, for as long as the connection lasts. --event-kb 0.15 --interval 0 is a flood of
small events (about 150 bytes each) as fast as the socket takes them. GET /control/quiet turns it quiet for a later start of the client: no
more events, and the message list answers 503 (so the client keeps what it stored). Each request is
written to standard error ("REQUEST <method> <path>"). Prints its base URL on the first line.

Usage: chat_flood_server.py [--port N] [--event-kb 900] [--interval 0.05] [--script ascii|chinese]

With --interval 0 the events are written in batches of about 64 KB, each as one write.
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
        # Small events carry only what the client needs; large ones are filled up to their size, the
        # same in bytes whatever the script (a Chinese character takes three).
        small = self.server.event_kb < 1
        identifier = json.dumps({"channel": "RoomChannel"} if small else
                                {"channel": "RoomChannel", "pubsub_token": "flood-token"})

        def event_of(number, filler):
            data = {"id": number, "content": "%d %s" % (number, filler), "message_type": 1, "conversation_id": 1,
                    "created_at": int(time.time())}
            if not small:
                data.update({"private": False,
                             "sender": {"id": 9, "name": "客服", "type": "user"}})
            return json.dumps({"identifier": identifier, "message": {"event": "message.created", "data": data}},
                              ensure_ascii=False)

        size = max(1, int(self.server.event_kb * 1024) - len(event_of(1001, "").encode()))
        filler = ("中" * max(1, size // 3)) if self.server.script == "chinese" else ("x" * size)
        number = 1000
        try:
            while self.server.quiet:
                if not self.rfile.read(1):
                    return
            while not self.server.quiet:
                batch = []
                pending = 0
                # Without a pause, about 64 KB of events go out in one write.
                while not batch or (self.server.interval == 0 and pending < 64 * 1024):
                    number += 1
                    batch.append(frame(event_of(number, filler)))
                    pending += len(batch[-1])
                self.wfile.write(b"".join(batch))
                self.wfile.flush()
                self.server.sent += len(batch)
                if self.server.interval:
                    time.sleep(self.server.interval)
            while self.rfile.read(1):
                pass
        except (BrokenPipeError, ConnectionResetError):
            return


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--event-kb", type=float, default=900)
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
