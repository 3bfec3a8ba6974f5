"""The local analytics collector: takes the tracker's hit requests over HTTPS and writes each one
as a JSON object on a line of STATE/hits.jsonl (escaping undone); a request that is not a hit goes
to STATE/rejected.jsonl and is answered 400. The fault rules of the services server apply."""
import asyncio
import fcntl
import json
import os
import re
import secrets
import time
from urllib.parse import unquote

from aiohttp import web

from .server import FaultRules, apply_fault, serve_until_stopped
from .store import StoreError

PATH = re.compile(r"^/hit/rs/([A-Za-z0-9._:,-]+)/0/([A-Za-z0-9._-]+)/(s[0-9]{1,9})$")
BAD_ESCAPE = re.compile(r"%(?![0-9A-Fa-f]{2})")
# The top-level groups of a hit's query: context data and light data.
GROUPS = {"c": "context_data", "mts": "light_data"}


class HitError(ValueError):
    pass


def decode(text, times=1):
    for _ in range(times):
        if BAD_ESCAPE.search(text):
            raise HitError("malformed escape")
        try:
            text = unquote(text, errors="strict")
        except UnicodeDecodeError:
            raise HitError("escape that is not UTF-8")
    return text


def parse_hit(raw_path, user_agent):
    """The hit of a request target (path and raw query) as a dict; HitError names what is wrong."""
    path, sep, query = raw_path.partition("?")
    match = PATH.match(path)
    if not match or not sep:
        raise HitError("not a hit path")
    suites, version, buster = match.groups()
    tokens = query.split("&")
    if len(tokens) < 4 or tokens[:2] != ["QSB=1", "ndh=1"] or tokens[-1] != "QSE=1":
        raise HitError("the query is not framed by QSB=1&ndh=1 and QSE=1")
    if not tokens[2].startswith("t="):
        raise HitError("no time parameter")
    hit = {"report_suites": suites.split(","), "version": version, "cache_buster": buster,
           "time": decode(tokens[2][2:]), "pairs": [], "context_data": None, "light_data": None,
           "user_agent": user_agent}
    stack = []  # (group name, dotted prefix, times escaped)
    for token in tokens[3:-1]:
        times = stack[0][2] if stack else 1
        if "=" in token:
            key, value = token.split("=", 1)
            key, value = decode(key, times), decode(value, times)
            if not key:
                raise HitError("a pair without a key")
            if stack:
                target = hit[GROUPS[stack[0][0]]]
                target[stack[-1][1] + key] = value
            else:
                hit["pairs"].append([key, value])
        elif len(token) > 1 and token.endswith("."):
            name = token[:-1]
            if not stack:
                if name not in GROUPS or hit[GROUPS[name]] is not None:
                    raise HitError("an unknown or repeated group")
                hit[GROUPS[name]] = {}
                stack.append((name, "", 2 if name == "mts" else 1))
            else:
                stack.append((name, stack[-1][1] + decode(name, times) + ".", times))
            if len(stack) > 32:
                raise HitError("groups nested too deep")
        elif len(token) > 1 and token.startswith("."):
            if not stack or stack[-1][0] != token[1:]:
                raise HitError("a group closed that is not open")
            stack.pop()
        else:
            raise HitError("a query part that is neither a pair nor a group")
    if stack:
        raise HitError("a group left open")
    return hit


class Collector(FaultRules):
    def __init__(self, state_dir, port, certs_dir=None):
        self.dir = state_dir
        self.port = port
        self.certs_dir = certs_dir
        self.faults = []
        self.lock = open(os.path.join(state_dir, "collector.lock"), "w")
        try:
            fcntl.flock(self.lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            raise SystemExit(f"analytics-collector: another collector serves {state_dir}")
        self.admin_token = secrets.token_urlsafe(32)
        self.hits = open(os.path.join(state_dir, "hits.jsonl"), "a", buffering=1)
        self.rejected = open(os.path.join(state_dir, "rejected.jsonl"), "a", buffering=1)

    @web.middleware
    async def middleware(self, request, handler):
        try:
            fault = None if request.path.startswith("/admin/") else self.take_fault(request)
            if fault:
                return await apply_fault(fault, request, handler, {})
            return await handler(request)
        except StoreError as e:
            return web.json_response({"error": {"code": e.code}}, status=e.status)


    async def hit(self, request):
        user_agent = request.headers.get("User-Agent", "")
        try:
            if request.method != "GET":
                raise HitError("not a GET request")
            record = parse_hit(request.raw_path, user_agent)
        except HitError as e:
            self.rejected.write(json.dumps({"received": time.time(), "reason": str(e),
                                            "target": request.raw_path[:8192]}) + "\n")
            return web.Response(status=400, text=str(e) + "\n")
        record["received"] = time.time()
        self.hits.write(json.dumps(record) + "\n")
        return web.Response(status=200, body=b"", content_type="image/gif")

    async def run(self):
        app = web.Application(middlewares=[self.middleware])
        app.add_routes([web.post("/admin/faults", self.add_fault), web.delete("/admin/faults", self.clear_faults),
                        web.route("*", "/{tail:.*}", self.hit)])
        await serve_until_stopped(app, self.dir, self.port, self.admin_token, "analytics-collector", "collecting at",
                                  certs_dir=self.certs_dir)
        self.hits.close()
        self.rejected.close()


def serve(state_dir, port, certs_dir=None):
    certs = certs_dir or os.path.join(state_dir, "certs")
    for name in ("server.pem", "server.key"):
        if not os.path.exists(os.path.join(certs, name)):
            raise SystemExit(f"analytics-collector: no {name} in {certs}: "
                             f"run scripts/services-certs {os.path.dirname(os.path.abspath(certs))} first")
    asyncio.run(Collector(state_dir, port, certs_dir).run())
