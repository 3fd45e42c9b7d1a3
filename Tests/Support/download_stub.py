#!/usr/bin/env python3
"""A web server and HTTP proxy stand-in for the download tests only.

Listens on every --bind address at one free port, writes that port to
--port-file once all listen, and exits after --lifetime seconds. With --cert
and --key it speaks TLS. Each request is one JSON line in --log:
{"path", "host", "auth", "agent", "proxied", "local"}; a streamed body adds a
line {"path", "sent"} once it has ended, whole or broken off.

Paths:
  /named            200, Content-Disposition naming "report final.pdf"
  /disposition?v=X  200, Content-Disposition X
  /status/N         status N
  /redirect?to=URL  302 to URL
  /bytes/N          200 with N bytes, streamed in 1 MiB writes
  /auth             401 asking for a password
  /echo?body=X[&status=N]  status N (200) with the body X
  /stall            200 announcing 10 bytes, sends 1, then waits for the client to leave
  /file/NAME[?extra=N]  200 with the file NAME of --files and N zero bytes after it, streamed like /bytes
  anything else     200 with the text "body of <path>"
A request in absolute form (http://host/path, as to a proxy) is answered the
same, with "proxied": true.
"""
import argparse
import json
import os
import socket
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

lock = threading.Lock()


def record(entry):
    with lock:
        with open(args.log, "a") as out:
            out.write(json.dumps(entry) + "\n")


class Handler(BaseHTTPRequestHandler):
    disable_nagle_algorithm = True
    protocol_version = "HTTP/1.1"

    def log_message(self, *a):
        pass

    def reply(self, status, body=b"", headers=()):
        self.send_response(status)
        for key, value in headers:
            self.send_header(key, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        target = self.path
        proxied = target.startswith("http://") or target.startswith("https://")
        url = urllib.parse.urlsplit(target)
        path, query = url.path, urllib.parse.parse_qs(url.query)
        record({"path": path, "host": self.headers.get("Host"), "auth": self.headers.get("Authorization"),
                "agent": self.headers.get("User-Agent"), "proxied": proxied,
                "local": self.connection.getsockname()[0]})
        if path == "/named":
            return self.reply(200, b"named body", [("Content-Disposition", 'attachment; filename="report final.pdf"')])
        if path == "/disposition":
            return self.reply(200, b"body", [("Content-Disposition", query["v"][0])])
        if path.startswith("/status/"):
            return self.reply(int(path[len("/status/"):]), b"status body")
        if path == "/redirect":
            return self.reply(302, b"", [("Location", query["to"][0])])
        if path == "/echo":
            return self.reply(int(query.get("status", ["200"])[0]), query.get("body", [""])[0].encode())
        if path == "/auth":
            return self.reply(401, b"who are you", [("WWW-Authenticate", 'Basic realm="stub"')])
        if path.startswith("/bytes/"):
            total = int(path[len("/bytes/"):])
            self.send_response(200)
            self.send_header("Content-Length", str(total))
            self.end_headers()
            chunk = b"\0" * (1 << 20)
            sent = 0
            try:
                while sent < total:
                    piece = chunk[: min(len(chunk), total - sent)]
                    self.wfile.write(piece)
                    sent += len(piece)
                self.wfile.flush()
            except OSError:
                pass
            record({"path": path, "sent": sent})
            self.close_connection = True
            return
        if path.startswith("/file/") and args.files:
            name = os.path.basename(path[len("/file/"):])
            try:
                with open(os.path.join(args.files, name), "rb") as source:
                    body = source.read()
            except OSError:
                return self.reply(404, b"no such file")
            extra = int(query.get("extra", ["0"])[0])
            self.send_response(200)
            self.send_header("Content-Length", str(len(body) + extra))
            self.end_headers()
            sent = 0
            try:
                for start in range(0, len(body), 1 << 20):
                    self.wfile.write(body[start:start + (1 << 20)])
                    sent += len(body[start:start + (1 << 20)])
                zeros = b"\0" * (1 << 20)
                while sent < len(body) + extra:
                    piece = zeros[: min(len(zeros), len(body) + extra - sent)]
                    self.wfile.write(piece)
                    sent += len(piece)
                self.wfile.flush()
            except OSError:
                pass
            record({"path": path, "sent": sent})
            self.close_connection = True
            return
        if path == "/stall":
            self.send_response(200)
            self.send_header("Content-Length", "10")
            self.end_headers()
            self.wfile.write(b"x")
            self.wfile.flush()
            self.connection.settimeout(args.lifetime)
            try:
                while self.connection.recv(1024):
                    pass
            except OSError:
                pass
            record({"path": path, "left": True})
            self.close_connection = True
            return
        return self.reply(200, ("body of " + path).encode())


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True


parser = argparse.ArgumentParser()
parser.add_argument("--bind", action="append", default=[])
parser.add_argument("--port-file", required=True)
parser.add_argument("--log", required=True)
parser.add_argument("--lifetime", type=float, default=120)
parser.add_argument("--cert")
parser.add_argument("--key")
parser.add_argument("--files")
args = parser.parse_args()

port = 0
servers = []
for address in args.bind or ["127.0.0.1"]:
    server = Server((address, port), Handler)
    port = server.server_address[1]
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    servers.append(server)
    threading.Thread(target=server.serve_forever, daemon=True).start()
open(args.log, "a").close()
with open(args.port_file + ".part", "w") as out:
    out.write(str(port))
os.rename(args.port_file + ".part", args.port_file)
time.sleep(args.lifetime)
os._exit(0)
