"""The conversion service under /makefolio/: directory, lists, account answers and the conversions
made with real tools, stored beside their source."""
import io
import json
import os
import re
import subprocess
import time

import pytest

from conftest import Server, multipart, new_state, upload

QLX = "application/vnd.talvo.qlx+json;version=1; charset=utf-8"
CORPUS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "shared", "corpus")
CORPUS = os.path.realpath(CORPUS) if os.path.isdir(CORPUS) else "/work/shared/corpus"


def call(server, method, path, body=None, token=None):
    status, r, data = server.call(method, path, body, token,
                                  {"Content-Type": QLX} if isinstance(body, dict) else None, timeout=120)
    if isinstance(data, bytes) and data and r.getheader("Content-Type", "").startswith("application/vnd.talvo"):
        data = json.loads(data)
    return status, data


def export_body(source, name, fmt="txt"):
    return {"name": name, "sendEmailOnError": "false", "format": fmt, "doOCR": "true", "ocrLang": "en-us",
            "asset": {"source": source}, "output_mode": "asset"}


def create_body(source, name):
    return {"name": name, "sendEmailOnError": "false", "doOCR": "true", "synchronous": "true",
            "asset": {"source": source}, "output_mode": "asset"}


def image(kind, size):
    from PIL import Image
    out = io.BytesIO()
    Image.new("RGB", size, (200, 30, 30)).save(out, kind, dpi=(72, 72))
    return out.getvalue()


def stored(server, token, asset_id):
    _, _, dl = server.call("GET", "/api/session/download_token", token=token)
    status, _, data = server.call("GET", f"/download/assets/{asset_id}", auth="Download " + dl["download_token"])
    assert status == 200
    return data


def corpus_files(count, encrypted=False, pages=None):
    with open(os.path.join(CORPUS, "manifest.json")) as f:
        files = json.load(f)["files"]
    chosen = [e for e in files if e["encrypted"] == encrypted and not e["broken"] and e["qpdf_check"]["exit"] == 0
              and e["size"] < 300_000 and (not encrypted or e["user_password"] == "")
              and (pages is None or e["pages"] in pages)]
    return [os.path.join(CORPUS, e["path"]) for e in sorted(chosen, key=lambda e: e["path"])[:count]]


def test_directory_lists_and_account_answers(server, user):
    name, token, _, _ = user
    status, body = call(server, "GET", "/makefolio/api/base_uris")
    base = f"https://localhost:{server.port}/"
    assert status == 200 and (body["api"], body["kys"], body["users"]) == (
        base + "makefolio/api/", base + "ids/", base + "makefolio/")
    assert len(call(server, "GET", "/makefolio/api/sendfolio/locales")[1]["locales"]) == 13
    status, formats = call(server, "GET", "/makefolio/api/sendfolio/target_formats?validated=1", token=token)
    assert status == 200 and set(formats) == {"txt", "rtf", "png", "jpeg"} and "docx" not in formats
    assert call(server, "GET", "/makefolio/api/sendfolio/target_formats")[0] == 401
    listed = {k.lower() for e in call(server, "GET", "/makefolio/api/makefolio/file_formats")[1]["file_formats"]
              for k in e}
    assert {"png", "jpg", "jpeg", "tiff", "ps", "gif", "bmp"} <= listed and "docx" not in listed
    assert call(server, "GET", "/makefolio/users/me/identity", token=token)[1]["email"].lower() == name + "@example.com"
    assert call(server, "GET", "/makefolio/users/me/prefs/qsf", token=token)[1] == {
        "ui_visible": 0, "enabled": 0, "autoupload_allowed": 0}
    assert call(server, "PUT", "/makefolio/users/me/prefs/qsf", {"enabled": True}, token)[0] == 200
    # Streaming on: automatic uploads allowed with it, unless the account's preferences refuse them.
    assert call(server, "GET", "/makefolio/users/me/prefs/qsf", token=token)[1] == {
        "ui_visible": 0, "enabled": 1, "autoupload_allowed": 1}
    assert call(server, "PUT", "/makefolio/users/me/prefs/qsf", {"autoupload_allowed": False}, token)[0] == 200
    assert call(server, "GET", "/makefolio/users/me/prefs/qsf", token=token)[1]["autoupload_allowed"] == 0
    for bad in ({"enabled": "yes"}, {"other": True}, {}):
        assert call(server, "PUT", "/makefolio/users/me/prefs/qsf", bad, token)[0] == 400


@pytest.mark.parametrize("kind,ext,size", [("PNG", "png", (200, 100)), ("JPEG", "jpg", (300, 150))])
def test_images_become_one_page_pdfs_of_their_size_beside_the_source(server, user, tmp_path, kind, ext, size):
    _, token, root, _ = user
    _, _, up = upload(server, token, root, "photo." + ext, image(kind, size))
    status, body = call(server, "POST", "/makefolio/api/makefolio", create_body(up["id"], "photo.W1.pdf"), token)
    assert status == 200, body
    [made] = body["assets"]
    assert made["name"] == "photo.W1.pdf" and made["parent_id"] == root and made["size"] > 0
    pdf = tmp_path / "made.pdf"
    pdf.write_bytes(stored(server, token, made["asset"]["source"]))
    info = subprocess.run(["pdfinfo", str(pdf)], capture_output=True, text=True, check=True).stdout
    assert re.search(r"^Pages:\s+1$", info, re.M)
    assert re.search(rf"^Page size:\s+{size[0]} x {size[1]} pts$", info, re.M)
    # And the reader draws it (where the test run names the reader's command line).
    mira = os.environ.get("MIRA_BIN")
    if mira:
        drawn = subprocess.run([mira, "render", str(pdf), "--page", "1", "--dpi", "72", "-o", str(tmp_path / "made.png")],
                               capture_output=True, text=True, timeout=120)
        assert drawn.returncode == 0, drawn.stderr
        assert f"size: {size[0]}x{size[1]}" in drawn.stdout


def test_a_transient_upload_converts_into_the_users_root_and_an_unknown_source_is_not_found(server, user):
    _, token, root, _ = user
    body, ctype = multipart([("file", "Scan 1.png", "image/png", image("PNG", (40, 20)))])
    status, _, sc = server.call("POST", "/upload/unmanaged", body, token, {"Content-Type": ctype})
    assert status == 201
    status, made = call(server, "POST", "/makefolio/api/makefolio", create_body(sc["sc_id"], "Scan 1.S1.pdf"), token)
    assert status == 200, made
    [result] = made["assets"]
    assert result["name"] == "Scan 1.S1.pdf" and result["parent_id"] == root
    assert stored(server, token, result["asset"]["source"]).startswith(b"%PDF-")
    # Without a name the transient upload's kind is unknown; another user's id is no source at all.
    body, ctype = multipart([("file", "../bad/name", "image/png", image("PNG", (40, 20)))])
    _, _, nameless = server.call("POST", "/upload/unmanaged", body, token, {"Content-Type": ctype})
    assert call(server, "POST", "/makefolio/api/makefolio", create_body(nameless["sc_id"], "x.S.pdf"), token) == (
        415, {"error": {"code": "UnsupportedType"}})
    assert call(server, "POST", "/makefolio/api/makefolio", create_body("0" * 32, "x.S.pdf"), token)[0] == 404


def test_create_refuses_what_it_cannot_make_and_checks_names(server, user):
    _, token, root, _ = user
    _, _, up = upload(server, token, root, "letter.docx", b"PK\x03\x04 not really")
    assert call(server, "POST", "/makefolio/api/makefolio", create_body(up["id"], "letter.W.pdf"), token) == (
        415, {"error": {"code": "UnsupportedType"}})
    _, _, png = upload(server, token, root, "p.png", image("PNG", (10, 10)))
    for name in ("../../escape.pdf", "a/b.pdf", "", None):
        assert call(server, "POST", "/makefolio/api/makefolio", create_body(png["id"], name), token)[0] == 400
    status, body = call(server, "POST", "/makefolio/api/makefolio", {**create_body(png["id"], "p.X.pdf"),
                                                                     "doOCR": True}, token)
    assert status == 400  # the flags are the strings "true" and "false"


def test_text_exports_give_the_text_of_pdftotext(server, user, tmp_path):
    _, token, root, _ = user
    files = corpus_files(10)
    assert len(files) == 10
    for i, path in enumerate(files):
        with open(path, "rb") as f:
            _, _, up = upload(server, token, root, f"doc{i}.pdf", f.read())
        status, body = call(server, "POST", "/makefolio/api/sendfolio", export_body(up["id"], f"doc{i}.W.txt"), token)
        assert status == 200, (path, body)
        got = stored(server, token, body["assets"][0]["asset"]["source"])
        out = tmp_path / f"{i}.txt"
        subprocess.run(["pdftotext", "-enc", "UTF-8", path, str(out)], check=True)
        assert got == out.read_bytes(), path


def test_page_image_export_gives_one_image_per_page_and_rtf_holds_the_text(server, user):
    _, token, root, _ = user
    [path] = corpus_files(1, pages=(2, 3, 4))
    pages = int(subprocess.run(["qpdf", "--show-npages", path], capture_output=True, text=True).stdout)
    with open(path, "rb") as f:
        _, _, up = upload(server, token, root, "pages.pdf", f.read())
    status, body = call(server, "POST", "/makefolio/api/sendfolio", export_body(up["id"], "pages.W.png", "png"), token)
    assert status == 200 and len(body["assets"]) == pages
    for made in body["assets"]:
        assert stored(server, token, made["asset"]["source"])[:8] == b"\x89PNG\r\n\x1a\n"
    status, body = call(server, "POST", "/makefolio/api/sendfolio", export_body(up["id"], "pages.W.rtf", "rtf"), token)
    assert status == 200 and stored(server, token, body["assets"][0]["asset"]["source"]).startswith(b"{\\rtf1")


def test_export_refusals(server, user):
    _, token, root, _ = user
    [encrypted] = corpus_files(1, encrypted=True)
    with open(encrypted, "rb") as f:
        _, _, up = upload(server, token, root, "locked.pdf", f.read())
    assert call(server, "POST", "/makefolio/api/sendfolio", export_body(up["id"], "locked.W.txt"), token) == (
        415, {"error": {"code": "SourceIsEncrypted"}})
    assert call(server, "POST", "/makefolio/api/sendfolio", export_body(up["id"], "x.W.docx", "docx"), token) == (
        415, {"error": {"code": "Error"}})
    _, _, broken = upload(server, token, root, "broken.pdf", b"%PDF-1.4 nothing else")
    assert call(server, "POST", "/makefolio/api/sendfolio", export_body(broken["id"], "b.W.txt"), token)[1] == {
        "error": {"code": "DocumentCorrupted"}}
    assert call(server, "POST", "/makefolio/api/sendfolio", export_body("0" * 32, "n.W.txt"), token)[0] == 404
    assert call(server, "POST", "/makefolio/api/sendfolio", {**export_body(up["id"], "m.W.txt"), "format": None},
                token)[0] == 400


def test_a_converter_past_its_time_limit_answers_504(state_root):
    state = new_state(state_root, "slow")
    slow = Server(state, "--convert-seconds", "0.001")
    try:
        from conftest import Accounts
        accounts = Accounts(state)
        token = accounts.token(accounts.add())
        _, _, folders = slow.call("GET", "/api/system_folders", token=token)
        with open(corpus_files(1)[0], "rb") as f:
            _, _, up = upload(slow, token, folders["root"]["id"], "slow.pdf", f.read())
        assert call(slow, "POST", "/makefolio/api/sendfolio", export_body(up["id"], "s.W.txt"), token) == (
            504, {"error": {"code": "TimeOut"}})
    finally:
        slow.stop()


def test_a_conversion_whose_client_left_still_keeps_its_result_under_the_asked_for_name(state_root, tmp_path):
    # The application closed while the service converted: the result is stored all the same, for
    # the next launch to find by its name.
    state = new_state(state_root, "left")
    slow_text = tmp_path / "slow-mira"
    slow_text.write_text("#!/bin/sh\nsleep 2\nprintf 'converted text' > \"$4\"\n")
    slow_text.chmod(0o755)
    server = Server(state, "--mira", str(slow_text))
    try:
        from conftest import Accounts
        accounts = Accounts(state)
        token = accounts.token(accounts.add())
        _, _, folders = server.call("GET", "/api/system_folders", token=token)
        with open(corpus_files(1)[0], "rb") as f:
            _, _, up = upload(server, token, folders["root"]["id"], "left.pdf", f.read())
        conn = server.connect(timeout=0.5)
        conn.request("POST", "/makefolio/api/sendfolio", body=json.dumps(export_body(up["id"], "left.W7.txt")).encode(),
                     headers={"Authorization": "Bearer " + token, "Content-Type": QLX})
        with pytest.raises(OSError):
            conn.getresponse()  # the client gives up before the answer
        conn.close()
        found = []
        for _ in range(100):
            _, _, listing = server.call("GET", "/api/folders/" + folders["root"]["id"], token=token)
            found = [m for m in listing["members"] if m["name"] == "left.W7.txt"]
            if found:
                break
            time.sleep(0.1)
        assert len(found) == 1
        assert stored(server, token, found[0]["id"]) == b"converted text"
    finally:
        server.stop()
