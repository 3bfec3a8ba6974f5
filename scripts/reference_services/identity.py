"""The identity service: the sign-in page, the code and refresh grants, password sign-in and reset.

Codes are single-use, live 60 seconds and are bound to the client, the state and the PKCE (S256)
challenge of the page that issued them. Refresh tokens rotate: each use revokes the token it
spends, and presenting a revoked one revokes its whole family (every refresh and access token
descended from the same sign-in). At most five wrong passwords per minute are taken per user;
after that the user's sign-ins are refused until the minute has passed. Codes, tokens and
passwords are kept only as digests and never reach a log or a file.
"""
import base64
import hashlib
import hmac
import html
import json
import os
import secrets
import time
import urllib.parse

from aiohttp import web

from .store import check_password, digest, new_id, write_private

CODE_LIFETIME = 60
TOKEN_LIFETIME = 3600
FAILED_PASSWORDS = 5
FAILED_WINDOW = 60
REDIRECT = "pagewisp://signin"
FORM_LIMIT = 64 * 1024
RESET_STATUS = "EMAIL_SENT"

SCHEMA = """
CREATE TABLE IF NOT EXISTS codes (
  digest TEXT PRIMARY KEY, client_id TEXT NOT NULL, user_id TEXT NOT NULL, state TEXT NOT NULL,
  challenge TEXT NOT NULL, expires REAL NOT NULL, used INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS refresh_tokens (
  digest TEXT PRIMARY KEY, family TEXT NOT NULL, user_id TEXT NOT NULL, client_id TEXT NOT NULL,
  access_digest TEXT NOT NULL, revoked INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS refresh_family ON refresh_tokens(family);
"""

PAGE = """<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>Sign in</title></head>
<body>
<h1>Sign in to your documents</h1>
{message}
<form method="post" action="/ids/kys/authorize/v1">
{hidden}
<p><label>E-mail <input type="email" name="username" autocomplete="username"{username}></label></p>
<p><label>Password <input type="password" name="password" autocomplete="current-password"></label></p>
<p><button type="submit">Sign in</button></p>
</form>
</body></html>
"""
BROKEN_LINK = """<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>Sign in</title></head>
<body><h1>Sign in to your documents</h1>
<p role="alert">This sign-in link is not complete. Start the sign-in again from the app.</p>
</body></html>
"""
PAGE_FIELDS = ("client_id", "scope", "locale", "dc", "state", "code_challenge", "code_challenge_method")


def json_answer(body, status=200):
    return web.Response(status=status, body=json.dumps(body).encode(),
                        headers={"Content-Type": "application/json", "Cache-Control": "no-store"})


def grant_error(code, status=400):
    return json_answer({"error": code}, status)


def s256(verifier):
    return base64.urlsafe_b64encode(hashlib.sha256(verifier.encode()).digest()).rstrip(b"=").decode()


class Identity:
    def __init__(self, store, state_dir):
        self.store = store
        self.dir = state_dir
        self.store.db.executescript(SCHEMA)
        self.offset = 0.0  # seconds the admin endpoint moved the clock on
        self.failures = {}  # user id -> times of recent wrong passwords

    def now(self):
        return time.time() + self.offset

    def routes(self):
        return [
            web.get("/ids/kys/authorize/v1", self.page),
            web.post("/ids/kys/authorize/v1", self.page_submit),
            web.post("/ids/kys/token/v1", self.token),
            web.post("/ids/kys/login/v1/code", self.password_login),
            web.get("/kys/send/v1/password_reset", self.password_reset),
        ]

    # --- helpers ------------------------------------------------------------------------------

    @staticmethod
    async def form(request):
        if request.content_length is not None and request.content_length > FORM_LIMIT:
            return None
        data = await request.content.read(FORM_LIMIT + 1)
        if len(data) > FORM_LIMIT:
            return None
        try:
            pairs = urllib.parse.parse_qsl(data.decode("utf-8"), keep_blank_values=True, strict_parsing=False)
        except (UnicodeDecodeError, ValueError):
            return None
        out = {}
        for key, value in pairs:
            if key in out:  # a repeated field is ambiguous: refused as a whole
                return None
            out[key] = value
        return out

    def known_client(self, client_id):
        return bool(client_id) and self.store.one("SELECT 1 FROM clients WHERE client_id=?", client_id) is not None

    def client_ok(self, fields):
        return self.store.client_secret_matches(fields.get("client_id", ""), fields.get("client_secret", ""))

    def locked_out(self, user_id):
        recent = [t for t in self.failures.get(user_id, []) if t > self.now() - FAILED_WINDOW]
        self.failures[user_id] = recent
        return len(recent) >= FAILED_PASSWORDS

    def check_user(self, name, password):
        """(user row or None, refusal reason or None)."""
        user = self.store.user_by_name(name or "")
        if user is None:
            check_password("scrypt$16384$8$1$00$00", password or "")  # the same work as a known user
            return None, "invalid_grant"
        if self.locked_out(user["id"]):
            return None, "too_many_attempts"
        if not check_password(user["password"], password or ""):
            self.failures.setdefault(user["id"], []).append(self.now())
            return None, "invalid_grant"
        return user, None

    def issue(self, user_id, client_id, family=None):
        access, refresh = secrets.token_urlsafe(32), secrets.token_urlsafe(32)
        family = family or new_id()
        with self.store.tx() as db:
            db.execute("INSERT INTO tokens VALUES (?,?,?,?,0)",
                       (digest(access), digest(refresh), user_id, time.time() + TOKEN_LIFETIME))
            db.execute("INSERT INTO refresh_tokens VALUES (?,?,?,?,?,0)",
                       (digest(refresh), family, user_id, client_id, digest(access)))
        user = self.store.one("SELECT name FROM users WHERE id=?", user_id)
        return json_answer({"access_token": access, "refresh_token": refresh,
                            "expires_in": TOKEN_LIFETIME * 1000, "userId": user_id,
                            "name": user["name"].split("@")[0], "email": user["name"],
                            "countryCode": "US"})

    def revoke_family(self, family):
        with self.store.tx() as db:
            db.execute("UPDATE tokens SET revoked=1 WHERE access_digest IN "
                       "(SELECT access_digest FROM refresh_tokens WHERE family=?)", (family,))
            db.execute("UPDATE refresh_tokens SET revoked=1 WHERE family=?", (family,))

    # --- the sign-in page ---------------------------------------------------------------------

    def render(self, fields, message="", status=200):
        hidden = "\n".join(f'<input type="hidden" name="{k}" value="{html.escape(fields.get(k, ""), quote=True)}">'
                           for k in PAGE_FIELDS if k in fields)
        # After a refusal the e-mail typed stays in its field, so that only the password is typed again
        # (the password itself is never sent back).
        username = fields.get("username", "")
        text = PAGE.format(message=f"<p role=\"alert\">{html.escape(message)}</p>" if message else "",
                           hidden=hidden,
                           username=f' value="{html.escape(username, quote=True)}"' if username else "")
        return web.Response(status=status, text=text, content_type="text/html",
                            headers={"Cache-Control": "no-store"})

    @staticmethod
    def broken_link():
        return web.Response(status=400, text=BROKEN_LINK, content_type="text/html",
                            headers={"Cache-Control": "no-store"})

    def page_fields_ok(self, fields):
        return (self.known_client(fields.get("client_id")) and fields.get("state")
                and fields.get("code_challenge_method") == "S256" and len(fields.get("code_challenge", "")) == 43)

    async def page(self, request):
        fields = {k: request.query.get(k, "") for k in PAGE_FIELDS if k in request.query}
        if not self.page_fields_ok(fields):
            return self.broken_link()
        return self.render(fields)

    async def page_submit(self, request):
        fields = await self.form(request)
        if fields is None or not self.page_fields_ok(fields):
            return self.broken_link()
        user, reason = self.check_user(fields.get("username"), fields.get("password"))
        if user is None:
            message = ("Too many wrong passwords. Wait a minute and try again." if reason == "too_many_attempts"
                       else "That e-mail and password do not match an account.")
            return self.render(fields, message, 429 if reason == "too_many_attempts" else 401)
        code = secrets.token_urlsafe(32)
        with self.store.tx() as db:
            db.execute("DELETE FROM codes WHERE expires<?", (self.now(),))
            db.execute("INSERT INTO codes VALUES (?,?,?,?,?,?,0)",
                       (digest(code), fields["client_id"], user["id"], fields["state"], fields["code_challenge"],
                        self.now() + CODE_LIFETIME))
        query = urllib.parse.urlencode({"code": code, "state": fields["state"]})
        raise web.HTTPFound(f"{REDIRECT}?{query}", headers={"Cache-Control": "no-store"})

    # --- grants -------------------------------------------------------------------------------

    async def token(self, request):
        fields = await self.form(request)
        if fields is None:
            return grant_error("invalid_request")
        if not self.client_ok(fields):
            return grant_error("invalid_client", 401)
        grant = fields.get("grant_type")
        if grant == "authorization_code":
            return self.code_grant(fields)
        if grant == "refresh_token":
            return self.refresh_grant(fields)
        return grant_error("unsupported_grant_type")

    def code_grant(self, fields):
        code, verifier = fields.get("code", ""), fields.get("code_verifier", "")
        row = self.store.one("SELECT * FROM codes WHERE digest=?", digest(code))
        if row is None:
            return grant_error("invalid_grant")
        with self.store.tx() as db:  # spent by its first presentation, whatever comes of it
            spent = db.execute("UPDATE codes SET used=1 WHERE digest=? AND used=0", (digest(code),)).rowcount == 0
        if (spent or row["expires"] <= self.now() or row["client_id"] != fields["client_id"]
                or not hmac.compare_digest(s256(verifier), row["challenge"])
                or ("state" in fields and not hmac.compare_digest(fields["state"], row["state"]))):
            return grant_error("invalid_grant")
        return self.issue(row["user_id"], row["client_id"])

    def refresh_grant(self, fields):
        row = self.store.one("SELECT * FROM refresh_tokens WHERE digest=?", digest(fields.get("refresh_token", "")))
        if row is None or row["client_id"] != fields["client_id"]:
            return grant_error("invalid_grant")
        with self.store.tx() as db:
            spent = db.execute("UPDATE refresh_tokens SET revoked=1 WHERE digest=? AND revoked=0",
                               (row["digest"],)).rowcount == 0
        if spent:  # a reused token: whoever holds the family, it is no longer trusted
            self.revoke_family(row["family"])
            return grant_error("invalid_grant")
        return self.issue(row["user_id"], row["client_id"], row["family"])

    async def password_login(self, request):
        fields = await self.form(request)
        if fields is None:
            return grant_error("invalid_request")
        if not self.client_ok(fields):
            return grant_error("invalid_client", 401)
        user, reason = self.check_user(fields.get("username"), fields.get("password"))
        if user is None:
            return grant_error(reason, 429 if reason == "too_many_attempts" else 400)
        return self.issue(user["id"], fields["client_id"])

    # --- password reset -----------------------------------------------------------------------

    async def password_reset(self, request):
        if not self.known_client(request.query.get("client_id", "")):
            return grant_error("invalid_client", 401)
        name = request.query.get("username", "")
        user = self.store.user_by_name(name)
        if user is not None:  # the mail is written where a test can read it; nothing is sent
            mail_dir = os.path.join(self.dir, "mail")
            os.makedirs(mail_dir, mode=0o700, exist_ok=True)
            text = (f"To: {user['name']}\nSubject: Resetting your password\n\n"
                    "Someone asked to reset the password of this account. If it was you, follow the "
                    "steps in the app; if not, nothing changes.\n")
            write_private(os.path.join(mail_dir, f"{int(time.time() * 1000)}-{new_id()}.txt"), text)
        # The same answer for an unknown name, so that the page tells nobody who has an account.
        return json_answer({"status": RESET_STATUS})
