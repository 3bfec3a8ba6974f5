// Form field objects on small forms: key paths (separators, array indices, the "/Catalog" prefix),
// the typed reads with their kind rules and inheritance (also through a looping or very deep
// "Parent" chain), the writes and their refusals, stream reads in pieces with the three readers,
// the field kinds and flags, and a write saved and read back.
#include "OpenedDocument.h"
#include "vellodoc/APContentStreamReader.h"
#include "vellodoc/EngineEntry.h"
#include "vellodoc/FieldKeys.h"
#include "vellodoc/HeadlessHost.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFField.h"
#include "vellodoc/PDFFieldManager.h"
#include "velloria/objectstore/Store.h"
#include "zq/FileOperations.h"

#include "testkit/PdfBuilder.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace vellodoc {
namespace {

using mira::testkit::PdfBuilder;

std::string Text(const zq::String& s) { return s.isNull() ? "<null>" : std::string(s.view()); }

// Object numbers of the standard form (the form dictionary is 5).
constexpr int kParent = 6;
constexpr int kText = 7;
constexpr int kRadio = 8;
constexpr int kNormal = 9;

// A page with two widgets under one parent text field "a": the text widget "b" (7) with a
// 5,000-byte normal appearance (9) and a real /MaxLen, and a radio widget (8) with the states Yes
// and Off. The form dictionary holds /DA and /Q 2.
std::string StandardForm() {
  PdfBuilder b;
  b.Add("<< /Type /Catalog /Pages 2 0 R /AcroForm 5 0 R >>");
  b.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Annots [7 0 R 8 0 R] >>");
  b.AddStream("", "");
  b.Add("<< /Fields [6 0 R] /DA (/Helv 0 Tf 0 g) /Q 2 >>");
  b.Add("<< /FT /Tx /T (a) /Kids [7 0 R 8 0 R] /Q 1 /Ff 4096 >>");
  b.Add("<< /Parent 6 0 R /T (b) /Subtype /Widget /Rect [10 20 5 2] /V (hello) /MaxLen 3.5 /AP << /N 9 0 R >> >>");
  b.Add("<< /Parent 6 0 R /Subtype /Widget /Rect [0 0 9 9] /FT /Btn /Ff 32768 /V /Off /AP << /N << /Yes 10 0 R /Off 11 0 R >> >> >>");
  b.AddStream("", std::string(5000, 'x'));
  b.AddStream("", std::string("\xFE\xFF\x00\x41\x00\x42", 6));
  b.AddStream("", "");
  return b.Build(1);
}

struct Opened : testing::OpenedBytes {
  explicit Opened(const std::string& bytes) : OpenedBytes(bytes, "form.pdf") {}
  PDFField& field(int number) {
    fields.push_back(testing::FieldOfObject(doc, number, -1));
    return *fields.back();
  }
  // The reports naming `piece`, in the document's list and to the host.
  int reports(const std::string& piece) const { return static_cast<int>(reportsNaming(piece)); }
  std::vector<std::shared_ptr<PDFField>> fields;
};

TEST(FieldKeys, CombineSplitAndEncode) {
  EXPECT_EQ(Text(combineKeys({"AP", "N"})), "AP /N");
  EXPECT_EQ(Text(combineKeys({"/Catalog", "AcroForm", "DA"})), "/Catalog /AcroForm /DA");
  EXPECT_EQ(Text(combineKeys({nullptr, "T"})), "T");
  EXPECT_EQ(Text(combineKeys({"MK", nullptr, "R"})), "MK /R");
  EXPECT_EQ(Text(combineKeys(3, "Kids", "0", "T")), "Kids /0 /T");

  const struct {
    const char* text;
    std::vector<std::string> parts;
  } splits[] = {
      {"AP /N", {"AP", "N"}},
      {"//a\\\\b  c/", {"a", "b", "c"}},
      {"", {}},
      {" / ", {}},
  };
  for (const auto& row : splits) {
    std::vector<vqt::String> parts{vqt::String("stale")};
    splitIntoTokens(vqt::String(row.text), parts, kKeySeparators);
    std::vector<std::string> got;
    for (const vqt::String& p : parts) got.emplace_back(p.view());
    EXPECT_EQ(got, row.parts) << row.text;
  }
  std::vector<vqt::String> parts{vqt::String("stale")};
  splitIntoTokens(vqt::String(), parts, kKeySeparators);
  EXPECT_TRUE(parts.empty());

  const struct {
    std::string utf8;
    std::vector<uint8_t> bytes;
  } encodings[] = {
      {"plain", {'p', 'l', 'a', 'i', 'n'}},
      {"\xC3\xA9", {0xFE, 0xFF, 0x00, 0xE9}},
      {std::string("a\0\xC3\xA9", 4), {0xFE, 0xFF, 0x00, 'a', 0x00, 0x00, 0x00, 0xE9}},
      {"\xE4\xB8\xAD", {0xFE, 0xFF, 0x4E, 0x2D}},
      {"\xF0\x9F\x98\x80", {0xFE, 0xFF, 0xD8, 0x3D, 0xDE, 0x00}},
  };
  for (const auto& row : encodings) {
    std::vector<uint8_t> bytes{1, 2, 3};
    encodeTextString(row.utf8.data(), row.utf8.size(), bytes);
    EXPECT_EQ(bytes, row.bytes) << row.utf8;
  }
  std::vector<uint8_t> bytes{1};
  encodeTextString(nullptr, bytes);
  EXPECT_TRUE(bytes.empty());
}

TEST(PDFField, KeyPathsReadFromTheFieldOrTheCatalog) {
  Opened o(StandardForm());
  PDFField& parent = o.field(kParent);
  PDFField& text = o.field(kText);
  const struct {
    PDFField* field;
    const char* path;
    const char* expected;
  } strings[] = {
      {&parent, "Kids 0 T", "b"},
      {&parent, "Kids/0\\T", "b"},
      {&parent, "Kids T", "<null>"},
      {&parent, "Kids 5 T", "<null>"},
      {&parent, "Kids 0x T", "<null>"},
      // A sign makes no index, for reading as for writing.
      {&parent, "Kids -0 T", "<null>"},
      {&parent, "Kids +0 T", "<null>"},
      {&text, "Parent T", "a"},
      {&text, "/Catalog /AcroForm /DA", "/Helv 0 Tf 0 g"},
      // Ten characters are dropped: with a slash alone the path loses the "A" of "AcroForm".
      {&text, "/Catalog/AcroForm/DA", "<null>"},
      {&text, "/Catalog  AcroForm DA", "/Helv 0 Tf 0 g"},
  };
  for (const auto& row : strings)
    EXPECT_EQ(Text(row.field->getStringProperty(zq::String(row.path), false)), row.expected) << row.path;

  // Paths of up to ten characters after "/Catalog" name the catalog itself.
  for (const char* path : {"/Catalog", "/Catalog ", "/Catalog /"})
    EXPECT_EQ(text.getPropertyCount(zq::String(path), false), 3) << path;
  EXPECT_EQ(text.getPropertyType(zq::String("/Catalog /AcroForm"), false), 7);
  // An empty key names nothing; a path of separators alone names the field's dictionary.
  EXPECT_EQ(text.getPropertyType(zq::String(""), false), 0);
  EXPECT_EQ(text.getPropertyCount(zq::String(" / "), false), 7);
  EXPECT_EQ(text.getArrayLength(zq::String("Rect"), false), 4);
  EXPECT_EQ(text.getPropertyType(zq::String("AP N"), false), 7);
  const auto ref = text.getReferenceProperty(zq::String("AP N"), false);
  ASSERT_TRUE(ref.has_value());
  EXPECT_EQ(ref->first, kNormal);
  EXPECT_FALSE(text.getReferenceProperty(zq::String("Rect"), false).has_value());
}

TEST(PDFField, TypedReadsKeepToTheirKindsAndInherit) {
  Opened o(StandardForm());
  PDFField& text = o.field(kText);
  const zq::String q("Q");
  EXPECT_EQ(text.getIntegerProperty(q, 0, true), 1);
  EXPECT_EQ(text.getIntegerProperty(q, 0, false), 0);
  // Absent here: the number read does not ask the parents.
  EXPECT_EQ(text.getNumberProperty(q, 0, true), 0);
  EXPECT_EQ(text.getPropertyType(q, true), 2);
  // The form dictionary is the last ancestor.
  EXPECT_EQ(Text(text.getStringProperty(zq::String("DA"), true)), "/Helv 0 Tf 0 g");
  EXPECT_EQ(Text(text.getStringProperty(zq::String("DA"), false)), "<null>");
  EXPECT_EQ(Text(text.getNameProperty(zq::String("FT"), true)), "Tx");
  EXPECT_EQ(text.getIntegerProperty(zq::String("Ff"), 0, true), 4096);
  // A real is no integer and an integer no real.
  const zq::String maxLen("MaxLen");
  EXPECT_EQ(text.getIntegerProperty(maxLen, 7, true), 7);
  EXPECT_FLOAT_EQ(text.getRealProperty(maxLen, 0, false), 3.5f);
  EXPECT_FLOAT_EQ(text.getNumberProperty(maxLen, 0, false), 3.5f);
  EXPECT_FLOAT_EQ(text.getRealProperty(zq::String("Q"), 9.5f, true), 9.5f);
  EXPECT_EQ(Text(text.getStringProperty(zq::String("FT"), true)), "<null>");
  EXPECT_TRUE(text.getBooleanProperty(zq::String("V"), true, false));

  PDFField& radio = o.field(kRadio);
  const zq::String normal = combineKeys({"AP", "N"});
  EXPECT_EQ(radio.getPropertyCount(normal, false), 2);
  EXPECT_EQ(Text(radio.getPropertyKey(normal, 0, false)), "Yes");
  EXPECT_EQ(Text(radio.getPropertyKey(normal, 1, false)), "Off");
  EXPECT_EQ(Text(radio.getPropertyKey(normal, 2, false)), "<null>");
  EXPECT_EQ(Text(radio.getPropertyKey(normal, -1, false)), "<null>");

  const auto rect = text.getRect();
  EXPECT_EQ(std::vector<float>({rect.x0, rect.y0, rect.x1, rect.y1}), std::vector<float>({5, 2, 10, 20}));
  EXPECT_EQ(o.reports("PDFField::"), 0);
}

// A form whose field 4 has the parent chain `chain` (object numbers, nearest first); the last one
// has `topEntries`.
std::string ChainForm(const std::vector<int>& chain, const std::string& topEntries, int loopTo = 0) {
  PdfBuilder b;
  b.Add("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>");
  b.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
  b.Add("<< /T (leaf) /Parent " + std::to_string(chain.empty() ? 0 : chain.front()) + " 0 R >>");
  for (size_t i = 0; i < chain.size(); ++i) {
    const bool top = i + 1 == chain.size();
    const int next = top ? loopTo : chain[i + 1];
    b.Add("<< " + (next ? "/Parent " + std::to_string(next) + " 0 R " : std::string()) + (top ? topEntries : "") + " >>");
  }
  return b.Build(1);
}

std::vector<int> Numbers(int first, int count) {
  std::vector<int> out;
  for (int i = 0; i < count; ++i) out.push_back(first + i);
  return out;
}

TEST(PDFField, ParentChainsThatLoopOrRunDeepEndWithTheDefault) {
  const struct {
    const char* name;
    std::string bytes;
    int expected;
    int warnings;
  } rows[] = {
      {"two fields parent of each other", ChainForm({5}, "", 4), 7, 1},
      {"a loop further up", ChainForm(Numbers(5, 3), "", 6), 7, 1},
      {"a chain of 100", ChainForm(Numbers(5, 100), "/Q 1"), 7, 1},
      {"a chain within the bound", ChainForm(Numbers(5, 60), "/Q 1"), 1, 0},
  };
  for (const auto& row : rows) {
    Opened o(row.bytes);
    PDFField& leaf = o.field(4);
    EXPECT_EQ(leaf.getIntegerProperty(zq::String("Q"), 7, true), row.expected) << row.name;
    EXPECT_EQ(o.reports("W_PDF_KZ3_DOC_EXCEPTION"), row.warnings) << row.name;
    EXPECT_EQ(o.reports("PDFField::getIntegerProperty"), row.warnings) << row.name;
    EXPECT_EQ(Text(leaf.getStringProperty(zq::String("T"), true)), "leaf") << row.name;
  }
}

TEST(PDFField, FieldKindsAndFlags) {
  Opened o(StandardForm());
  PDFField& widget = o.field(kRadio);
  const struct {
    const char* type;
    int flags;  // -1: no /Ff
    int kind;
  } rows[] = {
      {"Btn", -1, zqdoc::kFieldCheckBox},       {"Btn", 0, zqdoc::kFieldCheckBox},
      {"Btn", 0x8000, zqdoc::kFieldRadioButton}, {"Btn", 0x10000, zqdoc::kFieldPushButton},
      {"Btn", 0x18000, zqdoc::kFieldPushButton}, {"Ch", 0x20000, zqdoc::kFieldComboBox},
      {"Ch", 0, zqdoc::kFieldListBox},           {"Chx", 0x20000, zqdoc::kFieldComboBox},
      {"Btnx", 0x8000, zqdoc::kFieldRadioButton}, {"Sig", 0, zqdoc::kFieldOther},
      {"T", 0, zqdoc::kFieldOther},
  };
  const zq::String ff("Ff");
  for (const auto& row : rows) {
    ASSERT_TRUE(widget.setNameProperty(zq::String("FT"), zq::String(row.type)));
    ASSERT_TRUE(widget.deleteProperty(ff));
    if (row.flags >= 0) {
      ASSERT_TRUE(widget.setIntegerProperty(ff, row.flags));
    }
    EXPECT_EQ(widget.getFieldType(), row.kind) << row.type << " " << row.flags;
  }
  // A text field (inheriting "Tx") with its own "PMD" dictionary is of no kind handled here.
  PDFField& text = o.field(kText);
  EXPECT_EQ(text.getFieldType(), zqdoc::kFieldText);
  ASSERT_TRUE(text.createDictionaryProperty(zq::String("PMD")));
  EXPECT_EQ(text.getFieldType(), zqdoc::kFieldOther);

  // hasValue of a radio button by its /V.
  ASSERT_TRUE(widget.setNameProperty(zq::String("FT"), zq::String("Btn")));
  ASSERT_TRUE(widget.setIntegerProperty(ff, 0x8000));
  const struct {
    const char* value;  // null: no /V
    bool has;
  } values[] = {{"Off", false}, {"Offline", false}, {"Yes", true}, {nullptr, false}};
  for (const auto& row : values) {
    if (row.value) {
      ASSERT_TRUE(widget.setNameProperty(zq::String("V"), zq::String(row.value)));
    } else {
      ASSERT_TRUE(widget.deleteProperty(zq::String("V")));
    }
    EXPECT_EQ(widget.hasValue(), row.has) << (row.value ? row.value : "none");
  }
  ASSERT_TRUE(widget.setIntegerProperty(ff, 0x10000));
  EXPECT_TRUE(widget.hasValue());

  // Flags: "Ff" (inherited 4096 for the text widget) and "F".
  EXPECT_FALSE(text.isReadOnly());
  ASSERT_TRUE(text.setIntegerProperty(ff, 3));
  EXPECT_TRUE(text.isReadOnly());
  EXPECT_TRUE(text.isRequired());
  ASSERT_TRUE(text.setIntegerProperty(zq::String("F"), 0x22));
  EXPECT_TRUE(text.isHidden());
  EXPECT_TRUE(text.isNoView());
}

TEST(PDFField, WritesAndTheirRefusals) {
  Opened o(StandardForm());
  PDFField& text = o.field(kText);
  // A container that is not there is not made by a write into it.
  const zq::String rotation = combineKeys({"MK", "R"});
  EXPECT_FALSE(text.setIntegerProperty(rotation, 90));
  ASSERT_TRUE(text.createDictionaryProperty(zq::String("MK")));
  EXPECT_TRUE(text.setIntegerProperty(rotation, 90));
  EXPECT_EQ(text.getIntegerProperty(rotation, 0, false), 90);
  EXPECT_TRUE(o.doc->isModified());

  // Kind mismatches are the store's, reported under the setter's name.
  EXPECT_FALSE(text.setIntegerProperty(zq::String("MaxLen"), 5));
  EXPECT_EQ(o.reports("PDFField::setIntegerProperty"), 1);
  EXPECT_TRUE(text.setRealProperty(zq::String("MaxLen"), 2.5f));
  EXPECT_FLOAT_EQ(text.getRealProperty(zq::String("MaxLen"), 0, false), 2.5f);
  EXPECT_FALSE(text.createDictionaryProperty(zq::String("T")));
  EXPECT_FALSE(text.setNameProperty(zq::String("T"), zq::String("x")));

  // Arrays: an index up to the length (which appends); no sign, no other text.
  const struct {
    const char* path;
    bool ok;
  } rectWrites[] = {{"Rect /0", true}, {"Rect /4", true}, {"Rect /6", false}, {"Rect /-1", false}, {"Rect /+1", false},
                    {"Rect /1x", false}};
  for (const auto& row : rectWrites) EXPECT_EQ(text.setIntegerProperty(zq::String(row.path), 1), row.ok) << row.path;
  EXPECT_EQ(text.getArrayLength(zq::String("Rect"), false), 5);
  EXPECT_TRUE(text.deleteProperty(zq::String("Rect /4")));
  EXPECT_FALSE(text.deleteProperty(zq::String("Rect /4")));
  EXPECT_TRUE(text.createArrayProperty(zq::String("Rect /0")));
  EXPECT_EQ(text.getPropertyType(zq::String("Rect 0"), false), 6);
  EXPECT_TRUE(text.createDictionaryProperty(zq::String("Rect /0")));
  EXPECT_EQ(text.getPropertyType(zq::String("Rect 0"), false), 7);
  EXPECT_TRUE(text.getReferenceProperty(zq::String("Rect 0"), false).has_value());

  // Strings: text with a NUL keeps every character; null values are refused.
  const std::string withNul("a\0\xC3\xA9", 4);
  EXPECT_TRUE(text.setStringProperty(zq::String("V"), zq::String(withNul.data(), withNul.size())));
  EXPECT_EQ(Text(text.getStringProperty(zq::String("V"), false)), withNul);
  EXPECT_FALSE(text.setStringProperty(zq::String("V"), zq::String()));
  EXPECT_FALSE(text.setNameProperty(zq::String("V"), zq::String()));
  EXPECT_FALSE(text.setStringProperty(zq::String(""), zq::String("x")));

  // References: the same object under a second key; the target must be a reference or absent.
  EXPECT_TRUE(text.setReferenceProperty(zq::String("Shared"), combineKeys({"AP", "N"}), false));
  EXPECT_EQ(text.getReferenceProperty(zq::String("Shared"), false)->first, kNormal);
  EXPECT_FALSE(text.setReferenceProperty(zq::String("T"), combineKeys({"AP", "N"}), false));
  EXPECT_FALSE(text.setReferenceProperty(zq::String("Other"), zq::String("Rect"), false));

  // A new stream object under an appearance state, then its data.
  PDFField& radio = o.field(kRadio);
  const zq::String yes = combineKeys({"AP", "N", "Yes"});
  ASSERT_TRUE(radio.createStreamDictionaryProperty(yes));
  const auto made = radio.getReferenceProperty(yes, false);
  ASSERT_TRUE(made.has_value());
  EXPECT_GT(made->first, 11);
  const std::vector<uint8_t> content{'0', ' ', 'g'};
  ASSERT_TRUE(radio.setBinaryStreamProperty(yes, content));
  std::vector<uint8_t> back;
  ASSERT_TRUE(radio.getBinaryStreamProperty(yes, back, false));
  EXPECT_EQ(back, content);
  // A direct dictionary cannot hold stream data: refused rather than lost on saving.
  EXPECT_FALSE(text.setBinaryStreamProperty(zq::String("MK"), content));
  EXPECT_FALSE(text.setBinaryStreamProperty(zq::String("Nothing"), content));

  // ensure: an existing kind is kept, another one replaced.
  EXPECT_TRUE(text.ensureDictionaryProperty(zq::String("MK"), false, false));
  EXPECT_EQ(text.getIntegerProperty(rotation, 0, false), 90);
  EXPECT_TRUE(text.ensureArrayProperty(zq::String("MK"), false, false));
  EXPECT_EQ(text.getPropertyType(zq::String("MK"), false), 6);

  // Document-level entries through the catalog prefix.
  EXPECT_TRUE(text.setStringProperty(combineKeys({"/Catalog", "AcroForm", "DA"}), zq::String("/Cour 9 Tf")));
  EXPECT_EQ(Text(text.getStringProperty(zq::String("DA"), true)), "/Cour 9 Tf");
}

// Records the pieces a stream arrives in, stopping after `stopAfter` of them.
class PieceRecorder final : public zqdoc::Annotation::StreamReader {
 public:
  explicit PieceRecorder(int stopAfter = 1 << 30) : stopAfter_(stopAfter) {}
  bool receiveBytes(const uint8_t*, size_t count) override {
    pieces.push_back(count);
    return static_cast<int>(pieces.size()) < stopAfter_;
  }
  void finish() override { ++finished; }
  std::vector<size_t> pieces;
  int finished = 0;

 private:
  int stopAfter_;
};

TEST(PDFField, StreamsArriveInPiecesOfAtMost2048Bytes) {
  Opened o(StandardForm());
  PDFField& text = o.field(kText);
  PDFField& radio = o.field(kRadio);
  const zq::String normal = combineKeys({"AP", "N"});

  PieceRecorder all;
  EXPECT_TRUE(text.getStreamProperty(normal, all, false));
  EXPECT_EQ(all.pieces, std::vector<size_t>({2048, 2048, 904}));
  EXPECT_EQ(all.finished, 1);

  PieceRecorder first(1);
  EXPECT_FALSE(text.getStreamProperty(normal, first, false));
  EXPECT_EQ(first.pieces, std::vector<size_t>({2048}));
  EXPECT_EQ(first.finished, 0);

  // An empty stream: no piece, finish once, empty vectors.
  PieceRecorder empty;
  const zq::String off = combineKeys({"AP", "N", "Off"});
  EXPECT_TRUE(radio.getStreamProperty(off, empty, false));
  EXPECT_TRUE(empty.pieces.empty());
  EXPECT_EQ(empty.finished, 1);
  std::vector<uint8_t> bytes{1};
  EXPECT_TRUE(radio.getCharacterStreamProperty(off, bytes, false));
  EXPECT_TRUE(bytes.empty());

  // The character reader decodes a text string; the binary reader keeps the bytes.
  std::vector<uint8_t> chars;
  ASSERT_TRUE(radio.getCharacterStreamProperty(combineKeys({"AP", "N", "Yes"}), chars, false));
  EXPECT_EQ(std::string(chars.begin(), chars.end()), "AB");
  ASSERT_TRUE(radio.getBinaryStreamProperty(combineKeys({"AP", "N", "Yes"}), chars, false));
  EXPECT_EQ(chars.size(), 6u);
  // A dictionary without data is no stream (and is not inherited past); the caller's vector stays.
  std::vector<uint8_t> kept{7};
  EXPECT_FALSE(radio.getBinaryStreamProperty(normal, kept, true));
  EXPECT_FALSE(radio.getBinaryStreamProperty(zq::String("Rect"), kept, false));
  EXPECT_EQ(kept, std::vector<uint8_t>({7}));

  // The appearance content reader appends the pieces; a null or empty piece is refused.
  vqt::StringBuffer buffer(64);
  APContentStreamReader content(buffer);
  EXPECT_TRUE(text.getStreamProperty(normal, content, false));
  EXPECT_EQ(buffer.length(), 5000u);
  const uint8_t one = 'q';
  EXPECT_FALSE(content.receiveBytes(&one, 0));
  EXPECT_FALSE(content.receiveBytes(nullptr, 1));
  EXPECT_EQ(buffer.length(), 5000u);
}

// 17 MiB of zeros coded in runs of 128 bytes: far more than the readers take.
std::string RunLengthBomb() {
  std::string data;
  for (size_t i = 0; i < (size_t{17} << 20) / 128; ++i) data.append("\x81\x00", 2);
  data.push_back('\x80');
  return data;
}

TEST(PDFField, StreamReadersStopAt16MiB) {
  PdfBuilder b;
  b.Add("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>");
  b.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
  b.Add("<< /FT /Tx /AP << /N 5 0 R >> >>");
  b.AddStream("/Filter /RunLengthDecode", RunLengthBomb());
  Opened o(b.Build(1));
  PDFField& field = o.field(4);
  const zq::String normal = combineKeys({"AP", "N"});
  std::vector<uint8_t> bytes{7};
  EXPECT_FALSE(field.getBinaryStreamProperty(normal, bytes, false));
  EXPECT_FALSE(field.getCharacterStreamProperty(normal, bytes, false));
  EXPECT_EQ(bytes, std::vector<uint8_t>({7}));
  EXPECT_EQ(o.reports("W_PDF_KZ3_DOC_EXCEPTION"), 2);
  vqt::StringBuffer buffer(64);
  APContentStreamReader content(buffer);
  EXPECT_FALSE(field.getStreamProperty(normal, content, false));
  EXPECT_TRUE(content.tooLong());
  EXPECT_EQ(buffer.length(), APContentStreamReader::kMaxContentBytes);
}

TEST(PDFField, WritesSurviveAnIncrementalSave) {
  Opened o(StandardForm());
  const std::string original = [&] {
    std::ifstream in(o.file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  const std::string value = "Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9\x65 \xE4\xB8\xAD\xE6\x96\x87";
  {
    PDFField& text = o.field(kText);
    ASSERT_TRUE(text.setStringProperty(zq::String("V"), zq::String(value)));
    ASSERT_TRUE(text.createDictionaryProperty(zq::String("MK")));
    ASSERT_TRUE(text.setIntegerProperty(combineKeys({"MK", "R"}), 180));
    ASSERT_TRUE(o.doc->updatePDF());
  }
  std::ifstream in(o.file, std::ios::binary);
  const std::string saved{std::istreambuf_iterator<char>(in), {}};
  ASSERT_GT(saved.size(), original.size());
  EXPECT_EQ(saved.compare(0, original.size(), original), 0);
  EXPECT_EQ(mira::testkit::RunProcess({"qpdf", "--check", o.file.string()}).exit_code, 0);

  Opened again(saved);
  PDFField& text = again.field(kText);
  EXPECT_EQ(Text(text.getStringProperty(zq::String("V"), false)), value);
  EXPECT_EQ(text.getIntegerProperty(combineKeys({"MK", "R"}), 0, false), 180);
  EXPECT_EQ(Text(text.getStringProperty(zq::String("T"), false)), "b");
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(text.getBinaryStreamProperty(combineKeys({"AP", "N"}), bytes, false));
  EXPECT_EQ(bytes.size(), 5000u);
}

TEST(PDFField, IdentityAndLifetime) {
  Opened o(StandardForm());
  PDFField& a = o.field(kText);
  PDFField& b = o.field(kText);
  PDFField& c = o.field(kRadio);
  EXPECT_TRUE(a.isSameField(&b));
  EXPECT_TRUE(a.isDifferentField(&c));
  EXPECT_EQ(a.getPageIndex(), -1);
  EXPECT_EQ(a.getFieldManager(), o.doc->getFieldManager());
  // The shared pointer's owner is the object itself.
  EXPECT_EQ(a.shared_from_this().get(), &a);
}

}  // namespace
}  // namespace vellodoc
