"""The commands as a person runs them: certificates, accounts, tokens, starting and stopping."""
import http.client
import json
import os
import shutil
import signal
import ssl
import stat
import subprocess
import sys

import pytest

from conftest import CERTS, SERVER, Accounts, Server


def mode(path):
    return stat.S_IMODE(os.stat(path).st_mode)


@pytest.mark.parametrize("host", ["0.0.0.0", "::", "192.168.1.10", "example.org"])
def test_serving_beyond_the_loopback_addresses_is_refused(tmp_path, host):
    r = subprocess.run([sys.executable, SERVER, "serve", "--state", str(tmp_path), "--port", "0", "--host", host],
                       capture_output=True, text=True, timeout=30)
    assert r.returncode != 0 and "127.0.0.1 and ::1 only" in r.stderr
    assert not os.path.exists(tmp_path / "server.json")


def test_private_files_and_the_certificate_chain(tmp_path):
    subprocess.run([sys.executable, CERTS, str(tmp_path)], check=True, capture_output=True)
    certs = tmp_path / "certs"
    assert (mode(certs / "ca.key"), mode(certs / "server.key")) == (0o600, 0o600)
    accounts = Accounts(str(tmp_path))
    name = accounts.add()
    accounts.token(name)
    [token_file] = [p for p in os.listdir(tmp_path) if p.startswith("token-")]
    assert mode(tmp_path / token_file) == 0o600
    server = Server(str(tmp_path))
    try:
        assert mode(tmp_path / "admin-token") == 0o600
        info = json.loads((tmp_path / "server.json").read_text())
        assert info["pid"] == server.proc.pid and info["port"] == server.port
        for host in ("localhost", "127.0.0.1", "::1"):
            conn = server.connect(host=host)
            conn.request("GET", "/base_uris")
            assert conn.getresponse().status == 200
        untrusted = ssl.create_default_context()  # the system's authorities only
        conn = http.client.HTTPSConnection("localhost", server.port, context=untrusted, timeout=10)
        with pytest.raises(ssl.SSLCertVerificationError):
            conn.request("GET", "/base_uris")
        if shutil.which("curl"):
            out = subprocess.run(["curl", "-sS", "--cacert", str(certs / "ca.pem"),
                                  f"https://localhost:{server.port}/base_uris"],
                                 capture_output=True, text=True, check=True).stdout
            assert json.loads(out)["api"] == f"https://localhost:{server.port}/api/"
    finally:
        server.stop(signal.SIGTERM)
    assert server.proc.returncode == 0 and not os.path.exists(tmp_path / "server.json")


def test_a_second_server_on_the_same_state_is_refused(server):
    r = subprocess.run([sys.executable, SERVER, "serve", "--state", server.state, "--port", "0"],
                       capture_output=True, text=True, timeout=30)
    assert r.returncode != 0 and "another server serves" in r.stderr
    assert server.call("GET", "/base_uris")[0] == 200


def test_store_keeps_no_password_or_token_in_the_clear(server, user):
    from conftest import SECRETS
    for file in ("store.db", "store.db-wal"):
        path = os.path.join(server.state, file)
        if os.path.exists(path):
            with open(path, "rb") as f:
                data = f.read()
            assert [s for s in SECRETS if s.encode() in data] == []


@pytest.mark.parametrize("args, stdin, message", [
    (["user", "add", "EXISTING"], "another\n", "UserExists"),
    (["user", "add", "fresh"], "\n", "no password"),
    (["token", "nobody", "--out", "t.json"], None, "ObjectNotFound"),
    (["token", "EXISTING"], None, "--out"),
])
def test_account_commands_refuse(server, user, args, stdin, message):
    args = [a.replace("EXISTING", user[0]) for a in args]
    r = subprocess.run([sys.executable, SERVER, *args, "--state", server.state], input=stdin,
                       capture_output=True, text=True, cwd=server.state)
    assert r.returncode != 0 and message in r.stderr
