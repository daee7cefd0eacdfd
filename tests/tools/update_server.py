#!/usr/bin/env python3
"""A test update server: real HTTPS on localhost with a certificate from a CA made for this run.

    update_server.py --root DIR --state DIR [--mode MODE] [--lifetime SECONDS]

STATE gets ca.der (the CA to trust), log (one "path<TAB>agent" line per request, and "(no
request)" for a connection that ended without one, as when the client refuses the certificate)
and, once the server listens, port. Creating the file "stop" in STATE ends the server.

Every request is answered in MODE (default serve); a path "/MODE/rest" answers "/rest" in MODE:
  serve     the file under ROOT (the query is ignored), 404 when there is none
  hang      reads the request and never answers
  stall     sends the headers and half the body, then nothing
  close     sends the headers and half the body, then closes the connection
  redirect  302 to "/rest" on this server
  missing   404
"""
import argparse
import http.server
import os
import shutil
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse

MODES = ("serve", "hang", "stall", "close", "redirect", "missing")


def make_certificates(state):
    def run(*args):
        subprocess.run([shutil.which("openssl") or "/usr/bin/openssl", *args], cwd=state, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    # A CA of its own each run: trusting it trusts nothing else.
    run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
        "-days", "2", "-subj", "/CN=Sorvinta test CA %d-%d" % (os.getpid(), time.time_ns()),
        "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr",
        "-subj", "/CN=localhost")
    with open(os.path.join(state, "server.ext"), "w") as ext:
        ext.write("subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\n"
                  "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n")
    run("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
        "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext")
    run("x509", "-in", "ca.pem", "-outform", "DER", "-out", "ca.der")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    requested = False

    def log_message(self, *args):
        pass

    def handle(self):
        try:
            super().handle()
        except (ssl.SSLError, OSError):
            pass
        if not self.requested:
            self.server.log("(no request)", "")

    def do_GET(self):
        self.requested = True
        server = self.server
        server.log(self.path, self.headers.get("User-Agent", ""))
        mode, path = server.mode, self.path
        parts = path.split("/", 2)
        if len(parts) == 3 and parts[1] in MODES:
            mode, path = parts[1], "/" + parts[2]
        if mode == "hang":
            self.wait_forever()
        if mode == "redirect":
            self.send_response(302)
            self.send_header("Location", "https://localhost:%d%s" % (server.server_port, path))
            self.send_header("Content-Length", "0")
            self.send_header("Connection", "close")
            self.end_headers()
            return
        body = None
        if mode != "missing":
            name = urllib.parse.unquote(urllib.parse.urlsplit(path).path).lstrip("/")
            file = os.path.realpath(os.path.join(server.root, name))
            if file.startswith(server.root + os.sep) and os.path.isfile(file):
                with open(file, "rb") as f:
                    body = f.read()
        if body is None:
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.send_header("Connection", "close")
            self.end_headers()
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        if mode in ("stall", "close"):
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            if mode == "stall":
                self.wait_forever()
            self.close_connection = True
            return
        self.wfile.write(body)

    def wait_forever(self):
        while True:
            time.sleep(60)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def finish_request(self, request, client_address):
        # The handshake on the request's own thread: a client that never finishes it holds up
        # only itself.
        try:
            request.do_handshake()
        except (ssl.SSLError, OSError):
            self.log("(no request)", "")
            return
        super().finish_request(request, client_address)

    def log(self, path, agent):
        with self.log_lock, open(self.log_path, "a") as log:
            log.write("%s\t%s\n" % (path, agent))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--state", required=True)
    parser.add_argument("--mode", default="serve", choices=MODES)
    parser.add_argument("--lifetime", type=float, default=900)
    args = parser.parse_args()
    state = os.path.realpath(args.state)
    os.makedirs(state, exist_ok=True)
    make_certificates(state)

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(state, "server.pem"), os.path.join(state, "server.key"))
    server = Server(("127.0.0.1", 0), Handler)
    server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    server.root = os.path.realpath(args.root)
    server.mode = args.mode
    server.log_path = os.path.join(state, "log")
    server.log_lock = threading.Lock()
    open(server.log_path, "w").close()
    threading.Thread(target=server.serve_forever, daemon=True).start()

    port_file = os.path.join(state, "port")
    with open(port_file + ".tmp", "w") as f:
        f.write(str(server.server_port))
    os.replace(port_file + ".tmp", port_file)

    # Ends by itself: the Windows side that starts it under Wine gets no handle to it.
    deadline = time.monotonic() + args.lifetime
    stop = os.path.join(state, "stop")
    while time.monotonic() < deadline and not os.path.exists(stop):
        time.sleep(0.2)
    server.shutdown()
    return 0


if __name__ == "__main__":
    sys.exit(main())
