#!/usr/bin/env python3
"""A stand-in for the local model server, for tests and benchmarks only.

Listens on 127.0.0.1 at a free port, writes that port to --port-file, and
exits after --lifetime seconds or --max-requests requests, whichever comes
first. Its behaviour is set by POST /_control with a JSON object:
  tags: list of model names | "empty" (an empty object) | "array"
  fixed: {"status": n, "body": text}, the reply to every request
  chat: "upper" | "shuffle" | "missing" | "duplicate" | "bare" | "nocontent"
  delay: seconds before each reply; endless: a reply that never ends;
  redirect: a 302 to another path.
GET /_log gives the paths asked and the chat user texts.
"""
import argparse
import json
import os
import re
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

state = {"tags": ["qwen2.5:7b"], "chat": "upper", "delay": 0}
log = {"paths": [], "users": []}
lock = threading.Lock()
served = [0]
MARKER = re.compile(r"\[\[(\d+)\]\] ?(.*)")


def answer(user, mode):
    items = []
    for line in user.split("\n"):
        m = MARKER.match(line)
        if m:
            items.append((m.group(1), m.group(2).upper()))
    if mode == "bare" and len(items) == 1:
        return "  " + items[0][1] + "\n"
    lines = ["[[%s]] %s" % item for item in items]
    if mode == "shuffle":
        lines.reverse()
    elif mode == "missing" and len(lines) > 1:
        lines = lines[:-1]
    elif mode == "duplicate":
        lines = ["[[1]] WRONG"] + lines
    return "\n".join(lines)


class Handler(BaseHTTPRequestHandler):
    # Headers and body go out as separate writes; without this the second
    # waits for the client's delayed acknowledgement.
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass

    def reply(self, status, body, headers=()):
        data = body.encode() if isinstance(body, str) else body
        self.send_response(status)
        for key, value in headers:
            self.send_header(key, value)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def count(self):
        served[0] += 1
        if served[0] >= args.max_requests:
            threading.Timer(0.5, lambda: os._exit(0)).start()

    def body(self):
        length = int(self.headers.get("Content-Length", "0"))
        return self.rfile.read(length) if length else b""

    def handle_request(self, method):
        self.count()
        path = self.path.lstrip("/")
        raw = self.body() if method == "POST" else b""
        if path == "_control":
            with lock:
                state.clear()
                state.update(json.loads(raw))
            return self.reply(200, "{}")
        if path == "_log":
            with lock:
                return self.reply(200, json.dumps(log))
        with lock:
            current = dict(state)
            log["paths"].append(path)
            if path == "api/chat":
                sent = json.loads(raw)
                log["users"].append(sent["messages"][1]["content"])
                log.setdefault("bodies", []).append(sent)
        if current.get("delay"):
            time.sleep(current["delay"])
        if current.get("endless"):
            self.send_response(200)
            self.end_headers()
            chunk = b"x" * (1 << 20)
            try:
                while True:
                    self.wfile.write(chunk)
            except OSError:
                return
        if current.get("redirect"):
            return self.reply(302, "", [("Location", "/elsewhere")])
        if "fixed" in current:
            return self.reply(current["fixed"]["status"], current["fixed"]["body"])
        if path == "api/tags":
            tags = current.get("tags")
            if tags == "empty":
                return self.reply(200, "{}")
            if tags == "array":
                return self.reply(200, "[]")
            return self.reply(200, json.dumps({"models": [{"name": n} for n in tags]}))
        if path == "api/chat":
            mode = current.get("chat", "upper")
            if mode == "nocontent":
                return self.reply(200, json.dumps({"message": {"role": "assistant"}}))
            content = answer(sent["messages"][1]["content"], mode)
            return self.reply(200, json.dumps({"message": {"role": "assistant", "content": content}}))
        return self.reply(404, "404 page not found")

    def do_GET(self):
        self.handle_request("GET")

    def do_POST(self):
        self.handle_request("POST")


parser = argparse.ArgumentParser()
parser.add_argument("--port-file", required=True)
parser.add_argument("--lifetime", type=float, default=60)
parser.add_argument("--max-requests", type=int, default=2000)
args = parser.parse_args()

server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
threading.Timer(args.lifetime, lambda: os._exit(0)).start()
with open(args.port_file + ".tmp", "w") as out:
    out.write(str(server.server_address[1]))
os.replace(args.port_file + ".tmp", args.port_file)
server.serve_forever()
