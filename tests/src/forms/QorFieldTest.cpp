#include "forms/QorField.h"

#include <atomic>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../ReaderDocumentSupport.h"
#include "FormSessionFixture.h"
#include "StandInTextField.h"
#include "forms/QorWidgetHandler.h"
#include "talvoreader/QorMemorySurface.h"
#include "talvoreader/QorRendererClient.h"
#include "talvoreader/QorTileManager.h"
#include "talvoreader/QorUtils.h"
#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "testkit/QpdfJson.h"
#include "testkit/ScratchDir.h"
#include "testkit/TextStackSuppressions.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFField.h"
#include "vellodoc/PDFFieldManager.h"

namespace talvoreader::testing {
MIRA_DEFINE_SHARED_TEST_APP(TestApp)
namespace {

// One page with: a text field turned 90 degrees with a 2-unit border; a required, non-exported
// choice field drawn from x1 > x0; a radio group of three kids; a text field whose BS/W is a real.
std::string FormPdf() {
  mira::testkit::PdfBuilder b;
  const int catalog = b.Reserve();
  const int pages = b.Reserve();
  const int page = b.Reserve();
  const int radio = b.Reserve();
  const int turned =
      b.Add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (turned) /Rect [10 20 110 40] /MK << /R 90 >> "
            "/BS << /W 2 >> /P " + std::to_string(page) + " 0 R >>");
  const int choice = b.Add("<< /Type /Annot /Subtype /Widget /FT /Ch /T (choice) /Ff 6 /Rect [300 50 200 10] "
                           "/MK << /R -270 >> /Opt [(a) (b)] /P " + std::to_string(page) + " 0 R >>");
  std::string kids;
  for (int i = 0; i < 3; ++i) {
    const int kid = b.Add("<< /Type /Annot /Subtype /Widget /Parent " + std::to_string(radio) + " 0 R /Rect [" +
                          std::to_string(10 + 30 * i) + " 100 " + std::to_string(30 + 30 * i) +
                          " 120] /AS /Off /P " + std::to_string(page) + " 0 R >>");
    kids += std::to_string(kid) + " 0 R ";
  }
  b.Set(radio, "<< /FT /Btn /Ff 49152 /T (group) /Kids [" + kids + "] >>");
  const int real = b.Add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (real) /Rect [10 200 13 260] "
                         "/BS << /W 1.5 >> /P " + std::to_string(page) + " 0 R >>");
  const std::string annots = std::to_string(turned) + " 0 R " + std::to_string(choice) + " 0 R " + kids +
                             std::to_string(real) + " 0 R";
  b.Set(page, "<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 612 792] /Annots [" +
                  annots + "] >>");
  b.Set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  b.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R /AcroForm << /Fields [" +
                     std::to_string(turned) + " 0 R " + std::to_string(choice) + " 0 R " + std::to_string(radio) +
                     " 0 R " + std::to_string(real) + " 0 R] >> >>");
  return b.Build(catalog);
}

class QorFieldTest : public FormSessionTest {
 protected:
  QorFieldTest() : FormSessionTest("mira-qorfield-") {}
  void SetUp() override {
    FormSessionTest::SetUp();
    sharedApp();
    openForm("form.pdf", FormPdf());
    InstallStandInFields(*handler);
  }
  // The document-thread side of a view alone; the repaint tests stand a whole view in.
  std::unique_ptr<QorDocViewManager> makeView() override { return std::make_unique<QorDocViewManager>(doc.get()); }
  // The document's reports that reached the reader naming `code`.
  size_t reportsNaming(const std::string& code) {
    size_t n = 0;
    OnDocumentThread([&] {
      for (const auto& e : doc->getRendererClient()->reportedErrors()) n += e.text.find(code) != std::string::npos;
    });
    return n;
  }
  // Field objects of every typed widget, in page order, made through the factory without a view.
  // Where the last references the field objects were given went: with them, each engine field is
  // handed over behind a reference of the test's own, whose last release notes its thread.
  struct Releases {
    std::atomic<int> onDocumentThread{0};
    std::atomic<int> elsewhere{0};
  };
  std::vector<std::shared_ptr<QorField>> widgets(const std::shared_ptr<Releases>& releases = nullptr) {
    std::vector<std::pair<std::shared_ptr<zqdoc::Field>, zq::String>> found;
    OnDocumentThread([&] {
      auto* pdf = static_cast<vellodoc::PDFDocument*>(doc->GetDocument());
      pdf->fieldManager()->forEachWidgetField([&](vellodoc::PDFField& f) {
        found.emplace_back(f.shared_from_this(), f.getNameProperty("FT", true));
        return true;
      });
    });
    std::vector<std::shared_ptr<QorField>> made;
    for (auto& [field, type] : found) {
      std::shared_ptr<zqdoc::Field> given = field;
      if (releases) {
        given = std::shared_ptr<zqdoc::Field>(field.get(), [held = field, releases](zqdoc::Field*) mutable {
          ++(QorThreadManager::isBackgroundThread() ? releases->onDocumentThread : releases->elsewhere);
          held.reset();
        });
      }
      made.push_back(handler->createField(type, std::move(given), QorPoint{-1, -1}, false));
    }
    OnDocumentThread([&] { found.clear(); });
    return made;
  }
};

TEST_F(QorFieldTest, NamesKindsAndGeometryOfEachWidget) {
  struct Row {
    std::string name, partial;
    int type;
    QorRealRect rect;
    double border;
    QorRealRect editable;
    bool required, exportable, kid;
  } rows[] = {
      {"turned", "turned", zqdoc::kFieldText, {20, 10, 40, 110}, 2, {4, 2, 16, 98}, false, true, false},
      {"choice", "choice", zqdoc::kFieldListBox, {10, 200, 50, 300}, 1, {2, 1, 38, 99}, true, false, false},
      {"group", "group", zqdoc::kFieldRadioButton, {10, 100, 30, 120}, 1, {2, 1, 18, 19}, false, true, true},
      {"group", "group", zqdoc::kFieldRadioButton, {40, 100, 60, 120}, 1, {2, 1, 18, 19}, false, true, true},
      {"group", "group", zqdoc::kFieldRadioButton, {70, 100, 90, 120}, 1, {2, 1, 18, 19}, false, true, true},
      // A real BS/W is not taken; 3 units wide leaves crossed x edges, swapped back.
      {"real", "real", zqdoc::kFieldText, {10, 200, 13, 260}, 1, {1, 1, 2, 59}, false, true, false},
  };
  const auto made = widgets();
  ASSERT_EQ(made.size(), std::size(rows));
  for (size_t i = 0; i < made.size(); ++i) {
    const Row& r = rows[i];
    const QorField& f = *made[i];
    SCOPED_TRACE(r.name + " #" + std::to_string(i));
    EXPECT_EQ(f.getFullyQualifiedName(), r.name);
    EXPECT_EQ(std::string(f.getPartialFieldName().view()), r.partial);
    EXPECT_EQ(f.getFieldType(), r.type);
    EXPECT_EQ(f.getPageNumber(), 0);
    EXPECT_EQ(f.getFieldRect(), r.rect);
    EXPECT_EQ(f.getBorderWidth(), r.border);
    EXPECT_EQ(f.getEditableFieldRect(), r.editable);
    EXPECT_EQ(f.isRequired(), r.required);
    EXPECT_EQ(f.isExportable(), r.exportable);
    EXPECT_EQ(f.isKidWidget(), r.kid);
    EXPECT_TRUE(f == *made[i]);
  }
  EXPECT_FALSE(*made[2] == *made[3]);
}

// One accessor's answer on a field whose document is gone or closed, and whether it is the closed
// answer.
struct Check {
  const char* name;
  bool closed;
};

// The property reads and dictionary makers that answer alike for a field whose view is torn down
// and for one whose document is closed: the default asked for, a null string or name, no entries
// and nothing made. `key` names an integer property the field holds.
void ExpectClosedPropertyAnswers(const QorField& f, const zq::String& key) {
  const Check checks[] = {
      {"getPropertyType", f.getPropertyType(key, true) == 0},
      {"getIntegerProperty", f.getIntegerProperty(key, 7, true) == 7},
      {"getRealProperty", f.getRealProperty(key, 1.5f, true) == 1.5f},
      {"getNumberProperty", f.getNumberProperty(key, 2.5f, true) == 2.5f},
      {"getStringProperty", f.getStringProperty("T", true).isNull()},
      {"getNameProperty", f.getNameProperty("FT", true).isNull()},
      {"getBooleanProperty", f.getBooleanProperty(key, true, true)},
      {"getPropertyCount", f.getPropertyCount("MK", false) == 0},
      {"getPropertyKey", f.getPropertyKey("MK", 0, false).isNull()},
      {"createDictionaryProperty", !f.createDictionaryProperty("Q1")},
      {"createStreamDictionaryProperty", !f.createStreamDictionaryProperty("Q2")},
      {"createArrayProperty", !f.createArrayProperty("Q3")},
      {"getArrayLength", f.getArrayLength("Opt", false) == 0},
  };
  for (const Check& c : checks) EXPECT_TRUE(c.closed) << c.name;
}

TEST_F(QorFieldTest, ReadsAfterTheViewIsTornDownAnswerAsForAClosedDocument) {
  auto made = widgets();
  ASSERT_FALSE(made.empty());
  std::shared_ptr<QorField> kept = made[1];
  made.clear();
  ASSERT_TRUE(kept->isRequired());
  handler.reset();
  view.reset();
  const QorField& f = *kept;
  const zq::String key("Ff");
  std::vector<char> chars{'x'};
  std::vector<unsigned char> bytes{1};
  ExpectClosedPropertyAnswers(f, key);
  const Check checks[] = {
      {"getCharacterStreamProperty", !f.getCharacterStreamProperty("AP", chars, true) && chars.size() == 1},
      {"getBinaryStreamProperty", !f.getBinaryStreamProperty("AP", bytes, true) && bytes.size() == 1},
      {"setReferenceProperty", !f.setReferenceProperty("X", "Rect", false)},
      {"getFieldProperty", f.getFieldProperty("Parent", false) == nullptr},
      {"deleteProperty", !f.deleteProperty("T")},
      {"getFieldType", f.getFieldType() == zqdoc::kFieldOther},
      {"getPageNumber", f.getPageNumber() == -1},
      {"getFullyQualifiedName", f.getFullyQualifiedName().empty()},
      {"getFieldBounds", f.getFieldBounds().rect.x2 == 0},
      {"getAppearance", !f.getAppearance(chars, true)},
      {"isRequired", !f.isRequired()},
      {"isEditable", !f.isEditable()},
  };
  for (const Check& c : checks) EXPECT_TRUE(c.closed) << c.name;
  // Writes, focus and deactivation do nothing and reach no freed handler.
  f.setIntegerProperty(key, 1);
  f.setStringProperty("V", "b");
  kept->setFocus();
  kept->deactivateIfCurrent();
  kept->executeFocusAction();
  kept->requestRepaint();
  kept.reset();
  settle();
  EXPECT_EQ(QorField::engineFieldsReleasedOffDocumentThread(), 0);
}

TEST_F(QorFieldTest, AReadAfterAWriteAndAnAppearanceSeesTheValue) {
  auto made = widgets();
  QorField& turned = *made[0];
  turned.setStringProperty("V", "hello");
  turned.generateAppearance("hello");
  turned.requestRepaint();
  EXPECT_EQ(std::string(turned.getStringProperty("V", false).view()), "hello");
  std::vector<char> content;
  EXPECT_TRUE(turned.getCharacterStreamProperty(talvoreader::utils::combineKeys(2, "AP", "N"), content, false));
  settle();
  EXPECT_TRUE(view->getAnalyticsFlagStatus(kAnalyticsTextAppearanceGenerated));
}

TEST_F(QorFieldTest, NoRepaintWhileTheDocumentOpenScriptRuns) {
  auto made = widgets();
  QorJSEvent open(QorJSEvent::kSourceDocument, QorJSEvent::kDocumentOpen);
  {
    QorJSEvent::Dispatch during(open);
    EXPECT_EQ(QorJSEvent::getCurrentEvent(), &open);
    made[2]->repaintWidgets(QorField::UpdateSiblings);
  }
  EXPECT_EQ(QorJSEvent::getCurrentEvent(), nullptr);
}

TEST_F(QorFieldTest, AnObjectNoSharedPointerOwnsHasNoCurrentWidgetAnswer) {
  auto made = widgets();
  StandInTextField loose(made[0]->getField(), QorPoint{-1, -1}, view.get(), handler.get());
  EXPECT_THROW(loose.isCurrentWidget(), std::bad_weak_ptr);
  made[0]->setFocus();
  EXPECT_TRUE(made[0]->isCurrentWidget());
  EXPECT_FALSE(made[1]->isCurrentWidget());
}

// Three pages of different widths with a text widget on the second, in a view of its own with a
// navigation state, so that zoom, scrolling and the page mode move it on the screen.
// A field kind that notes the widget of each appearance it is asked for (by the rectangle's left
// edge) and then generates it.
class NotingField : public StandInTextField {
 public:
  NotingField(std::shared_ptr<zqdoc::Field> field, const QorPoint& point, QorDocViewManager* vm, QorWidgetHandler* h,
              std::shared_ptr<std::vector<double>> notes)
      : StandInTextField(std::move(field), point, vm, h), notes_(std::move(notes)) {}
  void generateAppearance(const zq::String& value) override {
    notes_->push_back(getFieldRect().x0);
    StandInTextField::generateAppearance(value);
  }

 private:
  std::shared_ptr<std::vector<double>> notes_;
};

TEST_F(QorFieldTest, AppearancesOfARadioGroupAreGeneratedForEveryKidInKidsOrder) {
  auto notes = std::make_shared<std::vector<double>>();
  handler->setFieldMaker("Btn", [notes](std::shared_ptr<zqdoc::Field> f, const QorPoint& p, QorDocViewManager* vm,
                                        QorWidgetHandler* h) {
    return QorField::createOwned<NotingField>(f, p, vm, h, notes);
  });
  auto made = widgets();
  // The middle kid asks for its siblings too; alone, only for itself.
  made[3]->generateAppearances("On", QorField::UpdateSiblings);
  EXPECT_EQ(*notes, (std::vector<double>{10, 40, 70}));
  notes->clear();
  made[3]->generateAppearances("On", QorField::UpdateThisWidgetOnly);
  EXPECT_EQ(*notes, (std::vector<double>{40}));
  made.clear();
  settle();
  // A button has no generated appearance: its generation asks no reader to rebuild the form's.
  bool needs = true;
  OnDocumentThread([&] { needs = doc->GetDocument()->needAppearances(); });
  EXPECT_FALSE(needs);
}

TEST_F(QorFieldTest, AValueNoFormFontShowsIsSavedAsAnImageAppearance) {
  auto made = widgets();
  QorField& turned = *made[0];
  // No font of the form shows these characters: the platform's generator draws them.
  const zq::String value("\xe6\xbc\xa2\xe5\xad\x97");
  turned.setStringProperty("V", value);
  turned.generateAppearance(value);
  settle();
  EXPECT_FALSE(view->getAnalyticsFlagStatus(kAnalyticsTextAppearanceGenerated));
  EXPECT_TRUE(view->getAnalyticsFlagStatus(kAnalyticsImageAppearanceGenerated));
  EXPECT_EQ(std::string(turned.getStringProperty("V", false).view()), std::string(value.view()));
  bool saved = false;
  OnDocumentThread([&] { saved = doc->doSave(); });
  ASSERT_TRUE(saved);
  const auto r = mira::testkit::RunProcess({"qpdf", "--json", "--json-key=acroform", (dir.path / "form.pdf").string()}, 60);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_NE(j["acroform"]["needappearances"], true) << "the appearance is in the file";
}

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#else
constexpr bool kThreadSanitizer = false;
#endif

// Paints the first page into a small surface on the document thread, again and again, until told
// to stop: the tile drawing a person's scrolling keeps going while a form is filled in.
struct Painter {
  QorDocument* document;
  std::atomic<bool> stop{false};
  std::atomic<int> paints{0};

  static void post(const std::shared_ptr<Painter>& p) {
    QorThreadManager::postFunctionToBackgroundThread(p->document, [p] {
      if (p->stop) return;
      QorMemorySurface surface(32, 32);
      if (p->document->paintRect(&surface, QorRect{0, 0, 32, 32}, 0.1, QorPoint{0, 0}, 0)) ++p->paints;
      post(p);
    });
  }
};

TEST_F(QorFieldTest, PropertyRoundTripsWhileTilesAreDrawnReleaseEngineFieldsOnTheDocumentThread) {
  const int released = QorField::engineFieldsReleasedOffDocumentThread();
  auto painter = std::make_shared<Painter>();
  painter->document = doc.get();
  Painter::post(painter);
  // The address sanitizer's build, many times slower, makes a fifth of them; the thread
  // sanitizer's, which this race is for, makes them all.
  const int kRoundTrips = (mira::testkit::SanitizerBuild() && !kThreadSanitizer) ? 2000 : 10000;
  auto releases = std::make_shared<Releases>();
  std::vector<std::shared_ptr<QorField>> made = widgets(releases);
  for (int i = 0; i < kRoundTrips; ++i) {
    // Field objects are made and dropped on the UI thread all along.
    if (i % 500 == 499) made = widgets(releases);
    QorField& f = *made[static_cast<size_t>(i) % made.size()];
    switch (i % 4) {
      case 0:
        f.setIntegerProperty("MaxLen", i);
        ASSERT_EQ(f.getIntegerProperty("MaxLen", -1, false), i);
        break;
      case 1: {
        const std::string text = "v" + std::to_string(i);
        f.setStringProperty("TU", zq::String(text.data(), text.size()));
        ASSERT_EQ(std::string(f.getStringProperty("TU", false).view()), text);
        break;
      }
      case 2:
        ASSERT_FALSE(f.getFullyQualifiedName().empty());
        break;
      default:
        ASSERT_GT(f.getFieldRect().x1, 0);
        break;
    }
  }
  made.clear();
  painter->stop = true;
  OnDocumentThread([] {});
  settle();
  EXPECT_GT(painter->paints.load(), 0);
  EXPECT_EQ(QorField::engineFieldsReleasedOffDocumentThread(), released);
  // Every engine field the field objects were given, seen from outside them: the six widgets of
  // each of the round's sets of field objects, all released on the document thread.
  EXPECT_EQ(releases->elsewhere.load(), 0);
  EXPECT_EQ(releases->onDocumentThread.load(), 6 * (kRoundTrips / 500 + 1));
}

TEST_F(QorFieldTest, AFailedGenerationLeavesNeedAppearancesInTheSavedFile) {
  auto made = widgets();
  QorField& turned = *made[0];
  // A widget that has lost its /Rect has no box to lay its text out in: the value is written but
  // no appearance can be made for it.
  ASSERT_TRUE(turned.deleteProperty("Rect"));
  turned.setStringProperty("V", "after");
  turned.generateAppearance("after");
  settle();
  EXPECT_FALSE(view->getAnalyticsFlagStatus(kAnalyticsTextAppearanceGenerated));
  EXPECT_FALSE(view->getAnalyticsFlagStatus(kAnalyticsImageAppearanceGenerated));
  EXPECT_EQ(reportsNaming("W_PDF_FIELD_APPEARANCE_NOT_GENERATED"), 1u);
  bool saved = false;
  OnDocumentThread([&] { saved = doc->doSave(); });
  ASSERT_TRUE(saved);
  const auto r = mira::testkit::RunProcess(
      {"qpdf", "--json", "--json-key=acroform", (dir.path / "form.pdf").string()}, 60);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["acroform"]["needappearances"], true);
  bool found = false;
  for (const auto& field : j["acroform"]["fields"]) {
    if (field.value("fullname", "") != "turned") continue;
    found = true;
    EXPECT_EQ(mira::testkit::QpdfDocument::Text(field.value("value", nlohmann::json())), "after");
  }
  EXPECT_TRUE(found);
}

TEST_F(QorFieldTest, AfterTheDocumentClosesEveryAccessorAnswersItsClosedValue) {
  auto made = widgets();
  const QorField& f = *made[1];
  ASSERT_TRUE(f.isRequired());
  std::shared_ptr<zqdoc::Field> engine;
  OnDocumentThread([&] { engine = f.getField(); });
  const zq::String firstKid = talvoreader::utils::combineKeys(3, "Parent", "Kids", "0");
  ASSERT_NE(made[2]->getFieldProperty(firstKid, false), nullptr) << "answers while the document is open";
  // The view still stands; its document is closed under it.
  doc->setState(kDocumentStateClosed);
  const zq::String ff("Ff");
  const zq::String apn = talvoreader::utils::combineKeys(2, "AP", "N");
  std::vector<char> chars{'x'};
  std::vector<unsigned char> bytes{1};
  vellodoc::PDFField::BinaryStreamReader reader;
  // The 25 accessors: the writes first, whose closed answer is a dictionary left as it was (read
  // below on the document thread), then the reads in their order.
  f.setIntegerProperty(ff, 1);
  f.setRealProperty("Q", 2.5f);
  f.setStringProperty("T", "renamed");
  f.setNameProperty("FT", "Tx");
  f.setCharacterStreamProperty(apn, {'a'});
  f.setBinaryStreamProperty(apn, {1});
  ExpectClosedPropertyAnswers(f, ff);
  const Check checks[] = {
      {"getStreamProperty", !f.getStreamProperty(apn, reader, false) && reader.bytes().empty()},
      {"getCharacterStreamProperty", !f.getCharacterStreamProperty(apn, chars, false) && chars.size() == 1},
      {"getBinaryStreamProperty", !f.getBinaryStreamProperty(apn, bytes, false) && bytes.size() == 1},
      {"setReferenceProperty", !f.setReferenceProperty("X", "Rect", false)},
      {"getFieldProperty", made[2]->getFieldProperty(firstKid, false) == nullptr},
      {"deleteProperty", !f.deleteProperty("Opt")},
      // The reads that need no field object.
      {"static getIntegerProperty", QorField::getIntegerProperty(doc.get(), engine, ff, 7, true) == 7},
      {"static getRealProperty", QorField::getRealProperty(doc.get(), engine, ff, 1.5f, true) == 1.5f},
      {"static getNumberProperty", QorField::getNumberProperty(doc.get(), engine, ff, 2.5f, true) == 2.5f},
      {"static getStringProperty", QorField::getStringProperty(doc.get(), engine, "T", true).isNull()},
      {"static getNameProperty", QorField::getNameProperty(doc.get(), engine, "FT", true).isNull()},
      {"static getBooleanProperty", QorField::getBooleanProperty(doc.get(), engine, ff, true, true)},
      // And what is read through them.
      {"getFullyQualifiedName", f.getFullyQualifiedName().empty()},
      {"getFieldType", f.getFieldType() == zqdoc::kFieldOther},
      {"getPageNumber", f.getPageNumber() == -1},
      {"isEditable", !f.isEditable()},
  };
  for (const Check& c : checks) EXPECT_TRUE(c.closed) << c.name;
  // None of the writes, creations or deletions reached the dictionary.
  OnDocumentThread([&] {
    EXPECT_EQ(engine->getIntegerProperty(ff, 0, false), 6);
    EXPECT_EQ(engine->getPropertyType("Q", false), 0);
    EXPECT_EQ(std::string(engine->getStringProperty("T", false).view()), "choice");
    EXPECT_EQ(std::string(engine->getNameProperty("FT", false).view()), "Ch");
    EXPECT_EQ(engine->getPropertyType("AP", false), 0);
    EXPECT_EQ(engine->getArrayLength("Opt", false), 2);
    for (const char* key : {"X", "Q1", "Q2", "Q3"}) EXPECT_EQ(engine->getPropertyType(key, false), 0) << key;
    engine.reset();
  });
  made.clear();
  settle();
  EXPECT_EQ(QorField::engineFieldsReleasedOffDocumentThread(), 0);
}

// The form in a whole view whose tile manager notes each repaint the view asks for, and asks a
// hook what the page shows at that moment.
class RepaintNotingTileManager : public QorTileManager {
 public:
  RepaintNotingTileManager(QorDocViewManager* vm, int32_t w, int32_t h, std::function<void(QorPageNum)> noted)
      : QorTileManager(vm, w, h), noted_(std::move(noted)) {}
  void invalidateOverlayTiles(const QorRect&, QorPageNum page) override { noted_(page); }

 private:
  std::function<void(QorPageNum)> noted_;
};

class QorFieldRepaintTest : public QorFieldTest {
 protected:
  std::unique_ptr<QorDocViewManager> makeView() override {
    QorDocViewManager::setTileManagerFactory([this](QorDocViewManager* vm, int32_t w, int32_t h) {
      return std::make_unique<RepaintNotingTileManager>(vm, w, h, [this](QorPageNum page) {
        repaints.push_back(page);
        if (onRepaint) onRepaint();
      });
    });
    auto made = std::make_unique<QorDocViewManager>(doc.get(), &loader, 800, 600);
    QorDocViewManager::setTileManagerFactory(nullptr);
    return made;
  }
  std::vector<QorPageNum> repaints;
  std::function<void()> onRepaint;
};

TEST_F(QorFieldRepaintTest, TheRepaintAfterAWriteFindsTheNewAppearance) {
  auto made = widgets();
  QorField& turned = *made[0];
  const zq::String apn = talvoreader::utils::combineKeys(2, "AP", "N");
  auto showsHello = [](const std::vector<uint8_t>& content) {
    return std::string(content.begin(), content.end()).find("(hello)") != std::string::npos;
  };
  std::shared_ptr<zqdoc::Field> engine;
  OnDocumentThread([&] { engine = turned.getField(); });
  // Set on the document thread between the appearance's closure and the repaint's: whether the
  // new appearance was there by then.
  std::atomic<bool> generatedFirst{false};
  std::vector<bool> showsValue;
  onRepaint = [&] {
    std::vector<unsigned char> content;
    turned.getBinaryStreamProperty(apn, content, false);
    showsValue.push_back(generatedFirst && showsHello({content.begin(), content.end()}));
  };
  settle();
  repaints.clear();
  turned.setStringProperty("V", "hello");
  turned.generateAppearance("hello");
  QorThreadManager::postFunctionToBackgroundThread(doc.get(), [&] {
    std::vector<uint8_t> content;
    generatedFirst = engine->getBinaryStreamProperty(apn, content, false) && showsHello(content);
  });
  turned.requestRepaint();
  EXPECT_EQ(std::string(turned.getStringProperty("V", false).view()), "hello");
  settle();
  EXPECT_EQ(repaints, std::vector<QorPageNum>{0});
  EXPECT_EQ(showsValue, std::vector<bool>{true});
  OnDocumentThread([&] { engine.reset(); });
}

TEST_F(QorFieldRepaintTest, TheDocumentOpenEventRepaintsNothing) {
  auto made = widgets();
  settle();
  repaints.clear();
  QorJSEvent open(QorJSEvent::kSourceDocument, QorJSEvent::kDocumentOpen);
  {
    QorJSEvent::Dispatch during(open);
    made[3]->repaintWidgets(QorField::UpdateSiblings);
    made[0]->repaintWidgets(QorField::UpdateThisWidgetOnly);
    settle();
  }
  EXPECT_TRUE(repaints.empty());
  // A field's own event of the same number is no document open: the middle kid repaints its group.
  QorJSEvent fieldEvent(QorJSEvent::kSourceField, QorJSEvent::kDocumentOpen);
  {
    QorJSEvent::Dispatch during(fieldEvent);
    made[3]->repaintWidgets(QorField::UpdateSiblings);
    settle();
  }
  EXPECT_EQ(repaints, (std::vector<QorPageNum>{0, 0, 0}));
}

class QorFieldScreenTest : public FormSessionTest {
 protected:
  QorFieldScreenTest() : FormSessionTest("mira-qorfield-screen-") {}
  void SetUp() override {
    FormSessionTest::SetUp();
    sharedApp();
    mira::testkit::PdfBuilder b;
    const int catalog = b.Reserve();
    const int pages = b.Reserve();
    std::string kids;
    int widget = 0;
    for (int i = 0; i < 3; ++i) {
      const int page = b.Reserve();
      std::string annots;
      if (i == 1) {
        widget = b.Add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [" + std::to_string(kRect[0]) + " " +
                       std::to_string(kRect[1]) + " " + std::to_string(kRect[2]) + " " + std::to_string(kRect[3]) +
                       "] /P " + std::to_string(page) + " 0 R >>");
        annots = " /Annots [" + std::to_string(widget) + " 0 R]";
      }
      b.Set(page, "<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 " +
                      std::to_string(500 + 100 * i) + " 700]" + annots + " >>");
      kids += std::to_string(page) + " 0 R ";
    }
    b.Set(pages, "<< /Type /Pages /Kids [" + kids + "] /Count 3 >>");
    b.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R /AcroForm << /Fields [" +
                       std::to_string(widget) + " 0 R] >> >>");
    openForm("pages.pdf", b.Build(catalog));
    InstallStandInFields(*handler);
  }
  void TearDown() override {
    field.reset();
    FormSessionTest::TearDown();
  }
  void makeField() {
    std::shared_ptr<zqdoc::Field> engine;
    OnDocumentThread([&] {
      auto* pdf = static_cast<vellodoc::PDFDocument*>(doc->GetDocument());
      pdf->fieldManager()->forEachWidgetField([&](vellodoc::PDFField& f) {
        engine = f.shared_from_this();
        return false;
      });
    });
    field = handler->createField("Tx", engine, QorPoint{-1, -1}, false);
    OnDocumentThread([&] { engine.reset(); });
  }
  static constexpr int kRect[4] = {100, 200, 300, 240};
  std::shared_ptr<QorField> field;
};

TEST_F(QorFieldScreenTest, ScreenBoundsFollowZoomScrollingAndPageMode) {
  makeField();
  ASSERT_NE(field, nullptr);
  struct Row {
    PDFViewMode mode;
    double zoom;
    int32_t scrollX, scrollY;
  } rows[] = {
      {kViewModeContinuous, 1, 0, 0},         {kViewModeContinuous, 1, 0, 500},
      {kViewModeContinuous, 2.5, 150, 1900},  {kViewModeContinuous, 2.5, 0, 0},
      {kViewModeSinglePage, 1, 0, 0},         {kViewModeSinglePage, 2.5, 120, 800},
      {kViewModeSinglePage, 2.5, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE("mode " + std::to_string(r.mode) + " zoom " + std::to_string(r.zoom) + " scroll " +
                 std::to_string(r.scrollX) + "," + std::to_string(r.scrollY));
    view->setViewMode(r.mode);
    view->goToPage(1, false);
    view->setZoomAndScrollOffset(r.zoom, r.scrollX, r.scrollY);
    settle();
    ASSERT_EQ(view->getZoomLevel(), r.zoom);
    // The widget's corners through the navigation state into the view.
    const zq::RealPoint a = view->pagePointToView({double(kRect[0]), double(kRect[1])}, 1);
    const zq::RealPoint b = view->pagePointToView({double(kRect[2]), double(kRect[3])}, 1);
    const QorRect screen = field->getFieldScreenBounds();
    EXPECT_NEAR(screen.x0, std::min(a.x, b.x), 1);
    EXPECT_NEAR(screen.y0, std::min(a.y, b.y), 1);
    EXPECT_NEAR(screen.x1, std::max(a.x, b.x), 1);
    EXPECT_NEAR(screen.y1, std::max(a.y, b.y), 1);
    // The width is the widget's at this zoom, wherever it is scrolled to.
    const double scale = view->docLengthToView(kRect[2] - kRect[0], false);
    EXPECT_NEAR(screen.x1 - screen.x0, scale, 2);
  }
}

}  // namespace
}  // namespace talvoreader::testing
