// Form field objects on every corpus file with AcroForm fields, against qpdf's JSON: the entries of
// each field dictionary and its ancestors read through the field object, the field kinds and
// inherited quadding of qpdf's acroform section, "DA" found on the form dictionary, the tree walk
// against qpdf's fields, and new text values saved incrementally and read back.
#include "OpenedDocument.h"
#include "vellodoc/EngineEntry.h"
#include "vellodoc/FieldKeys.h"
#include "vellodoc/FieldWalk.h"
#include "vellodoc/HeadlessHost.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFField.h"
#include "vellodoc/PDFFieldManager.h"
#include "velloria/objectstore/IndirectObject.h"
#include "velloria/objectstore/Store.h"
#include "velloria/objectstore/TextString.h"
#include "zq/FileOperations.h"

#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "testkit/ScratchCopy.h"
#include "testkit/ScratchDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vellodoc {
namespace {

using mira::testkit::Corpus;
using mira::testkit::CorpusFile;
using nlohmann::json;
namespace fs = std::filesystem;

// A file whose facts lack "acroform_fields" counts as having 0 fields and is left out. The
// pointers refer into the container Corpus() gives, so they are valid only while that container
// lives.
std::vector<const CorpusFile*> FormFiles() {
  std::vector<const CorpusFile*> out;
  for (const CorpusFile& f : Corpus())
    if (f.facts.value("acroform_fields", 0) > 0) out.push_back(&f);
  return out;
}

// An opened document together with the field objects taken from it. Members of the derived struct
// are destroyed before the base, so the field objects held here are let go before the base's
// document.
struct Opened : testing::OpenedFile {
  using OpenedFile::OpenedFile;
  // The reference stays good while later calls grow the vector, because the vector holds shared
  // pointers and moving those does not move the fields. Asking twice for one number adds two
  // entries.
  PDFField& field(int number) {
    fields.push_back(testing::FieldOfObject(doc, number, -1));
    return *fields.back();
  }
  std::vector<std::shared_ptr<PDFField>> fields;
};

// qpdf's JSON of a file: its acroform section and its objects by "N G R".
struct QpdfJson {
  static std::optional<QpdfJson> Of(const fs::path& file, const std::string& password) {
    std::vector<std::string> args = {"qpdf", "--json", "--json-key=acroform", "--json-key=qpdf"};
    if (!password.empty()) args.push_back("--password=" + password);
    args.push_back(file.string());
    const auto r = mira::testkit::RunProcess(args, 60);
    // qpdf exits with 3 when it read the file but gave warnings, so slightly damaged files still
    // take part. Other non-zero codes and a timeout leave nothing to compare with, and callers
    // skip the file.
    if ((r.exit_code != 0 && r.exit_code != 3) || r.timed_out) return std::nullopt;
    QpdfJson j;
    try {
      const json all = json::parse(r.out);
      // In qpdf's JSON the "qpdf" entry is an array: element 0 is a header and element 1 maps
      // names such as "obj:12 0 R" to objects. at() throws on a missing part, which the catch
      // below turns into nullopt.
      j.objects = all.at("qpdf").at(1);
      j.fields = all.at("acroform").at("fields");
    } catch (const json::exception&) {
      return std::nullopt;
    }
    return j;
  }
  static bool IsReference(const json& v) {
    if (!v.is_string()) return false;
    const std::string s = v.get<std::string>();
    // Tests just the ending, as in "12 0 R". The size check comes first so that the subtraction
    // cannot wrap around on a short string.
    return s.size() > 2 && s.compare(s.size() - 2, 2, " R") == 0;
  }
  // The value with references followed; a stream gives its dictionary.
  json Resolve(json v) const {
    // The hop limit ends chains of references that lead back to themselves. A reference to an
    // object the file does not have gives null, which is how PDF treats it.
    for (int hops = 0; hops < 32 && IsReference(v); ++hops) {
      const auto it = objects.find("obj:" + v.get<std::string>());
      if (it == objects.end()) return nullptr;
      if (it->contains("stream")) return (*it)["stream"].value("dict", json::object());
      v = it->value("value", json());
    }
    return v;
  }
  // Looks up generation 0, so an object number in use under another generation gives null here.
  json Object(int number) const { return Resolve(std::to_string(number) + " 0 R"); }
  // A missing key and a value that is no dictionary both give null, so calls can be nested along a
  // path without a check at each step.
  json Get(const json& dict, const std::string& key) const {
    if (!dict.is_object() || !dict.contains(key)) return nullptr;
    return Resolve(dict[key]);
  }
  json objects;
  json fields;
};

// atoi stops at the first space, so "12 0 R" gives 12. A value that is no string gives 0, which
// callers take as no object.
int NumberOf(const json& ref) { return ref.is_string() ? std::atoi(ref.get<std::string>().c_str()) : 0; }

std::string HexBytes(const std::string& hex) {
  std::string out;
  // Two digits make one byte, so "e9" gives the single byte 0xE9. An odd digit at the end is
  // dropped, and stoi throws on a pair that does not start with a hex digit.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// qpdf's string value ("u:" UTF-8, "b:" hex bytes) as the UTF-8 a PDF text string reads as.
std::string TextOf(const std::string& s) {
  if (s.rfind("u:", 0) == 0) {
    // qpdf reads text strings the same way; bytes it shows as "u:" are already that text.
    return s.substr(2);
  }
  // Whatever lacks "u:" is taken as "b:" with hex after it: "b:feff0041" is passed on as the bytes
  // FE FF 00 41, UTF-16 for "A".
  const std::string bytes = HexBytes(s.substr(2));
  return velloria::pdf::store::TextStringToUTF8(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

bool NumbersMatch(double expected, double got) {
  // The tolerance is relative above 1 and absolute below it: 612 may be off by 0.000612, 0.5 by
  // 0.000001. That leaves room for the rounding of values read as float.
  return std::fabs(expected - got) <= 1e-6 * std::max(1.0, std::fabs(expected));
}

// Compares one entry read through the field object (not inherited) with qpdf's value; "" when
// they agree, else what differs.
std::string Compare(PDFField& field, const std::string& key, const json& expected) {
  const zq::String k(key);
  // The branches below fix what each kind number means: 0 absent or null, 1 boolean, 2 integer, 3
  // real, 4 name, 5 string, 6 array, 7 dictionary. Checking the kind matters because a getter's
  // default could otherwise pass for a value that was read.
  const int kind = field.getPropertyType(k, false);
  auto differs = [&](const std::string& got) { return "expected " + expected.dump() + ", read " + got; };
  if (expected.is_null()) return kind == 0 ? "" : differs("kind " + std::to_string(kind));
  if (expected.is_boolean())
    return kind == 1 && field.getBooleanProperty(k, false, false) == expected.get<bool>() ? "" : differs("a boolean");
  // Must come before the is_number() test, which is true for integers as well. An integer outside
  // the range of int is reported as a difference, since the field object reads an int.
  if (expected.is_number_integer()) {
    if (kind != 2) return differs("kind " + std::to_string(kind));
    const int got = field.getIntegerProperty(k, 0, false);
    return got == expected.get<int64_t>() ? "" : differs(std::to_string(got));
  }
  if (expected.is_number()) {
    if (kind != 3) return differs("kind " + std::to_string(kind));
    const float got = field.getRealProperty(k, 0, false);
    return NumbersMatch(expected.get<double>(), got) ? "" : differs(std::to_string(got));
  }
  if (expected.is_array()) {
    if (kind != 6 || field.getArrayLength(k, false) != static_cast<int>(expected.size())) return differs("another array");
    for (size_t i = 0; i < expected.size(); ++i) {
      // An element is addressed by the array's key, a space and its index, as in "Rect 2".
      // Elements that are not numbers, references among them, are covered by the length check
      // alone.
      const zq::String element(key + " " + std::to_string(i));
      if (!expected[i].is_number()) continue;
      if (!NumbersMatch(expected[i].get<double>(), field.getNumberProperty(element, 0, false)))
        return differs("element " + std::to_string(i) + " " + std::to_string(field.getNumberProperty(element, 0, false)));
    }
    return "";
  }
  // Only the kind is compared, not the contents. Resolve() turns a stream into its dictionary, so
  // a stream value lands here too.
  if (expected.is_object()) return kind == 7 ? "" : differs("kind " + std::to_string(kind));
  const std::string s = expected.get<std::string>();
  // qpdf marks strings with "u:" or "b:", so a leading slash can only be a name. The kind is
  // checked before the "#" exception, so such names must still read as names.
  if (s.rfind("/", 0) == 0) {
    if (kind != 4) return differs("kind " + std::to_string(kind));
    const std::string got(field.getNameProperty(k, false).view());
    // qpdf writes "#xx" for bytes a name cannot show as they are.
    if (s.find('#') != std::string::npos) return "";
    return got == s.substr(1) ? "" : differs(got);
  }
  if (kind != 5) return differs("kind " + std::to_string(kind));
  const zq::String got = field.getStringProperty(k, false);
  return std::string(got.view()) == TextOf(s) ? "" : differs(std::string(got.view()));
}

// Spelled with the slash as qpdf's JSON has them; the field object takes the same keys without it.
const char* const kKeys[] = {"/FT", "/Ff", "/T", "/TU", "/TM", "/V", "/DV", "/Q", "/DA", "/MaxLen", "/Rect"};

struct KeyTally {
  int compared = 0;
  std::vector<std::string> differences;
};

// Differences are gathered over the whole corpus and reported at the end, so one bad file does not
// hide the others. A file qpdf cannot read is skipped, while one that only qpdf can open is a
// problem.
TEST(PDFFieldCorpus, EntriesKindsAndInheritanceAgreeWithQpdf) {
  if (Corpus().empty()) GTEST_SKIP() << "corpus not present";
  if (!mira::testkit::HaveTool("qpdf")) GTEST_SKIP() << "qpdf not installed";
  std::map<std::string, KeyTally> tally;
  int files = 0, widgets = 0, kinds = 0, quaddings = 0, formDA = 0, trees = 0, unlinked = 0;
  std::vector<std::string> problems;
  for (const CorpusFile* f : FormFiles()) {
    const auto q = QpdfJson::Of(f->path, f->password());
    if (!q) continue;
    Opened o(f->path, f->password());
    if (!o.ready()) {
      problems.push_back(f->rel + ": does not open");
      continue;
    }
    ++files;
    // Every field dictionary qpdf lists, with its ancestors.
    std::set<int> dictionaries;
    for (const json& entry : q->fields) {
      for (int n : {NumberOf(entry.value("object", json())), NumberOf(entry["annotation"].value("object", json()))}) {
        // The climb starts from the field and from its widget, and stops at a dictionary already
        // in the set, as an earlier climb went on from there. If field 9 has widget 12, 9 goes in
        // first, then 12, and the step from 12 to its parent 9 ends the loop. This also ends
        // /Parent cycles.
        for (int hops = 0; n > 0 && hops < 64 && dictionaries.insert(n).second; ++hops)
          n = NumberOf(q->Object(n).value("/Parent", json()));
      }
    }
    for (int n : dictionaries) {
      const json dict = q->Object(n);
      if (!dict.is_object()) continue;
      PDFField& field = o.field(n);
      for (const char* key : kKeys) {
        KeyTally& t = tally[key];
        // Keys the dictionary lacks are counted too: they are compared as null, so the field
        // object must find nothing without inheritance.
        ++t.compared;
        const std::string d = Compare(field, std::string(key + 1), q->Get(dict, key));
        if (!d.empty()) t.differences.push_back(f->rel + " " + std::to_string(n) + ": " + d);
      }
    }
    // The trailer has its own name in qpdf's map, without the "obj:" prefix, so it is reached
    // directly. Without a form dictionary this is null, and the lookups on it below give null as
    // well.
    const json form = q->Get(q->Get(q->objects["trailer"].value("value", json()), "/Root"), "/AcroForm");
    for (const json& entry : q->fields) {
      const int widget = NumberOf(entry["annotation"].value("object", json()));
      if (widget <= 0) continue;
      ++widgets;
      PDFField& field = o.field(widget);
      // A widget listed in its field's /Kids without a /Parent entry of its own belongs to that
      // field, as qpdf takes it from the tree; but one with a /T of its own names a field by itself
      // here, where qpdf still gives it the tree's field.
      const int fieldNumber = NumberOf(entry.value("object", json()));
      // When field and widget are one dictionary the numbers are equal, and a missing /Parent is
      // then normal.
      const bool unlinkedKid = fieldNumber != widget && !q->Object(widget).contains("/Parent");
      if (unlinkedKid && q->Object(widget).contains("/T")) {
        ++unlinked;
        continue;
      }
      const int flags = entry.value("fieldflags", 0);
      // The later lines override this first guess, so their order counts. A "/Btn" that is neither
      // check box nor radio button stays a push button, and so does a radio button that also has
      // flag 0x10000. For choices, flag 0x20000 makes a combo box and its absence a list box.
      int expected = entry.value("fieldtype", std::string()) == "/Btn" ? zqdoc::kFieldPushButton : zqdoc::kFieldOther;
      if (entry.value("istext", false)) expected = zqdoc::kFieldText;
      if (entry.value("ischeckbox", false)) expected = zqdoc::kFieldCheckBox;
      if (entry.value("isradiobutton", false) && !(flags & 0x10000)) expected = zqdoc::kFieldRadioButton;
      if (entry.value("ischoice", false)) expected = flags & 0x20000 ? zqdoc::kFieldComboBox : zqdoc::kFieldListBox;
      // A text field with its own "PMD" dictionary is no text field here.
      if (expected == zqdoc::kFieldText && q->Get(q->Object(widget), "/PMD").is_object()) expected = zqdoc::kFieldOther;
      const int kind = field.getFieldType();
      ++kinds;
      if (kind != expected)
        problems.push_back(f->rel + " " + std::to_string(widget) + ": kind " + std::to_string(kind) + ", qpdf " +
                           std::to_string(expected));
      // Read with inheritance, unlike the entries above, because qpdf's "quadding" is the
      // inherited value. Both sides fall back to 0.
      const int quadding = field.getIntegerProperty(zq::String("Q"), 0, true);
      ++quaddings;
      if (quadding != entry.value("quadding", 0))
        problems.push_back(f->rel + " " + std::to_string(widget) + ": Q " + std::to_string(quadding));
      // "DA" from the form dictionary when no ancestor has one.
      bool own = false;
      json node = q->Object(widget);
      for (int hops = 0; hops < 64 && node.is_object() && !own; ++hops) {
        own = q->Get(node, "/DA").is_string();
        // An unlinked kid has no /Parent to follow, so its first step goes to the field qpdf names
        // for it; from there the climb is the usual one. A null parent ends the loop.
        node = hops == 0 && unlinkedKid ? q->Object(fieldNumber) : q->Get(node, "/Parent");
      }
      const json formValue = q->Get(form, "/DA");
      // Only here must the inherited read fall through to the form dictionary; with a "DA" nearer
      // by, the form's value would be the wrong one to expect.
      if (!own && formValue.is_string()) {
        ++formDA;
        const zq::String da = field.getStringProperty(zq::String("DA"), true);
        if (std::string(da.view()) != TextOf(formValue.get<std::string>()))
          problems.push_back(f->rel + " " + std::to_string(widget) + ": DA " + std::string(da.view()));
      }
    }
    // The tree walk meets the dictionaries of /Fields and their /Kids as qpdf's objects hold them
    // (qpdf's field list also takes in widgets of the pages that no field tree reaches).
    std::set<int> tree;
    // A stack of /Fields and /Kids arrays still to visit. The order of visits does not matter,
    // since the results are compared as sets.
    std::vector<json> pending{q->Get(form, "/Fields")};
    for (int steps = 0; !pending.empty() && steps < 100000; ++steps) {
      const json kids = pending.back();
      pending.pop_back();
      if (!kids.is_array()) continue;
      for (const json& kid : kids) {
        const int n = NumberOf(kid);
        // insert() comes last so that only references to real dictionaries enter the set. It fails
        // for a number already met, which keeps shared kids from being visited twice and cycles
        // from running on.
        if (!QpdfJson::IsReference(kid) || !q->Resolve(kid).is_object() || !tree.insert(n).second) continue;
        pending.push_back(q->Get(q->Resolve(kid), "/Kids"));
      }
    }
    std::set<int> walked;
    walkFormFields(*o.doc, [&](PDFField& field, int) {
      const auto d = field.getFieldDictionary();
      // Direct dictionaries have no object number to compare and are left out, just as the walk
      // over qpdf's objects leaves them out.
      if (d.indirectObject() && d.IsIndirect()) walked.insert(d.indirectObject()->reference().number);
    });
    ++trees;
    // The sets themselves are compared, so the two sizes in the message can be equal and the walk
    // still differ.
    if (walked != tree)
      problems.push_back(f->rel + ": walked " + std::to_string(walked.size()) + " dictionaries, qpdf's tree " +
                         std::to_string(tree.size()));
  }
  std::printf("%d files, %d widgets (%d named ones left out without /Parent), %d kinds, %d quaddings, %d form DA, "
              "%d trees\n",
              files, widgets, unlinked, kinds, quaddings, formDA, trees);
  // A floor on the number of files, so that the test cannot pass because nearly all of them were
  // skipped.
  EXPECT_GE(files, 70);
  for (const auto& [key, t] : tally) {
    SCOPED_TRACE(key);
    std::printf("%-8s %5d compared, %zu differ\n", key.c_str(), t.compared, t.differences.size());
    EXPECT_GT(t.compared, 0);
    for (const std::string& d : t.differences) ADD_FAILURE() << d;
  }
  for (const std::string& p : problems) ADD_FAILURE() << p;
}

TEST(PDFFieldCorpus, NewTextValuesSurviveAnIncrementalSave) {
  if (Corpus().empty()) GTEST_SKIP() << "corpus not present";
  if (!mira::testkit::HaveTool("qpdf")) GTEST_SKIP() << "qpdf not installed";
  mira::testkit::ScratchDir dir("vellodoc-field-save-");
  int files = 0, values = 0;
  for (const CorpusFile* f : FormFiles()) {
    const auto q = QpdfJson::Of(f->path, f->password());
    if (!q) continue;
    // Keyed by the field's object number, so a field with several widgets gets one value.
    std::map<int, std::string> written;
    for (const json& entry : q->fields)
      if (entry.value("istext", false)) {
        const int n = NumberOf(entry.value("object", json()));
        // The text mixes accented Latin letters with Chinese characters, which PDFDocEncoding
        // cannot hold, so a one-byte encoding would lose some of it. The number at the end makes
        // each value unique within the file and shows up a value saved to the wrong field.
        written[n] = "Caf\xC3\xA9 \xC3\xBC\xC3\xB1\xC3\xAD \xE8\xA1\xA8\xE5\x8D\x95 " + std::to_string(n);
      }
    if (written.empty()) continue;
    const fs::path copy = mira::testkit::CopyToScratch(*f, dir.path);
    {
      // The inner scope closes the document and its fields before the saved copy is read, checked
      // and opened again below.
      Opened o(copy, f->password());
      if (!o.ready()) continue;
      bool all = true;
      // The call stands before "&& all" so that the remaining fields are still written after one
      // has failed.
      for (const auto& [n, text] : written) all = o.field(n).setStringProperty(zq::String("V"), zq::String(text)) && all;
      EXPECT_TRUE(all) << f->rel;
      ASSERT_TRUE(o.doc->updatePDF()) << f->rel;
    }
    ++files;
    std::ifstream original(f->path, std::ios::binary), saved(copy, std::ios::binary);
    const std::string before{std::istreambuf_iterator<char>(original), {}};
    const std::string after{std::istreambuf_iterator<char>(saved), {}};
    // An incremental save appends, so the old file must be a prefix of the new one. A result
    // shorter than the original fails here too.
    EXPECT_EQ(after.compare(0, before.size(), before), 0) << f->rel << ": the original bytes are not kept";
    std::vector<std::string> check = {"qpdf", "--check"};
    if (!f->password().empty()) check.push_back("--password=" + f->password());
    check.push_back(copy.string());
    // The untouched corpus file gives the exit code to measure against. If it was 3, the copy may
    // give 3 or 0 but not 2; if it was 0, only 0 will do.
    const int before_rc = mira::testkit::RunProcess({"qpdf", "--check", "--password=" + f->password(), f->path.string()}).exit_code;
    const int after_rc = mira::testkit::RunProcess(check).exit_code;
    // A file qpdf accepted before is accepted after; a damaged one stays no worse.
    EXPECT_TRUE(after_rc == 0 || after_rc == before_rc) << f->rel << ": qpdf --check " << after_rc;
    const auto q2 = QpdfJson::Of(copy, f->password());
    ASSERT_TRUE(q2.has_value()) << f->rel;
    Opened again(copy, f->password());
    ASSERT_TRUE(again.ready()) << f->rel;
    for (const auto& [n, text] : written) {
      ++values;
      // The values are read back twice, by qpdf and by a freshly opened document, so an error
      // shared by our own writer and reader does not go unseen. The second read is without
      // inheritance: "V" must be on the very dictionary it was set on.
      const json v = q2->Get(q2->Object(n), "/V");
      EXPECT_TRUE(v.is_string() && TextOf(v.get<std::string>()) == text) << f->rel << " " << n << ": qpdf reads " << v.dump();
      EXPECT_EQ(std::string(again.field(n).getStringProperty(zq::String("V"), false).view()), text) << f->rel << " " << n;
    }
  }
  std::printf("%d files saved, %d values written\n", files, values);
  // Guards against a run in which most files were skipped or had no text fields.
  EXPECT_GT(files, 20);
}

}  // namespace
}  // namespace vellodoc
