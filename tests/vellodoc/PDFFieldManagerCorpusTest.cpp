// The field manager on every corpus form, against qpdf's JSON: the typed widgets in document order
// with their fully qualified names, types and pages, every name found again by getFieldByName, the
// key-path list of the form's fields, the hit test at each widget's centre, and XFA packets
// replaced, read back and saved.
#include "OpenedDocument.h"
#include "vellodoc/EngineEntry.h"
#include "vellodoc/HeadlessHost.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFField.h"
#include "vellodoc/PDFFieldManager.h"
#include "zq/FileOperations.h"

#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "testkit/ScratchCopy.h"
#include "testkit/ScratchDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace vellodoc {
namespace {

using mira::testkit::Corpus;
using mira::testkit::CorpusFile;
using nlohmann::json;
namespace fs = std::filesystem;

struct Opened : testing::OpenedFile {
  using OpenedFile::OpenedFile;
  PDFFieldManager* manager = fieldManager();
};

// qpdf's typed widgets: {page, name, type}. Signature fields are untyped here.
std::optional<std::vector<std::tuple<int, std::string, std::string>>> QpdfWidgets(const CorpusFile& f) {
  std::vector<std::string> args = {"qpdf", "--json", "--json-key=acroform"};
  if (!f.password().empty()) args.push_back("--password=" + f.password());
  args.push_back(f.path.string());
  const auto r = mira::testkit::RunProcess(args, 60);
  const json j = json::parse(r.out, nullptr, false);
  if (j.is_discarded() || !j.contains("acroform")) return std::nullopt;
  std::vector<std::tuple<int, std::string, std::string>> out;
  for (const json& field : j["acroform"].value("fields", json::array())) {
    const std::string type = field.value("fieldtype", "");
    if (type.empty() || type == "/Sig") continue;
    std::string name = field.value("fullname", "");
    if (name.rfind("u:", 0) == 0) name = name.substr(2);
    out.emplace_back(field.value("pageposfrom1", 0), name, type.substr(1));
  }
  return out;
}

// Forms whose field tree and page widgets name different fields: widgets the tree does not reach
// (issue17069.pdf), and a terminal field shared by two parents whose one widget the page walk does
// not type (shared-unnamed-field.pdf).
const std::set<std::string> kTreeDiffersFromPages = {"pdfjs/issue17069.pdf", "qpdf/shared-unnamed-field.pdf"};

TEST(PDFFieldManagerCorpus, WidgetsNamesAndHitsMatchQpdf) {
  if (Corpus().empty()) GTEST_SKIP() << "corpus not present";
  if (!mira::testkit::HaveTool("qpdf")) GTEST_SKIP() << "qpdf not installed";
  int forms = 0, widgets = 0, hits = 0;
  for (const CorpusFile& f : Corpus()) {
    if (f.facts.value("acroform_fields", 0) <= 0) continue;
    const auto expected = QpdfWidgets(f);
    if (!expected) continue;
    Opened o(f.path, f.password());
    // Widget lookups read the pages one by one: the check stays with forms of few pages.
    if (!o.ready() || o.doc->getIntPageCount() > 20) continue;
    ++forms;
    std::vector<std::tuple<int, std::string, std::string>> listed;
    std::vector<std::pair<int, velloria::pdf::store::Rect>> rects;
    {
      EngineEntry entry;
      o.manager->forEachWidgetField([&](PDFField& field) {
        listed.emplace_back(field.getPageIndex() + 1, field.getFullyQualifiedName(),
                            std::string(field.getNameProperty(zq::String("FT"), true).view()));
        rects.emplace_back(field.getPageIndex(), field.getRect());
        return true;
      });
    }
    EXPECT_EQ(o.manager->getNumberOfFields(), static_cast<int>(listed.size())) << f.rel;
    EXPECT_EQ(listed, *expected) << f.rel;
    widgets += static_cast<int>(listed.size());

    // Widgets without /P are looked up page by page for every field made from the tree, so the
    // lookups stay with the smaller forms of few pages.
    if (listed.size() <= 60 && o.doc->getIntPageCount() <= 20) {
      std::vector<std::shared_ptr<zqdoc::Field>> fields;
      o.manager->getFieldList(vqt::String("AcroForm/Fields"), fields, false);
      std::set<std::string> fromTree, fromPages;
      for (const auto& field : fields) fromTree.insert(field->getFullyQualifiedName());
      for (const auto& w : listed) fromPages.insert(std::get<1>(w));
      if (kTreeDiffersFromPages.count(f.rel)) continue;
      EXPECT_EQ(fromTree, fromPages) << f.rel;
      // Widgets that the tree does not reach (issue17069.pdf) have no name to look up.
      for (const std::string& name : fromTree) {
        // A name with an empty part cannot be looked up: the parts are split at dots.
        if (name.empty() || name.find("..") != std::string::npos || name.front() == '.' || name.back() == '.') continue;
        const auto found = o.manager->getFieldByName(zq::String(name.data(), name.size()), nullptr);
        EXPECT_TRUE(found && found->getFullyQualifiedName() == name) << f.rel << ": " << name;
      }
    }

    if (o.doc->isXFAForm(nullptr)) continue;  // no hit in an XFA form
    for (const auto& [page, r] : rects) {
      if (r.x0 == r.x1 || r.y0 == r.y1) continue;
      zq::String type;
      const auto hit = o.manager->hitTestField(page, (r.x0 + r.x1) * 0.5f, (r.y0 + r.y1) * 0.5f, 0, &type);
      ASSERT_TRUE(hit) << f.rel;
      // The first widget of /Annots that contains the centre: this one or one overlapping it.
      const auto hr = std::static_pointer_cast<PDFField>(hit)->getRect();
      const float cx = (r.x0 + r.x1) * 0.5f, cy = (r.y0 + r.y1) * 0.5f;
      EXPECT_TRUE(hr.x0 <= cx && cx <= hr.x1 && hr.y0 <= cy && cy <= hr.y1) << f.rel;
      ++hits;
    }
  }
  std::printf("%d forms, %d typed widgets, %d centres hit\n", forms, widgets, hits);
  EXPECT_GT(forms, 40);
}

TEST(PDFFieldManagerCorpus, XFAPacketsReplacedReadBackAndSaved) {
  if (Corpus().empty()) GTEST_SKIP() << "corpus not present";
  if (!mira::testkit::HaveTool("qpdf")) GTEST_SKIP() << "qpdf not installed";
  mira::testkit::ScratchDir dir("vellodoc-xfa-");
  int files = 0;
  for (const CorpusFile& f : Corpus()) {
    if (f.facts.value("acroform_fields", 0) <= 0) continue;
    const fs::path copy = mira::testkit::CopyToScratch(f, dir.path);
    const std::string text = "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\">\xC3\xA9</xfa:datasets>";
    const std::vector<uint8_t> bytes(text.begin(), text.end());
    {
      Opened o(copy, f.password());
      if (!o.ready() || !o.doc->isXFAForm(nullptr)) continue;
      if (o.manager->getXFAStream(zq::String("datasets")).empty()) continue;
      ++files;
      ASSERT_TRUE(o.manager->setXFAStream(zq::String("datasets"), bytes)) << f.rel;
      EXPECT_EQ(o.manager->getXFAStream(zq::String("datasets")), bytes) << f.rel;
      ASSERT_TRUE(o.doc->updatePDF()) << f.rel;
    }
    std::vector<std::string> check = {"qpdf", "--check"};
    if (!f.password().empty()) check.push_back("--password=" + f.password());
    check.push_back(copy.string());
    EXPECT_EQ(mira::testkit::RunProcess(check).exit_code, 0) << f.rel;
    Opened again(copy, f.password());
    ASSERT_TRUE(again.ready()) << f.rel;
    EXPECT_EQ(again.manager->getXFAStream(zq::String("datasets")), bytes) << f.rel;
  }
  std::printf("%d XFA forms\n", files);
  EXPECT_GE(files, 1);
}

}  // namespace
}  // namespace vellodoc
