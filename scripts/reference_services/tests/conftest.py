"""Starts real servers on free loopback ports and talks to them over HTTPS with http.client."""
import http.client
import json
import os
import secrets
import shutil
import signal
import ssl
import subprocess
import sys
import time

import pytest

SCRIPTS = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# The package itself, for the tests that call its functions directly.
if SCRIPTS not in sys.path:
    sys.path.insert(0, SCRIPTS)
SERVER = os.path.join(SCRIPTS, "services-server")
CERTS = os.path.join(SCRIPTS, "services-certs")
MEDIA_TYPE = "application/vnd.talvo.Nimbolt+json;version=1; charset=utf-8"

# Every secret the tests use; after the session none may be in a request log or a stderr.
SECRETS = set()
LOGS = []


def run(*args, stdin=None):
    return subprocess.run([sys.executable, *args], input=stdin, capture_output=True, text=True, check=True)


class Server:
    def __init__(self, state, *extra):
        self.state = state
        self.stderr_path = os.path.join(state, f"stderr-{secrets.token_hex(4)}.txt")
        LOGS.extend([self.stderr_path, os.path.join(state, "requests.jsonl")])
        info = os.path.join(state, "server.json")
        if os.path.exists(info):
            os.unlink(info)
        with open(self.stderr_path, "w") as err:
            self.proc = subprocess.Popen([sys.executable, SERVER, "serve", "--state", state, "--port", "0", *extra],
                                         stdout=subprocess.DEVNULL, stderr=err)
        deadline = time.monotonic() + 30
        while True:
            if os.path.exists(info):
                with open(info) as f:
                    data = json.load(f)
                if data["pid"] == self.proc.pid:
                    break
            if self.proc.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("server did not start: " + open(self.stderr_path).read())
            time.sleep(0.05)
        self.port = data["port"]
        self.context = ssl.create_default_context(cafile=os.path.join(state, "certs", "ca.pem"))
        with open(os.path.join(state, "admin-token")) as f:
            SECRETS.add(f.read().strip())

    def connect(self, timeout=30, host="localhost"):
        return http.client.HTTPSConnection(host, self.port, context=self.context, timeout=timeout)

    def call(self, method, path, body=None, token=None, headers=None, auth=None, timeout=30):
        """(status, headers, decoded JSON or raw bytes)."""
        h = dict(headers or {})
        if token is not None:
            h["Authorization"] = "Bearer " + token
        if auth is not None:
            h["Authorization"] = auth
        if isinstance(body, (dict, list)):
            body = json.dumps(body).encode()
            h.setdefault("Content-Type", MEDIA_TYPE)
        conn = self.connect(timeout)
        try:
            conn.request(method, path, body=body, headers=h)
            r = conn.getresponse()
            data = r.read()
        finally:
            conn.close()
        if r.getheader("Content-Type") == MEDIA_TYPE and data:
            try:
                data = json.loads(data)
            except ValueError:
                pass  # a malformed answer of a fault stays bytes
        return r.status, r, data

    def stop(self, sig=signal.SIGTERM):
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
            self.proc.wait(30)


def multipart(parts):
    """parts: (name, filename or None, content type, bytes) -> (body, content type)."""
    boundary = "mira" + secrets.token_hex(8)
    out = bytearray()
    for name, filename, ctype, data in parts:
        out += f"--{boundary}\r\n".encode()
        disposition = f'form-data; name="{name}"' + (f'; filename="{filename}"' if filename else "")
        out += f"Content-Disposition: {disposition}\r\nContent-Type: {ctype}\r\n\r\n".encode()
        out += data + b"\r\n"
    out += f"--{boundary}--\r\n".encode()
    return bytes(out), f"multipart/form-data; boundary={boundary}"


def upload(server, token, parent, name, data, page=None, on_dup="auto_rename", timeout=30):
    record = {"name": name, "parent_id": parent, "on_dup_name": on_dup}
    if page is not None:
        record["last_pagenum"] = page
    body, ctype = multipart([("metadata", None, MEDIA_TYPE, json.dumps(record).encode()),
                             ("file", "document.pdf", "application/pdf", data)])
    return server.call("POST", "/upload/assets", body, token, {"Content-Type": ctype}, timeout=timeout)


class Accounts:
    """Adds users and issues tokens with the real commands."""

    def __init__(self, state):
        self.state = state

    def add(self, quota_bytes=None, quota_files=None):
        name = "user" + secrets.token_hex(4)
        password = secrets.token_urlsafe(12)
        SECRETS.add(password)
        extra = []
        if quota_bytes:
            extra += ["--quota-bytes", str(quota_bytes)]
        if quota_files:
            extra += ["--quota-files", str(quota_files)]
        run(SERVER, "user", "add", name, "--state", self.state, *extra, stdin=password + "\n")
        return name

    def token(self, name, expires_in=3600):
        out = os.path.join(self.state, f"token-{secrets.token_hex(4)}.json")
        run(SERVER, "token", name, "--state", self.state, "--out", out, "--expires-in", str(expires_in))
        with open(out) as f:
            pair = json.load(f)
        SECRETS.update([pair["access_token"], pair["refresh_token"]])
        return pair["access_token"]


@pytest.fixture(scope="session")
def state_root(tmp_path_factory):
    root = tmp_path_factory.mktemp("services")
    certs_dir = os.path.join(root, "certs-master")
    run(CERTS, certs_dir)
    yield root, os.path.join(certs_dir, "certs")
    for path in LOGS:
        if os.path.exists(path):
            text = open(path, errors="replace").read()
            leaked = [s for s in SECRETS if s and s in text]
            assert not leaked, f"{path} holds a secret of the tests"


def new_state(state_root, name):
    root, certs = state_root
    state = os.path.join(root, name + secrets.token_hex(3))
    shutil.copytree(certs, os.path.join(state, "certs"))
    return state


@pytest.fixture(scope="session")
def server(state_root):
    state = new_state(state_root, "main")
    s = Server(state, "--max-upload", "4MiB", "--cohort", "qsf-mobile-ui=enabled")
    s.accounts = Accounts(state)
    yield s
    s.stop()


@pytest.fixture
def user(server):
    """(name, access token, root id, auto-upload id) of a fresh account."""
    name = server.accounts.add()
    token = server.accounts.token(name)
    _, _, folders = server.call("GET", "/api/system_folders", token=token)
    return name, token, folders["root"]["id"], folders["auto_upload"]["id"]


def record_secret(text):
    SECRETS.add(text)
