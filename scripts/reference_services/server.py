"""Serving: the HTTPS listeners, the request log, fault injection and the admin endpoint."""
import asyncio
import fcntl
import fnmatch
import hmac
import json
import logging
import os
import secrets
import signal
import socket
import ssl
import struct
import sys
import time

from aiohttp import web

from .conversion import Conversion
from .forms import Forms
from .identity import Identity
from .protocol import MEDIA_TYPE, Protocol, refusal, answer, read_json
from .store import Store, StoreError, write_private

LOOPBACK = ("127.0.0.1", "::1")
ACTIONS = ("status", "delay", "hold", "hold-answer", "reset", "reset-after", "lost-answer", "truncate", "stall",
           "redirect")


class Fault:
    def __init__(self, wanted):
        match = wanted.get("match")
        action = wanted.get("action")
        if not isinstance(match, str) or " " not in match or action not in ACTIONS:
            raise StoreError(400, "InvalidRequest")
        self.method, self.glob = match.split(" ", 1)
        self.action = action
        self.count = wanted.get("count")  # None: until cleared
        self.status = int(wanted.get("status", 500))
        self.code = wanted.get("code")
        self.body = wanted.get("body")
        self.seconds = float(wanted.get("seconds", 1))
        self.bytes = int(wanted.get("bytes", 0))
        self.location = wanted.get("location", "/")
        self.content_type = wanted.get("content_type", MEDIA_TYPE)
        self.cleared = False  # set by `fault clear`: a held or late answer goes then

    def matches(self, request):
        return (self.method in ("*", request.method) and fnmatch.fnmatchcase(request.path, self.glob)
                and (self.count is None or self.count > 0))

    def describe(self):
        return f"{self.action} {self.method} {self.glob}"


def dropped(status=0):
    """The stand-in answer of a connection already dropped; writing it fails quietly."""
    response = web.Response(status=204)
    response.logged_status = status
    return response


def reset(request):
    """Drops the connection with a TCP reset."""
    transport = request.transport
    if transport is None:
        return
    sock = transport.get_extra_info("socket")
    if sock is not None:
        try:
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        except OSError:
            pass
    transport.abort()


async def wait_for_clear(fault, request):
    """Until `fault clear`; False when the client has gone meanwhile."""
    while not fault.cleared:
        if request.transport is None or request.transport.is_closing():
            return False
        await asyncio.sleep(0.05)
    return True


async def apply_fault(fault, request, handler, entry, answered=None):
    """Answers `request` as `fault` says (`handler` makes the normal answer where one is needed).
    `answered(response)`, where given, is called once the answer of a hold-answer fault is made."""
    action = fault.action
    if action == "status":
        if fault.body is not None:  # a malformed answer: the text as it stands, padded to --bytes
            body = fault.body.encode()
            body += b" " * max(0, fault.bytes - len(body))
            return web.Response(status=fault.status, body=body, headers={"Content-Type": fault.content_type})
        return refusal(fault.status, fault.code or "InjectedFault")
    if action == "delay":
        await asyncio.sleep(fault.seconds)
        return await handler(request)
    if action == "hold":  # the answer waits for `fault clear`, however long the client's side takes
        if not await wait_for_clear(fault, request):
            return dropped()
        return await handler(request)
    if action == "hold-answer":  # made now, from the state as it stands, and sent at `fault clear`
        try:
            response = await handler(request)
        except StoreError as e:
            response = refusal(e.status, e.code)
        if answered:
            answered(response)
        if not await wait_for_clear(fault, request):
            return dropped(response.status)
        return response
    if action == "redirect":
        raise web.HTTPTemporaryRedirect(fault.location)
    if action == "reset":
        reset(request)
        return dropped()
    if action == "reset-after":
        left = fault.bytes
        while left > 0:
            chunk = await request.content.read(min(left, 65536))
            if not chunk:
                break
            left -= len(chunk)
        entry["request_bytes"] = fault.bytes - left
        reset(request)
        return dropped()
    if action == "stall":
        while request.transport is not None and not request.transport.is_closing():
            await asyncio.sleep(0.2)
        return dropped()
    response = await handler(request)
    if action == "lost-answer":
        reset(request)
        return dropped(response.status)
    if action == "truncate":
        head = f"HTTP/1.1 {response.status} {response.reason}\r\n"
        headers = dict(response.headers)
        if isinstance(response, web.FileResponse):  # a download: only what the cut lets through
            with open(response._path, "rb") as f:
                body = f.read(fault.bytes)
                headers["Content-Length"] = str(os.fstat(f.fileno()).st_size)
        else:
            body = response.body if isinstance(response.body, bytes) else b""
            headers["Content-Length"] = str(len(body))
        headers["Connection"] = "close"
        head += "".join(f"{k}: {v}\r\n" for k, v in headers.items()) + "\r\n"
        raw = head.encode() + body
        request.transport.write(raw[:fault.bytes])
        request.transport.close()
        entry["response_bytes"] = min(fault.bytes, len(raw))
        return dropped(response.status)
    raise StoreError(500, "InvalidFault")


async def serve_until_stopped(app, state_dir, port, admin_token, program, doing, listening=None, certs_dir=None):
    """Serves `app` over TLS (server.pem and server.key of `certs_dir`, by default the state
    folder's certs/) on 127.0.0.1 and,
    where it can, ::1 at `port` (0: a free one), until SIGINT or SIGTERM. Once it listens: calls
    `listening` with its base address, writes the admin token and server.json ("port", "pid",
    "base"), and says so on stderr; server.json goes again when it stops."""
    runner = web.AppRunner(app, access_log=None, handle_signals=False)
    await runner.setup()
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    certs_dir = certs_dir or os.path.join(state_dir, "certs")
    context.load_cert_chain(os.path.join(certs_dir, "server.pem"), os.path.join(certs_dir, "server.key"))
    first = web.TCPSite(runner, "127.0.0.1", port, ssl_context=context, reuse_address=True)
    await first.start()
    port = first._server.sockets[0].getsockname()[1]
    try:
        await web.TCPSite(runner, "::1", port, ssl_context=context, reuse_address=True).start()
    except OSError as e:
        print(f"{program}: not listening on ::1 ({e.strerror})", file=sys.stderr)
    base = f"https://localhost:{port}/"
    if listening:
        listening(base)
    write_private(os.path.join(state_dir, "admin-token"), admin_token + "\n")
    server_json = os.path.join(state_dir, "server.json")
    tmp = server_json + ".tmp"
    with open(tmp, "w") as f:
        json.dump({"port": port, "pid": os.getpid(), "base": base}, f)
    os.replace(tmp, server_json)
    print(f"{program}: {doing} {base} (state {state_dir})", file=sys.stderr, flush=True)
    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    for sig in (signal.SIGINT, signal.SIGTERM):
        loop.add_signal_handler(sig, stop.set)
    await stop.wait()
    await runner.cleanup()
    try:
        os.unlink(server_json)
    except FileNotFoundError:
        pass


class FaultRules:
    """The fault rules of a reference server and their admin endpoint: `self.faults` holds the
    rules in the order they were added, `self.admin_token` the bearer token the admin calls need."""

    def take_fault(self, request):
        for fault in self.faults:
            if fault.matches(request):
                if fault.count is not None:
                    fault.count -= 1
                return fault
        return None

    def check_admin(self, request):
        header = request.headers.get("Authorization", "")
        if not header.startswith("Bearer ") or not hmac.compare_digest(header[7:], self.admin_token):
            raise StoreError(401, "Unauthorized")

    async def add_fault(self, request):
        self.check_admin(request)
        wanted = await read_json(request)
        fault = Fault(wanted)
        if wanted.get("first") is True:  # before the faults added earlier: it is taken first
            self.faults.insert(0, fault)
        else:
            self.faults.append(fault)
        return answer({}, 201)

    async def clear_faults(self, request):
        self.check_admin(request)
        for fault in self.faults:
            fault.cleared = True
        self.faults.clear()
        return answer({})


class Server(FaultRules):
    def __init__(self, state_dir, port, max_upload, cohorts, convert_seconds=120, mira=None):
        self.dir = state_dir
        self.port = port
        self.max_upload = max_upload
        self.faults = []
        # One server per state folder: a second one's start-up sweep would take the first one's
        # uploads in flight for leftovers.
        self.lock = open(os.path.join(state_dir, "server.lock"), "w")
        try:
            fcntl.flock(self.lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            raise SystemExit(f"services-server: another server serves {state_dir}")
        self.store = Store(state_dir)
        self.store.sweep_blobs()
        self.admin_token = secrets.token_urlsafe(32)
        self.config = {"max_upload": max_upload, "cohorts": cohorts, "base": None,
                       "convert_seconds": convert_seconds, "mira": mira}
        self.protocol = Protocol(self.store, self.config)
        self.conversion = Conversion(self.protocol, self.store, self.config)
        self.identity = Identity(self.store, state_dir)
        self.log = open(os.path.join(state_dir, "requests.jsonl"), "a", buffering=1)

    # --- request log and faults ---------------------------------------------------------------

    @web.middleware
    async def middleware(self, request, handler):
        started = time.monotonic()
        entry = {"method": request.method, "path": self.logged_path(request), "status": None,
                 "request_bytes": request.content_length or 0, "response_bytes": 0, "fault": None}
        written = []

        def write_entry():
            if not written:
                written.append(True)
                entry["duration_ms"] = round((time.monotonic() - started) * 1000, 1)
                entry["time"] = time.time()
                self.log.write(json.dumps(entry) + "\n")

        def note_answer(response):
            entry["status"] = getattr(response, "logged_status", response.status)
            if not hasattr(response, "logged_status"):
                entry["response_bytes"] = response.content_length or 0

        def answered_late(response):  # logged as soon as it is made: a test sees it is on its way
            note_answer(response)
            write_entry()

        try:
            fault = None if request.path.startswith("/admin/") else self.take_fault(request)
            if fault:
                entry["fault"] = fault.action
                response = await self.apply(fault, request, handler, entry, answered_late)
            else:
                response = await handler(request)
            note_answer(response)
            return response
        except StoreError as e:
            entry["status"] = e.status
            return refusal(e.status, e.code)
        except web.HTTPException as e:
            entry["status"] = e.status
            if e.status in (404, 405):  # no such route: refused in the store's form too
                return refusal(e.status, "ObjectNotFound" if e.status == 404 else "MethodNotAllowed")
            raise
        except Exception as e:  # a fault of ours: named on stderr by its kind, never its values
            entry["status"] = 500
            print(f"services-server: {request.method} {entry['path']} failed ({type(e).__name__})",
                  file=sys.stderr, flush=True)
            return refusal(500, "InternalError")
        finally:
            write_entry()

    @staticmethod
    def logged_path(request):
        # Preview links are capabilities: the log keeps their route, never their secret part.
        if request.path.startswith("/send/preview/"):
            return "/send/preview/-"
        return request.path


    async def apply(self, fault, request, handler, entry, answered=None):
        return await apply_fault(fault, request, handler, entry, answered)

    # --- admin endpoint -----------------------------------------------------------------------

    def admin_routes(self):
        return [web.post("/admin/faults", self.add_fault), web.delete("/admin/faults", self.clear_faults),
                web.post("/admin/clock", self.advance_clock)]


    async def advance_clock(self, request):
        """Moves the identity service's clock on by "seconds" (code lifetimes, password lock-outs)."""
        self.check_admin(request)
        seconds = (await read_json(request)).get("seconds")
        if not isinstance(seconds, (int, float)) or isinstance(seconds, bool) or seconds < 0:
            raise StoreError(400, "InvalidRequest")
        self.identity.offset += seconds
        return answer({})

    # --- serving ------------------------------------------------------------------------------

    async def run(self):
        app = web.Application(middlewares=[self.middleware], client_max_size=1024 * 1024)
        app.add_routes(self.protocol.routes())
        app.add_routes(self.conversion.routes())
        app.add_routes(Forms(self.dir).routes())
        app.add_routes(self.identity.routes())
        app.add_routes(self.admin_routes())
        def listening(base):
            self.config["base"] = base
        await serve_until_stopped(app, self.dir, self.port, self.admin_token, "services-server", "serving",
                                  listening)
        self.store.close()
        self.log.close()


class _Brief(logging.Formatter):
    """aiohttp's own reports, one line each: exception texts can hold a request's header values."""

    def format(self, record):
        kind = f" ({record.exc_info[0].__name__})" if record.exc_info else ""
        return f"services-server: {record.msg if isinstance(record.msg, str) else 'error'}{kind}"


def serve(state_dir, port, max_upload, cohorts, convert_seconds=120, mira=None):
    handler = logging.StreamHandler(sys.stderr)
    handler.setFormatter(_Brief())
    for name in ("aiohttp", "asyncio"):
        logger = logging.getLogger(name)
        logger.handlers[:] = [handler]
        logger.propagate = False

    for name in ("server.pem", "server.key"):
        if not os.path.exists(os.path.join(state_dir, "certs", name)):
            raise SystemExit(f"services-server: no {name} in {state_dir}/certs: run scripts/services-certs {state_dir} first")
    asyncio.run(Server(state_dir, port, max_upload, cohorts, convert_seconds, mira).run())
