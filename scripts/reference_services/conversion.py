"""The conversion service under /makefolio/: its directory, the language and format lists, the
user's identity and streaming preferences, and the two conversions (export: a PDF of the store into
text, RTF or page images; create: an image or PostScript file of the store into a PDF).

A conversion runs each converter as a child process with an argument list (never a shell) in a
private temporary folder, under time, memory and output limits. The files inside that folder carry
the server's own names only; the working name the client asked for is only the result's name in the
store, checked like every other name. The result is stored beside the source, in the source's folder;
the result of a transient upload (a local file's conversion) goes into the user's root folder.
"""
import asyncio
import json
import os
import resource
import shutil
import subprocess
import tempfile
import time

from aiohttp import web

from .protocol import read_json
from .store import BlobWriter, StoreError, check_name, new_id

MEDIA_TYPE = "application/vnd.talvo.qlx+json;version=1; charset=utf-8"
LOCALES = ["da-dk", "de-de", "en-gb", "en-us", "es-es", "fi-fi", "fr-fr", "it-it", "ja-jp", "nb-no",
           "nl-nl", "pt-br", "sv-se"]
MEMORY_LIMIT = 1024 * 1024 * 1024
OUTPUT_LIMIT = 256 * 1024 * 1024
PREFS = ("ui_visible", "enabled", "autoupload_allowed")

# The export formats this server makes, with their display names: each ends in "(*.EXTENSION)",
# the one dot of the name, from which the client reads the extension back.
EXPORT_NAMES = {
    "txt": {"en-us": "Plain Text (*.txt)", "de-de": "Nur-Text (*.txt)"},
    "rtf": {"en-us": "Rich Text Format (*.rtf)", "de-de": "Rich-Text-Format (*.rtf)"},
    "png": {"en-us": "PNG Images (*.png)", "de-de": "PNG-Bilder (*.png)"},
    "jpeg": {"en-us": "JPEG Images (*.jpeg)", "de-de": "JPEG-Bilder (*.jpeg)"},
}
IMAGE_TYPES = {"jpg": "image/jpeg", "jpeg": "image/jpeg", "png": "image/png", "tif": "image/tiff",
               "tiff": "image/tiff"}


def conv_answer(body, status=200):
    return web.Response(status=status, body=json.dumps(body).encode(),
                        headers={"Content-Type": MEDIA_TYPE})


def conv_refusal(status, code):
    return conv_answer({"error": {"code": code}}, status)


class ConversionFailed(Exception):
    def __init__(self, status, code):
        super().__init__(code)
        self.status = status
        self.code = code


def _limits():
    resource.setrlimit(resource.RLIMIT_AS, (MEMORY_LIMIT, MEMORY_LIMIT))
    resource.setrlimit(resource.RLIMIT_FSIZE, (OUTPUT_LIMIT, OUTPUT_LIMIT))
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def run_converter(args, folder, seconds):
    """Runs one converter in `folder`; ConversionFailed on a time-out or a failure."""
    try:
        done = subprocess.run(args, cwd=folder, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=seconds, preexec_fn=_limits,
                              env={"PATH": "/usr/bin:/bin", "HOME": folder, "TMPDIR": folder})
    except subprocess.TimeoutExpired:
        raise ConversionFailed(504, "TimeOut")
    except OSError:
        raise ConversionFailed(415, "DocumentCorrupted")
    if done.returncode != 0:
        raise ConversionFailed(415, "DocumentCorrupted")


def rtf_of_text(text):
    out = ["{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Helvetica;}}\\f0 "]
    for ch in text:
        if ch in "\\{}":
            out.append("\\" + ch)
        elif ch == "\n":
            out.append("\\par\n")
        elif ch == "\f":
            out.append("\\page\n")
        elif ord(ch) < 0x80:
            out.append(ch)
        else:
            code = ord(ch)
            if code > 0xFFFF:
                out.append("?")
            else:
                out.append(f"\\u{code if code < 0x8000 else code - 0x10000}?")
    out.append("}")
    return "".join(out)


class Conversion:
    def __init__(self, protocol, store, config):
        self.protocol = protocol  # the cloud store's protocol: accounts, records, names
        self.store = store
        self.config = config  # base, convert_seconds, mira (a built driver or None)
        self.running = set()  # conversions under way, kept to their end

    def routes(self):
        authed = self.protocol.authed
        return [
            web.get("/makefolio/api/base_uris", self.base_uris),
            web.get("/makefolio/api/sendfolio/locales", self.locales),
            web.get("/makefolio/api/sendfolio/target_formats", authed(self.target_formats)),
            web.get("/makefolio/api/makefolio/file_formats", self.file_formats),
            web.post("/makefolio/api/sendfolio", authed(self.export)),
            web.post("/makefolio/api/makefolio", authed(self.create)),
            web.get("/makefolio/users/me/identity", authed(self.identity)),
            web.get("/makefolio/users/me/prefs/qsf", authed(self.get_prefs)),
            web.put("/makefolio/users/me/prefs/qsf", authed(self.put_prefs)),
        ]

    # --- directory, lists, account ------------------------------------------------------------

    async def base_uris(self, request):
        base = self.config["base"]
        return conv_answer({"api": base + "makefolio/api/", "kys": base + "ids/",
                            "users": base + "makefolio/", "upload": base + "upload/"})

    async def locales(self, request):
        return conv_answer({"locales": [{"code": c} for c in LOCALES]})

    async def target_formats(self, request, user):
        return conv_answer({k: v for k, v in EXPORT_NAMES.items() if self.exporter(k)})

    def create_formats(self):
        formats = []
        if shutil.which("img2pdf"):
            formats += ["jpg", "jpeg", "png", "tif", "tiff"]
            try:
                import PIL  # noqa: F401
                formats += ["gif", "bmp"]
            except ImportError:
                pass
        if shutil.which("ps2pdf"):
            formats.append("ps")
        return formats

    async def file_formats(self, request):
        return conv_answer({"file_formats": [{f.upper() if i % 2 else f: True}
                                             for i, f in enumerate(self.create_formats())]})

    async def identity(self, request, user):
        return conv_answer({"email": user["name"] + "@Example.COM", "country_code": "DE",
                            "name": user["name"]})

    def prefs_path(self, user):
        return os.path.join(self.store.dir, "qsf-prefs-" + user["id"] + ".json")

    def stored_prefs(self, user):
        """The preferences the account has set, as stored."""
        try:
            with open(self.prefs_path(user)) as f:
                prefs = json.load(f)
        except (OSError, ValueError):
            return {}
        return prefs if isinstance(prefs, dict) else {}

    def read_prefs(self, user):
        prefs = self.stored_prefs(user)
        # Automatic uploads are allowed once the account has streaming on, unless its preferences
        # say otherwise: a person who switches streaming on sees the documents arrive.
        prefs.setdefault("autoupload_allowed", prefs.get("enabled", 0))
        return {k: 1 if prefs.get(k) else 0 for k in PREFS}

    async def get_prefs(self, request, user):
        return conv_answer(self.read_prefs(user))

    async def put_prefs(self, request, user):
        body = await read_json(request)
        if not body or any(k not in PREFS or not isinstance(v, bool) for k, v in body.items()):
            raise StoreError(400, "InvalidRequest")
        prefs = {k: v for k, v in self.stored_prefs(user).items() if k in PREFS}
        prefs.update({k: int(v) for k, v in body.items()})
        tmp = self.prefs_path(user) + ".tmp"
        with open(tmp, "w") as f:
            json.dump(prefs, f)
        os.replace(tmp, self.prefs_path(user))
        return conv_answer({})

    # --- conversions --------------------------------------------------------------------------

    def exporter(self, fmt):
        mira = self.config.get("mira")
        if fmt in ("txt", "rtf"):
            return bool(mira) or shutil.which("pdftotext") is not None
        if fmt in ("png", "jpeg"):
            return shutil.which("pdftoppm") is not None
        return False

    @staticmethod
    def body_fields(body, flags):
        name, asset = body.get("name"), body.get("asset")
        if not isinstance(asset, dict) or not isinstance(asset.get("source"), str):
            raise StoreError(400, "MissingParameter")
        for flag in flags:
            if body.get(flag) not in ("true", "false"):
                raise StoreError(400, "InvalidRequest")
        return check_name(name), asset["source"]

    async def export(self, request, user):
        body = await read_json(request)
        name, source = self.body_fields(body, ("sendEmailOnError", "doOCR"))
        fmt = body.get("format")
        if not isinstance(fmt, str) or not isinstance(body.get("ocrLang"), str):
            raise StoreError(400, "MissingParameter")
        row = self.source_row(user, source)
        if not self.exporter(fmt):
            return conv_refusal(415, "Error")
        return await self.convert(user, row, name, lambda folder, src: self.export_files(folder, src, fmt, name))

    async def create(self, request, user):
        body = await read_json(request)
        name, source = self.body_fields(body, ("sendEmailOnError", "doOCR", "synchronous"))
        row = self.source_row(user, source)
        ext = row["name"].rsplit(".", 1)[-1].lower() if "." in row["name"] else ""
        if ext not in self.create_formats():
            return conv_refusal(415, "UnsupportedType")
        return await self.convert(user, row, name, lambda folder, src: self.create_files(folder, src, ext, name))

    def source_row(self, user, source):
        """The source asset of the store, else the user's transient upload of that id (its result
        goes into the user's root folder); 404 ObjectNotFound when neither is there."""
        try:
            return self.protocol.asset(user, source)
        except StoreError as e:
            if e.status != 404:
                raise
        row = self.store.one("SELECT * FROM unmanaged WHERE id=? AND owner=?", source, user["id"])
        if row is None:
            raise StoreError(404, "ObjectNotFound")
        return {"blob": row["blob"], "parent": user["root_id"], "name": row["name"]}

    async def convert(self, user, row, name, make):
        # A conversion runs to its end and keeps its results under the asked-for name also when
        # the client has gone before the answer (the application closed): the client finds them
        # by that name at its next launch.
        task = asyncio.ensure_future(self.run_conversion(user, row, make))
        self.running.add(task)
        task.add_done_callback(self.running.discard)
        return await asyncio.shield(task)

    async def run_conversion(self, user, row, make):
        folder = tempfile.mkdtemp(prefix="conversion-", dir=self.store.tmp_dir)
        try:
            src = os.path.join(folder, "source")
            shutil.copyfile(self.store.blob_path(row["blob"]), src)
            try:
                results = await asyncio.get_running_loop().run_in_executor(None, make, folder, src)
            except ConversionFailed as e:
                return conv_refusal(e.status, e.code)
            assets = [self.store_result(user, row["parent"], result_name, path, ctype)
                      for result_name, path, ctype in results]
            return conv_answer({"assets": assets})
        finally:
            shutil.rmtree(folder, ignore_errors=True)

    def seconds(self):
        return float(self.config.get("convert_seconds") or 120)

    def encrypted(self, folder, src):
        try:
            done = subprocess.run(["qpdf", "--is-encrypted", src], cwd=folder, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  timeout=self.seconds(), preexec_fn=_limits)
        except subprocess.TimeoutExpired:
            raise ConversionFailed(504, "TimeOut")
        return done.returncode == 0  # qpdf: 0 encrypted, 2 not encrypted, else unreadable

    def export_files(self, folder, src, fmt, name):
        """[(name, path, content type)] of the export's results."""
        if self.encrypted(folder, src):
            raise ConversionFailed(415, "SourceIsEncrypted")
        stem = name[:name.rfind(".")] if name.rfind(".") > 0 else name
        if fmt in ("txt", "rtf"):
            out = os.path.join(folder, "out.txt")
            mira = self.config.get("mira")
            if mira:
                run_converter([mira, "text", src, "-o", out], folder, self.seconds())
            else:
                run_converter(["pdftotext", "-enc", "UTF-8", src, out], folder, self.seconds())
            if fmt == "txt":
                return [(name, out, "text/plain")]
            with open(out, encoding="utf-8", errors="replace") as f:
                text = f.read()
            rtf = os.path.join(folder, "out.rtf")
            with open(rtf, "w", encoding="ascii") as f:
                f.write(rtf_of_text(text))
            return [(name, rtf, "application/rtf")]
        kind = "-png" if fmt == "png" else "-jpeg"
        run_converter(["pdftoppm", kind, "-r", "72", src, os.path.join(folder, "page")], folder, self.seconds())
        pages = sorted((p for p in os.listdir(folder) if p.startswith("page-")),
                       key=lambda p: int(p[5:].split(".")[0]))
        if not pages:
            raise ConversionFailed(415, "DocumentCorrupted")
        ext = "png" if fmt == "png" else "jpg"
        ctype = "image/png" if fmt == "png" else "image/jpeg"
        if len(pages) == 1:
            return [(name, os.path.join(folder, pages[0]), ctype)]
        return [(f"{stem}-{i + 1}.{ext}" if not name.endswith("." + fmt) else
                 f"{stem}-{i + 1}.{fmt}", os.path.join(folder, p), ctype) for i, p in enumerate(pages)]

    def create_files(self, folder, src, ext, name):
        out = os.path.join(folder, "out.pdf")
        if ext in ("gif", "bmp"):
            png = os.path.join(folder, "image.png")
            self.to_png(folder, src, png)
            src = png
        if ext == "ps":
            run_converter(["ps2pdf", src, out], folder, self.seconds())
        else:
            run_converter(["img2pdf", "--output", out, src], folder, self.seconds())
        return [(name, out, "application/pdf")]

    def to_png(self, folder, src, png):
        script = ("import sys\nfrom PIL import Image\nImage.MAX_IMAGE_PIXELS = 100000000\n"
                  "Image.open(sys.argv[1]).convert('RGBA').save(sys.argv[2], 'PNG')\n")
        run_converter(["python3", "-c", script, src, png], folder, self.seconds())

    def store_result(self, user, parent_id, name, path, ctype):
        writer = BlobWriter(self.store, OUTPUT_LIMIT)
        try:
            with open(path, "rb") as f:
                while chunk := f.read(256 * 1024):
                    writer.write(chunk)
            blob, md5, size = writer.finish()
        finally:
            writer.discard()
        parent = self.protocol.folder(user, parent_id)
        asset_id = new_id()
        try:
            final = self.protocol.commit_new(user, parent, check_name(name), {"on_dup_name": "auto_rename"},
                                             ctype, asset_id, size, -1, md5, blob)
        except StoreError:
            self.store.release_blob(blob)
            raise
        return {"name": final, "asset": {"source": asset_id}, "size": size, "parent_id": parent_id}
