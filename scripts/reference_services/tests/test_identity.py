"""The identity service as the application speaks it: the sign-in page, code and refresh grants,
password sign-in with its lock-out, and password reset."""
import base64
import hashlib
import json
import os
import secrets
import subprocess
import sys
import urllib.parse

import pytest

from conftest import SERVER, record_secret, run

FORM = {"Content-Type": "application/x-www-form-urlencoded"}
CLIENT = "PageWispiOSTest_0001"
OTHER_CLIENT = "PageWisp1"


@pytest.fixture(scope="module")
def clients(server, tmp_path_factory):
    """client id -> secret, registered the way the application's set-up registers them."""
    defaults = tmp_path_factory.mktemp("app") / "defaults.json"
    subprocess.run([sys.executable, SERVER, "configure-app", str(defaults), "--state", server.state],
                   check=True, capture_output=True, timeout=30)
    settings = json.loads(defaults.read_text())
    out = {CLIENT: settings["QorServicesContantskysClientSecret_Latest_Test"],
           OTHER_CLIENT: settings["QorServicesContantskysClientSecret_Pre11_2"]}
    for secret in out.values():
        record_secret(secret)
    return out


def new_user(server):
    name = f"reader{secrets.token_hex(4)}@example.org"
    password = secrets.token_urlsafe(12)
    record_secret(password)
    run(SERVER, "user", "add", name, "--state", server.state, stdin=password + "\n")
    return name, password


def post(server, path, fields):
    status, r, body = server.call("POST", path, urllib.parse.urlencode(fields).encode(), headers=FORM)
    if r.getheader("Content-Type", "").startswith("application/json"):
        body = json.loads(body)
        for key in ("access_token", "refresh_token"):
            if key in body:
                record_secret(body[key])
    return status, r, body


def advance_clock(server, seconds):
    with open(os.path.join(server.state, "admin-token")) as f:
        token = f.read().strip()
    assert server.call("POST", "/admin/clock", {"seconds": seconds}, token)[0] == 200


def page_fields(verifier, state="s-" + "a" * 22, client=CLIENT):
    challenge = base64.urlsafe_b64encode(hashlib.sha256(verifier.encode()).digest()).rstrip(b"=").decode()
    return {"client_id": client, "scope": "TalvoID,openid,Nimbolt", "locale": "en", "dc": "false",
            "state": state, "code_challenge": challenge, "code_challenge_method": "S256"}


def sign_in_code(server, user, verifier, **kw):
    """Plays the page: fetches it, posts the form, reads the redirect; answers (code, state)."""
    fields = page_fields(verifier, **kw)
    status, _, page = server.call("GET", "/ids/kys/authorize/v1?" + urllib.parse.urlencode(fields))
    assert status == 200 and b'name="password"' in page and fields["state"].encode() in page
    status, r, _ = post(server, "/ids/kys/authorize/v1", {**fields, "username": user[0], "password": user[1]})
    assert status == 302
    location = urllib.parse.urlsplit(r.getheader("Location"))
    assert (location.scheme, location.netloc) == ("pagewisp", "signin")
    query = dict(urllib.parse.parse_qsl(location.query, strict_parsing=True))
    assert set(query) == {"code", "state"} and query["state"] == fields["state"]
    record_secret(query["code"])
    return query["code"]


def exchange(server, clients, code, verifier, client=CLIENT, **extra):
    return post(server, "/ids/kys/token/v1", {"grant_type": "authorization_code", "client_id": client,
                                               "client_secret": clients[client], "code": code,
                                               "code_verifier": verifier, **extra})


def refresh(server, clients, token, client=CLIENT):
    return post(server, "/ids/kys/token/v1", {"grant_type": "refresh_token", "refresh_token": token,
                                               "client_id": client, "client_secret": clients[client]})


def test_page_refuses_links_without_a_registered_client_state_or_challenge(server, clients):
    good = page_fields("v" * 43)
    for broken in ({"client_id": "nobody"}, {"state": ""}, {"code_challenge_method": "plain"},
                   {"code_challenge": "short"}):
        status, _, page = server.call("GET", "/ids/kys/authorize/v1?" + urllib.parse.urlencode({**good, **broken}))
        assert status == 400 and b'name="password"' not in page, broken


def test_wrong_password_on_the_page_redirects_nowhere_and_keeps_only_the_e_mail(server, clients):
    user = new_user(server)
    status, r, page = post(server, "/ids/kys/authorize/v1", {**page_fields("v" * 43), "username": user[0],
                                                             "password": "wrong-secret"})
    assert status == 401 and r.getheader("Location") is None and b"do not match" in page
    # The e-mail typed is in its field again; the password never comes back.
    assert f'name="username" autocomplete="username" value="{user[0]}"'.encode() in page
    assert b"wrong-secret" not in page
    # What was typed is text in the page, never markup.
    status, _, page = post(server, "/ids/kys/authorize/v1", {**page_fields("v" * 43),
                                                             "username": '"><script>x</script>', "password": "p"})
    assert status == 401 and b"<script>" not in page and b'value="&quot;&gt;&lt;script&gt;x&lt;/script&gt;"' in page


def test_code_is_spent_once_and_bound_to_client_verifier_state_and_time(server, clients):
    user = new_user(server)
    verifier = secrets.token_urlsafe(40)
    cases = [
        ("another verifier", lambda code: exchange(server, clients, code, verifier + "x")),
        ("no verifier", lambda code: exchange(server, clients, code, "")),
        ("another client", lambda code: exchange(server, clients, code, verifier, client=OTHER_CLIENT)),
        ("another state", lambda code: exchange(server, clients, code, verifier, state="other")),
        ("after 60 s", lambda code: (advance_clock(server, 61), exchange(server, clients, code, verifier))[1]),
    ]
    for what, attempt in cases:
        code = sign_in_code(server, user, verifier)
        status, _, body = attempt(code)
        assert (status, body) == (400, {"error": "invalid_grant"}), what
        # A refused presentation spends the code too.
        assert exchange(server, clients, code, verifier)[0] == 400, what

    code = sign_in_code(server, user, verifier)
    bad_secret = post(server, "/ids/kys/token/v1", {"grant_type": "authorization_code", "client_id": CLIENT,
                                                    "client_secret": "guess", "code": code, "code_verifier": verifier})
    assert bad_secret[0] == 401
    status, r, tokens = exchange(server, clients, code, verifier)
    assert status == 200 and r.getheader("Content-Type").startswith("application/json")
    assert tokens["expires_in"] == 3600 * 1000 and tokens["email"] == user[0]
    assert {"access_token", "refresh_token", "userId", "name", "countryCode"} <= set(tokens)
    assert server.call("GET", "/api/root", token=tokens["access_token"])[0] == 200
    assert exchange(server, clients, code, verifier)[2] == {"error": "invalid_grant"}


def test_refresh_rotates_and_a_reused_token_revokes_its_family(server, clients):
    user = new_user(server)
    verifier = secrets.token_urlsafe(40)
    first = exchange(server, clients, sign_in_code(server, user, verifier), verifier)[2]
    # Another sign-in of the same user is another family, untouched by the revocation below.
    other = exchange(server, clients, sign_in_code(server, user, verifier), verifier)[2]

    assert refresh(server, clients, first["refresh_token"], client=OTHER_CLIENT)[0] == 400
    status, _, second = refresh(server, clients, first["refresh_token"])
    assert status == 200 and second["refresh_token"] != first["refresh_token"]
    assert server.call("GET", "/api/root", token=second["access_token"])[0] == 200

    assert refresh(server, clients, first["refresh_token"])[2] == {"error": "invalid_grant"}
    for token in (first["access_token"], second["access_token"]):
        assert server.call("GET", "/api/root", token=token)[0] == 401
    assert refresh(server, clients, second["refresh_token"])[0] == 400
    assert server.call("GET", "/api/root", token=other["access_token"])[0] == 200
    assert refresh(server, clients, other["refresh_token"])[0] == 200


def test_password_sign_in_locks_out_after_five_wrong_passwords_a_minute(server, clients):
    user = new_user(server)
    login = {"username": user[0], "client_id": CLIENT, "client_secret": clients[CLIENT],
             "scope": "TalvoID,openid,Nimbolt", "locale": "en"}
    status, _, tokens = post(server, "/ids/kys/login/v1/code", {**login, "password": user[1]})
    assert status == 200 and tokens["email"] == user[0]
    assert post(server, "/ids/kys/login/v1/code", {**login, "password": user[1], "client_secret": "x"})[0] == 401
    for _ in range(5):
        assert post(server, "/ids/kys/login/v1/code", {**login, "password": "wrong"})[2] == {"error": "invalid_grant"}
    # Locked: the right password is refused too, on the page as well.
    assert post(server, "/ids/kys/login/v1/code", {**login, "password": user[1]})[0] == 429
    page = post(server, "/ids/kys/authorize/v1", {**page_fields("v" * 43), "username": user[0], "password": user[1]})
    assert page[0] == 429 and page[1].getheader("Location") is None
    # Another user is not locked out by them.
    other = new_user(server)
    assert post(server, "/ids/kys/login/v1/code", {**login, "username": other[0], "password": other[1]})[0] == 200
    advance_clock(server, 61)
    assert post(server, "/ids/kys/login/v1/code", {**login, "password": user[1]})[0] == 200


def test_form_with_a_repeated_field_is_refused(server, clients):
    user = new_user(server)
    body = urllib.parse.urlencode([("username", user[0]), ("password", user[1]), ("client_id", CLIENT),
                                   ("client_secret", clients[CLIENT]), ("client_id", OTHER_CLIENT)]).encode()
    assert server.call("POST", "/ids/kys/login/v1/code", body, headers=FORM)[0] == 400


def test_password_reset_writes_the_mail_into_the_state_folder_and_tells_nobody_who_exists(server, clients):
    user = new_user(server)
    mail = os.path.join(server.state, "mail")
    before = set(os.listdir(mail)) if os.path.isdir(mail) else set()

    def reset(name, client=CLIENT):
        query = urllib.parse.urlencode({"username": name, "client_id": client, "locale": "en"})
        status, _, body = server.call("GET", "/kys/send/v1/password_reset?" + query)
        return status, json.loads(body)

    assert reset(user[0]) == (200, {"status": "EMAIL_SENT"})
    [written] = set(os.listdir(mail)) - before
    path = os.path.join(mail, written)
    assert os.stat(path).st_mode & 0o777 == 0o600
    assert f"To: {user[0]}\n" in open(path).read()
    assert reset("nobody@example.org") == (200, {"status": "EMAIL_SENT"})
    assert reset(user[0], client="unknown")[0] == 401
    assert set(os.listdir(mail)) - before == {written}


def test_a_second_profile_configured_leaves_the_first_signing_in(server, clients, tmp_path):
    # Two profiles set up one after the other against one server: each keeps its own secret, and
    # both get their tokens for a code (the second set-up does not end the first's).
    user = new_user(server)
    second = tmp_path / "second" / "defaults.json"
    subprocess.run([sys.executable, SERVER, "configure-app", str(second), "--state", server.state],
                   check=True, capture_output=True, timeout=30)
    later = {CLIENT: json.loads(second.read_text())["QorServicesContantskysClientSecret_Latest_Test"]}
    record_secret(later[CLIENT])
    assert later[CLIENT] != clients[CLIENT]
    for profile in (clients, later):
        verifier = secrets.token_urlsafe(40)
        status, _, tokens = exchange(server, profile, sign_in_code(server, user, verifier), verifier)
        assert status == 200 and server.call("GET", "/api/root", token=tokens["access_token"])[0] == 200
