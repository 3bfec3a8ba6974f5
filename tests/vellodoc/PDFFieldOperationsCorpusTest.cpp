// Field appearances on every corpus form: a temporary appearance set on each text field and combo
// box is drawn and, once reset, leaves the stored appearance and the painted page as they were,
// byte for byte, with the document unmodified; appearances generated for their current values are
// saved into a file that passes `qpdf --check` (no worse than the original) and paints without an
// error.
#include "OpenedDocument.h"
#include "vellodoc/EngineEntry.h"
#include "vellodoc/FieldKeys.h"
#include "vellodoc/HeadlessHost.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFField.h"
#include "vellodoc/PDFFieldManager.h"
#include "vellodoc/PDFRenderer.h"
#include "zq/FileOperations.h"

#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "testkit/ScratchCopy.h"
#include "testkit/ScratchDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vellodoc {
namespace {

using mira::testkit::Corpus;
using mira::testkit::CorpusFile;
namespace fs = std::filesystem;

// Keeps one document open for a test, together with a renderer that exists only once paint has
// been called. The destructor body runs before any member or base is destroyed, so the renderer is
// released while its client and the document are still there.
struct Opened : testing::OpenedFile {
  using OpenedFile::OpenedFile;
  ~Opened() {
    if (renderer) renderer->release();
  }
  // A copy would hold the same renderer pointer and release it a second time.
  Opened(const Opened&) = delete;
  Opened& operator=(const Opened&) = delete;
  // Page `page` painted at a quarter of its size, with its annotations.
  std::vector<uint8_t> paint(int page) {
    if (!renderer) renderer = static_cast<PDFRenderer*>(doc->createRenderer(&rendererClient));
    HeadlessSurface s(514, 400, 400);
    // The matrix scales by 0.25 without an offset, so the 400 by 400 surface covers 1600 by 1600
    // page units: a page of 612 by 792 takes 153 by 198 pixels, and a larger page is cut off.
    renderer->paint(zqdoc::Matrix{0.25, 0, 0, 0.25, 0, 0}, 0, 0, 400, 400, &s, page, 3);
    return s.pixels();
  }
  HeadlessRendererClient rendererClient;
  PDFRenderer* renderer = nullptr;
  PDFFieldManager* manager = fieldManager();
};

bool TextLike(PDFField& field) {
  const int kind = field.getFieldType();
  return kind == zqdoc::kFieldText || kind == zqdoc::kFieldComboBox;
}

int QpdfCheck(const fs::path& file, const std::string& password) {
  std::vector<std::string> args = {"qpdf", "--check"};
  if (!password.empty()) args.push_back("--password=" + password);
  args.push_back(file.string());
  return mira::testkit::RunProcess(args, 120).exit_code;
}

TEST(PDFFieldOperationsCorpus, TemporaryAppearancesResetToTheStoredOnes) {
  if (Corpus().empty()) GTEST_SKIP() << "corpus not present";
  const zq::String normal = combineKeys({"AP", "N"});
  // A blue rectangle far larger than a usual widget, so that a drawn temporary appearance changes
  // the pixels; q and Q keep the colour from reaching later content.
  const std::string blank = "q 0 0 1 rg 0 0 10000 10000 re f Q";
  const std::vector<uint8_t> content(blank.begin(), blank.end());
  int files = 0, widgets = 0, shown = 0;
  for (const CorpusFile& f : Corpus()) {
    if (f.facts.value("acroform_fields", 0) <= 0) continue;
    Opened o(f.path, f.password());
    if (!o.ready()) continue;
    EngineEntry entry;
    std::vector<std::shared_ptr<PDFField>> fields;
    o.manager->forEachWidgetField([&](PDFField& field) {
      // Only widgets with a normal appearance of their own are taken, since the test compares the
      // stored one before and after. The callback gets a plain reference, so shared_from_this
      // keeps the field for use after the walk.
      if (TextLike(field) && field.getPropertyType(normal, false) != 0) fields.push_back(field.shared_from_this());
      return true;
    });
    if (fields.empty()) continue;
    ++files;
    // The page of the first widget is painted before, with and after its temporary appearance.
    const int page = fields.front()->getPageIndex();
    const std::vector<uint8_t> before = o.paint(page);
    for (const auto& field : fields) {
      std::vector<uint8_t> stored, after;
      // The read may fail; what counts is that it gives the same result and the same bytes after
      // the reset.
      const bool readable = field->getBinaryStreamProperty(normal, stored, false);
      if (!field->setTemporaryAppearance(normal, content)) continue;
      ++widgets;
      EXPECT_TRUE(o.manager->getTemporaryAppearance(field->getFieldDictionary())) << f.rel;
      // A hidden widget, or one off the painted area, shows no change.
      if (field == fields.front() && o.paint(page) != before) ++shown;
      field->resetTemporaryAppearance();
      EXPECT_FALSE(o.manager->getTemporaryAppearance(field->getFieldDictionary())) << f.rel;
      EXPECT_EQ(field->getBinaryStreamProperty(normal, after, false), readable) << f.rel;
      EXPECT_TRUE(after == stored) << f.rel << ": " << field->getFullyQualifiedName();
    }
    // By now every widget has been set and reset, so this also catches a trace left on this page
    // by a later widget, not just the first.
    EXPECT_TRUE(o.paint(page) == before) << f.rel;
    EXPECT_FALSE(o.doc->isModified()) << f.rel;
  }
  std::printf("%d forms, %d temporary appearances set and reset, %d drawn in place of the first widget's\n", files,
              widgets, shown);
  EXPECT_GE(files, 1);
  // Integer division rounds down: with 7 forms, 3 visible changes are enough.
  EXPECT_GE(shown, files / 2);
}

TEST(PDFFieldOperationsCorpus, GeneratedAppearancesSaveCheckAndPaint) {
  if (Corpus().empty()) GTEST_SKIP() << "corpus not present";
  if (!mira::testkit::HaveTool("qpdf")) GTEST_SKIP() << "qpdf not installed";
  mira::testkit::ScratchDir dir("vellodoc-fieldap-");
  int files = 0, generated = 0, refused = 0;
  for (const CorpusFile& f : Corpus()) {
    if (f.facts.value("acroform_fields", 0) <= 0) continue;
    const fs::path copy = mira::testkit::CopyToScratch(f, dir.path);
    // Declared outside the block below because the pages are painted after the first document has
    // been closed.
    std::set<int> pages;
    {
      Opened o(copy, f.password());
      if (!o.ready()) continue;
      EngineEntry entry;
      std::vector<std::shared_ptr<PDFField>> fields;
      o.manager->forEachWidgetField([&](PDFField& field) {
        if (TextLike(field) && !field.isReadOnly()) fields.push_back(field.shared_from_this());
        return true;
      });
      if (fields.empty()) continue;
      ++files;
      for (const auto& field : fields) {
        const zq::String value = field->getStringProperty(zq::String("V"), true);
        // A field without a value gets an appearance for empty text. A result of 0 counts as
        // refused, and its page is not noted for painting.
        const int result = field->generateAppearance(value.isNull() ? zq::String("") : value, nullptr);
        (result != 0 ? generated : refused) += 1;
        if (result != 0 && field->getPageIndex() >= 0) pages.insert(field->getPageIndex());
      }
      ASSERT_TRUE(o.doc->updatePDF()) << f.rel;
    }
    const int original = QpdfCheck(f.path, f.password());
    const int saved = QpdfCheck(copy, f.password());
    // The original's exit code is the yardstick for files that qpdf already complains about: 3
    // after 3 passes, 3 after 0 fails.
    EXPECT_TRUE(saved == 0 || saved == original) << f.rel << ": qpdf --check " << saved << " (original " << original << ")";
    Opened again(copy, f.password());
    ASSERT_TRUE(again.ready()) << f.rel;
    for (const int page : pages) again.paint(page);
    // The streamed message is evaluated only when the check fails, so front() is never called on
    // an empty list.
    EXPECT_TRUE(again.rendererClient.errors().empty()) << f.rel << ": " << again.rendererClient.errors().front();
  }
  std::printf("%d forms, %d appearances generated, %d left to the reader\n", files, generated, refused);
  EXPECT_GE(files, 1);
}

}  // namespace
}  // namespace vellodoc
