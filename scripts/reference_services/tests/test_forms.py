"""The forms endpoint: submissions stored per form, answered in FDF."""
import json
import os
import secrets
import subprocess
import sys

import pytest

from conftest import SCRIPTS, SERVER

sys.path.insert(0, SCRIPTS)
from reference_services.forms import fdf_string  # noqa: E402

FORM_DATA = {"Content-Type": "application/x-www-form-urlencoded"}


@pytest.fixture
def form(server):
    form_id = "form-" + secrets.token_hex(4)
    subprocess.run([sys.executable, SERVER, "form", "add", form_id, "--state", server.state],
                   check=True, capture_output=True)
    return form_id


def stored(server, form_id):
    folder = os.path.join(server.state, "submissions", form_id)
    records = []
    for name in sorted(os.listdir(folder)):
        assert name.endswith(".json") and not name.startswith(".")
        with open(os.path.join(folder, name)) as f:
            records.append(json.load(f))
    return records


def test_submission_is_stored_decoded_and_answered_with_its_count(server, form):
    body = b"first=Ann&news=Yes&colors=red&colors=blue&note=a%26b%3Dc&city=K%C3%B6ln+x%2B1"
    status, r, data = server.call("POST", f"/pdfsubmit?f={form}", body, headers=FORM_DATA)
    assert (status, r.getheader("Content-Type")) == (200, "application/vnd.fdf")
    assert b"/V (Received 6 values) >>" in data and data.startswith(b"%FDF-1.2")
    [record] = stored(server, form)
    assert record["form"] == form
    assert record["pairs"] == [["first", "Ann"], ["news", "Yes"], ["colors", "red"], ["colors", "blue"],
                               ["note", "a&b=c"], ["city", "Köln x+1"]]


@pytest.mark.parametrize("query", ["f=nosuchform", "f=../submissions", "f=", "g=x", "f=a%2Fb"])
def test_unknown_or_unsafe_form_ids_answer_404_in_fdf_and_store_nothing(server, form, query):
    status, r, data = server.call("POST", f"/pdfsubmit?{query}", b"a=1", headers=FORM_DATA)
    assert (status, r.getheader("Content-Type")) == (404, "application/vnd.fdf")
    assert b"/V (Unknown form)" in data
    assert not os.path.exists(os.path.join(server.state, "submissions", "nosuchform"))
    assert stored(server, form) == []


@pytest.mark.parametrize("body, headers, status", [
    (b"a=1", {"Content-Type": "text/plain"}, 415),
    (b"a=%FF", FORM_DATA, 400),          # not UTF-8 once decoded
    (b"a=1&&&b", FORM_DATA, 400),        # not name=value pairs
    (None, FORM_DATA, 413),              # over 1 MiB
], ids=["not-form-data", "not-utf8", "not-pairs", "too-large"])
def test_refused_submissions_store_nothing(server, form, body, headers, status):
    body = b"a=" + b"x" * (1024 * 1024) if body is None else body
    answered, r, _ = server.call("POST", f"/pdfsubmit?f={form}", body, headers=headers)
    assert (answered, r.getheader("Content-Type")) == (status, "application/vnd.fdf")
    assert stored(server, form) == []


def test_empty_submission_counts_no_values(server, form):
    status, _, data = server.call("POST", f"/pdfsubmit?f={form}", b"", headers=FORM_DATA)
    assert status == 200 and b"(Received 0 values)" in data
    assert [r["pairs"] for r in stored(server, form)] == [[]]


@pytest.mark.parametrize("text, literal", [
    ("Thank you (really)", r"(Thank you \(really\))"),
    ("back\\slash", r"(back\\slash)"),
    ("a)b(", r"(a\)b\()"),
])
def test_fdf_strings_escape_parentheses_and_backslashes(text, literal):
    assert fdf_string(text) == literal


def test_form_ids_that_are_not_names_are_refused_by_the_command(server):
    result = subprocess.run([sys.executable, SERVER, "form", "add", "../x", "--state", server.state],
                            capture_output=True, text=True)
    assert result.returncode != 0 and "form id" in result.stderr
    assert not os.path.exists(os.path.join(server.state, "x"))


def test_status_fault_answers_a_padded_body_of_the_given_type(server, form):
    def fault(*args):
        subprocess.run([sys.executable, SERVER, "fault", *args, "--state", server.state], check=True,
                       capture_output=True)
    fault("add", "--match", "POST /pdfsubmit", "--action", "status", "--status", "500", "--count", "1",
          "--body", "%FDF-1.2 << /V (Busy) >>", "--content-type", "application/vnd.fdf",
          "--bytes", str(2 * 1024 * 1024))
    try:
        status, r, data = server.call("POST", f"/pdfsubmit?f={form}", b"a=1", headers=FORM_DATA)
    finally:
        fault("clear")
    assert (status, r.getheader("Content-Type")) == (500, "application/vnd.fdf")
    assert data.startswith(b"%FDF-1.2 << /V (Busy) >>") and len(data) == 2 * 1024 * 1024
    assert stored(server, form) == []
