#!/usr/bin/env python3
"""Generates the DelegateBlocks family from its one table (delegateblocks/DelegateBlocks.table).

    gen_delegate_blocks.py TABLE OUTDIR [--test TESTFILE]

For every member it writes OUTDIR/delegateblocks/<Class>+<Suffix>.h (the holder class and the
category) and OUTDIR/<Class>+<Suffix>.cpp; with --test, the table test that calls every method of
every holder with its block set and unset. A file is rewritten only when its text changes.
"""

import os
import re
import sys

SHORT = re.compile(r"(?<![\w:])(ui|platform|net)::")


def expand(text):
    return SHORT.sub(r"mira::\1::", text)


class Row:
    def __init__(self, name, ret, method, params, unset):
        self.name = name            # didScrollBlock
        self.ret = ret              # C++ type
        self.method = method        # scrollViewDidScroll
        self.params = params        # [C++ type, ...]
        self.unset = unset          # C++ expression or None
        self.protocol = 0           # index of the member's protocol declaring the method

    @property
    def base(self):                 # didScroll
        return self.name[: -len("Block")]

    @property
    def type_name(self):            # DidScrollBlock
        return self.name[0].upper() + self.name[1:]

    @property
    def setter(self):               # setDidScrollBlock
        return "set" + self.type_name

    @property
    def category_setter(self):      # onDidScroll
        return "on" + self.base[0].upper() + self.base[1:]

    @property
    def signature(self):
        return "%s(%s)" % (self.ret, ", ".join(self.params))

    def param_list(self, prefix="a"):
        return ", ".join("%s %s%d" % (t, prefix, i) for i, t in enumerate(self.params))

    def arg_list(self, prefix="a"):
        return ", ".join("%s%d" % (prefix, i) for i in range(len(self.params)))


class Member:
    def __init__(self, platform_class, suffix):
        self.platform_class = platform_class
        self.suffix = suffix
        self.headers = []
        self.cls = None
        self.protocols = []         # the first, and any further ones the holder adopts
        self.get = None
        self.set = None
        self.before = []            # (subclass type, category)
        self.rows = []
        self.absent = []            # (block, method, why)

    @property
    def holder(self):
        return self.platform_class + self.suffix

    @property
    def category(self):
        return self.platform_class + "_" + self.suffix

    @property
    def category_title(self):
        return "%s(%s)" % (self.platform_class, self.suffix)

    @property
    def key(self):
        return self.holder + "Key"

    @property
    def installer(self):
        return "useBlocksForDataSource" if self.suffix == "DataSourceBlocks" else "useBlocksForDelegate"

    @property
    def file_stem(self):
        return "%s+%s" % (self.platform_class, self.suffix)

    @property
    def protocol(self):
        return self.protocols[0] if self.protocols else None

    def protocol_var(self, i):      # the test's pointer of the holder as its i-th protocol
        return "protocol" if i == 0 else "protocol%d" % (i + 1)

    def get_expr(self, o):
        return self.get.replace("{o}", o)

    def set_stmt(self, o, h):
        return self.set.replace("{o}", o).replace("{h}", h)


ROW = re.compile(r"^block\s+(\w+)\s*\|\s*(.+?)\s+(\w+)\((.*)\)\s*\|\s*(.+)$")


def split_params(text):
    params, depth, cur = [], 0, ""
    for ch in text:
        if ch in "<(":
            depth += 1
        elif ch in ">)":
            depth -= 1
        if ch == "," and depth == 0:
            params.append(cur.strip())
            cur = ""
        else:
            cur += ch
    if cur.strip():
        params.append(cur.strip())
    return params


def parse(path):
    members, m = [], None
    with open(path, encoding="utf-8") as f:
        for n, raw in enumerate(f, 1):
            line = raw.strip()
            if not line or line.startswith("#"):
                continue
            word, _, rest = line.partition(" ")
            rest = rest.strip()
            if word == "member":
                cls, suffix = rest.split()
                if suffix not in ("DelegateBlocks", "DataSourceBlocks"):
                    sys.exit("%s:%d: unknown suffix %s" % (path, n, suffix))
                m = Member(cls, suffix)
                members.append(m)
            elif m is None:
                sys.exit("%s:%d: %s before the first member" % (path, n, word))
            elif word == "header":
                m.headers.append(rest)
            elif word == "class":
                m.cls = expand(rest)
            elif word == "protocol":
                m.protocols.append(expand(rest))
            elif word == "get":
                m.get = expand(rest)
            elif word == "set":
                m.set = expand(rest)
            elif word == "before":
                t, cat = rest.split()
                m.before.append((expand(t), cat))
            elif word == "block":
                r = ROW.match(line)
                if not r:
                    sys.exit("%s:%d: malformed block row" % (path, n))
                name, ret, method, params, unset = r.groups()
                if not name.endswith("Block"):
                    sys.exit("%s:%d: a block's name ends in Block" % (path, n))
                unset = None if unset.strip() == "-" else expand(unset.strip())
                if (ret == "void") != (unset is None):
                    sys.exit("%s:%d: a method answers exactly when it has an unset answer" % (path, n))
                m.rows.append(Row(name, expand(ret), method, [expand(p) for p in split_params(params)], unset))
                m.rows[-1].protocol = len(m.protocols) - 1
            elif word == "absent":
                name, method, why = re.match(r"(\w+)\s+(\S+)\s+(.*)", rest).groups()
                m.absent.append((name, method, why))
            else:
                sys.exit("%s:%d: unknown line %s" % (path, n, word))
    for m in members:
        for field in ("headers", "cls", "protocol", "get", "set"):
            if not getattr(m, field):
                sys.exit("%s: member %s lacks %s" % (path, m.holder, field))
        if not m.rows:
            sys.exit("%s: member %s has no blocks" % (path, m.holder))
    return members


GENERATED = "// Generated by scripts/gen_delegate_blocks.py from delegateblocks/DelegateBlocks.table: do not edit.\n"


def header_text(m, members):
    out = [GENERATED, "//\n"]
    out.append("// %s: answers the %s calls of a %s\n"
               % (m.category_title, "data-source" if m.suffix == "DataSourceBlocks" else "delegate", m.cls))
    out.append("// with blocks, one block per method, held by a %s that the object owns\n" % m.holder)
    out.append("// (associated under \"%s\").\n" % m.key)
    if m.absent:
        out.append("//\n// Blocks of the family this member leaves out, as our platform class never makes the call:\n")
        for name, method, why in m.absent:
            out.append("//   %s (%s): %s.\n" % (name, method, why))
    out.append("#pragma once\n\n#include <functional>\n#include <memory>\n")
    includes = sorted({"<optional>", "<string>", "<vector>"})
    for inc in includes:
        out.append("#include %s\n" % inc)
    out.append("\n")
    for h in m.headers:
        out.append('#include "%s"\n' % h)
    out.append("\n")
    out.append("class %s : public mira::platform::Object, %s {\n public:\n"
               % (m.holder, ", ".join("public " + p for p in m.protocols)))
    for r in m.rows:
        out.append("  using %s = std::function<%s>;\n" % (r.type_name, r.signature))
    out.append("\n  // The blocks, copied when set; an empty function unsets one.\n")
    for r in m.rows:
        out.append("  %s %s() const { return %s_ ? *%s_ : %s(); }\n" % (r.type_name, r.name, r.name, r.name, r.type_name))
        out.append("  void %s(%s block);\n" % (r.setter, r.type_name))
    out.append("\n  // Each runs its block, or gives the answer of a delegate without the method.\n")
    for r in m.rows:
        out.append("  %s %s(%s) override;\n" % (r.ret, r.method, r.param_list()))
    out.append("\n private:\n")
    for r in m.rows:
        out.append("  std::shared_ptr<const %s> %s_;\n" % (r.type_name, r.name))
    out.append("};\n\n")
    out.append("// %s\n" % m.category_title)
    out.append("struct %s {\n" % m.category)
    out.append("  // Attaches a new, empty holder (releasing one attached before), makes it the object's %s\n"
               % ("data source" if m.suffix == "DataSourceBlocks" else "delegate"))
    out.append("  // and answers the object.\n")
    out.append("  static %s& %s(%s& object);\n" % (m.cls, m.installer, m.cls))
    out.append("  // Each hands its block to the holder that is the object's %s; without one (no %s, or\n"
               % ("data source" if m.suffix == "DataSourceBlocks" else "delegate",
                  "data source" if m.suffix == "DataSourceBlocks" else "delegate"))
    out.append("  // one of the caller's own) the block is dropped.\n")
    for r in m.rows:
        out.append("  static void %s(%s& object, %s::%s block);\n" % (r.category_setter, m.cls, m.holder, r.type_name))
    out.append("  // The address the holder is associated under.\n")
    out.append("  static const void* associationKey();\n")
    out.append("};\n")
    return "".join(out)


def source_text(m, members):
    by_category = {x.category: x for x in members}
    out = [GENERATED, '#include "delegateblocks/%s.h"\n\n' % m.file_stem]
    out.append('#include "delegateblocks/DelegateBlocksSupport.h"\n')
    for _, cat in m.before:
        out.append('#include "delegateblocks/%s.h"\n' % by_category[cat].file_stem)
    out.append("\n// Each method holds its block for the length of the call: a block that unsets or replaces\n"
               "// itself (or drops the holder) runs to its end.\n")
    out.append("\nnamespace {\nconst char kAssociationKey[] = \"%s\";\n" % m.key)
    out.append("constexpr const char* kCategory = \"%s\";\n}  // namespace\n\n" % m.category_title)
    for r in m.rows:
        out.append("void %s::%s(%s block) {\n" % (m.holder, r.setter, r.type_name))
        out.append("  %s_ = block ? std::make_shared<const %s>(std::move(block)) : nullptr;\n}\n\n" % (r.name, r.type_name))
    for r in m.rows:
        out.append("%s %s::%s(%s) {\n" % (r.ret, m.holder, r.method, r.param_list()))
        if r.unset is None:
            out.append("  if (const auto block = %s_) (*block)(%s);\n}\n\n" % (r.name, r.arg_list()))
        else:
            out.append("  if (const auto block = %s_) return (*block)(%s);\n" % (r.name, r.arg_list()))
            out.append("  return %s;\n}\n\n" % r.unset)
    out.append("%s& %s::%s(%s& object) {\n" % (m.cls, m.category, m.installer, m.cls))
    for sub, cat in m.before:
        out.append("  // The subclass's own member takes precedence.\n")
        out.append("  if (auto* sub = dynamic_cast<%s*>(&object)) {\n" % sub)
        out.append("    %s::%s(*sub);\n    return object;\n  }\n" % (cat, by_category[cat].installer))
    out.append("  auto holder = mira::platform::make<%s>();\n" % m.holder)
    out.append("  %s;\n" % m.set_stmt("object", "holder.get()"))
    out.append("  // The association is the holder's only owner; a holder attached before goes with its blocks.\n")
    out.append("  object.setAssociatedObject(kAssociationKey, holder.get());\n")
    out.append("  return object;\n}\n\n")
    for r in m.rows:
        out.append("void %s::%s(%s& object, %s::%s block) {\n" % (m.category, r.category_setter, m.cls, m.holder, r.type_name))
        out.append("  if (auto* holder = mira::delegateblocks::HolderOf<%s>(%s, kCategory, \"%s\"))\n"
                   % (m.holder, m.get_expr("object"), r.category_setter))
        out.append("    holder->%s(std::move(block));\n}\n\n" % r.setter)
    out.append("const void* %s::associationKey() { return kAssociationKey; }\n" % m.category)
    return "".join(out)


def test_text(members):
    out = [GENERATED, "//\n// Calls every method of every holder twice: unset (the table's answer) and with its block set\n"
           "// through the category (the block gets the arguments in order, its answer comes back unchanged).\n"]
    out.append('#include <gtest/gtest.h>\n\n#include "DelegateBlocksSamples.h"\n')
    for m in members:
        out.append('#include "delegateblocks/%s.h"\n' % m.file_stem)
    out.append("\nnamespace mira::delegateblocks {\nnamespace {\n\n")
    for m in members:
        out.append("TEST(DelegateBlocksTable, %s) {\n" % m.holder)
        out.append("  Samples s;\n  auto& object = s.object<%s>();\n" % m.cls)
        out.append("  EXPECT_EQ(&%s::%s(object), &object);\n" % (m.category, m.installer))
        out.append("  auto* holder = dynamic_cast<%s*>(%s);\n" % (m.holder, m.get_expr("object")))
        out.append("  ASSERT_NE(holder, nullptr);\n")
        out.append("  EXPECT_EQ(object.associatedObject(%s::associationKey()), holder);\n" % m.category)
        for i, p in enumerate(m.protocols):
            out.append("  %s* %s = holder;\n" % (p, m.protocol_var(i)))
        for r in m.rows:
            out.append("  {\n    SCOPED_TRACE(\"%s\");\n" % r.name)
            for i, t in enumerate(r.params):
                if i == 0:
                    out.append("    %s a0 = s.self<%s>(object);\n" % (t, t))
                else:
                    out.append("    %s a%d = s.arg<%s>(%d);\n" % (t, i, t, i))
            args = r.arg_list()
            caps = ", ".join("Capture<%s>(%s%d)" % (t, "%s", i) for i, t in enumerate(r.params))
            expected = caps.replace("%s", "a")
            got = caps.replace("%s", "b")
            pv = m.protocol_var(r.protocol)
            if r.unset is None:
                out.append("    %s->%s(%s);\n" % (pv, r.method, args))
            else:
                out.append("    const auto unset = %s->%s(%s);\n" % (pv, r.method, args))
                out.append("    EXPECT_TRUE(SameAnswer(unset, %s));\n" % r.unset)
                out.append("    const auto answer = s.distinctFrom(unset);\n")
            out.append("    int calls = 0;\n    decltype(std::make_tuple(%s)) got;\n" % expected)
            ret = "" if r.unset is None else "\n      return answer;"
            out.append("    %s::%s(object, [&](%s) {\n      ++calls;\n      got = std::make_tuple(%s);%s\n    });\n"
                       % (m.category, r.category_setter, r.param_list("b"), got, ret))
            out.append("    EXPECT_TRUE(holder->%s());\n" % r.name)
            if r.unset is None:
                out.append("    %s->%s(%s);\n" % (pv, r.method, args))
            else:
                out.append("    EXPECT_TRUE(%s->%s(%s) == answer);\n" % (pv, r.method, args))
            out.append("    EXPECT_EQ(calls, 1);\n")
            out.append("    EXPECT_TRUE(got == std::make_tuple(%s));\n" % expected)
            out.append("    holder->%s(nullptr);\n    EXPECT_FALSE(holder->%s());\n  }\n" % (r.setter, r.name))
        out.append("}\n\n")
    out.append("}  // namespace\n}  // namespace mira::delegateblocks\n")
    return "".join(out)


def write(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main(argv):
    if len(argv) not in (3, 5) or (len(argv) == 5 and argv[3] != "--test"):
        sys.exit(__doc__)
    members = parse(argv[1])
    out = argv[2]
    for m in members:
        write(os.path.join(out, "delegateblocks", m.file_stem + ".h"), header_text(m, members))
        write(os.path.join(out, m.file_stem + ".cpp"), source_text(m, members))
    if len(argv) == 5:
        write(argv[4], test_text(members))


if __name__ == "__main__":
    main(sys.argv)
