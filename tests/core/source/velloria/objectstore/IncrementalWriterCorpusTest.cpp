// Saving real files: every object written and read back, and `mira set-info` checked against the
// original bytes, qpdf and a reopen with our store.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "ObjectTestUtil.h"
#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"
#include "velloria/io/FileDataStore.h"
#include "velloria/io/OutputStream.h"
#include "velloria/objectstore/Container.h"
#include "velloria/objectstore/Dictionary.h"
#include "velloria/objectstore/IncrementalWriter.h"
#include "velloria/objectstore/Store.h"
#include "velloria/objectstore/ValueWriter.h"
#include "velloria/runtime/ContextLock.h"
#include "velloria/runtime/ApplicationContext.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::store {
namespace {

namespace fs = std::filesystem;
using mira::testkit::Corpus;
using mira::testkit::CorpusFile;

// Same value; reals may differ in the last place (the parser reads fractions in float steps).
bool SameValue(const Value& a, const Value& b, std::string& why) {
  // The kinds must match before the values are compared, so an integer 1 and a real 1.0 count as
  // different.
  if (a.tag != b.tag) {
    why = "tag " + std::to_string(a.tag) + " vs " + std::to_string(b.tag);
    return false;
  }
  switch (a.tag) {
    case kRealTag: {
      const double x = a.payload.real, y = b.payload.real;
      // The tolerance is relative above 1 and absolute below it: 0.001 for a value of 1000, but
      // 0.000001 for a value of 0.001.
      if (std::fabs(x - y) <= 1e-6 * std::max(1.0, std::fabs(x))) return true;
      why = "real " + std::to_string(x) + " vs " + std::to_string(y);
      return false;
    }
    case kArrayTag:
    case kDictionaryTag: {
      // Arrays and dictionaries both keep their contents in `elements`, which are compared by
      // position. The same entries in another order would therefore differ, which suits a check
      // that writing keeps the order.
      const ValueVector& ea = a.payload.container->elements;
      const ValueVector& eb = b.payload.container->elements;
      if (ea.count() != eb.count()) {
        why = "count";
        return false;
      }
      for (size_t i = 0; i < ea.count(); ++i)
        if (!SameValue(*ea.At(i), *eb.At(i), why)) return false;
      return true;
    }
    default:
      // The remaining kinds are compared through their printed form, which also serves as the
      // failure message.
      if (testing::Describe(a) == testing::Describe(b)) return true;
      why = testing::Describe(a) + " vs " + testing::Describe(b);
      return false;
  }
}

// Picks up to `count` matching files spread over the corpus instead of the first ones. With 130
// matches and a count of 50 the step is 130 / 50 = 2, which takes indexes 0, 2, 4 and so on to 98.
// With 30 matches the step would be 0 and is raised to 1, so all 30 are returned. `count` must not
// be 0, and the pointers refer to the list that Corpus() returns.
std::vector<const CorpusFile*> Sample(size_t count, bool (*want)(const CorpusFile&)) {
  std::vector<const CorpusFile*> all;
  for (const CorpusFile& f : Corpus())
    if (want(f)) all.push_back(&f);
  std::vector<const CorpusFile*> picked;
  const size_t step = std::max<size_t>(1, all.size() / count);
  for (size_t i = 0; i < all.size() && picked.size() < count; i += step) picked.push_back(all[i]);
  return picked;
}

bool Flag(const CorpusFile& f, const char* key) {
  auto it = f.facts.find(key);
  return it != f.facts.end() && it->is_boolean() && it->get<bool>();
}

// Files qpdf finds no fault in.
bool QpdfClean(const CorpusFile& f) {
  // Missing or oddly typed facts count as not clean. Only exit code 0 is accepted, so files that
  // qpdf merely warns about are left out too.
  auto it = f.facts.find("qpdf_check");
  if (it == f.facts.end() || !it->is_object()) return false;
  auto exit = it->find("exit");
  return exit != it->end() && exit->is_number_integer() && exit->get<int>() == 0 && !Flag(f, "broken");
}

// For tests that open files with OpenFile, which takes no password.
bool CleanPlain(const CorpusFile& f) { return !Flag(f, "encrypted") && QpdfClean(f); }

std::shared_ptr<Store> OpenFile(const fs::path& path) {
  return std::make_shared<Store>(data_io::FileDataStore::Open(path.string()));
}

// Each object goes through WriteValue to text, is parsed again as object 1 of a fresh store, and
// is compared with the value it came from. No file is saved here, so a failure points at the value
// writer or the parser and not at the save code.
TEST(IncrementalWriterCorpus, EveryObjectReadsBackAsWritten) {
  if (Corpus().empty()) GTEST_SKIP() << "no corpus";
  ContextLock<KZ3AppTraits> lock(&SharedApplicationContext());
  size_t objects_checked = 0;
  const auto files = Sample(50, CleanPlain);
  // Fails when the corpus has fewer than 50 suitable files, so that the sample cannot shrink
  // unnoticed.
  EXPECT_EQ(files.size(), 50u);
  for (const CorpusFile* f : files) {
    SCOPED_TRACE(f->rel);
    auto store = OpenFile(f->path);
    // Caps the work per file at the first 400 object numbers.
    const int32_t last = std::min(store->highest_object_number(), 400);
    for (int32_t n = 1; n <= last; ++n) {
      std::shared_ptr<IndirectObject> object;
      // Not every number up to the highest one has a readable object; those that raise an error
      // are skipped.
      try {
        object = store->GetIndirectObject(n);
      } catch (const error&) {
        continue;
      }
      // An object without a root value has nothing to write.
      const Value* root = object->root().empty() ? nullptr : object->RootValue();
      if (!root) continue;
      data_io::MemoryOutputStream out;
      WriteValue(*root, out);
      testing::TestStore reread;
      reread.Add(1, std::string(reinterpret_cast<const char*>(out.bytes().data()), out.bytes().size()));
      std::string why;
      EXPECT_TRUE(SameValue(*root, *reread.Get(1).value(), why)) << "object " << n << ": " << why;
      ++objects_checked;
    }
  }
  EXPECT_GT(objects_checked, 1000u);
}

std::string ReadBytes(const fs::path& p) { return mira::testkit::ReadFileBytes(p); }

// qpdf's view of the /Info title of `path` (decrypted with `password`).
std::string QpdfInfoText(const fs::path& path, const std::string& password) {
  // The password option has to be on both qpdf calls, so the shared start of the command line is
  // built once.
  std::vector<std::string> base = {"qpdf"};
  if (!password.empty()) base.push_back("--password=" + password);
  auto args = base;
  args.push_back("--show-object=trailer");
  args.push_back(path.string());
  auto trailer = mira::testkit::RunProcess(args);
  std::smatch m;
  // Only an indirect /Info can be followed. A direct or missing one gives an empty string, in
  // which a caller's search for the title fails.
  if (!std::regex_search(trailer.out, m, std::regex("/Info (\\d+) (\\d+) R"))) return {};
  args = base;
  // qpdf takes the object as "number,generation", so "/Info 12 0 R" becomes --show-object=12,0.
  // The result is the whole dictionary as text, and callers search it for the string they expect.
  args.push_back("--show-object=" + m[1].str() + "," + m[2].str());
  args.push_back(path.string());
  return mira::testkit::RunProcess(args).out;
}

// An encrypted file qualifies only with a known password, which the command line and qpdf both
// need.
bool Saveable(const CorpusFile& f) { return QpdfClean(f) && (!Flag(f, "encrypted") || !f.password().empty()); }

// Runs the command-line tool on each sampled file, then checks the result from three sides: the
// original bytes, qpdf, and, for unencrypted files, an object-by-object comparison of the two
// stores.
TEST(IncrementalWriterCorpus, SetInfoAppendsAnUpdateOthersCanRead) {
  if (Corpus().empty()) GTEST_SKIP() << "no corpus";
  if (!mira::testkit::HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
  mira::testkit::ScratchDir dir("mira-writer-corpus-");
  int encrypted_seen = 0;
  for (const CorpusFile* f : Sample(24, Saveable)) {
    SCOPED_TRACE(f->rel);
    const fs::path out = dir.path / "out.pdf";
    const std::string password = f->password();
    std::vector<std::string> args = {mira::testkit::MiraPath(), "set-info"};
    if (!password.empty()) args.insert(args.end(), {"--password", password});
    args.insert(args.end(), {f->path.string(), "Title", "Changed", "-o", out.string()});
    auto run = mira::testkit::RunProcess(args);
    // Fatal, because the steps below read the output file, and the same path may still hold the
    // previous file's result.
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::string original = ReadBytes(f->path);
    const std::string saved = ReadBytes(out);
    // An incremental save only appends, so the original must be an exact prefix of the result. The
    // tool reports when it rewrote the file instead, and then no prefix is expected.
    if (run.out.find("xref: rewritten") == std::string::npos) {
      EXPECT_EQ(saved.compare(0, original.size(), original), 0) << "original bytes not a prefix";
    }
    std::vector<std::string> check = {"qpdf"};
    if (!password.empty()) check.push_back("--password=" + password);
    check.insert(check.end(), {"--check", out.string()});
    auto checked = mira::testkit::RunProcess(check);
    // Exit code 3 means warnings without errors, which is accepted.
    EXPECT_TRUE(checked.exit_code == 0 || checked.exit_code == 3) << checked.out << checked.err;
    EXPECT_NE(QpdfInfoText(out, password).find("(Changed)"), std::string::npos);

    // Encrypted results are checked through the tool, which accepts a password, and the store
    // comparison below is skipped for them.
    if (Flag(*f, "encrypted")) {
      ++encrypted_seen;
      std::vector<std::string> info = {mira::testkit::MiraPath(), "info"};
      if (!password.empty()) info.insert(info.end(), {"--password", password});
      info.push_back(out.string());
      auto shown = mira::testkit::RunProcess(info);
      EXPECT_EQ(shown.exit_code, 0) << shown.err;
      EXPECT_NE(shown.out.find("encrypted: yes"), std::string::npos);
      continue;
    }
    // Our store: the new title, and every other object as it was.
    ContextLock<KZ3AppTraits> lock(&SharedApplicationContext());
    auto before = OpenFile(f->path);
    auto after = OpenFile(out);
    Dictionary info = after->GetTrailer().GetRequiredDictionary("Info");
    EXPECT_EQ(info.GetRequiredString("Title").view(), "Changed");
    // The info dictionary was changed on purpose, so its object is left out of the comparison.
    // When it is not an indirect object, -1 matches no number and nothing is left out.
    const int32_t info_number = info.indirectObject() ? info.indirectObject()->number : -1;
    const int32_t last = std::min(before->highest_object_number(), 300);
    for (int32_t n = 1; n <= last; ++n) {
      if (n == info_number) continue;
      std::shared_ptr<IndirectObject> a, b;
      // Only the read from the original is guarded. An object that could be read before the save
      // must be readable after it, so an error from the second store fails the test.
      try {
        a = before->GetIndirectObject(n);
      } catch (const error&) {
        continue;
      }
      b = after->GetIndirectObject(n);
      const Value* ra = a->root().empty() ? nullptr : a->RootValue();
      const Value* rb = b->root().empty() ? nullptr : b->RootValue();
      // An object without a value must lack one on both sides; a value that appears or vanishes is
      // a failure.
      if (!ra || !rb) {
        EXPECT_EQ(ra == nullptr, rb == nullptr) << "object " << n;
        continue;
      }
      std::string why;
      EXPECT_TRUE(SameValue(*ra, *rb, why)) << "object " << n << ": " << why;
    }
  }
  (void)encrypted_seen;
}

// Damaged files that open are saved too (a full rewrite after repair), and qpdf reads the result
// at least as well as the original.
TEST(IncrementalWriterCorpus, DamagedFilesThatOpenAreSaved) {
  if (Corpus().empty()) GTEST_SKIP() << "no corpus";
  if (!mira::testkit::HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
  mira::testkit::ScratchDir dir("mira-writer-corpus-");
  auto damaged = [](const CorpusFile& f) { return Flag(f, "broken") && !Flag(f, "encrypted"); };
  int saved = 0;
  for (const CorpusFile* f : Sample(30, damaged)) {
    SCOPED_TRACE(f->rel);
    // The info command decides whether a damaged file opens at all; those that do not are no
    // concern of this test.
    auto info = mira::testkit::RunProcess({mira::testkit::MiraPath(), "info", f->path.string()});
    if (info.exit_code != 0) continue;
    const fs::path out = dir.path / "damaged.pdf";
    auto run = mira::testkit::RunProcess(
        {mira::testkit::MiraPath(), "set-info", f->path.string(), "Title", "Changed", "-o", out.string()});
    // Once a file opens, saving it must succeed as well.
    ASSERT_EQ(run.exit_code, 0) << run.err;
    ++saved;
    const int before = mira::testkit::RunProcess({"qpdf", "--check", f->path.string()}).exit_code;
    const int after = mira::testkit::RunProcess({"qpdf", "--check", out.string()}).exit_code;
    // The result is held to qpdf's standard only if qpdf could read the original. For the other
    // files a successful save is all that is asked.
    if (before == 0 || before == 3) {
      EXPECT_TRUE(after == 0 || after == 3) << "qpdf --check " << after;
      EXPECT_NE(QpdfInfoText(out, "").find("(Changed)"), std::string::npos);
    }
  }
  // Without this the test would pass even if no damaged file could be opened.
  EXPECT_GT(saved, 5);
}

// Encrypted inputs stay encrypted and open with the same password; their new strings are
// encrypted with the document's handler (qpdf reads the title back through the password).
TEST(IncrementalWriterCorpus, EncryptedFilesStayEncrypted) {
  if (Corpus().empty()) GTEST_SKIP() << "no corpus";
  if (!mira::testkit::HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
  mira::testkit::ScratchDir dir("mira-writer-corpus-");
  auto encrypted = [](const CorpusFile& f) {
    return Flag(f, "encrypted") && QpdfClean(f) && !f.password().empty();
  };
  for (const CorpusFile* f : Sample(12, encrypted)) {
    SCOPED_TRACE(f->rel);
    const fs::path out = dir.path / "enc.pdf";
    auto run = mira::testkit::RunProcess({mira::testkit::MiraPath(), "set-info", "--password", f->password(),
                                          f->path.string(), "Title", "Changed", "-o", out.string()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The output is searched for qpdf's message about unencrypted files, so dropping the
    // encryption during the save is caught even though the title would still read correctly.
    auto shown = mira::testkit::RunProcess({"qpdf", "--password=" + f->password(), "--show-encryption", out.string()});
    EXPECT_EQ(shown.out.find("File is not encrypted"), std::string::npos) << shown.out;
    // qpdf decrypts strings before printing them, so a title stored in plain form or under another
    // key would not come out as "Changed".
    EXPECT_NE(QpdfInfoText(out, f->password()).find("(Changed)"), std::string::npos);
    auto checked = mira::testkit::RunProcess({"qpdf", "--password=" + f->password(), "--check", out.string()});
    EXPECT_TRUE(checked.exit_code == 0 || checked.exit_code == 3) << checked.out << checked.err;
  }
}

// pdfinfo's value for `field` ("Title", "Author", "Subject"), or "" when it prints none.
std::string PdfInfoField(const fs::path& path, const std::string& field) {
  auto r = mira::testkit::RunProcess({"pdfinfo", path.string()});
  std::smatch m;
  // The start of a line is matched as either the start of the text or a newline, so the result
  // does not depend on whether ^ also matches after line breaks. `field` goes into the pattern
  // unescaped and must be a plain word. For "Title:   First save" the spaces are skipped and the
  // second group holds "First save".
  if (!std::regex_search(r.out, m, std::regex("(^|\n)" + field + ":[ ]*([^\n]*)"))) return {};
  return m[2].str();
}

// Changes the info dictionary in the open store only; the file changes when a save function is
// called.
void SetInfo(Store& store, const char* key, const std::string& text) {
  store.GetOrCreateInfoDictionary().SetString(key, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// One store saves twice in place and once into a copy: each in-place result starts with the bytes
// before it, every result passes qpdf's check, and pdfinfo shows each change (the copy's own
// change only in the copy).
TEST(IncrementalWriterCorpus, TwoSavesInPlaceAndOneIntoACopy) {
  if (Corpus().empty()) GTEST_SKIP() << "no corpus";
  if (!mira::testkit::HaveTool("qpdf") || !mira::testkit::HaveTool("pdfinfo")) GTEST_SKIP() << "qpdf/pdfinfo missing";
  mira::testkit::ScratchDir dir("mira-writer-corpus-");
  ContextLock<KZ3AppTraits> lock(&SharedApplicationContext());
  const auto files = Sample(20, CleanPlain);
  EXPECT_EQ(files.size(), 20u);
  // As elsewhere here, qpdf may warn but must not report errors.
  auto expect_clean = [](const fs::path& p) {
    auto checked = mira::testkit::RunProcess({"qpdf", "--check", p.string()});
    EXPECT_TRUE(checked.exit_code == 0 || checked.exit_code == 3) << p << checked.out << checked.err;
  };
  for (const CorpusFile* f : files) {
    SCOPED_TRACE(f->rel);
    const fs::path doc = dir.path / "doc.pdf", copy = dir.path / "copy.pdf";
    // The work is done on a scratch copy, so the corpus file is never written to. The name is the
    // same for each file, hence the overwrite.
    fs::copy_file(f->path, doc, fs::copy_options::overwrite_existing);
    // This one store stays open through all three saves, so each later save has to build on the
    // state the earlier one left behind.
    auto store = OpenFile(doc);
    std::string before = ReadBytes(doc);
    const struct {
      const char* key;
      const char* text;
    } rounds[] = {{"Title", "First save"}, {"Author", "Second save"}};
    for (const auto& round : rounds) {
      SetInfo(*store, round.key, round.text);
      // Source and destination are the same path, which makes this a save in place.
      ASSERT_EQ(SaveDocumentCopyWithUpdate(*store, doc.string(), doc.string()), 2);
      const std::string now = ReadBytes(doc);
      EXPECT_EQ(now.compare(0, before.size(), before), 0) << "earlier bytes not a prefix";
      // The next round is compared with this result and not with the original file, so the second
      // save must keep the first one's appended bytes too.
      before = now;
      expect_clean(doc);
      EXPECT_EQ(PdfInfoField(doc, round.key), round.text);
    }
    SetInfo(*store, "Subject", "Into a copy");
    ASSERT_EQ(SaveDocumentAsCopy(*store, doc.string(), copy.string()), 2);
    // Saving into a copy must leave the document itself untouched, byte for byte.
    EXPECT_EQ(ReadBytes(doc), before);
    EXPECT_EQ(ReadBytes(copy).compare(0, before.size(), before), 0);
    expect_clean(copy);
    // The copy carries both earlier changes as well as its own.
    EXPECT_EQ(PdfInfoField(copy, "Title"), "First save");
    EXPECT_EQ(PdfInfoField(copy, "Author"), "Second save");
    EXPECT_EQ(PdfInfoField(copy, "Subject"), "Into a copy");
    // Compared with the new text and not with an empty string, since the original file may have a
    // subject of its own.
    EXPECT_NE(PdfInfoField(doc, "Subject"), "Into a copy");
  }
}

}  // namespace
}  // namespace velloria::pdf::store
