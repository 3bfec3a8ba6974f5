#!/usr/bin/env python3
"""Writes the small PDFs under samples/ that the project ships (our own work, no outside data)."""
import os, zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "samples")


def build(objects, root=1, info=None):
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for i, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for off in offsets:
        out += b"%010d 00000 n \n" % off
    trailer = b"<< /Size %d /Root %d 0 R" % (len(objects) + 1, root)
    if info:
        trailer += b" /Info %d 0 R" % info
    out += b"trailer\n" + trailer + b" >>\nstartxref\n%d\n%%%%EOF\n" % xref
    return bytes(out)


def stream(data, compress=True):
    if compress:
        z = zlib.compress(data, 9)
        return b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(z) + z + b"\nendstream"
    return b"<< /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"


def hello():
    content = b"""
0.95 0.95 0.85 rg 36 36 540 720 re f
0.2 0.3 0.6 RG 4 w 1 j 72 650 m 540 650 l S
0.8 0.2 0.2 rg 72 480 m 200 480 l 136 590 l h f
0.2 0.6 0.3 rg 240 480 120 110 re f
0 0 1 rg 470 535 m 470 565 445 590 415 590 c 385 590 360 565 360 535 c 360 505 385 480 415 480 c 445 480 470 505 470 535 c f
BT /F1 36 Tf 72 680 Td (Hello, Mira) Tj ET
BT /F1 14 Tf 72 440 Td 18 TL (A small PDF written for the reader's own samples.) Tj
(It has text in a standard font, filled and stroked paths,) ' (and a Flate-compressed content stream.) ' ET
"""
    objs = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
        stream(content),
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        b"<< /Title (Hello, Mira) /Producer (mira samples) >>",
    ]
    return build(objs, info=6)


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    with open(os.path.join(OUT, "hello.pdf"), "wb") as f:
        f.write(hello())
