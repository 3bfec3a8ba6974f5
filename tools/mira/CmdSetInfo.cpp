// mira set-info: sets one entry of a document's information dictionary and saves the change as an
// incremental update into a new file (or over the original), never losing the original on failure.
#include "Command.h"
#include "DocumentSecurity.h"
#include "OpenDocument.h"
#include "OutputFile.h"
#include "velloria/objectstore/Dictionary.h"
#include "velloria/objectstore/IncrementalWriter.h"
#include "velloria/objectstore/Store.h"
#include "velloria/runtime/Error.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace mira {
namespace {

// The text as a PDF text string: kept as it is when it is plain ASCII, otherwise UTF-16BE with a
// byte order mark. Ill-formed UTF-8 is refused (empty result, `ok` false).
std::string ToTextString(const std::string& utf8, bool& ok) {
  ok = true;
  bool ascii = true;
  for (unsigned char c : utf8)
    if (c >= 0x80 || (c < 0x20 && c != '\t' && c != '\n' && c != '\r')) ascii = false;
  if (ascii) return utf8;
  std::string out = "\xFE\xFF";
  auto put = [&out](uint32_t unit) {
    out.push_back(static_cast<char>(unit >> 8));
    out.push_back(static_cast<char>(unit & 0xff));
  };
  for (size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (extra < 0 || i + static_cast<size_t>(extra) >= utf8.size()) {
      ok = false;
      return {};
    }
    uint32_t cp = extra == 0 ? c : c & (0x3f >> extra);
    for (int k = 1; k <= extra; ++k) {
      const auto d = static_cast<unsigned char>(utf8[i + static_cast<size_t>(k)]);
      if ((d & 0xc0) != 0x80) {
        ok = false;
        return {};
      }
      cp = (cp << 6) | (d & 0x3f);
    }
    i += static_cast<size_t>(extra) + 1;
    if (cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) {
      ok = false;
      return {};
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      put(0xd800 + (cp >> 10));
      put(0xdc00 + (cp & 0x3ff));
    } else {
      put(cp);
    }
  }
  return out;
}

// A key as users type it: printable ASCII without white space or the characters that delimit
// names in a file.
bool IsValidKey(const std::string& key) {
  if (key.empty() || key.size() > 127) return false;
  for (unsigned char c : key)
    if (c <= 0x20 || c >= 0x7f || std::strchr("()<>[]{}/%#", c)) return false;
  return true;
}

// Sets the entry and saves; an engine error propagates.
int SetAndSave(velloria::pdf::store::Store& store, const std::string& path, const std::string& key,
               const std::string& value, const std::string& output) {
  velloria::pdf::store::Dictionary info = store.GetOrCreateInfoDictionary();
  info.SetString(key, reinterpret_cast<const uint8_t*>(value.data()), value.size());
  return velloria::pdf::store::SaveDocumentCopyWithUpdate(store, path, output);
}

int Run(const std::vector<std::string>& argv) {
  Args args(argv, DocumentOptions({"-o"}), {"--force"});
  if (!args.ok()) return UsageError("set-info", args.error());
  if (args.positional().size() != 3) return UsageError("set-info", "expected FILE KEY VALUE");
  const std::optional<std::string> output = args.value("-o");
  if (!output || output->empty()) return UsageError("set-info", "expected -o OUT");
  const std::string& path = args.positional()[0];
  // "/Title" names the same key as "Title".
  std::string key = args.positional()[1];
  if (!key.empty() && key[0] == '/') key.erase(0, 1);
  if (!IsValidKey(key))
    return UsageError("set-info", "KEY must be a name such as Title: printable ASCII without spaces or ()<>[]{}/%#");
  if (std::string why; !OutputMayBeReplaced(*output, args.flag("--force"), why))
    return Fail("set-info", kExitFailed, why + "; " + path + " is unchanged");
  bool ok = true;
  const std::string value = ToTextString(args.positional()[2], ok);
  if (!ok) return UsageError("set-info", "VALUE is not valid UTF-8");

  std::string password_error;
  const std::optional<std::string> password = GivenPassword(args, password_error);
  if (!password_error.empty()) return UsageError("set-info", password_error);

  EngineScope engine;
  int32_t code = 0;
  const char* message = nullptr;
  // A first attempt on the file as its cross-reference describes it; when that fails on damaged
  // data, a second one over cross-reference data rebuilt from the file's objects.
  for (int attempt = 0; attempt < 2; ++attempt) {
    OpenedDocument doc = OpenDocument(path, attempt == 1);
    if (!doc.store) return Fail("set-info", doc.exit_code, doc.message);
    if (int rc = UnlockDocument(*doc.store, "set-info", path, password); rc != kExitOk) return rc;
    try {
      // Told before the save: the store reads the saved file afterwards.
      const bool rewritten = velloria::pdf::store::UpdateMustStandAlone(*doc.store);
      const int result = SetAndSave(*doc.store, path, key, value, *output);
      std::printf("output: %s\n", output->c_str());
      std::printf("update: %s\n", result == 2 ? "appended" : "none");
      std::printf("xref: %s\n", rewritten ? "rewritten" : "appended");
      return kExitOk;
    } catch (const velloria::error& e) {
      code = e.code;
      message = e.message;
      if (e.code != velloria::kVellorRuntimeCorruptDataErr || doc.store->repaired()) break;
    } catch (const std::bad_alloc&) {
      code = velloria::kVellorRuntimeOutOfMemoryErr;
      break;
    }
  }
  if (code == velloria::kVellorRuntimeOperationErr) {
    const std::string reason = message ? std::string(" (") + message + ")" : std::string();
    return Fail("set-info", kExitFailed,
                *output + ": cannot write the output file" + reason + "; " + path + " is unchanged");
  }
  return Fail("set-info", kExitFailed, path + ": cannot save: " + DescribeEngineError(code));
}

CommandRegistrar reg({"set-info", "set an /Info entry and save it as an incremental update",
                      "mira set-info [--password PW|--password-file F] FILE KEY VALUE -o OUT [--force]\n"
                      "  OUT may be FILE itself; a read-only OUT is replaced only with --force.", Run});

}  // namespace
}  // namespace mira
