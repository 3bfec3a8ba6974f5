#!/usr/bin/python3
"""Writes the expert glyph-set tables, at build time.

  gen_expert_tables.py cff OUT   the CFF expert and expert-subset charsets and the Expert Encoding
                                 (as SIDs) for core/source/velloria/fonts
  gen_expert_tables.py mac OUT   MacExpertEncoding (glyph names by code) for core/source/velloria/pdf/text

The glyph names and their order come from python3-fonttools (cffLib's expert and expert-subset
charset string lists, MIT licence). The expert charset lists the expert glyph set in the order of
its codes in the Expert Encoding, so the encoding needs only its codes, kept here. MacExpertEncoding
places the same 165 glyphs at other codes, kept here as {code: name}; the script checks that both
encodings hold exactly the expert set.
"""
import sys

from fontTools.cffLib import cffExpertSubsetStrings, cffIExpertStrings, cffStandardStrings

# Codes of the Expert Encoding, one per glyph of the expert charset after .notdef, in order.
EXPERT_CODES = ([32, 33, 34] + list(range(36, 64)) + [65, 66, 67, 68, 69, 73, 76, 77, 78, 79, 82, 83, 84] +
                list(range(86, 92)) + list(range(93, 127)) + [161, 162, 163] + list(range(166, 171)) +
                [172, 175, 178, 179, 182, 183, 184] + list(range(188, 198)) + list(range(200, 256)))

# MacExpertEncoding, by code.
MAC_EXPERT = {
    32: "space", 33: "exclamsmall", 34: "Hungarumlautsmall", 35: "centoldstyle", 36: "dollaroldstyle",
    37: "dollarsuperior", 38: "ampersandsmall", 39: "Acutesmall", 40: "parenleftsuperior",
    41: "parenrightsuperior", 42: "twodotenleader", 43: "onedotenleader", 44: "comma", 45: "hyphen",
    46: "period", 47: "fraction", 48: "zerooldstyle", 49: "oneoldstyle", 50: "twooldstyle",
    51: "threeoldstyle", 52: "fouroldstyle", 53: "fiveoldstyle", 54: "sixoldstyle", 55: "sevenoldstyle",
    56: "eightoldstyle", 57: "nineoldstyle", 58: "colon", 59: "semicolon", 61: "threequartersemdash",
    63: "questionsmall", 68: "Ethsmall", 71: "onequarter", 72: "onehalf", 73: "threequarters",
    74: "oneeighth", 75: "threeeighths", 76: "fiveeighths", 77: "seveneighths", 78: "onethird",
    79: "twothirds", 86: "ff", 87: "fi", 88: "fl", 89: "ffi", 90: "ffl", 91: "parenleftinferior",
    93: "parenrightinferior", 94: "Circumflexsmall", 95: "hypheninferior", 96: "Gravesmall",
    123: "colonmonetary", 124: "onefitted", 125: "rupiah", 126: "Tildesmall", 129: "asuperior",
    130: "centsuperior", 135: "Aacutesmall", 136: "Agravesmall", 137: "Acircumflexsmall",
    138: "Adieresissmall", 139: "Atildesmall", 140: "Aringsmall", 141: "Ccedillasmall",
    142: "Eacutesmall", 143: "Egravesmall", 144: "Ecircumflexsmall", 145: "Edieresissmall",
    146: "Iacutesmall", 147: "Igravesmall", 148: "Icircumflexsmall", 149: "Idieresissmall",
    150: "Ntildesmall", 151: "Oacutesmall", 152: "Ogravesmall", 153: "Ocircumflexsmall",
    154: "Odieresissmall", 155: "Otildesmall", 156: "Uacutesmall", 157: "Ugravesmall",
    158: "Ucircumflexsmall", 159: "Udieresissmall", 161: "eightsuperior", 162: "fourinferior",
    163: "threeinferior", 164: "sixinferior", 165: "eightinferior", 166: "seveninferior",
    167: "Scaronsmall", 169: "centinferior", 170: "twoinferior", 172: "Dieresissmall", 174: "Caronsmall",
    175: "osuperior", 176: "fiveinferior", 178: "commainferior", 179: "periodinferior",
    180: "Yacutesmall", 182: "dollarinferior", 185: "Thornsmall", 187: "nineinferior",
    188: "zeroinferior", 189: "Zcaronsmall", 190: "AEsmall", 191: "Oslashsmall",
    192: "questiondownsmall", 193: "oneinferior", 194: "Lslashsmall", 201: "Cedillasmall",
    207: "OEsmall", 208: "figuredash", 209: "hyphensuperior", 214: "exclamdownsmall",
    216: "Ydieresissmall", 218: "onesuperior", 219: "twosuperior", 220: "threesuperior",
    221: "foursuperior", 222: "fivesuperior", 223: "sixsuperior", 224: "sevensuperior",
    225: "ninesuperior", 226: "zerosuperior", 228: "esuperior", 229: "rsuperior", 230: "tsuperior",
    233: "isuperior", 234: "ssuperior", 235: "dsuperior", 241: "lsuperior", 242: "Ogoneksmall",
    243: "Brevesmall", 244: "Macronsmall", 245: "bsuperior", 246: "nsuperior", 247: "msuperior",
    248: "commasuperior", 249: "periodsuperior", 250: "Dotaccentsmall", 251: "Ringsmall",
}
MAC_EXPERT.update({97 + i: chr(ord("A") + i) + "small" for i in range(26)})


def sids(names):
    index = {n: i for i, n in enumerate(cffStandardStrings)}
    return [index[n] for n in names]


def rows(values, per_line, fmt):
    return ["    " + " ".join(fmt(v) + "," for v in values[i:i + per_line]) for i in range(0, len(values), per_line)]


def cff_tables():
    expert = list(cffIExpertStrings)
    subset = list(cffExpertSubsetStrings)
    assert expert[0] == subset[0] == ".notdef" and len(expert) == 166 and len(subset) == 87
    assert len(EXPERT_CODES) == len(expert) - 1 and len(set(EXPERT_CODES)) == len(EXPERT_CODES)
    encoding = [0] * 256
    for code, sid in zip(EXPERT_CODES, sids(expert[1:])):
        encoding[code] = sid
    out = ["// Generated at build time by scripts/gen_expert_tables.py from python3-fonttools' expert charsets.",
           '#include "velloria/fonts/CFFTables.h"', "", "namespace velloria::fonts::parsers {", ""]
    out.append("const uint16_t kCFFExpertCharset[kCFFExpertCharsetCount] = {")
    out += rows(sids(expert), 12, str)
    out.append("};\n")
    out.append("const uint16_t kCFFExpertSubsetCharset[kCFFExpertSubsetCharsetCount] = {")
    out += rows(sids(subset), 12, str)
    out.append("};\n")
    out.append("const uint16_t kCFFExpertEncoding[256] = {")
    out += rows(encoding, 16, str)
    out.append("};\n")
    out.append("}  // namespace velloria::fonts::parsers")
    return out


def mac_table():
    assert sorted(MAC_EXPERT.values()) == sorted(cffIExpertStrings[1:]), "MacExpertEncoding is not the expert set"
    table = [MAC_EXPERT.get(c) for c in range(256)]
    out = ["// Generated at build time by scripts/gen_expert_tables.py from python3-fonttools' expert charset.",
           '#include "velloria/pdf/text/FontTables.h"', "", "namespace velloria::pdf::text::tables {", "",
           "const char* const kMacExpertEncoding[256] = {"]
    out += rows(table, 6, lambda n: "nullptr" if n is None else '"%s"' % n)
    out += ["};", "", "}  // namespace velloria::pdf::text::tables"]
    return out


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("cff", "mac"):
        sys.exit("usage: gen_expert_tables.py cff|mac OUT")
    lines = cff_tables() if sys.argv[1] == "cff" else mac_table()
    text = "\n".join(lines) + "\n"
    try:
        with open(sys.argv[2]) as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(sys.argv[2], "w") as f:
        f.write(text)


if __name__ == "__main__":
    main()
