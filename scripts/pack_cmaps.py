#!/usr/bin/env python3
"""Packs the built-in CMaps (Japan1, GB1, CNS1, Korea1) from Debian's poppler-data CMap files
into the engine's packed CMap form and writes them as a C++ source file.

Usage: pack_cmaps.py <cMap root, e.g. /usr/share/poppler/cMap> <output .cpp>

The packed form is a bit stream of items (most significant bit first): a 2-bit opcode, then
  0 end
  1 literal: count (8 bits), count bytes
  2 keyword: index (6 bits) into the keyword table
  3 block header: hexDestination (1), isRange (1), entryCount (8), then entryCount entries.
Mapping blocks are stored as entries relative to the previous entry (code and destination deltas
with widths set by settings commands); everything else is stored as literal text.

A CMap whose packed blocks hold at most 255 entries each, and whose mappings given otherwise
(`usecmap`, notdef blocks, blocks left as text) all come before its first packed block, also gets
a block index: per packed block, in order, the lowest and highest code key ((code length << 32) |
code, over the numeric span of its entries), the bit offset of its header and the bit offset after
its last entry. A later block's mapping of a code replaces an earlier one, so a lookup needs only
the blocks whose spans hold its code, the latest first.
"""
import re
import sys
from pathlib import Path

REGISTRY = "Adobe"

# Names of each collection in the order its lookup function compares them.
COLLECTIONS = [
    ("Japan1", ["83pv-RKSJ-H", "90ms-RKSJ-H", "90ms-RKSJ-V", "90msp-RKSJ-H", "90msp-RKSJ-V", "90pv-RKSJ-H",
                "Add-RKSJ-H", "Add-RKSJ-V", "@UCS2", "EUC-H", "EUC-V", "Ext-RKSJ-H", "Ext-RKSJ-V", "H",
                "UniJIS-UCS2-H", "UniJIS-UCS2-HW-H", "UniJIS-UCS2-HW-V", "UniJIS-UCS2-V", "UniJIS-UTF16-H",
                "UniJIS-UTF16-V", "V"]),
    ("GB1", ["@UCS2", "GB-EUC-H", "GB-EUC-V", "GBK-EUC-H", "GBK-EUC-V", "GBK2K-H", "GBK2K-V", "GBKp-EUC-H",
             "GBKp-EUC-V", "GBT-EUC-H", "GBT-EUC-V", "GBpc-EUC-H", "GBpc-EUC-V", "UniGB-UCS2-H", "UniGB-UCS2-V",
             "UniGB-UTF16-H", "UniGB-UTF16-V"]),
    ("CNS1", ["@UCS2", "B5pc-H", "B5pc-V", "CNS-EUC-H", "CNS-EUC-V", "ETHK-B5-H", "ETHK-B5-V", "ETen-B5-H",
              "ETen-B5-V", "ETenms-B5-H", "ETenms-B5-V", "HKdla-B5-H", "HKdla-B5-V", "HKdlb-B5-H", "HKdlb-B5-V",
              "HKgccs-B5-H", "HKgccs-B5-V", "HKm314-B5-H", "HKm314-B5-V", "HKm471-B5-H", "HKm471-B5-V",
              "HKscs-B5-H", "HKscs-B5-V", "UniCNS-UCS2-H", "UniCNS-UCS2-V", "UniCNS-UTF16-H", "UniCNS-UTF16-V"]),
    ("Korea1", ["@UCS2", "KSC-EUC-H", "KSC-EUC-V", "KSCms-UHC-HW-H", "KSCms-UHC-HW-V", "KSCms-UHC-V",
                "KSCms-UHC-H", "KSCpc-EUC-H", "UniKS-UCS2-H", "UniKS-UCS2-V", "UniKS-UTF16-H", "UniKS-UTF16-V"]),
]

BLOCK_KEYWORDS = {  # begin keyword -> (begin index, end keyword, end index, hexDestination, isRange)
    "beginbfchar": (0, "endbfchar", 4, 1, 0),
    "beginbfrange": (1, "endbfrange", 5, 1, 1),
    "begincidchar": (2, "endcidchar", 6, 0, 0),
    "begincidrange": (3, "endcidrange", 7, 0, 1),
}


class BitWriter:
    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.nbits = 0

    def put(self, value, width):
        assert 0 <= value < (1 << width) or width == 0 and value == 0
        for i in range(width - 1, -1, -1):
            self.acc = (self.acc << 1) | ((value >> i) & 1)
            self.nbits += 1
            if self.nbits == 8:
                self.out.append(self.acc)
                self.acc = 0
                self.nbits = 0

    def position(self):
        return len(self.out) * 8 + self.nbits

    def finish(self):
        if self.nbits:
            self.out.append(self.acc << (8 - self.nbits))
            self.acc = 0
            self.nbits = 0
        return bytes(self.out)


def strip_comments(text):
    return re.sub(r"%[^\n]*", "", text)


TOKEN = re.compile(r"<[0-9A-Fa-f\s]*>|\[|\]|[^\s<>\[\]]+")


def hex_bytes(tok):
    digits = re.sub(r"\s", "", tok[1:-1])
    if len(digits) % 2:
        digits += "0"
    return bytes.fromhex(digits)


class Packer:
    def __init__(self):
        self.w = BitWriter()

    def literal(self, text):
        data = text.encode("latin-1")
        for i in range(0, len(data), 255):
            chunk = data[i:i + 255]
            self.w.put(1, 2)
            self.w.put(len(chunk), 8)
            for b in chunk:
                self.w.put(b, 8)

    def keyword(self, index):
        self.w.put(2, 2)
        self.w.put(index, 6)

    def block(self, entries, hex_dest, is_range):
        """entries: list of (code bytes, range length, destination) with destination an int (CID)
        or bytes (hex destination)."""
        for start in range(0, len(entries), 255):
            chunk = entries[start:start + 255]
            self.w.put(3, 2)
            self.w.put(hex_dest, 1)
            self.w.put(is_range, 1)
            self.w.put(len(chunk), 8)
            st = dict(code=0, dest=0, slen=0, cw=0, form=0, dw=0, rw=0)
            for code, length, dest in chunk:
                self.entry(st, code, length, dest, hex_dest, is_range)
        # a block header resets the state, so each chunk starts afresh

    @staticmethod
    def width_commands(selector, width):
        cmds = [(selector, 2)]
        for cmd, step in ((7, 16), (6, 8), (5, 4), (4, 2), (3, 1)):
            while width >= step:
                cmds.append((selector, cmd))
                width -= step
        return cmds

    def entry(self, st, code_bytes, length, dest, hex_dest, is_range):
        code = int.from_bytes(code_bytes, "big")
        slen = len(code_bytes)
        raw = isinstance(dest, bytes) and len(dest) >= 5
        if isinstance(dest, bytes):
            form = len(dest)
            value = 0 if raw else int.from_bytes(dest, "big")
        else:
            form = st["form"] if st["form"] else 1
            value = dest
        reset_code = code < st["code"]
        code_delta = code if reset_code else code - st["code"]
        cw = code_delta.bit_length()
        if raw:
            dmag, dsign, dw = 0, 0, st["dw"]
        else:
            d = ((value - st["dest"] + (1 << 31)) % (1 << 32)) - (1 << 31)
            dmag, dsign = abs(d), 1 if d < 0 else 0
            dw = dmag.bit_length()
        rw = length.bit_length() if is_range else st["rw"]

        need = (reset_code or slen != st["slen"] or (isinstance(dest, bytes) and form != st["form"])
                or cw > st["cw"] or dw > st["dw"] or rw > st["rw"]
                or st["cw"] - cw > 5 or st["dw"] - dw > 5 or (is_range and st["rw"] - rw > 5))
        if need:
            cmds = []
            if reset_code:
                cmds.append((1, 0))
            if slen != st["slen"]:
                cmds.append((1, 1, slen - 1))
                st["slen"] = slen
            if isinstance(dest, bytes) and form != st["form"]:
                if form in (1, 2, 4):
                    cmds.append((2, 1, {1: 0, 2: 1, 4: 2}[form]))
                else:
                    cmds.append((2, 1, 3, form))
                st["form"] = form
            if cw != st["cw"]:
                cmds += self.width_commands(1, cw)
                st["cw"] = cw
            if not raw and dw != st["dw"]:
                cmds += self.width_commands(2, dw)
                st["dw"] = dw
            if is_range and rw != st["rw"]:
                cmds += self.width_commands(3, rw)
                st["rw"] = rw
            self.w.put(1, 1)
            for c in cmds:
                self.w.put(c[0], 2)
                self.w.put(c[1], 3)
                if c[1] == 1:
                    self.w.put(c[2], 2)
                    if c[2] == 3 and c[0] != 1:
                        self.w.put(c[3], 5)
            self.w.put(0, 2)
        else:
            self.w.put(0, 1)
        if reset_code:
            st["code"] = 0
        self.w.put(code_delta, st["cw"])
        st["code"] += code_delta
        if raw:
            for b in dest:
                self.w.put(b, 8)
        else:
            self.w.put(dmag, st["dw"])
            self.w.put(dsign, 1)
            st["dest"] = value
        if is_range:
            self.w.put(length, st["rw"])
        st["code"] += length + 1
        st["dest"] = (st["dest"] + length) if not raw else st["dest"] + length

    def end(self):
        self.w.put(0, 2)
        return self.w.finish()


def parse_entries(tokens, hex_dest, is_range):
    """Entries of a block, or None when the block needs to stay text."""
    per = 3 if is_range else 2
    if len(tokens) % per:
        return None
    entries = []
    for i in range(0, len(tokens), per):
        group = tokens[i:i + per]
        if not all(t.startswith("<") for t in group[:-1]):
            return None
        lo = hex_bytes(group[0])
        if not 1 <= len(lo) <= 4:
            return None
        length = 0
        if is_range:
            hi = hex_bytes(group[1])
            if len(hi) != len(lo) or hi < lo:
                return None
            length = int.from_bytes(hi, "big") - int.from_bytes(lo, "big")
            # The expansion prints the range end as start + length: rectangular ranges must agree
            # byte by byte with that, which holds whenever hi - lo carries no borrow.
            for a, b in zip(lo, hi):
                if b < a:
                    return None
        last = group[-1]
        if hex_dest:
            if not last.startswith("<"):
                return None
            dest = hex_bytes(last)
            if not 1 <= len(dest) <= 31:
                return None
        else:
            if not re.fullmatch(r"\d+", last) or int(last) >= (1 << 31):
                return None
            dest = int(last)
        entries.append((lo, length, dest))
    return entries


BLOCK = re.compile(r"(\d+)\s+(beginbfchar|beginbfrange|begincidchar|begincidrange)\b(.*?)"
                   r"\b(endbfchar|endbfrange|endcidchar|endcidrange)\b", re.S)


def pack(text):
    """The packed data and the block index (None when the CMap does not qualify for one)."""
    text = strip_comments(text)
    p = Packer()
    pos = 0
    blocks = []
    indexable = True

    def plain(s):
        nonlocal indexable
        s = re.sub(r"[ \t\r]+", " ", s)
        s = re.sub(r"\s*\n\s*", "\n", s)
        if blocks and re.search(r"usecmap|begin(bf|cid|notdef)(char|range)", s):
            indexable = False  # a mapping given as text after a packed block
        if s.strip():
            p.literal(s)

    for m in BLOCK.finditer(text):
        begin, end = m.group(2), m.group(4)
        bindex, end_name, eindex, hex_dest, is_range = BLOCK_KEYWORDS[begin]
        entries = parse_entries(TOKEN.findall(m.group(3)), hex_dest, is_range) if end == end_name else None
        if entries is None:
            continue  # stays in the surrounding text
        plain(text[pos:m.start()] + "\n" + m.group(1))
        p.keyword(bindex)
        start = p.w.position()
        p.block(entries, hex_dest, is_range)
        if not entries or len(entries) > 255:
            indexable = False
        else:
            keys = [(len(lo) << 32) | int.from_bytes(lo, "big") for lo, _, _ in entries]
            blocks.append((min(keys), max(k + length for k, (_, length, _) in zip(keys, entries)), start,
                           p.w.position()))
        p.keyword(eindex)
        pos = m.end()
    plain(text[pos:])
    return p.end(), blocks if indexable and blocks else None


def main():
    root, out = Path(sys.argv[1]), Path(sys.argv[2])
    lines = ["// Generated by scripts/pack_cmaps.py from poppler-data's CMap files. Do not edit.",
             '#include "velloria/pdf/cmap/PredefinedCMaps.h"', "",
             "namespace velloria::pdf::cmap::detail {", ""]
    tables = []
    total = 0
    for ordering, names in COLLECTIONS:
        rows = []
        for name in names:
            if name == "@UCS2":
                name = f"{REGISTRY}-{ordering}-UCS2"
            src = root / f"{REGISTRY}-{ordering}" / name
            data, blocks = pack(src.read_text(encoding="latin-1"))
            total += len(data)
            ident = "k" + re.sub(r"[^0-9A-Za-z]", "_", f"{ordering}_{name}")
            body = "".join("\\%03o" % b for b in data)
            chunks = [body[i:i + 4000] for i in range(0, len(body), 4000)]
            lines.append(f"static const char {ident}[] =")
            lines += [f'    "{c}"' for c in chunks] if chunks else ['    ""']
            lines[-1] += ";"
            index = "nullptr, 0"
            if blocks:
                lines.append(f"static const PackedCMapBlock {ident}_blocks[] = {{")
                lines += [f"    {{0x{lo:x}, 0x{hi:x}, {start}, {end}}}," for lo, hi, start, end in blocks]
                lines.append("};")
                index = f"{ident}_blocks, {len(blocks)}"
            rows.append(f'    {{"{name}", reinterpret_cast<const uint8_t*>({ident}), {len(data)}, {index}}},')
        tables.append((ordering, rows))
    lines.append("")
    for ordering, rows in tables:
        lines.append(f"const PackedCMap k{ordering}CMaps[] = {{")
        lines += rows
        lines.append("};")
        lines.append(f"const size_t k{ordering}CMapCount = {len(rows)};")
    lines.append(f"const size_t kPackedCMapBytes = {total};")
    lines.append("")
    lines.append("}  // namespace velloria::pdf::cmap::detail")
    out.parent.mkdir(parents=True, exist_ok=True)
    tmp = out.with_suffix(".tmp")
    tmp.write_text("\n".join(lines) + "\n")
    tmp.replace(out)


if __name__ == "__main__":
    main()
