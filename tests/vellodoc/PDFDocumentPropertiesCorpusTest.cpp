// Document properties and saving on the real corpus, through the document layer: metadata against
// pdfinfo, form kinds against the manifest, opening scripts and NeedAppearances against qpdf's
// JSON, and two updates in place on copies of the files whose form asks for new appearances.
#include "OpenedDocument.h"
#include "vellodoc/HeadlessHost.h"
#include "vellodoc/PDFDocument.h"
#include "velloria/objectstore/Dictionary.h"
#include "velloria/objectstore/Store.h"
#include "velloria/objectstore/TextString.h"
#include "velloria/runtime/ApplicationContext.h"
#include "velloria/runtime/ContextLock.h"
#include "zq/FileOperations.h"

#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace vellodoc {
namespace {

using mira::testkit::Corpus;
using mira::testkit::CorpusFile;
namespace fs = std::filesystem;

struct Opened : testing::OpenedFile {
  using OpenedFile::OpenedFile;
  // A null answer becomes an empty string, which is also what PdfinfoFacts leaves for a key that
  // pdfinfo does not print, so metadata missing on both sides compares equal.
  std::string meta(const char* element) {
    const zq::String s = doc->getMetadata(zq::String(element), 0, nullptr);
    return s.isNull() ? std::string() : std::string(s.view());
  }
};

// Text as both sides print it: up to the first NUL (the engine's text is a C string), white space
// runs as one space, trimmed.
std::string Normal(const std::string& s) {
  // Without a NUL, find gives npos and substr keeps the whole string. Extraction by words then
  // does the folding and trimming: " A \n b" followed by a NUL and more text gives "A b".
  std::istringstream in(s.substr(0, s.find('\0')));
  std::string word, out;
  while (in >> word) out += (out.empty() ? "" : " ") + word;
  return out;
}

// pdfinfo's Title, Author and CreationDate; none when pdfinfo cannot read the file.
std::optional<std::vector<std::string>> PdfinfoFacts(const CorpusFile& f) {
  // With -rawdates the date keeps the form it has in the file, so it can be compared as text with
  // the engine's DC.date.
  std::vector<std::string> args = {"pdfinfo", "-rawdates"};
  const std::string pw = f.password();
  if (!pw.empty()) {
    const auto owner = f.facts.find("owner_password");
    // pdfinfo takes owner and user passwords by different options. The password goes in as the
    // owner's only if the manifest names the same string as owner_password; the is_string test
    // comes first because get would throw on another type.
    const bool isOwner = owner != f.facts.end() && owner->is_string() && owner->get<std::string>() == pw;
    args.push_back(isOwner ? "-opw" : "-upw");
    args.push_back(pw);
  }
  args.push_back(f.path.string());
  const auto r = mira::testkit::RunProcess(args, 5);
  // A failed or timed-out run gives no facts at all, so the caller passes over the file instead of
  // counting a difference.
  if (r.exit_code != 0 || r.timed_out) return std::nullopt;
  // The slots follow the order of kKeys, and a key that is not printed leaves its slot empty.
  std::vector<std::string> facts(3);
  std::istringstream in(r.out);
  std::string line;
  static const char* kKeys[] = {"Title:", "Author:", "CreationDate:"};
  // rfind at position 0 is a prefix test, so a key counts only at the start of a line. The padding
  // after the colon stays in the fact until Normal trims it.
  while (std::getline(in, line))
    for (int k = 0; k < 3; ++k)
      if (line.rfind(kKeys[k], 0) == 0) facts[k] = line.substr(std::strlen(kKeys[k]));
  return facts;
}

// A fact that is missing or no integer gives `otherwise`; the test passes -1 so that an unknown
// field count stays distinct from a count of zero.
int IntFact(const CorpusFile& f, const char* key, int otherwise) {
  const auto it = f.facts.find(key);
  return it != f.facts.end() && it->is_number_integer() ? it->get<int>() : otherwise;
}

TEST(PDFDocumentPropertiesCorpusTest, MetadataAndFormKinds) {
  if (Corpus().empty()) GTEST_SKIP() << "corpus not present";
  const bool pdfinfo = mira::testkit::HaveTool("pdfinfo");
  int opened = 0, compared = 0;
  std::vector<std::string> wrong;
  for (const CorpusFile& f : Corpus()) {
    Opened o(f.path, f.password());
    if (!o.ready()) continue;
    ++opened;
    const int fields = IntFact(f, "acroform_fields", -1);
    const auto xfa = f.facts.find("has_xfa");
    // Form kinds are compared only where the manifest gives both facts; the metadata comparison
    // below does not depend on them.
    if (fields >= 0 && xfa != f.facts.end() && xfa->is_boolean()) {
      const bool isXFA = o.doc->isXFAForm(nullptr);
      // An XFA form is expected to report no AcroForm fields even if the manifest counts some:
      // with 5 fields and isXFA true, hasAcroFormFields must be false. The second half uses the
      // engine's own isXFA, and a mismatch in either half adds one entry.
      if (isXFA != xfa->get<bool>() || o.doc->hasAcroFormFields() != (fields > 0 && !isXFA))
        wrong.push_back(f.rel + ": form kind");
    }
    if (!pdfinfo) continue;
    const auto facts = PdfinfoFacts(f);
    if (!facts) continue;
    ++compared;
    // Index k pairs these names with the facts of PdfinfoFacts, so both lists must keep the same
    // order: title, author, date.
    static const char* kElements[] = {"DC.title", "DC.creator", "DC.date"};
    for (int k = 0; k < 3; ++k)
      if (Normal(o.meta(kElements[k])) != Normal((*facts)[k]))
        wrong.push_back(f.rel + ": " + kElements[k] + " '" + o.meta(kElements[k]) + "' vs '" + (*facts)[k] + "'");
  }
  // The lower bounds keep the test from passing on next to nothing when files stop opening or
  // pdfinfo stops answering.
  EXPECT_GT(opened, 700);
  if (pdfinfo) {
    EXPECT_GT(compared, 700);
  }
  // The message is evaluated only when the expectation fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " differences, first: " << wrong.front();
}

// qpdf's JSON of a file: objects by "N G R", values resolved through them.
class QpdfJson {
 public:
  static std::optional<QpdfJson> Of(const CorpusFile& f, bool streamData) {
    std::vector<std::string> args = {"qpdf", "--json", "--json-key=qpdf"};
    // Stream bytes are asked for only when scripts will be read from them, which keeps the JSON
    // small for the other callers.
    if (streamData) args.push_back("--json-stream-data=inline");
    if (!f.password().empty()) args.push_back("--password=" + f.password());
    args.push_back(f.path.string());
    const auto r = mira::testkit::RunProcess(args, 60);
    // qpdf exits with 3 when it succeeded with warnings, and its JSON is still usable then.
    if ((r.exit_code != 0 && r.exit_code != 3) || r.timed_out) return std::nullopt;
    QpdfJson j;
    try {
      // The "qpdf" entry is an array whose second element maps object names to objects. A parse
      // error or a missing entry throws, and both end as nullopt.
      j.objects_ = nlohmann::json::parse(r.out).at("qpdf").at(1);
    } catch (const nlohmann::json::exception&) {
      return std::nullopt;
    }
    return j;
  }
  // A value with references followed (a stream gives its dictionary; `stream` receives it whole).
  nlohmann::json Resolve(nlohmann::json v, nlohmann::json* stream = nullptr) const {
    // The hop limit ends a chain of references that leads back to itself. A direct value leaves
    // the loop at once.
    for (int hops = 0; hops < 32 && v.is_string(); ++hops) {
      const std::string s = v.get<std::string>();
      if (s.size() < 3 || s.compare(s.size() - 2, 2, " R") != 0) break;
      // A reference such as "12 0 R" is looked up as "obj:12 0 R"; an object that does not exist
      // counts as null.
      const auto it = objects_.find("obj:" + s);
      if (it == objects_.end()) return nullptr;
      if (it->contains("stream")) {
        // `stream` is written only when the chain ends at a stream, so a caller tells a stream
        // from other values by starting with a null and testing it afterwards.
        if (stream) *stream = (*it)["stream"];
        return (*it)["stream"].value("dict", nlohmann::json::object());
      }
      v = it->value("value", nlohmann::json());
    }
    return v;
  }
  // A null or other non-object `dict` gives null, as a missing key does, so calls can be nested
  // without a check at each level.
  nlohmann::json Get(const nlohmann::json& dict, const char* key, nlohmann::json* stream = nullptr) const {
    if (!dict.is_object() || !dict.contains(key)) return nullptr;
    return Resolve(dict[key], stream);
  }
  nlohmann::json Trailer() const {
    const auto t = objects_.find("trailer");
    return t == objects_.end() ? nlohmann::json() : t->value("value", nlohmann::json());
  }
  nlohmann::json Catalog() const { return Get(Trailer(), "/Root"); }

 private:
  nlohmann::json objects_;
};

// Each character adds 6 bits to acc, and a byte leaves as soon as 8 are waiting. For "TWE=", T and
// W make 12 bits, giving 'M' with 4 left; E makes 10, giving 'a'; '=' is skipped and the last 2
// bits are dropped. Old bits shifted out of acc do no harm, since their bytes are already written.
std::string Base64Decode(const std::string& in) {
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : in) {
    int v = c >= 'A' && c <= 'Z' ? c - 'A' : c >= 'a' && c <= 'z' ? c - 'a' + 26 : c >= '0' && c <= '9' ? c - '0' + 52
            : c == '+' ? 62 : c == '/' ? 63 : -1;
    if (v < 0) continue;
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xff));
    }
  }
  return out;
}

std::string Utf8OfTextBytes(const std::string& bytes) {
  return velloria::pdf::store::TextStringToUTF8(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// The top-level /Names /JavaScript scripts as qpdf gives them, joined in order.
std::string QpdfScripts(const QpdfJson& j) {
  const auto names = j.Get(j.Catalog(), "/Names");
  const auto list = j.Get(j.Get(names, "/JavaScript"), "/Names");
  std::string out;
  // A missing /Names or /JavaScript has become null by here and ends as an empty script text.
  if (!list.is_array()) return out;
  // The array alternates names and actions. The names are strings, not objects, so the test below
  // skips them without counting positions.
  for (const auto& element : list) {
    const auto action = j.Resolve(element);
    if (!action.is_object()) continue;
    // Declared inside the loop so that a stream found for one action is not taken for the script
    // of the next.
    nlohmann::json stream;
    const auto js = j.Get(action, "/JS", &stream);
    if (!stream.is_null()) {
      out += Utf8OfTextBytes(Base64Decode(stream.value("data", "")));
    } else if (js.is_string()) {
      const std::string s = js.get<std::string>();
      // qpdf marks text strings with "u:", already in UTF-8, and other strings with "b:" followed
      // by hex digits.
      if (s.rfind("u:", 0) == 0) {
        out += s.substr(2);
      } else if (s.rfind("b:", 0) == 0) {
        std::string bytes;
        // Two digits make one byte: "b:4a53" gives 0x4a 0x53, which is "JS".
        for (size_t i = 2; i + 1 < s.size(); i += 2) bytes.push_back(static_cast<char>(std::stoi(s.substr(i, 2), nullptr, 16)));
        out += Utf8OfTextBytes(bytes);
      }
    }
  }
  return out;
}

TEST(PDFDocumentPropertiesCorpusTest, ScriptsAndNeedAppearancesAgreeWithQpdf) {
  if (Corpus().empty()) GTEST_SKIP() << "corpus not present";
  if (!mira::testkit::HaveTool("qpdf")) GTEST_SKIP() << "qpdf not installed";
  int scripts = 0, forms = 0;
  std::vector<std::string> wrong;
  for (const CorpusFile& f : Corpus()) {
    const bool js = f.facts.value("has_javascript", false);
    const bool acro = f.facts.value("has_acroform", false);
    if (!js && !acro) continue;
    Opened o(f.path, f.password());
    if (!o.ready()) continue;
    // Passing js asks for stream data just for the files whose scripts are compared below.
    const auto j = QpdfJson::Of(f, js);
    if (!j) continue;
    if (js) {
      ++scripts;
      if (std::string(o.doc->getDocOpenJS().view()) != QpdfScripts(*j)) wrong.push_back(f.rel + ": scripts");
    }
    // Without a form this is null, which the comparison takes as false, as it does a value that is
    // no boolean. Files chosen for their scripts alone are therefore checked too.
    const auto need = j->Get(j->Get(j->Catalog(), "/AcroForm"), "/NeedAppearances");
    ++forms;
    if (o.doc->needAppearances() != (need.is_boolean() && need.get<bool>())) wrong.push_back(f.rel + ": need appearances");
  }
  EXPECT_GT(scripts, 15);
  EXPECT_GT(forms, 80);
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " differences, first: " << wrong.front();
}

using mira::testkit::ReadFileBytes;

TEST(PDFDocumentPropertiesCorpusTest, TwoUpdatesInPlaceOnFormsNeedingAppearances) {
  if (Corpus().empty()) GTEST_SKIP() << "corpus not present";
  const bool qpdf = mira::testkit::HaveTool("qpdf");
  mira::testkit::ScratchDir dir("vellodoc-props-corpus-");
  int saved = 0;
  for (const CorpusFile& f : Corpus()) {
    if (!f.facts.value("has_acroform", false)) continue;
    const std::string original = ReadFileBytes(f.path);
    // A plain search of the raw bytes: a key inside a compressed object, or spaced differently, is
    // not found and its file is passed over.
    if (original.find("/NeedAppearances true") == std::string::npos) continue;
    const fs::path copy = dir.path / "copy.pdf";
    // One path serves all rounds, so the copy of the round before has to go first.
    fs::remove(copy);
    // The temporary stream closes at the end of the statement, so the bytes are on disk before the
    // document opens the copy.
    std::ofstream(copy, std::ios::binary) << original;
    {
      // The inner block closes the document before the copy is read back and handed to qpdf.
      Opened o(copy, f.password());
      if (!o.ready() || !o.doc->needAppearances()) continue;
      o.doc->deleteNeedAppearancesKey();
      ASSERT_TRUE(o.doc->updatePDF()) << f.rel;
      {
        // The edit goes straight to the store, so the engine lock is taken here, and it is
        // released before the next updatePDF.
        velloria::EngineLock lock(&velloria::SharedApplicationContext());
        // 11 is the length of "Saved twice". A file without an information dictionary gets one.
        o.doc->store()->GetOrCreateInfoDictionary().SetString("Title", reinterpret_cast<const uint8_t*>("Saved twice"), 11);
      }
      ASSERT_TRUE(o.doc->updatePDF()) << f.rel;
      EXPECT_EQ(o.meta("DC.title"), "Saved twice") << f.rel;
    }
    const std::string after = ReadFileBytes(copy);
    // Updates in place append: the original must remain, byte for byte, as the start of the saved
    // file.
    EXPECT_EQ(after.compare(0, original.size(), original), 0) << f.rel;
    ++saved;
    if (!qpdf) continue;
    const auto check = mira::testkit::RunProcess({"qpdf", "--check", copy.string()});
    EXPECT_EQ(check.exit_code, 0) << f.rel << "\n" << check.out;
    // A copy of the manifest entry with only its path changed, so that QpdfJson::Of still finds
    // the password.
    CorpusFile saw = f;
    saw.path = copy;
    const auto j = QpdfJson::Of(saw, false);
    ASSERT_TRUE(j.has_value()) << f.rel;
    const auto form = j->Get(j->Catalog(), "/AcroForm");
    EXPECT_TRUE(form.is_object() && !form.contains("/NeedAppearances")) << f.rel;
    const auto title = j->Get(j->Get(j->Trailer(), "/Info"), "/Title");
    // The expected value carries the "u:" mark that qpdf puts before text strings.
    EXPECT_EQ(title, nlohmann::json("u:Saved twice")) << f.rel;
  }
  EXPECT_GT(saved, 10);
}

}  // namespace
}  // namespace vellodoc
