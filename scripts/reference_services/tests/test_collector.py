"""The analytics collector: the hit format it parses, what it writes, and its fault rules."""
import http.client
import json
import os
import ssl
import subprocess
import sys
import time

import pytest

from conftest import SCRIPTS, new_state
from reference_services.collector import HitError, parse_hit

COLLECTOR = os.path.join(SCRIPTS, "analytics-collector")
BASE = "/hit/rs/suite1,suite2/0/QZV-2.2.0/s12345678"


def test_a_hit_is_parsed_with_its_escaping_undone():
    target = (BASE + "?QSB=1&ndh=1&t=3/2/2027%209%3A5%3A7%203%20-60&vid=ABC&pageName=Home%20%26%20away"
              "&ts=1&ts=1&c5=%C3%A9t%C3%A9&mts.&x.&y=a%2520b&.x&.mts&c.&a.&b=1&c=2&.a&media.&name=n%3Dx&.media&.c"
              "&QSE=1")
    hit = parse_hit(target, "Agent/1")
    assert hit["report_suites"] == ["suite1", "suite2"]
    assert (hit["version"], hit["cache_buster"], hit["user_agent"]) == ("QZV-2.2.0", "s12345678", "Agent/1")
    assert hit["time"] == "3/2/2027 9:5:7 3 -60"
    assert hit["pairs"] == [["vid", "ABC"], ["pageName", "Home & away"], ["ts", "1"], ["ts", "1"], ["c5", "été"]]
    assert hit["context_data"] == {"a.b": "1", "a.c": "2", "media.name": "n=x"}
    # The light-data block is escaped twice.
    assert hit["light_data"] == {"x.y": "a b"}


@pytest.mark.parametrize("target", [
    "/hit/rs/s/0/QZV-2.2.0/s1",                                  # no query
    "/other/rs/s/0/QZV-2.2.0/s1?QSB=1&ndh=1&t=x&QSE=1",           # not a hit path
    "/hit/rs/s%2F/0/QZV-2.2.0/s1?QSB=1&ndh=1&t=x&QSE=1",          # a suite the path cannot carry
    "/hit/rs/s/0/QZV-2.2.0/sX?QSB=1&ndh=1&t=x&QSE=1",             # no cache buster
    "/hit/rs/s/0/QZV-2.2.0/s1?ndh=1&t=x&a=1&QSE=1",               # not framed
    "/hit/rs/s/0/QZV-2.2.0/s1?QSB=1&ndh=1&t=x&a=1",               # not closed
    "/hit/rs/s/0/QZV-2.2.0/s1?QSB=1&ndh=1&a=1&b=2&QSE=1",         # no time parameter
    "/hit/rs/s/0/QZV-2.2.0/s1?QSB=1&ndh=1&t=x&c.&a=1&QSE=1",      # a group left open
    "/hit/rs/s/0/QZV-2.2.0/s1?QSB=1&ndh=1&t=x&a=1&.c&QSE=1",      # a group closed that is not open
    "/hit/rs/s/0/QZV-2.2.0/s1?QSB=1&ndh=1&t=x&z.&a=1&.z&QSE=1",   # an unknown group
    "/hit/rs/s/0/QZV-2.2.0/s1?QSB=1&ndh=1&t=x&a=%zz&QSE=1",       # a malformed escape
    "/hit/rs/s/0/QZV-2.2.0/s1?QSB=1&ndh=1&t=x&a=%FF&QSE=1",       # an escape that is not UTF-8
    "/hit/rs/s/0/QZV-2.2.0/s1?QSB=1&ndh=1&t=x&junk&QSE=1",        # neither pair nor group
])
def test_malformed_hits_are_refused(target):
    with pytest.raises(HitError):
        parse_hit(target, "")


class Collector:
    def __init__(self, state, certs=None):
        self.state = state
        info = os.path.join(state, "server.json")
        os.makedirs(state, exist_ok=True)
        self.err = open(os.path.join(state, "stderr.txt"), "w")
        self.proc = subprocess.Popen([sys.executable, COLLECTOR, "serve", "--state", state, "--port", "0"] +
                                     (["--certs", certs] if certs else []),
                                     stdout=subprocess.DEVNULL, stderr=self.err)
        deadline = time.monotonic() + 30
        while True:
            if os.path.exists(info):
                with open(info) as f:
                    data = json.load(f)
                if data["pid"] == self.proc.pid:
                    break
            assert self.proc.poll() is None and time.monotonic() < deadline, "the collector did not start"
            time.sleep(0.05)
        self.port = data["port"]
        self.context = ssl.create_default_context(cafile=os.path.join(certs or os.path.join(state, "certs"), "ca.pem"))

    def get(self, target, host="localhost"):
        conn = http.client.HTTPSConnection(host, self.port, context=self.context, timeout=30)
        try:
            conn.request("GET", target, headers={"User-Agent": "Mozilla/5.0 (test)"})
            r = conn.getresponse()
            r.read()
            return r.status
        finally:
            conn.close()

    def lines(self, name):
        path = os.path.join(self.state, name)
        if not os.path.exists(path):
            return []
        with open(path) as f:
            return [json.loads(line) for line in f]

    def fault(self, *args):
        subprocess.run([sys.executable, COLLECTOR, "fault", *args, "--state", self.state], check=True,
                       capture_output=True)

    def stop(self):
        self.proc.terminate()
        self.proc.wait(30)
        self.err.close()


@pytest.fixture(scope="module")
def collector(state_root):
    c = Collector(new_state(state_root, "collector"))
    yield c
    c.stop()


def test_hits_are_written_in_order_and_malformed_ones_refused(collector):
    before = len(collector.lines("hits.jsonl"))
    for n in range(3):
        target = BASE + f"?QSB=1&ndh=1&t=1/0/2027%200%3A0%3A0%205%200&pageName=p{n}&QSE=1"
        assert collector.get(target) == 200
    assert collector.get("/hit/rs/s/0/QZV-2.2.0/s1?QSB=1&ndh=1&t=x&c.&QSE=1") == 400
    hits = collector.lines("hits.jsonl")[before:]
    assert [h["pairs"] for h in hits] == [[["pageName", f"p{n}"]] for n in range(3)]
    assert all(h["user_agent"] == "Mozilla/5.0 (test)" for h in hits)
    rejected = collector.lines("rejected.jsonl")
    assert rejected[-1]["reason"] == "a group left open"
    # Both loopback addresses are served.
    assert collector.get(BASE + "?QSB=1&ndh=1&t=x&QSE=1", host="127.0.0.1") == 200


def test_fault_rules_answer_in_place_of_the_collector(collector):
    target = BASE + "?QSB=1&ndh=1&t=x&pageName=faulted&QSE=1"
    collector.fault("add", "--match", "GET /hit/*", "--action", "status", "--status", "500", "--count", "1")
    assert collector.get(target) == 500
    collector.fault("add", "--match", "GET /hit/*", "--action", "reset", "--count", "1")
    with pytest.raises((ConnectionError, http.client.HTTPException, ssl.SSLError)):
        collector.get(target)
    assert collector.get(target) == 200
    collector.fault("clear")
    assert [h for h in collector.lines("hits.jsonl") if ["pageName", "faulted"] in h["pairs"]] != []
    assert len([h for h in collector.lines("hits.jsonl") if ["pageName", "faulted"] in h["pairs"]]) == 1


def test_the_collector_serves_with_the_services_certificates(state_root, tmp_path):
    # One authority for both programs: a folder without certificates of its own, served with the
    # services server's, answers to a client trusting only that authority.
    services = new_state(state_root, "services")
    c = Collector(str(tmp_path / "collector"), certs=os.path.join(services, "certs"))
    try:
        assert c.get(BASE + "?QSB=1&ndh=1&t=x&pageName=shared&QSE=1") == 200
        assert ["pageName", "shared"] in c.lines("hits.jsonl")[-1]["pairs"]
        assert not os.path.exists(tmp_path / "collector" / "certs")
    finally:
        c.stop()
