// mira fields --raw: the dictionaries of the form field tree in pre-order (/AcroForm /Fields and
// their /Kids), one line each, read through the document layer's field objects:
//
//   OBJ <tab> DEPTH <tab> KIND <tab> T <tab> FT <tab> FF <tab> V <tab> AP
//
// OBJ is the object number ("-" for a dictionary held directly in another object), DEPTH 0 for
// the entries of /Fields, KIND the field kind (0 text, 1 combo box, 2 list box, 3 check box,
// 4 radio button, 5 push button, 6 other). T is the field's own /T, FT and FF the inherited /FT and
// /Ff (0 when none), V the inherited /V. AP gives the decoded byte count of the /AP /N stream, or
// STATE=COUNT pairs joined by "," for a dictionary of appearance states (the first 64, then
// "..."). Strings print in double quotes (\" \\ and \xNN for control bytes), names with a slash
// (#xx for control bytes and "#"), and "-" stands for an absent value.
#include "Command.h"
#include "DocumentSecurity.h"
#include "LayerDocument.h"
#include "vellodoc/FieldKeys.h"
#include "vellodoc/FieldWalk.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFField.h"
#include "velloria/objectstore/IndirectObject.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace mira {
namespace {

constexpr const char* kCommand = "fields";
// Appearance states listed per field; a widget has two or three, a hostile one may have millions.
constexpr int kMaxStates = 64;

void AppendHex(std::string& out, char prefix, unsigned char c) {
  static const char kHex[] = "0123456789ABCDEF";
  out += prefix;
  if (prefix == '\\') out += 'x';
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u == 0x7F) {
      AppendHex(out, '\\', u);
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string NameText(std::string_view name) {
  std::string out = "/";
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F || c == '#') {
      AppendHex(out, '#', u);
    } else {
      out += c;
    }
  }
  return out;
}

std::string Number(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
  return text;
}

// The inherited /V as text.
std::string ValueText(vellodoc::PDFField& field) {
  const zq::String v("V");
  switch (field.getPropertyType(v, true)) {
    case 1: return field.getBooleanProperty(v, false, true) ? "true" : "false";
    case 2: return std::to_string(field.getIntegerProperty(v, 0, true));
    case 3: return Number(field.getRealProperty(v, 0, true));
    case 4: return NameText(field.getNameProperty(v, true).view());
    case 5: return Quoted(field.getStringProperty(v, true).view());
    case 6: {
      std::string text = "[";
      text.append(std::to_string(field.getArrayLength(v, true)));
      text.push_back(']');
      return text;
    }
    case 7: return "<<>>";
    case 0: return "-";
    default: return "?";
  }
}

std::string StreamLength(vellodoc::PDFField& field, const zq::String& key) {
  std::vector<uint8_t> bytes;
  return field.getBinaryStreamProperty(key, bytes, false) ? std::to_string(bytes.size()) : "-";
}

// The /AP /N stream's length, or its states' lengths.
std::string AppearanceText(vellodoc::PDFField& field) {
  const zq::String normal = vellodoc::combineKeys({"AP", "N"});
  if (field.getPropertyType(normal, false) != 7) return "-";
  std::vector<uint8_t> bytes;
  if (field.getBinaryStreamProperty(normal, bytes, false)) return std::to_string(bytes.size());
  std::string out;
  const int count = field.getPropertyCount(normal, false);
  for (int i = 0; i < count; ++i) {
    if (i == kMaxStates) {
      out += ",...";
      break;
    }
    const zq::String state = field.getPropertyKey(normal, i, false);
    if (state.isNull()) continue;
    const std::string name(state.view());
    if (!out.empty()) out += ',';
    out += NameText(name).substr(1);
    out += '=';
    // A state whose name holds a separator cannot be named by a key path.
    const bool addressable = !name.empty() && name.find_first_of(vellodoc::kKeySeparators) == std::string::npos;
    out += addressable ? StreamLength(field, vellodoc::combineKeys({"AP", "N", name.c_str()})) : "?";
  }
  return out.empty() ? "-" : out;
}

// Appends a tab and the column's text.
void Column(std::string& line, const std::string& text) {
  line.push_back('\t');
  line.append(text);
}

void PrintField(vellodoc::PDFField& field, int depth) {
  std::string line;
  const velloria::pdf::store::Object dict = field.getFieldDictionary();
  bool root = false;
  try {
    root = dict.indirectObject() && dict.IsIndirect();
  } catch (...) {
  }
  line += root ? std::to_string(dict.indirectObject()->reference().number) : "-";
  Column(line, std::to_string(depth));
  int kind = zqdoc::kFieldOther;
  try {
    kind = field.getFieldType();
  } catch (...) {
  }
  Column(line, std::to_string(kind));
  const zq::String t = field.getStringProperty(zq::String("T"), false);
  Column(line, (t.isNull() ? std::string("-") : Quoted(t.view())));
  const zq::String ft = field.getNameProperty(zq::String("FT"), true);
  Column(line, (ft.isNull() ? std::string("-") : NameText(ft.view())));
  Column(line, std::to_string(field.getIntegerProperty(zq::String("Ff"), 0, true)));
  Column(line, ValueText(field));
  Column(line, AppearanceText(field));
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
}

int Run(const std::vector<std::string>& argv) {
  Args args(argv, {"--password", "--password-file"}, {"--raw"});
  if (!args.ok()) return UsageError(kCommand, args.error());
  if (!args.flag("--raw")) return UsageError(kCommand, "only --raw is available");
  if (args.positional().size() != 1) return UsageError(kCommand, "expected one FILE");
  std::string password_error;
  const std::optional<std::string> password = GivenPassword(args, password_error);
  if (!password_error.empty()) return UsageError(kCommand, password_error);
  LayerDocument doc(kCommand, args.positional()[0], password);
  if (!doc.ok()) return doc.exit_code();
  auto& document = static_cast<vellodoc::PDFDocument&>(doc.document());
  try {
    vellodoc::walkFormFields(document, PrintField);
  } catch (...) {
    std::fflush(stdout);
    return Fail(kCommand, kExitFailed, args.positional()[0] + ": the form fields could not be read (the file is damaged)");
  }
  return kExitOk;
}

CommandRegistrar reg({kCommand, "print the form field dictionaries (--raw: as stored, in tree order)",
                      "mira fields --raw [--password PW|--password-file F] FILE", Run});

}  // namespace
}  // namespace mira
