"""The store protocol as the client speaks it, with its refusals."""
import hashlib
import json
import os

import pytest

from conftest import MEDIA_TYPE, multipart, record_secret, upload

PDF = b"%PDF-1.4\n1 0 obj<<>>endobj\ntrailer<<>>\n%%EOF\n"


def test_discovery_answers_six_https_addresses_of_this_server(server):
    status, r, body = server.call("GET", "/base_uris")
    assert status == 200 and r.getheader("Content-Type") == MEDIA_TYPE
    assert set(body) == {"api", "upload", "download", "kys", "users", "send_api"}
    for url in body.values():
        assert url == f"https://localhost:{server.port}/{url.split('/')[3]}/"


def test_root_and_system_folders(server, user):
    _, token, root, auto = user
    assert server.call("GET", "/api/root", token=token)[2] == {"id": root}
    assert len(root) == 32 and int(root, 16) >= 0 and root != auto


def test_listing_entity_tag_revalidates_and_changes_after_a_change(server, user):
    _, token, root, _ = user
    path = f"/api/folders/{root}?metadata=name,%20size,%20content_type"
    status, r, listing = server.call("GET", path, token=token)
    etag = r.getheader("Etag")
    assert status == 200 and etag and listing["members"] == []
    status, r, body = server.call("GET", path, token=token, headers={"If-None-Match": etag})
    assert (status, body) == (304, b"")
    upload(server, token, root, "a.pdf", PDF)
    status, r, listing = server.call("GET", path, token=token, headers={"If-None-Match": etag})
    assert status == 200 and r.getheader("Etag") != etag
    [member] = listing["members"]
    assert set(member) == {"id", "name", "size", "content_type"}
    assert (member["name"], member["size"]) == ("a.pdf", len(PDF))


def test_folder_creation_listing_and_deletion(server, user):
    _, token, root, _ = user
    status, _, made = server.call("POST", f"/api/folders/{root}", {"name": "Work", "on_dup_name": "error"}, token)
    assert status == 201
    status, _, body = server.call("POST", f"/api/folders/{root}", {"name": "Work", "on_dup_name": "error"}, token)
    assert (status, body) == (400, {"error": {"code": "DuplicateName"}})
    asset = upload(server, token, made["id"], "in.pdf", PDF)[2]["id"]
    members = server.call("GET", f"/api/folders/{root}", token=token)[2]["members"]
    assert [(m["name"], m["content_type"]) for m in members] == [("Work", "application/vnd.talvo.Nimbolt.folder")]
    assert server.call("DELETE", f"/api/folders/{made['id']}", token=token)[0] == 204
    assert server.call("GET", f"/api/folders/{made['id']}", token=token)[0] == 404
    assert server.call("GET", f"/api/assets/{asset}/rooted", token=token)[0] == 404
    assert server.call("DELETE", f"/api/folders/{root}", token=token)[0] == 403


def test_metadata_rename_in_both_duplicate_modes_and_move(server, user):
    _, token, root, auto = user
    upload(server, token, root, "b.pdf", PDF)
    other = upload(server, token, root, "c.pdf", PDF)[2]["id"]
    put = lambda key, value, mode: server.call("PUT", f"/api/assets/{other}/metadata/{key}",
                                               {"value": value, "on_dup_name": mode}, token)
    assert put("name", "b.pdf", "error")[:3:2] == (400, {"error": {"code": "DuplicateName"}})
    assert put("name", "b.pdf", "auto_rename")[:3:2] == (200, {"renamed_to": "b (1).pdf"})
    assert put("name", "d.pdf", "error")[:3:2] == (200, {})
    upload(server, token, auto, "d.pdf", PDF)
    assert put("parent_id", auto, "auto_rename")[:3:2] == (200, {"renamed_to": "d (1).pdf"})
    assert put("last_pagenum", 7, "error")[0] == 200
    assert put("last_access", -1, "error")[0] == 200
    [found] = server.call("POST", "/api/search", {"q": {"object_id": {"$in": [other]}}}, token)[2]["results"]
    assert (found["parent_id"], found["last_pagenum"], found["rooted"]) == (auto, 7, False)
    assert found["last_access"] and put("colour", "red", "error")[0] == 400


def test_promotion_moves_into_the_root_and_renames(server, user):
    _, token, root, auto = user
    upload(server, token, root, "e.pdf", PDF)
    asset = upload(server, token, auto, "e.pdf", PDF)[2]["id"]
    assert server.call("GET", f"/api/assets/{asset}/rooted", token=token)[2] == {"rooted": False}
    status, _, body = server.call("PUT", f"/api/assets/{asset}/rooted", {"rooted": True}, token)
    assert (status, body) == (200, {"renamed_to": "e (1).pdf"})
    assert server.call("GET", f"/api/assets/{asset}/rooted", token=token)[2] == {"rooted": True}
    names = [m["name"] for m in server.call("GET", f"/api/folders/{root}", token=token)[2]["members"]]
    assert names == ["e (1).pdf", "e.pdf"]


@pytest.fixture
def library(server, user):
    _, token, root, auto = user
    ids = {}
    for name, parent, data in [("alpha.pdf", root, b"1"), ("beta.pdf", root, b"22"),
                               ("alphabet.txt", auto, b"333"), ("gamma.pdf", auto, b"1")]:
        ids[name] = upload(server, token, parent, name, data)[2]["id"]
    for name in ("beta.pdf", "alpha.pdf"):  # alpha is the most recently used
        server.call("PUT", f"/api/assets/{ids[name]}/metadata/last_access", {"value": -1}, token)
    return token, root, auto, ids


@pytest.mark.parametrize("query, expected", [
    ({"q": {"object_id": {"$in": "IDS:alpha.pdf,gamma.pdf"}}, "sort": {"name": 1}}, ["alpha.pdf", "gamma.pdf"]),
    ({"q": {"last_access": {"$gt": 0}}, "sort": {"last_access": 0}}, ["alpha.pdf", "beta.pdf"]),
    ({"q": {"name": "alpha*"}, "sort": {"name": 0}}, ["alphabet.txt", "alpha.pdf"]),
    ({"q": {"name": "*.pdf"}, "sort": {"size": 1, "name": 1}, "pagesize": 2}, ["alpha.pdf", "gamma.pdf"]),
    ({"q": {"name": "alpha.pdf"}}, ["alpha.pdf"]),
    ({"q": {"name": "alpha.*x"}}, []),
    ({"q": {"parent_id": "AUTO"}, "sort": {"name": 1}}, ["alphabet.txt", "gamma.pdf"]),
    ({"q": {"md5_digest": hashlib.md5(b"1").hexdigest()}, "sort": {"name": 1}}, ["alpha.pdf", "gamma.pdf"]),
])
def test_search_operators_sort_and_page_size(server, library, query, expected):
    token, root, auto, ids = library
    text = json.dumps(query).replace('"AUTO"', json.dumps(auto))
    query = json.loads(text)
    selection = query["q"].get("object_id")
    if selection:
        selection["$in"] = [ids[n] for n in selection["$in"][4:].split(",")]
    query["metadata"] = ["name", "size"]
    status, _, body = server.call("POST", "/api/search", query, token)
    assert status == 200
    assert [r["name"] for r in body["results"]] == expected
    assert all(set(r) == {"id", "name", "size"} for r in body["results"])


def test_download_needs_the_download_token(server, library):
    token, _, _, ids = library
    download = server.call("GET", "/api/session/download_token", token=token)[2]["download_token"]
    record_secret(download)
    path = f"/download/assets/{ids['beta.pdf']}"
    assert server.call("GET", path, auth="Download " + download)[::2] == (200, b"22")
    assert server.call("GET", path, token=token)[0] == 401
    assert server.call("GET", path, auth="Download x" + download)[0] == 401
    assert server.call("GET", "/download/assets/" + "0" * 32, auth="Download " + download)[0] == 404


def test_uploads_replace_unmanaged_and_public_parcel(server, user):
    _, token, root, _ = user
    status, _, made = upload(server, token, root, "f.pdf", PDF, page=3)
    assert status == 201 and set(made) == {"id"}
    assert upload(server, token, root, "f.pdf", PDF)[2]["renamed_to"] == "f (1).pdf"
    body, ctype = multipart([("file", "f.pdf", "application/pdf", b"new content")])
    status, _, _ = server.call("PUT", f"/upload/assets/{made['id']}", body, token, {"Content-Type": ctype})
    assert status == 200
    [found] = server.call("POST", "/api/search", {"q": {"object_id": {"$in": [made["id"]]}}}, token)[2]["results"]
    assert (found["size"], found["md5_digest"], found["last_pagenum"]) == \
        (11, hashlib.md5(b"new content").hexdigest(), 3)
    body, ctype = multipart([("file", "x.docx", "application/msword", b"doc")])
    status, _, sc = server.call("POST", "/upload/unmanaged", body, token, {"Content-Type": ctype})
    assert status == 201 and len(sc["sc_id"]) == 32
    parcel = {"files": [{"id": made["id"], "name": "f.pdf", "size": 11, "content_type": None}],
              "recipients": ["PARCEL_PUBLIC_SHARING"], "email_subject": ""}
    status, _, answer = server.call("POST", "/send/parcels", parcel, token,
                                    {"Content-Type": "application/json; charset=UTF-8"})
    url = answer["parcel"]["invitations"][0]["preview_url"]
    record_secret(url.rsplit("/", 1)[1])
    assert status == 201 and url.startswith(f"https://localhost:{server.port}/send/preview/")
    assert server.call("GET", url.split(str(server.port), 1)[1])[::2] == (200, b"new content")
    assert server.call("GET", "/send/preview/nothing")[0] == 404


def test_cohorts_come_from_the_server_setting(server):
    assert server.call("GET", "/users/users/anon/cohorts")[::2] == (200, {"qsf-mobile-ui": "enabled"})


@pytest.mark.parametrize("name", ["", ".", "..", "a/b", "a\x00b", "tab\there", "del\x7f", "x" * 256, "é" * 128])
def test_illegal_names_are_refused(server, user, name):
    _, token, root, _ = user
    status, _, body = server.call("POST", f"/api/folders/{root}", {"name": name, "on_dup_name": "error"}, token)
    assert (status, body) == (400, {"error": {"code": "IllegalName"}})
    assert upload(server, token, root, name, PDF)[::2] == (400, {"error": {"code": "IllegalName"}})


def test_longest_legal_name_and_dot_names_are_kept(server, user):
    _, token, root, _ = user
    for name in ("x" * 255, ".hidden", "..pdf"):
        assert upload(server, token, root, name, PDF)[0] == 201


@pytest.mark.parametrize("method, path, body", [
    ("GET", "/api/folders/{missing}", None),
    ("DELETE", "/api/assets/{missing}", None),
    ("GET", "/api/assets/{missing}/rooted", None),
    ("PUT", "/api/assets/{missing}/metadata/name", {"value": "z.pdf"}),
    ("POST", "/api/folders/{other_root}", {"name": "mine"}),
    ("GET", "/api/folders/../../etc", None),
    ("GET", "/api/nothing/here", None),
])
def test_unknown_and_foreign_objects_are_not_found(server, user, method, path, body):
    _, token, _, _ = user
    other = server.accounts.add()
    other_root = server.call("GET", "/api/root", token=server.accounts.token(other))[2]["id"]
    status, _, answer = server.call(method, path.format(missing="f" * 32, other_root=other_root), body, token)
    assert (status, answer) == (404, {"error": {"code": "ObjectNotFound"}})


def test_missing_expired_and_revoked_tokens_get_401(server, user):
    name, token, _, _ = user
    expired = server.accounts.token(name, expires_in=0)
    for auth in [None, "Bearer " + expired, "Bearer nonsense", "Download " + token]:
        assert server.call("GET", "/api/root", auth=auth)[0] == 401
    from conftest import run, SERVER
    run(SERVER, "token", name, "--state", server.state, "--revoke-all")
    assert server.call("GET", "/api/root", token=token)[::2] == (401, {"error": {"code": "Unauthorized"}})


def test_quotas_refuse_uploads(server):
    for quota, code in [({"quota_bytes": 100}, "StorageLimitExceeded"), ({"quota_files": 1}, "QuotaExceeded")]:
        name = server.accounts.add(**quota)
        token = server.accounts.token(name)
        root = server.call("GET", "/api/root", token=token)[2]["id"]
        assert upload(server, token, root, "one.pdf", b"x" * 60)[0] == 201
        assert upload(server, token, root, "two.pdf", b"x" * 60)[::2] == (403, {"error": {"code": code}})


def test_bodies_are_bounded_and_a_refused_upload_leaves_no_blob(server, user):
    _, token, root, _ = user
    status, _, body = server.call("POST", "/api/search", b"{" + b" " * (1024 * 1024 + 10) + b"}", token,
                                  {"Content-Type": MEDIA_TYPE})
    assert (status, body) == (413, {"error": {"code": "RequestTooLarge"}})
    blobs = os.path.join(server.state, "blobs")
    before = sorted(os.listdir(blobs)), os.listdir(os.path.join(blobs, "tmp"))
    assert upload(server, token, root, "big.pdf", b"\0" * (4 * 1024 * 1024 + 1))[::2] == \
        (413, {"error": {"code": "RequestTooLarge"}})
    assert (sorted(os.listdir(blobs)), os.listdir(os.path.join(blobs, "tmp"))) == before
    for bad in [b"not json", b"[1, 2]"]:
        assert server.call("POST", "/api/search", bad, token, {"Content-Type": MEDIA_TYPE})[0] == 400


@pytest.mark.parametrize("query", [{"q": []}, {"q": {"size": 3}}, {"q": {"name": {"$in": ["a"]}}},
                                   {"q": {"object_id": {"$in": [["a"]]}}}, {"q": {"last_access": {"$gt": "0"}}},
                                   {"pagesize": 0}, {"sort": {"name": 2}}, {"metadata": "name"}])
def test_malformed_searches_are_refused(server, user, query):
    assert server.call("POST", "/api/search", query, user[1])[::2] == (400, {"error": {"code": "InvalidQuery"}})
