// mira object: prints one indirect object in PDF syntax, or writes a stream's data to stdout.
#include "Command.h"
#include "PdfText.h"
#include "DocumentSecurity.h"
#include "OpenDocument.h"
#include "velloria/objectstore/Container.h"
#include "velloria/objectstore/Dictionary.h"
#include "velloria/objectstore/Store.h"
#include "velloria/objectstore/StreamData.h"
#include "velloria/runtime/Error.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace mira {
namespace {

using velloria::pdf::store::Value;

// Appends a slash and then the name, with blanks, control bytes, non-ASCII bytes, '#' and PDF
// delimiters written as '#' and two hex digits: the name "A B" comes out as /A#20B. Reading
// through unsigned char keeps bytes from 0x80 up positive, so each gives exactly two digits and
// fits buf with its terminator.
void AppendName(std::string& out, std::string_view name) {
  out += '/';
  for (unsigned char c : name) {
    if (c < 0x21 || c > 0x7e || c == '#' || std::string_view("()<>[]{}/%").find(static_cast<char>(c)) != std::string_view::npos) {
      char buf[4];
      std::snprintf(buf, sizeof buf, "#%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
}

// Writes a value in PDF syntax; nesting is bounded by the parser that built it.
void AppendValue(std::string& out, const Value& v, int depth) {
  switch (v.tag) {
    case velloria::pdf::store::kNullTag:
      out += "null";
      break;
    case velloria::pdf::store::kBooleanTag:
      out += v.payload.boolean ? "true" : "false";
      break;
    case velloria::pdf::store::kIntegerTag:
      out += std::to_string(v.payload.integer);
      break;
    case velloria::pdf::store::kRealTag: {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.6g", static_cast<double>(v.payload.real));
      out += buf;
      break;
    }
    case velloria::pdf::store::kInt64Tag:
      out += std::to_string(*v.payload.int64);
      break;
    case velloria::pdf::store::kNameTag:
      AppendName(out, v.payload.name->view());
      break;
    case velloria::pdf::store::kStringTag:
      AppendPdfLiteralString(out, v.payload.string->view());
      break;
    case velloria::pdf::store::kReferenceTag:
      // A reference is printed, not followed, so objects that refer to each other in a circle
      // cannot make this recursion endless.
      out += std::to_string(v.payload.reference->number) + " " + std::to_string(v.payload.reference->generation) + " R";
      break;
    case velloria::pdf::store::kArrayTag: {
      const auto& e = v.payload.container->elements;
      out += '[';
      for (size_t i = 0; i < e.count(); ++i) {
        if (i) out += ' ';
        AppendValue(out, *e.At(i), depth + 1);
      }
      out += ']';
      break;
    }
    case velloria::pdf::store::kDictionaryTag: {
      const auto& e = v.payload.container->elements;
      // Entries sit one level deeper than the closing ">>": at depth 0 they get two spaces and
      // ">>" none. An array adds a level too, so a dictionary in an array at depth 0 has entries
      // at four spaces.
      const std::string indent(static_cast<size_t>(depth + 1) * 2, ' ');
      out += "<<\n";
      // Keys and values alternate in one flat list. Testing i + 1 leaves out a last key without a
      // value: five elements print two pairs.
      for (size_t i = 0; i + 1 < e.count(); i += 2) {
        out += indent;
        AppendValue(out, *e.At(i), depth + 1);
        out += ' ';
        AppendValue(out, *e.At(i + 1), depth + 1);
        out += '\n';
      }
      out += std::string(static_cast<size_t>(depth) * 2, ' ') + ">>";
      break;
    }
    default:
      out += "?";
  }
}

// Accepts 0 to INT32_MAX and leaves out untouched on failure. Ten characters hold 2147483647 and
// can never overflow strtoll; 2147483648 passes the length test and is refused by the range test.
bool ParseNumber(const std::string& s, int32_t& out) {
  if (s.empty() || s.size() > 10) return false;
  char* end = nullptr;
  const long long v = std::strtoll(s.c_str(), &end, 10);
  if (*end != '\0' || v < 0 || v > INT32_MAX) return false;
  out = static_cast<int32_t>(v);
  return true;
}

int Run(const std::vector<std::string>& argv) {
  Args args(argv, DocumentOptions({}), {"--raw", "--decoded"});
  if (!args.ok()) return UsageError("object", args.error());
  // Having no password is not an error, so a bad password option is told apart by this text and
  // not by an empty optional.
  std::string password_error;
  const std::optional<std::string> password = GivenPassword(args, password_error);
  if (!password_error.empty()) return UsageError("object", password_error);
  const auto& pos = args.positional();
  if (pos.size() < 2 || pos.size() > 3) return UsageError("object", "expected FILE NUM [GEN]");
  if (args.flag("--raw") && args.flag("--decoded")) return UsageError("object", "--raw and --decoded exclude each other");
  int32_t num = 0, gen = 0;
  if (!ParseNumber(pos[1], num)) return UsageError("object", "NUM must be a non-negative object number");
  if (pos.size() == 3 && !ParseNumber(pos[2], gen)) return UsageError("object", "GEN must be a non-negative number");
  const std::string& path = pos[0];

  // Declared before doc so that it is destroyed after it, on every return path.
  EngineScope engine;
  OpenedDocument doc = OpenDocument(path);
  if (!doc.store) return Fail("object", doc.exit_code, doc.message);
  if (int rc = UnlockDocument(*doc.store, "object", path, password); rc != kExitOk) return rc;
  try {
    velloria::pdf::store::Object o = doc.store->ResolveReference({num, gen});
    if (args.flag("--raw") || args.flag("--decoded")) {
      // Must precede AsDictionary and the stream calls below, which are meant for stream objects
      // only.
      if (!o.IsStream()) return Fail("object", kExitFailed, path + ": object " + pos[1] + " is not a stream");
      velloria::pdf::store::Dictionary d = o.AsDictionary();
      // When the container has a streamDataStore, both flags read the same bytes through
      // GetRawStream; the flags differ only for the other streams.
      auto stream = args.flag("--raw") ? (d.container().streamDataStore ? velloria::pdf::store::GetRawStream(d)
                                                                          : velloria::pdf::store::GetEncodedFileStream(d))
                                       : (d.container().streamDataStore ? velloria::pdf::store::GetRawStream(d)
                                                                          : velloria::pdf::store::GetDecodedStream(d));
      for (;;) {
        auto block = stream->NextBlock();
        // Either a null block or an empty one ends the data. No newline is added, so stdout holds
        // just the stream's bytes.
        if (!block || block->size == 0) break;
        std::fwrite(block->data, 1, block->size, stdout);
      }
      return kExitOk;
    }
    std::string out;
    // The text is built in full before printing, so an engine error on the way leaves stdout
    // empty. With the stream flags, blocks written before an error stay written.
    AppendValue(out, *o.value(), 0);
    // Only marks that the dictionary belongs to a stream; the data itself needs --raw or
    // --decoded.
    if (o.IsStream()) out += "\nstream";
    std::printf("%s\n", out.c_str());
    return kExitOk;
  } catch (const velloria::error& e) {
    return Fail("object", kExitFailed, path + ": object " + pos[1] + ": " + DescribeEngineError(e));
  }
}

CommandRegistrar reg({"object", "print an indirect object, or write a stream's data",
                      "mira object [--password PW|--password-file F] FILE NUM [GEN] [--raw|--decoded]", Run});

}  // namespace
}  // namespace mira
