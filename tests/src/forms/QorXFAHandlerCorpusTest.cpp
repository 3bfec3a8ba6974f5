// The corpus forms with XFA packets: the forms handler attaches its XFA data handler when the
// document opens; a text field filled and the document saved, the saved "datasets" packet (read with
// `qpdf --show-object`) holds the value at the field's bound path and every other data node as it
// was.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "../ReaderDocumentSupport.h"
#include "StoredValueTextField.h"
#include "TextFieldMaker.h"
#include "forms/QorTextBasedField.h"
#include "forms/QorWidgetHandler.h"
#include "forms/QorXFAHandler.h"
#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "testkit/QpdfJson.h"
#include "testkit/ScratchCopy.h"
#include "testkit/ScratchDir.h"
#include "vellodoc/PDFDocument.h"

namespace talvoreader::testing {

TestApp& sharedApp();

namespace {

using nlohmann::json;

// The saved file's "datasets" packet, as qpdf reads it: the stream after "datasets" in the form's
// XFA array.
std::string SavedDatasets(const mira::testkit::CorpusFile& original, const std::filesystem::path& file) {
  mira::testkit::CorpusFile saved{file, original.rel, original.facts};
  const auto qpdf = mira::testkit::QpdfDocument::Load(saved);
  if (!qpdf) return {};
  const json& xfa = qpdf->Get(qpdf->Get(qpdf->Catalog(), "/AcroForm"), "/XFA");
  if (!xfa.is_array()) return {};
  for (size_t i = 0; i + 1 < xfa.size(); i += 2) {
    if (mira::testkit::QpdfDocument::Text(xfa[i]) != "datasets" || !xfa[i + 1].is_string()) continue;
    const std::string ref = xfa[i + 1].get<std::string>();
    return mira::testkit::RunProcess({"qpdf", "--show-object=" + ref.substr(0, ref.find(' ')), "--filtered-stream-data",
                                      file.string()},
                                     120)
        .out;
  }
  return {};
}

TEST(QorXFAHandlerCorpusTest, AFilledTextFieldIsWrittenIntoTheSavedDataPacket) {
  sharedApp();
  bool exercised = false;
  for (const mira::testkit::CorpusFile& f : mira::testkit::Corpus()) {
    if (!f.facts.value("has_xfa", false) || !f.facts.value("has_acroform", false)) continue;
    SCOPED_TRACE(f.rel);
    mira::testkit::ScratchDir dir{"mira-xfa-"};
    const std::filesystem::path copy = mira::testkit::CopyToScratch(f, dir.path);
    const std::string before = SavedDatasets(f, copy);
    TestLoader loader;
    auto doc = std::make_unique<QorDocument>(copy.string(), &loader);
    OpenDocument(*doc);
    auto view = std::make_unique<QorDocViewManager>(doc.get(), &loader, 800, 600);
    auto* handler = new QorWidgetHandler(view.get());
    MakeTextFieldsAs<StoredValueTextField>(*handler);
    view->addHandler(handler);
    handler->docDidOpen();

    // The packets as the document holds them, to find a text field that binds to a data node.
    std::vector<uint8_t> templ, data;
    OnDocumentThread([&] {
      templ = doc->GetDocument()->getFieldManager()->getXFAStream(zq::String("template"));
      data = doc->GetDocument()->getFieldManager()->getXFAStream(zq::String("datasets"));
    });
    auto reference = QorXFAHandler::create(nullptr, nullptr, std::string(templ.begin(), templ.end()),
                                      std::string(data.begin(), data.end()));
    // Some files keep XFA as one stream, or packets that do not parse: no handler for them.
    std::vector<std::shared_ptr<QorField>> fields;
    if (reference) handler->getFieldList(vqt::String("AcroForm/Fields"), fields, false);
    std::shared_ptr<QorField> chosen;
    std::string path;
    for (const auto& field : fields) {
      path = reference->dataPathForField(field->getFullyQualifiedName());
      if (!path.empty() && reference->findDataNode(path) &&
          std::string(field->getNameProperty("FT", true).view()) == "Tx") {
        chosen = field;
        break;
      }
    }
    if (chosen) {
      exercised = true;
      chosen->commit(zq::String("Filled by Mira"));
      mira::platform::Clock::shared().settle();
      handler->docWillSave();
      mira::platform::Clock::shared().settle();
      bool saved = false;
      OnDocumentThread([&] { saved = doc->doSave(); });
      ASSERT_TRUE(saved);
      const std::string after = SavedDatasets(f, copy);
      ASSERT_FALSE(after.empty());
      EXPECT_EQ(after.find("<?xml"), std::string::npos) << "the packet starts with its root element";
      auto written = QorXFAHandler::create(nullptr, nullptr, std::string(templ.begin(), templ.end()), after);
      ASSERT_TRUE(written);
      ASSERT_TRUE(written->findDataNode(path));
      EXPECT_EQ(written->findDataNode(path)->data(), "Filled by Mira") << path;
      // Every other node as before: the reference tree with the same one value changed.
      reference->findDataNode(path)->put_value(std::string("Filled by Mira"));
      EXPECT_EQ(written->datasetsPacket(), reference->datasetsPacket());
      EXPECT_FALSE(before.empty());
    }
    fields.clear();
    chosen.reset();
    handler->docWillClose();
    view.reset();
    DestroyDocument(doc);
    mira::platform::Clock::shared().settle();
  }
  if (!exercised) GTEST_SKIP() << "no corpus form with XFA packets and a bound text field";
}

}  // namespace
}  // namespace talvoreader::testing
