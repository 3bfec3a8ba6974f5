"""The forms service: submissions of filled forms, stored as JSON and answered in FDF."""
import json
import os
import re
import secrets
import time
from urllib.parse import parse_qsl

from aiohttp import web

FDF_TYPE = "application/vnd.fdf"
BODY_LIMIT = 1024 * 1024
# A form id names a folder: letters, digits, "-" and "_" only, so it can never leave submissions/.
FORM_ID = re.compile(r"[A-Za-z0-9_-]{1,64}")


def fdf_string(text):
    """A PDF literal string of the text: backslashes and parentheses escaped."""
    escaped = text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)")
    return "(" + escaped + ")"


def fdf_answer(message, status=200):
    body = ("%FDF-1.2\n1 0 obj\n<< /FDF << /Fields [ << /T (message) /V " + fdf_string(message)
            + " >> ] >> >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n")
    return web.Response(status=status, body=body.encode(), headers={"Content-Type": FDF_TYPE})


def form_folder(state_dir, form_id):
    return os.path.join(state_dir, "submissions", form_id)


def add_form(state_dir, form_id):
    """Makes a form known: its submissions folder."""
    if not FORM_ID.fullmatch(form_id):
        raise ValueError("a form id is 1 to 64 letters, digits, '-' or '_'")
    os.makedirs(form_folder(state_dir, form_id), mode=0o700, exist_ok=True)


class Forms:
    def __init__(self, state_dir):
        self.dir = state_dir

    def routes(self):
        return [web.post("/pdfsubmit", self.submit)]

    async def submit(self, request):
        form_id = request.query.get("f", "")
        if not FORM_ID.fullmatch(form_id) or not os.path.isdir(form_folder(self.dir, form_id)):
            return fdf_answer("Unknown form", 404)
        if request.content_type != "application/x-www-form-urlencoded":
            return fdf_answer("The submission is not form data", 415)
        if request.content_length is not None and request.content_length > BODY_LIMIT:
            return fdf_answer("The submission is too large", 413)
        data = await request.content.read(BODY_LIMIT + 1)
        if len(data) > BODY_LIMIT:
            return fdf_answer("The submission is too large", 413)
        try:
            pairs = parse_qsl(data.decode("ascii"), keep_blank_values=True, strict_parsing=bool(data),
                              encoding="utf-8", errors="strict")
        except (UnicodeDecodeError, ValueError):
            return fdf_answer("The submission is not form data", 400)
        record = {"form": form_id, "time": time.time(), "pairs": [[n, v] for n, v in pairs]}
        # The file name is ours alone: the time and a random part, nothing of the request.
        name = f"{time.time_ns()}-{secrets.token_hex(4)}.json"
        path = os.path.join(form_folder(self.dir, form_id), name)
        tmp = path + ".tmp"
        fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        with os.fdopen(fd, "w") as f:
            json.dump(record, f)
        os.replace(tmp, path)
        return fdf_answer(f"Received {len(pairs)} values")
