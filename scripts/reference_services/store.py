"""The server's store: accounts, tokens, folders and assets in SQLite, content in blob files.

Content is written to blobs/tmp, flushed, and renamed to blobs/<sha256> before the transaction
that names it commits; a blob no row names (a cut upload, a kill between rename and commit) is
removed at the next open. Names and ids are only data: no request text ever reaches a file path.
"""
import datetime
import hashlib
import hmac
import os
import secrets
import sqlite3
import time

FOLDER_TYPE = "application/vnd.talvo.Nimbolt.folder"
NAME_MAX_BYTES = 255

SCHEMA = """
CREATE TABLE IF NOT EXISTS users (
  id TEXT PRIMARY KEY, name TEXT UNIQUE NOT NULL, password TEXT NOT NULL,
  quota_bytes INTEGER, quota_files INTEGER, root_id TEXT NOT NULL, auto_upload_id TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS tokens (
  access_digest TEXT PRIMARY KEY, refresh_digest TEXT NOT NULL, user_id TEXT NOT NULL,
  expires REAL NOT NULL, revoked INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS download_tokens (
  digest TEXT PRIMARY KEY, user_id TEXT NOT NULL, expires REAL NOT NULL);
CREATE TABLE IF NOT EXISTS folders (
  id TEXT PRIMARY KEY, owner TEXT NOT NULL, parent TEXT, name TEXT NOT NULL,
  modified REAL NOT NULL, revision INTEGER NOT NULL DEFAULT 1);
CREATE TABLE IF NOT EXISTS assets (
  id TEXT PRIMARY KEY, owner TEXT NOT NULL, parent TEXT NOT NULL, name TEXT NOT NULL,
  content_type TEXT NOT NULL, size INTEGER NOT NULL, modified REAL NOT NULL,
  last_pagenum INTEGER NOT NULL DEFAULT -1, last_access REAL NOT NULL DEFAULT 0,
  rooted INTEGER NOT NULL, md5_digest TEXT NOT NULL, blob TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS unmanaged (
  id TEXT PRIMARY KEY, owner TEXT NOT NULL, blob TEXT NOT NULL, size INTEGER NOT NULL,
  created REAL NOT NULL);
CREATE TABLE IF NOT EXISTS parcels (
  digest TEXT PRIMARY KEY, asset_id TEXT NOT NULL, owner TEXT NOT NULL, created REAL NOT NULL);
CREATE TABLE IF NOT EXISTS clients (
  setting TEXT PRIMARY KEY, client_id TEXT NOT NULL, secret_digest TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS client_secrets (
  client_id TEXT NOT NULL, secret_digest TEXT NOT NULL, PRIMARY KEY (client_id, secret_digest));
CREATE INDEX IF NOT EXISTS assets_parent ON assets(parent);
CREATE INDEX IF NOT EXISTS folders_parent ON folders(parent);
"""


class StoreError(Exception):
    """A refusal with its HTTP status and the store's error code."""

    def __init__(self, status, code):
        super().__init__(code)
        self.status = status
        self.code = code


def new_id():
    return secrets.token_hex(16)


def digest(secret):
    return hashlib.sha256(secret.encode()).hexdigest()


def utc_text(seconds):
    return datetime.datetime.fromtimestamp(seconds, datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%S")


def check_name(name):
    if not isinstance(name, str) or name in ("", ".", "..") or "/" in name:
        raise StoreError(400, "IllegalName")
    if len(name.encode("utf-8", "surrogatepass")) > NAME_MAX_BYTES:
        raise StoreError(400, "IllegalName")
    if any(ord(c) < 0x20 or ord(c) == 0x7F for c in name):
        raise StoreError(400, "IllegalName")
    return name


def numbered_name(name, n):
    """"a.pdf" -> "a (n).pdf"; a leading dot is not an extension."""
    dot = name.rfind(".")
    if dot <= 0:
        return f"{name} ({n})"
    return f"{name[:dot]} ({n}){name[dot:]}"


def hash_password(password):
    salt = secrets.token_bytes(16)
    n, r, p = 2 ** 14, 8, 1
    key = hashlib.scrypt(password.encode(), salt=salt, n=n, r=r, p=p, dklen=32)
    return f"scrypt${n}${r}${p}${salt.hex()}${key.hex()}"


def check_password(stored, password):
    try:
        _, n, r, p, salt, key = stored.split("$")
        got = hashlib.scrypt(password.encode(), salt=bytes.fromhex(salt), n=int(n), r=int(r),
                             p=int(p), dklen=32)
    except ValueError:
        return False
    return hmac.compare_digest(got.hex(), key)


class BlobWriter:
    """Streams one upload to blobs/tmp while hashing it; `commit_file` renames it by digest."""

    def __init__(self, store, limit):
        self.store = store
        self.limit = limit
        self.path = os.path.join(store.tmp_dir, new_id() + ".part")
        self.file = open(self.path, "wb")
        self.size = 0
        self.md5 = hashlib.md5()
        self.sha = hashlib.sha256()

    def write(self, chunk):
        self.size += len(chunk)
        if self.size > self.limit:
            raise StoreError(413, "RequestTooLarge")
        self.md5.update(chunk)
        self.sha.update(chunk)
        self.file.write(chunk)

    def finish(self):
        """Flushes and renames the content; answers (blob name, md5 hex, size)."""
        self.file.flush()
        os.fsync(self.file.fileno())
        self.file.close()
        blob = self.sha.hexdigest()
        os.replace(self.path, os.path.join(self.store.blob_dir, blob))
        self.path = None
        return blob, self.md5.hexdigest(), self.size

    def discard(self):
        if not self.file.closed:
            self.file.close()
        if self.path:
            try:
                os.unlink(self.path)
            except FileNotFoundError:
                pass


class Store:
    def __init__(self, state_dir):
        self.dir = state_dir
        self.blob_dir = os.path.join(state_dir, "blobs")
        self.tmp_dir = os.path.join(self.blob_dir, "tmp")
        os.makedirs(self.tmp_dir, exist_ok=True)
        self.db = sqlite3.connect(os.path.join(state_dir, "store.db"), isolation_level=None,
                                  check_same_thread=False, timeout=10)
        self.db.row_factory = sqlite3.Row
        self.db.execute("PRAGMA journal_mode=WAL")
        self.db.execute("PRAGMA synchronous=FULL")
        self.db.executescript(SCHEMA)
        # State folders of earlier versions keep no name for a transient upload.
        if "name" not in [r[1] for r in self.db.execute("PRAGMA table_info(unmanaged)")]:
            self.db.execute("ALTER TABLE unmanaged ADD COLUMN name TEXT NOT NULL DEFAULT ''")

    def close(self):
        self.db.close()

    # --- transactions -------------------------------------------------------------------------

    def tx(self):
        return _Transaction(self.db)

    def one(self, sql, *args):
        return self.db.execute(sql, args).fetchone()

    def all(self, sql, *args):
        return self.db.execute(sql, args).fetchall()

    # --- start-up clean-up --------------------------------------------------------------------

    def sweep_blobs(self):
        """Removes staged parts and blobs that no row names."""
        for entry in os.listdir(self.tmp_dir):
            os.unlink(os.path.join(self.tmp_dir, entry))
        named = {r[0] for r in self.all("SELECT blob FROM assets UNION SELECT blob FROM unmanaged")}
        for entry in os.listdir(self.blob_dir):
            path = os.path.join(self.blob_dir, entry)
            if entry != "tmp" and entry not in named and os.path.isfile(path):
                os.unlink(path)

    def release_blob(self, blob):
        """Removes a blob once no row names it; runs after the transaction that dropped it."""
        if self.one("SELECT 1 FROM assets WHERE blob=? UNION SELECT 1 FROM unmanaged WHERE blob=?",
                    blob, blob) is None:
            try:
                os.unlink(os.path.join(self.blob_dir, blob))
            except FileNotFoundError:
                pass

    def blob_path(self, blob):
        return os.path.join(self.blob_dir, blob)

    # --- accounts and tokens ------------------------------------------------------------------

    def add_user(self, name, password, quota_bytes=None, quota_files=None):
        if not name or any(ord(c) < 0x21 for c in name):
            raise StoreError(400, "IllegalName")
        user_id, root, auto = new_id(), new_id(), new_id()
        now = time.time()
        with self.tx():
            if self.one("SELECT 1 FROM users WHERE name=?", name):
                raise StoreError(409, "UserExists")
            self.db.execute("INSERT INTO users VALUES (?,?,?,?,?,?,?)",
                            (user_id, name, hash_password(password), quota_bytes, quota_files,
                             root, auto))
            self.db.execute("INSERT INTO folders (id, owner, parent, name, modified) VALUES (?,?,?,?,?)",
                            (root, user_id, None, "root", now))
            self.db.execute("INSERT INTO folders (id, owner, parent, name, modified) VALUES (?,?,?,?,?)",
                            (auto, user_id, None, "Auto Upload", now))
        return user_id

    def register_clients(self, clients):
        """Gives each (setting, client id) a fresh secret, kept here only as its digest; answers the
        secrets by setting. Secrets registered before stay valid: every profile configured against
        this state folder keeps signing in."""
        fresh = {setting: secrets.token_urlsafe(32) for setting, _ in clients}
        with self.tx():
            for setting, client_id in clients:
                self.db.execute("INSERT OR REPLACE INTO clients VALUES (?,?,?)",
                                (setting, client_id, digest(fresh[setting])))
                self.db.execute("INSERT OR IGNORE INTO client_secrets VALUES (?,?)",
                                (client_id, digest(fresh[setting])))
        return fresh

    def client_secret_matches(self, client_id, secret):
        # The latest secret of each setting, and every earlier one (state folders of earlier
        # versions kept only the latest, in `clients`).
        rows = self.all("SELECT secret_digest FROM clients WHERE client_id=? UNION "
                        "SELECT secret_digest FROM client_secrets WHERE client_id=?", client_id, client_id)
        return any(hmac.compare_digest(row["secret_digest"], digest(secret)) for row in rows)

    def user_by_name(self, name):
        return self.one("SELECT * FROM users WHERE name=?", name)

    def issue_tokens(self, name, lifetime):
        user = self.user_by_name(name)
        if user is None:
            raise StoreError(404, "ObjectNotFound")
        access, refresh = secrets.token_urlsafe(32), secrets.token_urlsafe(32)
        with self.tx():
            self.db.execute("INSERT INTO tokens VALUES (?,?,?,?,0)",
                            (digest(access), digest(refresh), user["id"], time.time() + lifetime))
        return access, refresh

    def revoke_tokens(self, name):
        user = self.user_by_name(name)
        if user is None:
            raise StoreError(404, "ObjectNotFound")
        with self.tx():
            self.db.execute("UPDATE tokens SET revoked=1 WHERE user_id=?", (user["id"],))

    def user_for_access_token(self, token):
        row = self.one("SELECT u.* FROM tokens t JOIN users u ON u.id=t.user_id "
                       "WHERE t.access_digest=? AND t.revoked=0 AND t.expires>?",
                       digest(token), time.time())
        return row

    def issue_download_token(self, user_id, lifetime=3600):
        token = secrets.token_urlsafe(32)
        with self.tx():
            self.db.execute("DELETE FROM download_tokens WHERE expires<?", (time.time(),))
            self.db.execute("INSERT INTO download_tokens VALUES (?,?,?)",
                            (digest(token), user_id, time.time() + lifetime))
        return token

    def user_for_download_token(self, token):
        return self.one("SELECT u.* FROM download_tokens d JOIN users u ON u.id=d.user_id "
                        "WHERE d.digest=? AND d.expires>?", digest(token), time.time())


class _Transaction:
    def __init__(self, db):
        self.db = db

    def __enter__(self):
        self.db.execute("BEGIN IMMEDIATE")
        return self.db

    def __exit__(self, kind, value, trace):
        self.db.execute("COMMIT" if kind is None else "ROLLBACK")
        return False


def write_private(path, text):
    """Writes a file only its owner may read, replacing any earlier one whole."""
    tmp = f"{path}.{os.getpid()}.tmp"
    fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "w") as f:
        f.write(text)
    os.replace(tmp, path)
