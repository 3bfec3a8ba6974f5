"""The commands as a person runs them: certificates, accounts, tokens, starting and stopping."""
import http.client
import json
import os
import re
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
        # What the server keeps of the accounts and their documents is its owner's only.
        assert mode(tmp_path) == 0o700 and mode(tmp_path / "blobs") & 0o077 == 0
        for kept in ("store.db", "requests.jsonl"):
            assert mode(tmp_path / kept) & 0o077 == 0, kept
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


def test_discovery_answers_below_the_master_address_the_hosts_name(server):
    # configure-app names hosts, not addresses: the application then asks https://HOST/api/base_uris.
    root, below = server.call("GET", "/base_uris"), server.call("GET", "/api/base_uris")
    assert root[0] == below[0] == 200 and root[2] == below[2]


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


def test_configure_app_writes_fresh_secrets_the_hosts_and_the_authority(tmp_path):
    state, defaults = tmp_path / "state", tmp_path / "defaults.json"
    configure = [sys.executable, SERVER, "configure-app", str(defaults), "--state", str(state), "--port", "9443"]
    refused = subprocess.run(configure, capture_output=True, text=True, timeout=30)
    assert refused.returncode != 0 and "services-certs" in refused.stderr
    subprocess.run([sys.executable, CERTS, str(state)], check=True, capture_output=True)
    defaults.write_text(json.dumps({"servicesServerOption": 2}))
    subprocess.run(configure, check=True, capture_output=True, timeout=30)
    # A settings folder that does not exist yet is made, for its owner only.
    fresh = tmp_path / "home" / ".config" / "mira" / "defaults.json"
    subprocess.run(configure[:3] + [str(fresh)] + configure[4:], check=True, capture_output=True, timeout=30)
    assert mode(fresh) == 0o600 and mode(fresh.parent) == 0o700
    first = json.loads(defaults.read_text())
    assert mode(defaults) == 0o600
    assert first["servicesServerOption"] == 2
    assert first["servicesTrustedCertificatesFile"] == str(state / "certs" / "ca.pem")
    for host in ("cloudStoreHost0", "cloudStoreHost1", "cloudStoreHost2",
                 "conversionHost0", "conversionHost1", "conversionHost2"):
        assert first["SVServicesEnvironmentConstants" + host] == "localhost:9443"
    # Form submissions go to this server, usage hits to the collector's port, never to a default
    # where another program may listen.
    assert first["QorFormhavenFormConstantsformsServiceHost"] == "localhost:9443"
    assert first["PVUsageMeterWrapperConstantsXQZL_TRACKING_SERVER"] == "localhost:8445"
    with_collector = tmp_path / "collector.json"
    subprocess.run(configure[:3] + [str(with_collector)] + configure[4:] + ["--collector-port", "9445"],
                   check=True, capture_output=True, timeout=30)
    assert json.loads(with_collector.read_text())["PVUsageMeterWrapperConstantsXQZL_TRACKING_SERVER"] == "localhost:9445"
    # The application's secret settings and client ids, as its constants declare them.
    header = open(os.path.join(os.path.dirname(SERVER), "..", "src", "iOS", "services",
                               "QorServicesContants.h")).read()
    declared = re.findall(r"X\(string, (kysClientSecret_\w+), \"\"\)", header)
    assert len(declared) == 5
    secrets = {name: first["QorServicesContants" + name] for name in declared}
    assert all(len(s) >= 32 for s in secrets.values()) and len(set(secrets.values())) == 5
    stored = b"".join(p.read_bytes() for p in state.iterdir() if p.name.startswith("store.db"))
    assert not any(s.encode() in stored for s in secrets.values())
    subprocess.run(configure, check=True, capture_output=True, timeout=30)
    again = json.loads(defaults.read_text())
    assert all(again["QorServicesContants" + n] != s for n, s in secrets.items())
    not_settings = tmp_path / "list.json"
    not_settings.write_text("[1, 2]")
    r = subprocess.run([sys.executable, SERVER, "configure-app", str(not_settings), "--state", str(state)],
                       capture_output=True, text=True, timeout=30)
    assert r.returncode != 0 and json.loads(not_settings.read_text()) == [1, 2]
