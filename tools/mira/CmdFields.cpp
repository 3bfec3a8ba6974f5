// mira fields: the typed widgets of the interactive form in document order, one line each:
//
//   PAGE <tab> NAME <tab> FT <tab> V <tab> FF <tab> [x0 y0 x1 y1]
//
// PAGE counts from 1, NAME is the fully qualified name in double quotes, FT and FF the inherited
// /FT and /Ff, V the inherited /V and the last column the widget's /Rect, normalised. --page N
// lists one page. --at N X Y [--tolerance T] prints the line of the widget the hit test picks at
// the page-space point of page N (nothing when none); --required prints the line of the first
// required field without a value; --xfa NAME [-o OUT] writes the bytes of that XFA packet.
//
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
#include "vellodoc/PDFFieldManager.h"
#include "OutputFile.h"
#include "velloria/objectstore/IndirectObject.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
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

void PrintWidget(vellodoc::PDFField& field) {
  std::string line = std::to_string(field.getPageIndex() + 1);
  Column(line, Quoted(field.getFullyQualifiedName()));
  const zq::String ft = field.getNameProperty(zq::String("FT"), true);
  Column(line, (ft.isNull() ? std::string("-") : NameText(ft.view())));
  Column(line, ValueText(field));
  Column(line, std::to_string(field.getIntegerProperty(zq::String("Ff"), 0, true)));
  std::string rect = "-";
  try {
    const velloria::pdf::store::Rect r = field.getRect();
    char text[128];
    std::snprintf(text, sizeof text, "[%g %g %g %g]", static_cast<double>(r.x0), static_cast<double>(r.y0),
                  static_cast<double>(r.x1), static_cast<double>(r.y1));
    rect = text;
  } catch (...) {
  }
  Column(line, rect);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
}

bool ParseNumber(const std::string& text, double& out) {
  char* end = nullptr;
  out = std::strtod(text.c_str(), &end);
  return !text.empty() && end && *end == '\0' && std::isfinite(out);
}

int RunWidgets(const Args& args, const std::vector<std::string>& at, vellodoc::PDFDocument& document) {
  const std::string& file = args.positional()[0];
  auto* manager = static_cast<vellodoc::PDFFieldManager*>(document.getFieldManager());
  const int32_t pages = document.getPageCount();
  auto pageArg = [&](const std::string& text, int32_t& page) {
    double n = 0;
    if (!ParseNumber(text, n) || n < 1 || n > pages || n != std::floor(n)) return false;
    page = static_cast<int32_t>(n) - 1;
    return true;
  };
  if (const auto packet = args.value("--xfa")) {
    const std::vector<uint8_t> bytes = manager->getXFAStream(zq::String(packet->data(), packet->size()));
    if (bytes.empty() && !manager->findXFAPacket(*packet).IsDictionary())
      return Fail(kCommand, kExitFailed, file + ": no XFA packet named " + Quoted(*packet));
    if (const auto out = args.value("-o")) {
      const std::string why = WriteFileThroughTemporary(
          *out, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
      if (!why.empty()) return Fail(kCommand, kExitFailed, *out + ": cannot write: " + why);
    } else {
      std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    }
    return kExitOk;
  }
  if (!at.empty()) {
    int32_t page = 0;
    double x = 0, y = 0, tolerance = 0;
    if (!pageArg(at[0], page)) return UsageError(kCommand, "--at: PAGE must be a page number of the file");
    if (!ParseNumber(at[1], x) || !ParseNumber(at[2], y)) return UsageError(kCommand, "--at: X and Y must be numbers");
    if (const auto t = args.value("--tolerance"); t && !ParseNumber(*t, tolerance))
      return UsageError(kCommand, "--tolerance must be a number");
    zq::String type;
    std::shared_ptr<zqdoc::Field> hit;
    try {
      hit = manager->hitTestField(page, static_cast<float>(x), static_cast<float>(y), tolerance, &type);
    } catch (...) {
      return Fail(kCommand, kExitFailed, file + ": the widgets of the page could not be read (the file is damaged)");
    }
    if (hit) PrintWidget(*std::static_pointer_cast<vellodoc::PDFField>(hit));
    return kExitOk;
  }
  if (args.flag("--required")) {
    zq::String type;
    int page = -1;
    const std::shared_ptr<zqdoc::Field> field = manager->findRequiredFieldViolation(type, page);
    if (field) PrintWidget(*std::static_pointer_cast<vellodoc::PDFField>(field));
    return kExitOk;
  }
  int32_t only = -1;
  if (const auto p = args.value("--page"); p && !pageArg(*p, only))
    return UsageError(kCommand, "--page must be a page number of the file");
  try {
    manager->forEachWidgetField([&](vellodoc::PDFField& field) {
      if (only < 0 || field.getPageIndex() == only) PrintWidget(field);
      return true;
    });
  } catch (...) {
    std::fflush(stdout);
    return Fail(kCommand, kExitFailed, file + ": the form fields could not be read (the file is damaged)");
  }
  return kExitOk;
}

int Run(const std::vector<std::string>& given) {
  // --at takes three values: they are taken out before the other options are read.
  std::vector<std::string> argv;
  std::vector<std::string> at;
  for (size_t i = 0; i < given.size(); ++i) {
    if (given[i] != "--at") {
      argv.push_back(given[i]);
      continue;
    }
    if (i + 3 >= given.size()) return UsageError(kCommand, "--at takes PAGE X Y");
    at.assign(given.begin() + static_cast<std::ptrdiff_t>(i) + 1, given.begin() + static_cast<std::ptrdiff_t>(i) + 4);
    i += 3;
  }
  Args args(argv, DocumentOptions({"--page", "--tolerance", "--xfa", "-o"}), {"--raw", "--required"});
  if (!args.ok()) return UsageError(kCommand, args.error());
  if (args.positional().size() != 1) return UsageError(kCommand, "expected one FILE");
  const int modes = (args.flag("--raw") ? 1 : 0) + (at.empty() ? 0 : 1) + (args.flag("--required") ? 1 : 0) +
                    (args.value("--xfa") ? 1 : 0);
  if (modes > 1) return UsageError(kCommand, "--raw, --at, --required and --xfa exclude each other");
  if (args.value("-o") && !args.value("--xfa")) return UsageError(kCommand, "-o goes with --xfa");
  if (args.value("--tolerance") && at.empty()) return UsageError(kCommand, "--tolerance goes with --at");
  if (const auto out = args.value("-o")) {
    if (std::string why = OutputIsInput(*out, args.positional()[0]); !why.empty()) return Fail(kCommand, kExitUsage, why);
    if (std::string why; !OutputMayBeReplaced(*out, false, why)) return Fail(kCommand, kExitFailed, why);
  }
  std::string password_error;
  const std::optional<std::string> password = GivenPassword(args, password_error);
  if (!password_error.empty()) return UsageError(kCommand, password_error);
  LayerDocument doc(kCommand, args.positional()[0], password);
  if (!doc.ok()) return doc.exit_code();
  auto& document = static_cast<vellodoc::PDFDocument&>(doc.document());
  if (!args.flag("--raw")) return RunWidgets(args, at, document);
  try {
    vellodoc::walkFormFields(document, PrintField);
  } catch (...) {
    std::fflush(stdout);
    return Fail(kCommand, kExitFailed, args.positional()[0] + ": the form fields could not be read (the file is damaged)");
  }
  return kExitOk;
}

CommandRegistrar reg({kCommand, "print the form's widgets (--raw: the field dictionaries as stored, in tree order)",
                      "mira fields [--password PW|--password-file F] FILE [--page N]\n"
                      "mira fields ... FILE --at N X Y [--tolerance T]\n"
                      "mira fields ... FILE --required\n"
                      "mira fields ... FILE --xfa NAME [-o OUT]\n"
                      "mira fields --raw [--password PW|--password-file F] FILE",
                      Run});

}  // namespace
}  // namespace mira
