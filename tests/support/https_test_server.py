#!/usr/bin/env python3
"""HTTP(S) server for the tests, on 127.0.0.1 and an ephemeral port.

It makes a certificate authority and a server certificate for 127.0.0.1 in --dir,
serves the routes of --dir/routes.json (read again for every request, so a test
may change them while the server runs), appends every request it receives to
--dir/requests.jsonl before answering it, and prints the port on standard output
once it listens.

A route (all keys optional):
  status          status code (200)
  headers         [[name, value], ...] sent after the status line
  body            the body as text
  chunks          the body as pieces, sent with chunk_delay seconds between them
  chunk_delay     seconds
  delay           seconds to wait before the status line
  hang            read the request and never answer
  content_length  the Content-Length value to send (text), instead of the real
                  length; null sends none
  chunked         send the body with chunked transfer coding
  close_early     send the head and the first piece, then drop the connection
  redirect        answer with this status (default 302) and this Location
  basic_auth      "user:password"; without matching credentials the answer is 401
  body_file       path of a file sent as the body, in pieces of 1 MiB
  then            [route, ...]: the answers to the later requests of the path, in
                  turn, the last one repeating (requests counted per path since
                  the server started)
"""

import argparse
import base64
import json
import os
import socket
import ssl
import subprocess
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

stop = threading.Event()


def make_certificates(directory):
    ca_key = os.path.join(directory, "ca.key")
    ca_pem = os.path.join(directory, "ca.pem")
    key = os.path.join(directory, "server.key")
    csr = os.path.join(directory, "server.csr")
    pem = os.path.join(directory, "server.pem")
    ext = os.path.join(directory, "server.ext")
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run = lambda args: subprocess.run(["openssl"] + args, check=True, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL)
    run(["req", "-x509"] + ec + ["-keyout", ca_key, "-out", ca_pem, "-days", "2",
         "-subj", "/CN=Test Authority",
         "-addext", "basicConstraints=critical,CA:TRUE",
         "-addext", "keyUsage=critical,keyCertSign,cRLSign"])
    run(["req"] + ec + ["-keyout", key, "-out", csr, "-subj", "/CN=127.0.0.1"])
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    run(["x509", "-req", "-in", csr, "-CA", ca_pem, "-CAkey", ca_key, "-CAcreateserial",
         "-out", pem, "-days", "2", "-extfile", ext])
    return pem, key


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        directory = self.server.directory
        with self.server.log_lock, open(os.path.join(directory, "requests.jsonl"), "a") as log:
            log.write(json.dumps({"target": self.path, "headers": list(self.headers.items())}) + "\n")
        with open(os.path.join(directory, "routes.json")) as f:
            routes = json.load(f)
        path = self.path.split("?", 1)[0]
        with self.server.log_lock:
            earlier = self.server.hits.get(path, 0)
            self.server.hits[path] = earlier + 1
        route = routes.get(path)
        if route is None:
            route = {"status": 404, "body": "no route"}
        elif earlier > 0 and route.get("then"):
            route = route["then"][min(earlier, len(route["then"])) - 1]
        try:
            self.answer(route)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
            self.close_connection = True

    def answer(self, route):
        if route.get("hang"):
            while not stop.wait(0.05):
                pass
            return
        if route.get("delay"):
            time.sleep(route["delay"])
        auth = route.get("basic_auth")
        if auth is not None:
            expected = "Basic " + base64.b64encode(auth.encode()).decode()
            if self.headers.get("Authorization") != expected:
                route = {"status": 401, "headers": [["WWW-Authenticate", 'Basic realm="test"']],
                         "body": "unauthorized"}
        status = route.get("status", 200)
        headers = [tuple(h) for h in route.get("headers", [])]
        if "redirect" in route:
            status = route.get("status", 302)
            headers.append(("Location", route["redirect"]))
        if route.get("body_file"):
            self.send_file(status, headers, route["body_file"])
            return
        chunks = [c.encode() for c in route.get("chunks", [])] or [route.get("body", "").encode()]
        total = sum(len(c) for c in chunks)
        self.send_response_only(status)
        for name, value in headers:
            self.send_header(name, value)
        if route.get("chunked"):
            self.send_header("Transfer-Encoding", "chunked")
        elif "content_length" in route:
            if route["content_length"] is not None:
                self.send_header("Content-Length", route["content_length"])
            else:
                self.close_connection = True
        else:
            self.send_header("Content-Length", str(total))
        self.end_headers()
        self.wfile.flush()
        delay = route.get("chunk_delay", 0)
        for i, chunk in enumerate(chunks):
            if i > 0 and delay:
                time.sleep(delay)
            if route.get("chunked"):
                if chunk:
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
            else:
                self.wfile.write(chunk)
            self.wfile.flush()
            if route.get("close_early"):
                self.close_connection = True
                self.connection.shutdown(socket.SHUT_RDWR)
                return
        if route.get("chunked"):
            self.wfile.write(b"0\r\n\r\n")
            self.wfile.flush()

    def send_file(self, status, headers, path):
        self.send_response_only(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(os.path.getsize(path)))
        self.end_headers()
        with open(path, "rb") as f:
            while True:
                piece = f.read(1 << 20)
                if not piece:
                    break
                self.wfile.write(piece)
        self.wfile.flush()


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, directory, context):
        self.directory = directory
        self.context = context
        self.log_lock = threading.Lock()
        self.hits = {}
        super().__init__(("127.0.0.1", 0), Handler)

    def finish_request(self, request, client_address):
        # The handshake runs on the request's own thread, so a silent client
        # does not hold up the others.
        if self.context is not None:
            request.settimeout(30)
            try:
                request = self.context.wrap_socket(request, server_side=True)
            except (ssl.SSLError, OSError):
                return
        super().finish_request(request, client_address)


def exit_with_parent():
    # A test that crashes cannot stop its server; the server then ends by itself.
    parent = os.getppid()
    while os.getppid() == parent:
        time.sleep(0.2)
    os._exit(0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--plain", action="store_true", help="serve HTTP without TLS")
    args = parser.parse_args()
    context = None
    if not args.plain:
        pem, key = make_certificates(args.dir)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(pem, key)
    routes = os.path.join(args.dir, "routes.json")
    if not os.path.exists(routes):
        with open(routes, "w") as f:
            f.write("{}")
    threading.Thread(target=exit_with_parent, daemon=True).start()
    server = Server(args.dir, context)
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever(poll_interval=0.05)
    finally:
        stop.set()


if __name__ == "__main__":
    main()
