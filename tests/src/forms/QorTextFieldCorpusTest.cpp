// Every text field of the corpus forms (a copy of each file) committed through a text-based field
// object without a view, with the platform's generator and splitter, and saved: qpdf reads each
// value back; mupdf finds each Latin word inside a widget holding its value, with the lines of a
// multi-line field no wider than its inner width; Greek and CJK values in fields of simple fonts are
// drawn inside their widgets (as images); and a transparent generation of those values leaves the
// background out of its mask.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "../ReaderDocumentSupport.h"
#include "TextFieldMaker.h"
#include "forms/QorBitmapAppearanceGenerator.h"
#include "forms/QorLineSplitter.h"
#include "forms/QorTextBasedField.h"
#include "forms/QorWidgetHandler.h"
#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "testkit/ScratchCopy.h"
#include "testkit/ScratchDir.h"
#include "talvoreader/QorUtils.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFField.h"
#include "vellodoc/PDFFieldManager.h"

namespace talvoreader::testing {
// The program's shared application is defined beside the field base's corpus test.
TestApp& sharedApp();
namespace {

using mira::testkit::CorpusFile;
using nlohmann::json;

class CommittingTextField : public QorTextBasedField {
 public:
  CommittingTextField(std::shared_ptr<zqdoc::Field> f, const QorPoint& p, QorDocViewManager* vm, QorWidgetHandler* h)
      : QorTextBasedField(std::move(f), p, vm, h) {}
  void resetValue() override {}
  // A kid widget's value is its field's, held by the parent.
  void commit(const zq::String& value) override {
    setStringProperty(isKidWidget() ? talvoreader::utils::combineKeys(2, "Parent", "V") : zq::String("V"), value);
    commitText(value);
  }
  zq::String getValue() const override { return getStringProperty("V", true); }
  // The subtype of the default appearance's font in the form's resources; empty when "DA" names none.
  std::string daFontSubtype() const {
    const zq::String da = getStringProperty("DA", true);
    const std::vector<std::string> tokens = talvoreader::splitDefaultAppearance(da.view());
    for (size_t i = 2; i < tokens.size(); ++i) {
      if (tokens[i] != "Tf") continue;
      const zq::String subtype = getNameProperty(
          talvoreader::utils::combineKeys(6, "/Catalog", "AcroForm", "DR", "Font", tokens[i - 2].c_str(), "Subtype"),
          false);
      return std::string(subtype.view());
    }
    return {};
  }
};

// An axis-aligned box in mupdf's page space (points, y down).
struct Box {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool holds(double x, double y, double slack) const {
    return x >= x0 - slack && x <= x1 + slack && y >= y0 - slack && y <= y1 + slack;
  }
};

// A text widget as mupdf reads it from the saved file.
struct Widget {
  Box rect;
  std::string value;
};

// A run of characters between spaces on one of mupdf's text lines.
struct Word {
  std::string text;
  std::vector<Box> chars;
  int line = 0;
  bool vertical = false;
};

std::vector<double> Numbers(const std::string& s) {
  std::vector<double> out;
  std::istringstream in(s);
  for (double v; in >> v;) out.push_back(v);
  return out;
}

// The attribute `name` of the XML element starting at `at`.
std::string Attribute(const std::string& xml, size_t at, const std::string& name) {
  const size_t end = xml.find('>', at);
  const size_t a = xml.find(" " + name + "=\"", at);
  if (a == std::string::npos || a > end) return {};
  const size_t from = a + name.size() + 3;
  return xml.substr(from, xml.find('"', from) - from);
}

struct TextPage {
  std::vector<Word> words;
  std::vector<Box> images;
};

// Every page's words and image boxes, in mupdf's structured text of the file.
std::vector<TextPage> TextPages(const std::string& xml) {
  std::vector<TextPage> pages;
  int line = 0;
  bool vertical = false;
  Word word;
  const auto endWord = [&] {
    if (!word.text.empty() && !pages.empty()) pages.back().words.push_back(word);
    word = Word{};
  };
  for (size_t at = xml.find('<'); at != std::string::npos; at = xml.find('<', at + 1)) {
    if (xml.compare(at, 6, "<page ") == 0) {
      endWord();
      pages.emplace_back();
    } else if (xml.compare(at, 7, "<image ") == 0) {
      const std::vector<double> b = Numbers(Attribute(xml, at, "bbox"));
      if (b.size() == 4 && !pages.empty()) pages.back().images.push_back({b[0], b[1], b[2], b[3]});
    } else if (xml.compare(at, 6, "<line ") == 0) {
      endWord();
      ++line;
      const std::vector<double> dir = Numbers(Attribute(xml, at, "dir"));
      vertical = dir.size() == 2 && std::abs(dir[1]) > std::abs(dir[0]);
    } else if (xml.compare(at, 6, "<char ") == 0) {
      const std::string c = Attribute(xml, at, "c");
      if (c == " ") {
        endWord();
        continue;
      }
      const std::vector<double> q = Numbers(Attribute(xml, at, "quad"));
      if (q.size() != 8) continue;
      word.text += c;
      word.chars.push_back({std::min({q[0], q[2], q[4], q[6]}), std::min({q[1], q[3], q[5], q[7]}),
                            std::max({q[0], q[2], q[4], q[6]}), std::max({q[1], q[3], q[5], q[7]})});
      word.line = line;
      word.vertical = vertical;
    }
  }
  endWord();
  return pages;
}

// Every page's text widgets with their rectangles in mupdf's page space and their values.
std::vector<std::vector<Widget>> PageWidgets(const std::filesystem::path& pdf, const std::filesystem::path& dir) {
  const auto script = dir / "widgets.js";
  // Widget rectangles come in page space already.
  std::ofstream(script) << R"(var doc = new PDFDocument(scriptArgs[0]);
for (var i = 0; i < doc.countPages(); ++i) {
  var widgets = doc.loadPage(i).getWidgets();
  print("page");
  for (var j = 0; j < widgets.length; ++j) {
    var w = widgets[j];
    if (w.getFieldType() != "text") continue;
    var r = w.getRect();
    print(r[0] + " " + r[1] + " " + r[2] + " " + r[3] + " " + JSON.stringify(w.getValue()));
  }
}
)";
  const auto r = mira::testkit::RunProcess({"mutool", "run", script.string(), pdf.string()}, 120);
  std::vector<std::vector<Widget>> pages;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    if (line == "page") {
      pages.emplace_back();
      continue;
    }
    std::istringstream fields(line);
    Widget w;
    fields >> w.rect.x0 >> w.rect.y0 >> w.rect.x1 >> w.rect.y1;
    std::string rest;
    std::getline(fields, rest);
    const json v = json::parse(rest, nullptr, false);
    if (pages.empty() || !fields.eof() || v.is_discarded() || !v.is_string()) continue;
    w.value = v.get<std::string>();
    pages.back().push_back(w);
  }
  return pages;
}

// A grey page image (binary PGM) as mutool draws it at 72 dots per inch.
struct Gray {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
};

std::vector<Gray> RenderPages(const std::filesystem::path& pdf, const std::filesystem::path& dir,
                              const std::string& stem) {
  std::vector<Gray> pages;
  const auto pattern = dir / (stem + "%d.pgm");
  if (mira::testkit::RunProcess({"mutool", "draw", "-q", "-r", "72", "-c", "gray", "-o", pattern.string(),
                                 pdf.string()},
                                120)
          .exit_code != 0)
    return pages;
  for (int n = 1;; ++n) {
    std::ifstream in(dir / (stem + std::to_string(n) + ".pgm"), std::ios::binary);
    if (!in) break;
    std::string magic;
    int maxValue = 0;
    Gray g;
    in >> magic >> g.width >> g.height >> maxValue;
    in.get();
    g.pixels.resize(size_t(std::max(g.width, 0)) * size_t(std::max(g.height, 0)));
    in.read(reinterpret_cast<char*>(g.pixels.data()), std::streamsize(g.pixels.size()));
    if (magic != "P5" || !in) g = Gray{};
    pages.push_back(std::move(g));
  }
  return pages;
}

std::vector<const CorpusFile*> TextForms() {
  return mira::testkit::ReferenceSample(
      [](const CorpusFile& f) {
        const json& n = f.facts.value("acroform_fields", json());
        return f.facts.value("has_acroform", false) && n.is_number_integer() && n.get<int>() > 0 &&
               f.password().empty();
      },
      4);
}

// The values committed: Latin words, and Greek and CJK text the standard fonts cannot show. Each
// Latin word ("Mira12a") stands once in its file; a multi-line field takes enough of them to wrap.
std::string ValueFor(size_t index, bool multiline) {
  const std::string n = std::to_string(index);
  switch (index % 3) {
    case 1: return "\xce\x91\xce\xb8\xce\xae\xce\xbd\xce\xb1 " + n;
    case 2: return "\xe6\x9d\xb1\xe4\xba\xac" + n;
    default: break;
  }
  if (!multiline) return "Mira" + n + "a";
  std::string words;
  for (char c = 'a'; c <= 'h'; ++c) words += (words.empty() ? "" : " ") + ("Mira" + n) + c;
  return words;
}

bool IsLatin(const std::string& value) { return value.rfind("Mira", 0) == 0; }

// The value drawn as free text draws it (transparent, wrapped) at the widget's size: the mask is 0
// wherever the same drawing on white leaves white, and covers the text.
void ExpectMaskOnlyUnderText(const std::string& value, const QorRealRect& rect) {
  const int width = int((rect.x1 - rect.x0) * 2), height = int((rect.y1 - rect.y0) * 2);
  std::vector<uint8_t> rgb, mask;
  for (bool transparent : {false, true}) {
    QorBitmapAppearanceGenerator g;
    g.setFont("Helvetica", 12);
    g.setText(zq::String(value.data(), value.size()));
    g.setColor(0, 0, 0.5f);
    g.generateBitmap(width, height, 144, transparent, false);
    ASSERT_NE(g.getBitmapData(), nullptr) << value;
    if (!transparent) rgb.assign(g.getBitmapData(), g.getBitmapData() + g.getBitmapDataLength());
    if (transparent) {
      ASSERT_NE(g.getAlphaData(), nullptr) << value;
      mask.assign(g.getAlphaData(), g.getAlphaData() + g.getAlphaDataLength());
    }
  }
  ASSERT_EQ(mask.size() * 3, rgb.size());
  size_t background = 0, covered = 0;
  for (size_t i = 0; i < mask.size(); ++i) {
    const bool white = rgb[i * 3] == 255 && rgb[i * 3 + 1] == 255 && rgb[i * 3 + 2] == 255;
    if (white) {
      ++background;
      if (mask[i] != 0) {
        ADD_FAILURE() << value << ": mask " << int(mask[i]) << " on the background at " << i;
        return;
      }
    } else if (mask[i] > 0) {
      ++covered;
    }
  }
  EXPECT_GT(background, 0u) << value;
  EXPECT_GT(covered, 0u) << value;
}


// mupdf's view of the saved file: every word of a roomy widget's Latin value lies inside a widget
// holding that value, and each such widget shows its first word; each line of a multi-line field is no wider
// than the widget's inner width plus a point; each Greek or CJK value in a simple font is an image
// inside its widget: the page darkens there and nowhere outside the filled widgets.
void CheckPlacement(const std::filesystem::path& saved, const std::filesystem::path& original,
                    const std::filesystem::path& dir, const std::map<std::string, double>& roomy,
                    const std::set<std::string>& multiline, const std::set<std::string>& imaged) {
  const auto widgets = PageWidgets(saved, dir);
  const auto stextFile = dir / "saved.stext";
  const auto stext = mira::testkit::RunProcess(
      {"mutool", "convert", "-F", "stext", "-O", "preserve-images", "-o", stextFile.string(), saved.string()}, 120);
  std::ifstream in(stextFile);
  const std::vector<TextPage> pages = TextPages(std::string(std::istreambuf_iterator<char>(in), {}));
  ASSERT_EQ(pages.size(), widgets.size()) << stext.err;
  // Word → the value it belongs to (a widget too small for a line clips its text as it may).
  std::map<std::string, std::string> owner;
  for (const auto& page : widgets)
    for (const Widget& w : page)
      if (IsLatin(w.value) && roomy.count(w.value)) {
        std::istringstream in(w.value);
        for (std::string word; in >> word;) owner[word] = w.value;
      }
  for (size_t p = 0; p < widgets.size(); ++p) {
    SCOPED_TRACE("page " + std::to_string(p + 1));
    std::set<const Widget*> shown;
    // The extent along its line of each multi-line widget's words, per line.
    std::map<std::pair<const Widget*, int>, std::pair<double, double>> lineExtent;
    std::map<std::pair<const Widget*, int>, bool> lineVertical;
    for (const Word& word : pages[p].words) {
      const auto it = owner.find(word.text);
      if (it == owner.end()) continue;
      const Widget* home = nullptr;
      // The lines a multi-line widget has no room for run on below it (clipped away).
      const bool overflows = multiline.count(it->second) && !word.vertical;
      for (const Widget& w : widgets[p]) {
        if (w.value != it->second) continue;
        Box box = w.rect;
        if (overflows) box.y1 = 1e9;
        const bool inside = std::all_of(word.chars.begin(), word.chars.end(), [&](const Box& c) {
          return box.holds((c.x0 + c.x1) / 2, (c.y0 + c.y1) / 2, 1);
        });
        if (inside) home = &w;
      }
      EXPECT_NE(home, nullptr) << word.text << " lies outside every widget holding " << it->second;
      if (!home) continue;
      if (word.text == it->second.substr(0, it->second.find(' '))) shown.insert(home);
      auto [entry, added] = lineExtent.try_emplace({home, word.line}, 1e9, -1e9);
      lineVertical[{home, word.line}] = word.vertical;
      for (const Box& c : word.chars) {
        entry->second.first = std::min(entry->second.first, word.vertical ? c.y0 : c.x0);
        entry->second.second = std::max(entry->second.second, word.vertical ? c.y1 : c.x1);
      }
    }
    for (const Widget& w : widgets[p]) {
      if (!IsLatin(w.value) || !roomy.count(w.value)) continue;
      EXPECT_TRUE(shown.count(&w)) << w.value << " is not shown in its widget";
    }
    for (const auto& [key, extent] : lineExtent) {
      const Widget& w = *key.first;
      if (!multiline.count(w.value)) continue;
      // Measured along the line: a turned widget's lines run down its page rectangle.
      const bool vertical = lineVertical.at(key);
      const double inner = (vertical ? w.rect.y1 - w.rect.y0 : w.rect.x1 - w.rect.x0) - 2 * roomy.at(w.value);
      EXPECT_LE(extent.second - extent.first, inner + 1) << w.value << " line " << key.second;
    }
    for (const Widget& w : widgets[p]) {
      if (!imaged.count(w.value)) continue;
      const bool image = std::any_of(pages[p].images.begin(), pages[p].images.end(), [&](const Box& b) {
        return w.rect.holds(b.x0, b.y0, 1) && w.rect.holds(b.x1, b.y1, 1);
      });
      EXPECT_TRUE(image) << w.value << " is not an image inside its widget";
    }
  }
  if (imaged.empty()) return;
  const std::vector<Gray> before = RenderPages(original, dir, "before");
  const std::vector<Gray> after = RenderPages(saved, dir, "after");
  ASSERT_EQ(before.size(), after.size());
  ASSERT_EQ(after.size(), widgets.size());
  for (size_t p = 0; p < after.size(); ++p) {
    SCOPED_TRACE("page " + std::to_string(p + 1));
    const Gray& a = after[p];
    const Gray& b = before[p];
    if (a.width != b.width || a.height != b.height || a.pixels.empty()) continue;
    std::map<const Widget*, int> darkened;
    int outside = 0;
    for (int y = 0; y < a.height; ++y)
      for (int x = 0; x < a.width; ++x) {
        const size_t i = size_t(y) * a.width + x;
        if (a.pixels[i] >= 128 || b.pixels[i] - a.pixels[i] < 64) continue;
        bool in = false;
        for (const Widget& w : widgets[p])
          if (w.rect.holds(x + 0.5, y + 0.5, 2)) {
            ++darkened[&w];
            in = true;
          }
        if (!in) ++outside;
      }
    EXPECT_EQ(outside, 0) << "pixels darkened outside the filled widgets";
    for (const Widget& w : widgets[p]) {
      if (imaged.count(w.value)) {
        EXPECT_GT(darkened[&w], 0) << w.value << " draws nothing in its widget";
      }
    }
  }
}

class QorTextFieldCorpusTest : public ReaderAppTest {
 protected:
  void SetUp() override {
    if (mira::testkit::Corpus().empty()) GTEST_SKIP() << "corpus absent";
    ReaderAppTest::SetUp();
    installQorLineSplitter();
  }
  void TearDown() override {
    vellodoc::setLineSplitterFactory(nullptr);
    ReaderAppTest::TearDown();
  }
};

TEST_F(QorTextFieldCorpusTest, CommittedTextFieldsAreSavedAndReadBack) {
  const auto files = TextForms();
  ASSERT_FALSE(files.empty());
  size_t committed = 0;
  for (const CorpusFile* f : files) {
    SCOPED_TRACE(f->rel);
    mira::testkit::ScratchDir dir("mira-textcorpus-");
    const auto copy = mira::testkit::CopyToScratch(*f, dir.path, "form.pdf");
    auto doc = std::make_unique<QorDocument>(copy.string());
    OpenDocument(*doc);
    if (doc->getState() == kDocumentStateClosed) {
      DestroyDocument(doc);
      continue;
    }
    auto view = std::make_unique<QorDocViewManager>(doc.get());
    auto handler = std::make_unique<QorWidgetHandler>(view.get());
    MakeTextFieldsAs<CommittingTextField>(*handler);
    std::vector<std::shared_ptr<zqdoc::Field>> texts;
    OnDocumentThread([&] {
      auto* pdf = dynamic_cast<vellodoc::PDFDocument*>(doc->GetDocument());
      if (!pdf) return;
      pdf->fieldManager()->forEachWidgetField([&](vellodoc::PDFField& w) {
        if (w.getFieldType() == zqdoc::kFieldText) texts.push_back(w.shared_from_this());
        return true;
      });
    });
    // One value per field (kid widgets share their field's).
    std::map<std::string, std::string> expected;
    // Values whose widgets are shown with room for a line of their text (shorter ones clip it away),
    // with the widgets' border widths; multi-line ones; Greek and CJK ones in simple fonts.
    std::map<std::string, double> roomy;
    std::set<std::string> multiline, imaged;
    for (size_t i = 0; i < texts.size(); ++i) {
      auto made = std::static_pointer_cast<CommittingTextField>(
          handler->createField("Tx", texts[i], QorPoint{-1, -1}, false));
      ASSERT_NE(made, nullptr);
      const std::string name = made->getFullyQualifiedName();
      if (expected.count(name)) continue;
      const bool lines = (made->getIntegerProperty("Ff", 0, true) & 0x1000) != 0;
      const std::string value = ValueFor(expected.size(), lines);
      expected[name] = value;
      const QorRealRect rect = made->getFieldRect();
      if (rect.y1 - rect.y0 >= 14 && rect.x1 - rect.x0 >= 80 && made->getIntegerProperty("MaxLen", 0, true) == 0 &&
          (made->getIntegerProperty("F", 0, false) & 0x22) == 0) {  // neither hidden nor without view
        roomy[value] = made->getBorderWidth();
        if (lines) multiline.insert(value);
        const std::string subtype = made->daFontSubtype();
        if (!IsLatin(value) && (subtype == "Type1" || subtype == "TrueType")) imaged.insert(value);
        if (!IsLatin(value)) ExpectMaskOnlyUnderText(value, rect);
      }
      made->commit(zq::String(value.data(), value.size()));
      ++committed;
    }
    settle();
    bool saved = texts.empty();
    if (!texts.empty()) OnDocumentThread([&] { saved = doc->doSave(); });
    OnDocumentThread([&] { texts.clear(); });
    handler.reset();
    view.reset();
    DestroyDocument(doc);
    settle();
    EXPECT_TRUE(saved);
    if (expected.empty() || !saved) continue;
    const auto r = mira::testkit::RunProcess({"qpdf", "--json", "--json-key=acroform", copy.string()}, 120);
    ASSERT_TRUE(r.exit_code == 0 || r.exit_code == 3) << r.err;
    const json j = json::parse(r.out, nullptr, false);
    ASSERT_FALSE(j.is_discarded());
    // Several fields may share a name (pages copied from one form): any of them holds the value.
    std::map<std::string, std::set<std::string>> found;
    for (const json& entry : j["acroform"].value("fields", json::array())) {
      std::string v = entry.value("value", json()).is_string() ? entry["value"].get<std::string>() : "";
      if (v.rfind("u:", 0) == 0) v.erase(0, 2);
      found[entry.value("fullname", "")].insert(v);
    }
    for (const auto& [name, value] : expected) EXPECT_EQ(found[name].count(value), 1u) << name << " " << value;
    if (!mira::testkit::HaveTool("mutool")) continue;
    CheckPlacement(copy, f->path, dir.path, roomy, multiline, imaged);
  }
  EXPECT_GT(committed, 0u);
}

}  // namespace
}  // namespace talvoreader::testing
