#!/usr/bin/env python3
"""The HTTP server the network tests talk to. Listens on 127.0.0.1 only, on a port the system
picks, prints that port on its first line and ends when its standard input closes (the test ends)
or after two minutes at the latest.

  --tls   serve HTTPS with a fresh self-signed certificate (which clients must refuse).
"""
import http.server
import json
import os
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

MAX_BODY = 16 << 20

# The crash collector: every upload to its path is kept (content type and body) and answered with
# the status set through /collector/status (0: the connection closes without an answer).
COLLECTOR_PATH = "/vantorel/FileDataCaptureServlet"
collector = {"status": 200, "requests": []}
collector_lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body=b"", headers=()):
        self.send_response(status)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def route(self):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        path = url.path
        if path == "/hello":
            return self.answer(200, b"hello from 127.0.0.1", [("Content-Type", "text/plain")])
        if path == "/echo":
            length = int(self.headers.get("Content-Length", "0"))
            if length < 0 or length > MAX_BODY:
                return self.answer(413)
            body = self.rfile.read(length)
            return self.answer(200, body, [
                ("Content-Type", "application/octet-stream"),
                ("X-Request-Method", self.command),
                ("X-Request-Content-Type", self.headers.get("Content-Type", "")),
            ])
        if path == COLLECTOR_PATH:
            length = int(self.headers.get("Content-Length", "0"))
            body = self.rfile.read(max(0, min(length, MAX_BODY)))
            with collector_lock:
                collector["requests"].append({
                    "method": self.command,
                    "content_type": self.headers.get("Content-Type", ""),
                    "body": body.decode("utf-8", "replace"),
                })
                status = collector["status"]
            if status == 0:
                self.close_connection = True
                return None
            return self.answer(status, b"received" if status < 300 else b"")
        if path == "/collector/status":
            with collector_lock:
                collector["status"] = int(query.get("code", ["200"])[0])
            return self.answer(200, b"ok")
        if path == "/collector/requests":
            with collector_lock:
                listed = json.dumps(collector["requests"]).encode()
            return self.answer(200, listed, [("Content-Type", "application/json")])
        if path == "/slow":
            time.sleep(min(float(query.get("s", ["5"])[0]), 10.0))
            return self.answer(200, b"late")
        if path.startswith("/redirect/"):
            n = int(path.rsplit("/", 1)[1])
            if n <= 0:
                return self.answer(200, b"arrived", [("Content-Type", "text/plain")])
            return self.answer(302, b"", [("Location", "/redirect/%d" % (n - 1))])
        if path == "/to":
            return self.answer(302, b"", [("Location", query["url"][0])])
        if path == "/big":
            n = min(int(query.get("n", ["0"])[0]), MAX_BODY)
            return self.answer(200, bytes(i % 251 for i in range(n)))
        if path == "/page.html":
            html = (b"<html><head><title>Local page</title></head><body><p>Hello <b>there</b></p>"
                    b"<a href=\"second.html\">Second page</a> <a href='file:///etc/passwd'>Secrets</a>"
                    b"<script>document.write('never')</script></body></html>")
            return self.answer(200, html, [("Content-Type", "text/html; charset=utf-8")])
        if path == "/second.html":
            html = b"<html><head><title>Second</title></head><body>Second text</body></html>"
            return self.answer(200, html, [("Content-Type", "text/html")])
        return self.answer(404, b"not found")

    do_GET = route
    do_POST = route
    do_HEAD = route
    do_PUT = route


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if "--tls" in sys.argv:
        folder = tempfile.mkdtemp(prefix="mira-tls-")
        cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                        "-subj", "/CN=127.0.0.1", "-keyout", key, "-out", cert],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
        os.unlink(cert)
        os.unlink(key)
        os.rmdir(folder)
    print(server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()

    def watch_stdin():
        sys.stdin.read()
        os._exit(0)

    threading.Thread(target=watch_stdin, daemon=True).start()
    time.sleep(120)
    os._exit(0)


if __name__ == "__main__":
    main()
