"""The cloud store protocol: discovery, folders, assets, search, downloads, uploads, parcels."""
import json
import re
import secrets
import time

from aiohttp import web
from aiohttp.http_exceptions import HttpProcessingError

from .store import (FOLDER_TYPE, BlobWriter, StoreError, check_name, digest, new_id,
                    numbered_name, utc_text)

MEDIA_TYPE = "application/vnd.talvo.Nimbolt+json;version=1; charset=utf-8"
JSON_LIMIT = 1024 * 1024
ALL_FIELDS = ("name", "size", "content_type", "modified", "last_pagenum", "bookmarks", "shared",
              "parent_id", "last_access", "md5_digest", "rooted")
SORT_KEYS = ("name", "size", "modified", "last_access")
CHUNK = 256 * 1024


def answer(body, status=200, headers=None):
    return web.Response(status=status, body=json.dumps(body).encode(),
                        headers={"Content-Type": MEDIA_TYPE, **(headers or {})})


def refusal(status, code):
    return answer({"error": {"code": code}}, status)


async def read_json(request):
    """The request's JSON object, read to at most 1 MiB."""
    if request.content_length is not None and request.content_length > JSON_LIMIT:
        raise StoreError(413, "RequestTooLarge")
    data = await request.content.read(JSON_LIMIT + 1)
    if len(data) > JSON_LIMIT:
        raise StoreError(413, "RequestTooLarge")
    try:
        body = json.loads(data)
    except ValueError:
        raise StoreError(400, "InvalidRequest")
    if not isinstance(body, dict):
        raise StoreError(400, "InvalidRequest")
    return body


class Protocol:
    def __init__(self, store, config):
        self.store = store
        self.config = config  # max_upload, cohorts, base (https://localhost:PORT/)

    def routes(self):
        return [
            # The application asks below the store's master address (https://HOST/api/), tests
            # that name the server by its root ask at the root.
            web.get("/base_uris", self.base_uris),
            web.get("/api/base_uris", self.base_uris),
            web.get("/api/root", self.authed(self.root)),
            web.get("/api/system_folders", self.authed(self.system_folders)),
            web.get("/api/folders/{id}", self.authed(self.list_folder)),
            web.post("/api/folders/{id}", self.authed(self.create_folder)),
            web.delete("/api/folders/{id}", self.authed(self.delete_folder)),
            web.delete("/api/assets/{id}", self.authed(self.delete_asset)),
            web.put("/api/folders/{id}/metadata/{key}", self.authed(self.put_folder_metadata)),
            web.put("/api/assets/{id}/metadata/{key}", self.authed(self.put_asset_metadata)),
            web.get("/api/assets/{id}/rooted", self.authed(self.get_rooted)),
            web.put("/api/assets/{id}/rooted", self.authed(self.put_rooted)),
            web.post("/api/search", self.authed(self.search)),
            web.get("/api/session/download_token", self.authed(self.download_token)),
            web.get("/download/assets/{id}", self.download),
            web.post("/upload/assets", self.authed(self.upload_new)),
            web.put("/upload/assets/{id}", self.authed(self.upload_replace)),
            web.post("/upload/unmanaged", self.authed(self.upload_unmanaged)),
            web.post("/send/parcels", self.authed(self.parcel)),
            web.get("/send/preview/{token}", self.preview),
            web.get("/users/users/anon/cohorts", self.cohorts),
        ]

    # --- authorisation ------------------------------------------------------------------------

    def authed(self, handler):
        async def run(request):
            header = request.headers.get("Authorization", "")
            user = None
            if header.startswith("Bearer "):
                user = self.store.user_for_access_token(header[7:])
            if user is None:
                return refusal(401, "Unauthorized")
            try:
                return await handler(request, user)
            except StoreError as e:
                return refusal(e.status, e.code)
        return run

    # --- discovery and account-level answers --------------------------------------------------

    async def base_uris(self, request):
        base = self.config["base"]
        return answer({"api": base + "api/", "upload": base + "upload/",
                       "download": base + "download/", "kys": base + "ids/",
                       "users": base + "users/", "send_api": base + "send/"})

    async def cohorts(self, request):
        return answer(dict(self.config["cohorts"]))

    async def root(self, request, user):
        return answer({"id": user["root_id"]})

    async def system_folders(self, request, user):
        return answer({"root": {"id": user["root_id"]}, "auto_upload": {"id": user["auto_upload_id"]}})

    # --- records ------------------------------------------------------------------------------

    def folder(self, user, folder_id):
        row = self.store.one("SELECT * FROM folders WHERE id=? AND owner=?", folder_id, user["id"])
        if row is None:
            raise StoreError(404, "ObjectNotFound")
        return row

    def asset(self, user, asset_id):
        row = self.store.one("SELECT * FROM assets WHERE id=? AND owner=?", asset_id, user["id"])
        if row is None:
            raise StoreError(404, "ObjectNotFound")
        return row

    @staticmethod
    def folder_record(row):
        return {"id": row["id"], "name": row["name"], "size": 0, "content_type": FOLDER_TYPE,
                "modified": utc_text(row["modified"]), "parent_id": row["parent"],
                "bookmarks": "[]", "shared": False}

    @staticmethod
    def asset_record(row):
        record = {"id": row["id"], "name": row["name"], "size": row["size"],
                  "content_type": row["content_type"], "modified": utc_text(row["modified"]),
                  "last_pagenum": row["last_pagenum"], "bookmarks": "[]", "shared": False,
                  "parent_id": row["parent"], "md5_digest": row["md5_digest"],
                  "rooted": bool(row["rooted"])}
        if row["last_access"]:
            record["last_access"] = utc_text(row["last_access"])
        return record

    @staticmethod
    def select(record, fields):
        if fields is None:
            return record
        return {k: v for k, v in record.items() if k in fields or k == "id"}

    def name_taken(self, parent, name, but=None):
        return self.store.one("SELECT id FROM folders WHERE parent=? AND name=? AND id IS NOT ? "
                              "UNION SELECT id FROM assets WHERE parent=? AND name=? AND id IS NOT ?",
                              parent, name, but, parent, name, but) is not None

    def free_name(self, parent, name, on_dup, but=None):
        """The name to use in `parent`: `name`, or with "auto_rename" the first free "name (n)"."""
        if not self.name_taken(parent, name, but):
            return name
        if on_dup != "auto_rename":
            raise StoreError(400, "DuplicateName")
        n = 1
        while self.name_taken(parent, numbered_name(name, n), but):
            n += 1
        renamed = numbered_name(name, n)
        return check_name(renamed)

    def touch(self, db, *folder_ids):
        for f in {f for f in folder_ids if f}:
            db.execute("UPDATE folders SET revision=revision+1, modified=? WHERE id=?",
                       (time.time(), f))

    def in_root_tree(self, user, folder_id):
        while folder_id is not None:
            if folder_id == user["root_id"]:
                return True
            row = self.store.one("SELECT parent FROM folders WHERE id=?", folder_id)
            folder_id = row["parent"] if row else None
        return False

    # --- folders ------------------------------------------------------------------------------

    async def list_folder(self, request, user):
        row = self.folder(user, request.match_info["id"])
        etag = f'"{row["id"]}.{row["revision"]}"'
        wanted = request.headers.get("If-None-Match")
        if wanted is not None and (wanted.strip() == "*" or
                                   etag in [t.strip().removeprefix("W/") for t in wanted.split(",")]):
            return web.Response(status=304, headers={"Etag": etag})
        fields = request.query.get("metadata")
        fields = None if fields is None else {f.strip() for f in fields.split(",") if f.strip()}
        members = [self.select(self.folder_record(f), fields) for f in
                   self.store.all("SELECT * FROM folders WHERE parent=? ORDER BY name", row["id"])]
        members += [self.select(self.asset_record(a), fields) for a in
                    self.store.all("SELECT * FROM assets WHERE parent=? ORDER BY name", row["id"])]
        listing = self.folder_record(row)
        listing["members"] = members
        return answer(listing, headers={"Etag": etag})

    async def create_folder(self, request, user):
        body = await read_json(request)
        parent = self.folder(user, request.match_info["id"])
        name = check_name(body.get("name"))
        folder_id = new_id()
        with self.store.tx() as db:
            name = self.free_name(parent["id"], name, body.get("on_dup_name", "error"))
            db.execute("INSERT INTO folders (id, owner, parent, name, modified) VALUES (?,?,?,?,?)",
                       (folder_id, user["id"], parent["id"], name, time.time()))
            self.touch(db, parent["id"])
        return answer({"id": folder_id, "name": name}, 201)

    async def delete_folder(self, request, user):
        row = self.folder(user, request.match_info["id"])
        if row["parent"] is None:
            raise StoreError(403, "Forbidden")
        blobs = []
        with self.store.tx() as db:
            pending = [row["id"]]
            while pending:
                f = pending.pop()
                pending += [c["id"] for c in self.store.all("SELECT id FROM folders WHERE parent=?", f)]
                blobs += [a["blob"] for a in self.store.all("SELECT blob FROM assets WHERE parent=?", f)]
                db.execute("DELETE FROM parcels WHERE asset_id IN (SELECT id FROM assets WHERE parent=?)", (f,))
                db.execute("DELETE FROM assets WHERE parent=?", (f,))
                db.execute("DELETE FROM folders WHERE id=?", (f,))
            self.touch(db, row["parent"])
        for blob in blobs:
            self.store.release_blob(blob)
        return web.Response(status=204)

    async def delete_asset(self, request, user):
        row = self.asset(user, request.match_info["id"])
        with self.store.tx() as db:
            db.execute("DELETE FROM assets WHERE id=?", (row["id"],))
            db.execute("DELETE FROM parcels WHERE asset_id=?", (row["id"],))
            self.touch(db, row["parent"])
        self.store.release_blob(row["blob"])
        return web.Response(status=204)

    # --- metadata -----------------------------------------------------------------------------

    async def put_folder_metadata(self, request, user):
        body = await read_json(request)  # read first: the rows below are current when changed
        row = self.folder(user, request.match_info["id"])
        if row["parent"] is None:
            raise StoreError(403, "Forbidden")
        key = request.match_info["key"]
        value, on_dup = body.get("value"), body.get("on_dup_name", "error")
        with self.store.tx() as db:
            if key == "name":
                name = self.free_name(row["parent"], check_name(value), on_dup, but=row["id"])
                db.execute("UPDATE folders SET name=? WHERE id=?", (name, row["id"]))
                self.touch(db, row["parent"], row["id"])
            elif key == "parent_id":
                target = self.folder(user, value) if isinstance(value, str) else None
                if target is None:
                    raise StoreError(400, "InvalidRequest")
                cursor = target["id"]
                while cursor is not None:  # a folder never moves into itself
                    if cursor == row["id"]:
                        raise StoreError(400, "InvalidRequest")
                    cursor = self.store.one("SELECT parent FROM folders WHERE id=?", cursor)["parent"]
                name = self.free_name(target["id"], row["name"], on_dup, but=row["id"])
                db.execute("UPDATE folders SET parent=?, name=? WHERE id=?", (target["id"], name, row["id"]))
                self.touch(db, row["parent"], target["id"])
            else:
                raise StoreError(400, "InvalidMetadataKey")
        renamed = name != (value if key == "name" else row["name"])
        return answer({"renamed_to": name} if renamed else {})

    async def put_asset_metadata(self, request, user):
        body = await read_json(request)
        row = self.asset(user, request.match_info["id"])
        key = request.match_info["key"]
        value, on_dup = body.get("value"), body.get("on_dup_name", "error")
        renamed = None
        with self.store.tx() as db:
            if key == "name":
                name = self.free_name(row["parent"], check_name(value), on_dup, but=row["id"])
                renamed = name if name != value else None
                db.execute("UPDATE assets SET name=? WHERE id=?", (name, row["id"]))
                self.touch(db, row["parent"])
            elif key == "parent_id":
                target = self.folder(user, value) if isinstance(value, str) else None
                if target is None:
                    raise StoreError(400, "InvalidRequest")
                name = self.free_name(target["id"], row["name"], on_dup, but=row["id"])
                renamed = name if name != row["name"] else None
                db.execute("UPDATE assets SET parent=?, name=?, rooted=? WHERE id=?",
                           (target["id"], name, int(self.in_root_tree(user, target["id"])), row["id"]))
                self.touch(db, row["parent"], target["id"])
            elif key == "last_pagenum":
                if not isinstance(value, int) or isinstance(value, bool):
                    raise StoreError(400, "InvalidRequest")
                db.execute("UPDATE assets SET last_pagenum=? WHERE id=?", (value, row["id"]))
                self.touch(db, row["parent"])
            elif key == "last_access":
                if not isinstance(value, (int, float)) or isinstance(value, bool):
                    raise StoreError(400, "InvalidRequest")
                # -1 asks for the server's clock; other numbers are seconds since 1970.
                stamp = time.time() if value < 0 else float(value)
                db.execute("UPDATE assets SET last_access=? WHERE id=?", (stamp, row["id"]))
                self.touch(db, row["parent"])
            else:
                raise StoreError(400, "InvalidMetadataKey")
        return answer({"renamed_to": renamed} if renamed else {})

    async def get_rooted(self, request, user):
        return answer({"rooted": bool(self.asset(user, request.match_info["id"])["rooted"])})

    async def put_rooted(self, request, user):
        """Promotion: a rooted asset sits in the user's root folder, renamed when its name is taken."""
        body = await read_json(request)
        row = self.asset(user, request.match_info["id"])
        rooted = body.get("rooted")
        if not isinstance(rooted, bool):
            raise StoreError(400, "InvalidRequest")
        if not rooted or row["rooted"]:
            with self.store.tx() as db:
                db.execute("UPDATE assets SET rooted=? WHERE id=?", (int(rooted), row["id"]))
            return answer({})
        root = user["root_id"]
        with self.store.tx() as db:
            name = self.free_name(root, row["name"], "auto_rename", but=row["id"])
            db.execute("UPDATE assets SET parent=?, name=?, rooted=1 WHERE id=?", (root, name, row["id"]))
            self.touch(db, row["parent"], root)
        return answer({"renamed_to": name} if name != row["name"] else {})

    # --- search -------------------------------------------------------------------------------

    async def search(self, request, user):
        body = await read_json(request)
        q = body.get("q", {})
        if not isinstance(q, dict):
            raise StoreError(400, "InvalidQuery")
        tests = [self.condition(field, operand) for field, operand in q.items()]
        fields = body.get("metadata")
        if fields is not None and not (isinstance(fields, list) and all(isinstance(f, str) for f in fields)):
            raise StoreError(400, "InvalidQuery")
        pagesize = body.get("pagesize", 100)
        if not isinstance(pagesize, int) or isinstance(pagesize, bool) or not 0 < pagesize <= 1000:
            raise StoreError(400, "InvalidQuery")
        sort = body.get("sort", {})
        if not isinstance(sort, dict) or any(k not in SORT_KEYS or v not in (0, 1) for k, v in sort.items()):
            raise StoreError(400, "InvalidQuery")
        rows = [(self.asset_record(a), a) for a in
                self.store.all("SELECT * FROM assets WHERE owner=?", user["id"])]
        rows += [(self.folder_record(f), f) for f in
                 self.store.all("SELECT * FROM folders WHERE owner=? AND parent IS NOT NULL", user["id"])]
        found = [(rec, row) for rec, row in rows if all(t(rec, row) for t in tests)]
        for key, order in reversed(list(sort.items())):  # 0 descending, 1 ascending
            found.sort(key=lambda pair: self.sort_value(pair[1], key), reverse=(order == 0))
        results = [self.select(rec, None if fields is None else set(fields)) for rec, _ in found[:pagesize]]
        return answer({"results": results})

    @staticmethod
    def sort_value(row, key):
        if key in ("last_access",):
            return row[key] if key in row.keys() else 0
        if key == "size":
            return row["size"] if "size" in row.keys() else 0
        return row[key]

    @staticmethod
    def condition(field, operand):
        column = {"object_id": "id", "parent_id": "parent"}.get(field, field)
        if field == "object_id" and isinstance(operand, dict) and set(operand) == {"$in"} \
                and isinstance(operand["$in"], list) and all(isinstance(i, str) for i in operand["$in"]):
            ids = set(operand["$in"])
            return lambda rec, row: row["id"] in ids
        if field == "last_access" and isinstance(operand, dict) and set(operand) == {"$gt"} \
                and isinstance(operand["$gt"], (int, float)) and not isinstance(operand["$gt"], bool):
            bound = operand["$gt"]
            return lambda rec, row: "last_access" in row.keys() and row["last_access"] > bound
        if field == "name" and isinstance(operand, str):
            pattern = re.compile("".join(".*" if c == "*" else re.escape(c) for c in operand) + r"\Z",
                                 re.DOTALL)
            return lambda rec, row: pattern.match(row["name"]) is not None
        if field in ("parent_id", "md5_digest") and isinstance(operand, str):
            return lambda rec, row: column in row.keys() and row[column] == operand
        raise StoreError(400, "InvalidQuery")

    # --- downloads ----------------------------------------------------------------------------

    async def download_token(self, request, user):
        return answer({"download_token": self.store.issue_download_token(user["id"])})

    async def download(self, request):
        header = request.headers.get("Authorization", "")
        user = self.store.user_for_download_token(header[9:]) if header.startswith("Download ") else None
        if user is None:
            return refusal(401, "Unauthorized")
        row = self.store.one("SELECT * FROM assets WHERE id=? AND owner=?",
                             request.match_info["id"], user["id"])
        if row is None:
            return refusal(404, "ObjectNotFound")
        return self.blob_response(row)

    def blob_response(self, row):
        return web.FileResponse(self.store.blob_path(row["blob"]),
                                headers={"Content-Type": row["content_type"] or "application/octet-stream"})

    # --- uploads ------------------------------------------------------------------------------

    def check_quota(self, user, extra_bytes, extra_files):
        used = self.store.one("SELECT COUNT(*) AS n, COALESCE(SUM(size), 0) AS bytes FROM assets "
                              "WHERE owner=?", user["id"])
        if user["quota_bytes"] is not None and used["bytes"] + extra_bytes > user["quota_bytes"]:
            raise StoreError(403, "StorageLimitExceeded")
        if user["quota_files"] is not None and used["n"] + extra_files > user["quota_files"]:
            raise StoreError(403, "QuotaExceeded")

    async def read_multipart(self, request, want_metadata):
        """(metadata object or None, BlobWriter, file name, content type); the file is streamed."""
        limit = self.config["max_upload"]
        if request.content_length is not None and request.content_length > limit + JSON_LIMIT:
            raise StoreError(413, "RequestTooLarge")
        try:
            reader = await request.multipart()
        except (AssertionError, ValueError, KeyError):
            raise StoreError(400, "InvalidRequest")
        metadata, writer, filename, ctype = None, None, None, None
        try:
            while True:
                part = await reader.next()
                if part is None:
                    break
                if part.name == "metadata" and want_metadata and metadata is None:
                    data = bytearray()
                    while chunk := await part.read_chunk(CHUNK):
                        data += chunk
                        if len(data) > JSON_LIMIT:
                            raise StoreError(413, "RequestTooLarge")
                    try:
                        metadata = json.loads(bytes(data))
                    except ValueError:
                        raise StoreError(400, "InvalidRequest")
                    if not isinstance(metadata, dict):
                        raise StoreError(400, "InvalidRequest")
                elif part.name == "file" and writer is None:
                    filename = part.filename
                    ctype = part.headers.get("Content-Type", "")
                    writer = BlobWriter(self.store, limit)
                    while chunk := await part.read_chunk(CHUNK):
                        writer.write(chunk)
                else:
                    raise StoreError(400, "InvalidRequest")
        except HttpProcessingError:
            if writer:
                writer.discard()
            raise StoreError(400, "InvalidRequest")
        except BaseException:
            if writer:
                writer.discard()
            raise
        if writer is None or (want_metadata and metadata is None):
            raise StoreError(400, "MissingParameter")
        return metadata, writer, filename, ctype

    async def upload_new(self, request, user):
        metadata, writer, filename, ctype = await self.read_multipart(request, True)
        try:
            name = check_name(metadata.get("name", filename))
            parent = self.folder(user, metadata.get("parent_id"))
            page = metadata.get("last_pagenum", -1)
            if not isinstance(page, int) or isinstance(page, bool):
                raise StoreError(400, "InvalidRequest")
            self.check_quota(user, writer.size, 1)
            blob, md5, size = writer.finish()
        finally:
            writer.discard()
        asset_id = new_id()
        try:
            final = self.commit_new(user, parent, name, metadata, ctype, asset_id, size, page, md5, blob)
        except StoreError:
            self.store.release_blob(blob)
            raise
        body = {"id": asset_id}
        if final != name:
            body["renamed_to"] = final
        return answer(body, 201)

    def commit_new(self, user, parent, name, metadata, ctype, asset_id, size, page, md5, blob):
        with self.store.tx() as db:
            final = self.free_name(parent["id"], name, metadata.get("on_dup_name", "error"))
            db.execute("INSERT INTO assets VALUES (?,?,?,?,?,?,?,?,?,?,?,?)",
                       (asset_id, user["id"], parent["id"], final, ctype or "application/octet-stream",
                        size, time.time(), page, 0, int(self.in_root_tree(user, parent["id"])),
                        md5, blob))
            self.touch(db, parent["id"])
        return final

    async def upload_replace(self, request, user):
        self.asset(user, request.match_info["id"])
        _, writer, _, ctype = await self.read_multipart(request, False)
        try:
            row = self.asset(user, request.match_info["id"])  # as it is now, after the transfer
            self.check_quota(user, writer.size - row["size"], 0)
            blob, md5, size = writer.finish()
        finally:
            writer.discard()
        with self.store.tx() as db:
            db.execute("UPDATE assets SET blob=?, md5_digest=?, size=?, modified=? WHERE id=?",
                       (blob, md5, size, time.time(), row["id"]))
            self.touch(db, row["parent"])
        if blob != row["blob"]:
            self.store.release_blob(row["blob"])
        return answer({})

    async def upload_unmanaged(self, request, user):
        _, writer, filename, _ = await self.read_multipart(request, False)
        try:
            blob, _, size = writer.finish()
        finally:
            writer.discard()
        # The file's name is kept only as the conversions read it (its extension); a name the store
        # would refuse is not kept.
        try:
            name = check_name(filename) if isinstance(filename, str) else ""
        except StoreError:
            name = ""
        sc_id = new_id()
        with self.store.tx() as db:
            db.execute("INSERT INTO unmanaged (id, owner, blob, size, created, name) VALUES (?,?,?,?,?,?)",
                       (sc_id, user["id"], blob, size, time.time(), name))
        return answer({"sc_id": sc_id}, 201)

    # --- public parcels -----------------------------------------------------------------------

    async def parcel(self, request, user):
        body = await read_json(request)
        files = body.get("files")
        if not isinstance(files, list) or len(files) != 1 or not isinstance(files[0], dict):
            raise StoreError(400, "InvalidRequest")
        row = self.asset(user, files[0].get("id"))
        token = secrets.token_urlsafe(24)
        with self.store.tx() as db:
            db.execute("INSERT INTO parcels VALUES (?,?,?,?)", (digest(token), row["id"], user["id"], time.time()))
        url = self.config["base"] + "send/preview/" + token
        return answer({"parcel": {"id": new_id(), "invitations": [{"preview_url": url}]}}, 201)

    async def preview(self, request):
        row = self.store.one("SELECT a.* FROM parcels p JOIN assets a ON a.id=p.asset_id WHERE p.digest=?",
                             digest(request.match_info["token"]))
        if row is None:
            return refusal(404, "ObjectNotFound")
        return self.blob_response(row)
