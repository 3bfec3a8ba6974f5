"""The server killed with SIGKILL in the middle of uploads starts again with a consistent store."""
import hashlib
import os
import random
import signal
import sqlite3
import threading
import time

from conftest import Accounts, Server, new_state, upload

KILLS = 50


def keep_uploading(server, token, root, stop, seed):
    rng = random.Random(seed)
    n = 0
    while not stop.is_set():
        n += 1
        data = rng.randbytes(rng.randint(1, 512 * 1024))
        try:
            upload(server, token, root, f"doc-{seed}-{n}.pdf", data, timeout=5)
        except (OSError, Exception):
            if stop.is_set():
                return
            time.sleep(0.01)


def test_kills_during_uploads_leave_a_consistent_store(state_root):
    state = new_state(state_root, "kills")
    accounts = Accounts(state)
    name = accounts.add()
    token = accounts.token(name)
    rng = random.Random(160)
    for round_ in range(KILLS):
        server = Server(state)
        root = server.call("GET", "/api/root", token=token)[2]["id"]
        stop = threading.Event()
        workers = [threading.Thread(target=keep_uploading, args=(server, token, root, stop, round_ * 10 + i))
                   for i in range(3)]
        for w in workers:
            w.start()
        time.sleep(rng.uniform(0.05, 0.4))
        server.stop(signal.SIGKILL)
        stop.set()
        for w in workers:
            w.join()
    Server(state).stop()  # a clean start sweeps what the kills left

    db = sqlite3.connect(os.path.join(state, "store.db"))
    assert db.execute("PRAGMA integrity_check").fetchall() == [("ok",)]
    rows = db.execute("SELECT blob, md5_digest FROM assets").fetchall()
    named = {b for (b,) in db.execute("SELECT blob FROM assets UNION SELECT blob FROM unmanaged")}
    assert rows, "no upload committed between the kills"
    blobs = os.path.join(state, "blobs")
    for blob, md5 in rows:
        with open(os.path.join(blobs, blob), "rb") as f:
            assert hashlib.md5(f.read()).hexdigest() == md5
    assert set(os.listdir(blobs)) - {"tmp"} == named
    assert os.listdir(os.path.join(blobs, "tmp")) == []
