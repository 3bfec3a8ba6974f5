"""Each fault action as a client written with http.client meets it, and the request log."""
import http.client
import json
import os
import socket
import ssl
import subprocess
import sys
import threading
import time

import pytest

from conftest import MEDIA_TYPE, SERVER, record_secret, upload

MIB = 1024 * 1024


@pytest.fixture
def fault(server):
    def add(match, action, *extra):
        subprocess.run([sys.executable, SERVER, "fault", "add", "--state", server.state, "--match", match,
                        "--action", action, *extra], check=True, capture_output=True)
    yield add
    subprocess.run([sys.executable, SERVER, "fault", "clear", "--state", server.state], check=True)


def names_in(server, token, folder):
    return [m["name"] for m in server.call("GET", f"/api/folders/{folder}", token=token)[2]["members"]]


def logged(server, action, path=None):
    """The log entries of a fault (on `path` where given); a dropped connection is logged just
    after it drops."""
    deadline = time.monotonic() + 10
    while True:
        with open(os.path.join(server.state, "requests.jsonl")) as f:
            entries = [e for e in map(json.loads, f) if e["fault"] == action and path in (None, e["path"])]
        if entries or time.monotonic() > deadline:
            return entries
        time.sleep(0.05)


def test_answered_status_and_malformed_answer_then_normal_service(server, user, fault):
    _, token, root, _ = user
    fault("GET /api/root", "status", "--status", "503", "--code", "ServiceUnavailable", "--count", "1")
    assert server.call("GET", "/api/root", token=token)[::2] == (503, {"error": {"code": "ServiceUnavailable"}})
    assert server.call("GET", "/api/root", token=token)[::2] == (200, {"id": root})
    fault("GET /api/*", "status", "--status", "200", "--body", '{"id": ')
    status, r, body = server.call("GET", "/api/root", token=token)
    assert (status, r.getheader("Content-Type")) == (200, MEDIA_TYPE) and body == b'{"id": '


def test_delay_holds_the_answer_past_a_short_client_timeout(server, user, fault):
    _, token, root, _ = user
    fault("GET /api/root", "delay", "--seconds", "1.5", "--count", "1")
    with pytest.raises(socket.timeout):
        server.call("GET", "/api/root", token=token, timeout=0.5)
    assert server.call("GET", "/api/root", token=token)[0] == 200


def test_hold_keeps_the_answer_until_the_faults_are_cleared(server, user, fault):
    _, token, root, _ = user
    fault("GET /api/root", "hold")
    answered = []
    call = threading.Thread(target=lambda: answered.append(server.call("GET", "/api/root", token=token)[::2]))
    call.start()
    call.join(1.5)
    assert call.is_alive() and not answered
    subprocess.run([sys.executable, SERVER, "fault", "clear", "--state", server.state], check=True)
    call.join(30)
    assert answered == [(200, {"id": root})]


def test_hold_answer_carries_the_request_out_at_once_and_keeps_only_its_answer(server, user, fault):
    _, token, root, _ = user
    fault("POST /api/folders/*", "hold-answer", "--count", "1")
    answered = []
    call = threading.Thread(target=lambda: answered.append(
        server.call("POST", f"/api/folders/{root}", {"name": "Held"}, token=token)[0]))
    call.start()
    call.join(1.5)
    assert call.is_alive() and not answered
    names = [e["name"] for e in server.call("GET", f"/api/folders/{root}", token=token)[2]["members"]]
    assert "Held" in names
    subprocess.run([sys.executable, SERVER, "fault", "clear", "--state", server.state], check=True)
    call.join(30)
    assert answered == [201]


def test_hold_answer_is_made_and_logged_at_once_and_sent_at_clear(server, user, fault):
    _, token, root, _ = user
    fault("GET /api/folders/*", "hold-answer", "--count", "1")
    answered = []
    call = threading.Thread(target=lambda: answered.append(
        [m["name"] for m in server.call("GET", f"/api/folders/{root}", token=token)[2]["members"]]))
    call.start()
    entries = logged(server, "hold-answer", f"/api/folders/{root}")
    assert [(e["path"], e["status"]) for e in entries] == [(f"/api/folders/{root}", 200)]
    # A change made after the answer was made is not in it.
    upload(server, token, root, "later.pdf", b"%PDF-1.4\n")
    assert call.is_alive() and not answered
    subprocess.run([sys.executable, SERVER, "fault", "clear", "--state", server.state], check=True)
    call.join(30)
    assert answered == [[]]
    assert names_in(server, token, root) == ["later.pdf"]


@pytest.mark.parametrize("action, extra", [("reset", []), ("truncate", ["--bytes", "5"])])
def test_reset_and_truncated_answer_reach_the_client_as_transport_failures(server, user, fault, action, extra):
    _, token, _, _ = user
    fault("GET /api/system_folders", action, *extra)
    with pytest.raises((ConnectionError, http.client.HTTPException, ssl.SSLError)):
        server.call("GET", "/api/system_folders", token=token)
    assert logged(server, action)[-1]["path"] == "/api/system_folders"


def test_truncated_answers_and_downloads_are_incomplete(server, user, fault):
    _, token, root, _ = user
    asset = upload(server, token, root, "long.pdf", b"%" * 100000)[2]["id"]
    download = server.call("GET", "/api/session/download_token", token=token)[2]["download_token"]
    record_secret(download)
    fault("GET /base_uris", "truncate", "--bytes", "300")
    fault("GET /download/assets/*", "truncate", "--bytes", "5000")
    for path, auth in [("/base_uris", {}), (f"/download/assets/{asset}", {"Authorization": "Download " + download})]:
        conn = server.connect()
        conn.request("GET", path, headers=auth)
        response = conn.getresponse()
        assert response.status == 200
        with pytest.raises(http.client.IncompleteRead):
            response.read()


def test_upload_cut_after_one_mebibyte_leaves_no_asset(server, user, fault):
    _, token, root, _ = user
    fault("POST /upload/assets", "reset-after", "--bytes", str(MIB))
    with pytest.raises((ConnectionError, http.client.HTTPException, ssl.SSLError)):
        upload(server, token, root, "cut.pdf", b"%" * (2 * MIB))
    assert "cut.pdf" not in names_in(server, token, root)
    assert os.listdir(os.path.join(server.state, "blobs", "tmp")) == []
    assert logged(server, "reset-after")[-1]["request_bytes"] == MIB


def test_lost_answer_commits_the_asset(server, user, fault):
    _, token, root, _ = user
    fault("POST /upload/assets", "lost-answer")
    with pytest.raises((ConnectionError, http.client.HTTPException, ssl.SSLError)):
        upload(server, token, root, "kept.pdf", b"%PDF-1.4 kept")
    assert "kept.pdf" in names_in(server, token, root)


def test_stall_lasts_until_the_client_gives_up(server, user, fault):
    _, token, _, _ = user
    fault("GET /api/root", "stall")
    with pytest.raises(socket.timeout):
        server.call("GET", "/api/root", token=token, timeout=1)


def test_redirect(server, fault):
    fault("GET /base_uris", "redirect", "--location", "/elsewhere/base_uris")
    status, r, _ = server.call("GET", "/base_uris")
    assert (status, r.getheader("Location")) == (307, "/elsewhere/base_uris")


@pytest.mark.parametrize("auth", [None, "Bearer wrong", "Download x"])
def test_admin_endpoint_needs_its_token(server, auth):
    status, _, _ = server.call("POST", "/admin/faults", {"match": "GET /*", "action": "reset"}, auth=auth)
    assert status == 401
    assert server.call("GET", "/base_uris")[0] == 200


def test_request_log_holds_no_query_header_or_body(server, user):
    _, token, root, _ = user
    server.call("GET", f"/api/folders/{root}?metadata=name,size", token=token, headers={"If-None-Match": '"x"'})
    with open(os.path.join(server.state, "requests.jsonl")) as f:
        entries = [json.loads(line) for line in f]
    for e in entries:
        assert set(e) == {"time", "method", "path", "status", "request_bytes", "response_bytes",
                          "duration_ms", "fault"}
        assert "?" not in e["path"]
    assert entries[-1]["path"] == f"/api/folders/{root}" and entries[-1]["status"] == 200


def test_a_fault_added_first_is_taken_before_those_added_earlier(server, user, fault):
    _, token, root, _ = user
    fault("GET /api/folders/*", "status", "--status", "503", "--code", "Unavailable")
    fault("GET /api/folders/*", "status", "--status", "401", "--count", "1", "--first")
    statuses = [server.call("GET", f"/api/folders/{root}", token=token)[0] for _ in range(3)]
    assert statuses == [401, 503, 503]
