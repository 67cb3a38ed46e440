#!/usr/bin/env python3
"""HTTP(S) server for the tests, on 127.0.0.1 and an ephemeral port.

It makes a certificate authority and a server certificate for 127.0.0.1 in --dir,
serves the routes of --dir/routes.json (read again for every request, so a test
may change them while the server runs), appends every request it receives to
--dir/requests.jsonl before answering it, and prints the port on standard output
once it listens. With --faulty-certificates it serves the same routes on three
more ports, each with a certificate that a client must refuse, and prints the
four ports on one line: valid, wrong host (signed by the authority, for
127.0.0.2 and wrong-host.invalid), expired (signed by the authority, valid on
1 January 2020 only) and self-signed.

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
  reset           send the head and the first piece, wait chunk_delay, then reset
                  the connection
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
import struct
import subprocess
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

stop = threading.Event()


EC_KEY = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
SERVER_EXTENSIONS = "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n"

# An authority's database for "openssl ca", the one tool that sets a
# certificate's validity to dates of its choice.
CA_CONFIG = """[ca]
default_ca = test
[test]
database = {directory}/index.txt
new_certs_dir = {directory}
rand_serial = yes
default_md = sha256
policy = any
unique_subject = no
[any]
commonName = supplied
"""


def openssl(args):
    subprocess.run(["openssl"] + args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_authority(directory):
    openssl(["req", "-x509"] + EC_KEY + ["-keyout", os.path.join(directory, "ca.key"),
             "-out", os.path.join(directory, "ca.pem"), "-days", "2", "-subj", "/CN=Test Authority",
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign"])


def make_server_certificate(directory, name, names="IP:127.0.0.1", expired=False, self_signed=False):
    """Writes name.pem and name.key; answers their paths."""
    key = os.path.join(directory, name + ".key")
    csr = os.path.join(directory, name + ".csr")
    pem = os.path.join(directory, name + ".pem")
    ext = os.path.join(directory, name + ".ext")
    ca_key = os.path.join(directory, "ca.key")
    ca_pem = os.path.join(directory, "ca.pem")
    if self_signed:
        openssl(["req", "-x509"] + EC_KEY + ["-keyout", key, "-out", pem, "-days", "2", "-subj", "/CN=127.0.0.1",
                 "-addext", "subjectAltName=" + names])
        return pem, key
    with open(ext, "w") as f:
        f.write("subjectAltName=" + names + "\n" + SERVER_EXTENSIONS)
    openssl(["req"] + EC_KEY + ["-keyout", key, "-out", csr, "-subj", "/CN=127.0.0.1"])
    if expired:
        config = os.path.join(directory, "ca.cnf")
        with open(config, "w") as f:
            f.write(CA_CONFIG.format(directory=directory))
        open(os.path.join(directory, "index.txt"), "a").close()
        openssl(["ca", "-batch", "-config", config, "-cert", ca_pem, "-keyfile", ca_key, "-in", csr,
                 "-out", pem, "-startdate", "20200101000000Z", "-enddate", "20200102000000Z",
                 "-extfile", ext, "-notext"])
    else:
        openssl(["x509", "-req", "-in", csr, "-CA", ca_pem, "-CAkey", ca_key, "-CAcreateserial",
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
            if route.get("reset"):
                # The client must have read what was sent: a reset drops what
                # its system has not handed on yet.
                time.sleep(delay)
                # A linger of zero makes the close a reset instead of a clean end.
                self.close_connection = True
                self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                self.connection.close()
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


def tls_context(pem, key):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(pem, key)
    return context


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--plain", action="store_true", help="serve HTTP without TLS")
    parser.add_argument("--faulty-certificates", action="store_true",
                        help="also serve with a wrong host's, an expired and a self-signed certificate")
    args = parser.parse_args()
    contexts = [None]
    if not args.plain:
        make_authority(args.dir)
        contexts = [tls_context(*make_server_certificate(args.dir, "server"))]
        if args.faulty_certificates:
            contexts += [
                tls_context(*make_server_certificate(args.dir, "wrong-host", names="IP:127.0.0.2,DNS:wrong-host.invalid")),
                tls_context(*make_server_certificate(args.dir, "expired", expired=True)),
                tls_context(*make_server_certificate(args.dir, "self-signed", self_signed=True)),
            ]
    routes = os.path.join(args.dir, "routes.json")
    if not os.path.exists(routes):
        with open(routes, "w") as f:
            f.write("{}")
    threading.Thread(target=exit_with_parent, daemon=True).start()
    servers = [Server(args.dir, context) for context in contexts]
    # The servers of one run count requests together.
    for server in servers[1:]:
        server.log_lock = servers[0].log_lock
        server.hits = servers[0].hits
    print(" ".join(str(server.server_address[1]) for server in servers), flush=True)
    for server in servers[1:]:
        threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.05}, daemon=True).start()
    try:
        servers[0].serve_forever(poll_interval=0.05)
    finally:
        stop.set()


if __name__ == "__main__":
    main()
