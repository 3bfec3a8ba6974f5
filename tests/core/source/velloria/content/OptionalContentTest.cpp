#include "velloria/content/OptionalContent.h"

#include <gtest/gtest.h>

#include "testkit/PdfBuilder.h"
#include "velloria/io/DataStore.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::content {
namespace {

// Objects 3, 4 and 5 are groups G1, G2, G3; OCGs lists G1 and G2 unless `ocgs` says otherwise.
// Object 6 is the thing tested (an OCG reference or an OCMD); `d` is the default configuration.
struct OCCase {
  const char* name;
  std::string d;         // D dictionary body, or "" for no OCProperties at all
  std::string tested;    // body of object 6, or a reference like "3 0 R" to test directly
  bool visible;
  int error = -1;
};

class OptionalContentCases : public ::testing::TestWithParam<OCCase> {};

TEST_P(OptionalContentCases, FollowsTheDefaultConfiguration) {
  const OCCase& c = GetParam();
  mira::testkit::PdfBuilder b;
  const int catalog = b.Reserve();
  const int pages = b.Add("<< /Type /Pages /Kids [] /Count 0 >>");
  b.Add("<< /Type /OCG /Name (G1) >>");
  b.Add("<< /Type /OCG /Name (G2) >>");
  b.Add("<< /Type /OCG /Name (G3) >>");
  const bool direct = c.tested.find(" R") != std::string::npos || c.tested.front() == '<';
  b.Add(direct ? "null" : c.tested);
  const int holder = b.Add("<< /OC " + (direct ? c.tested : std::string("6 0 R")) + " >>");
  std::string cat = "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R";
  if (!c.d.empty()) cat += " /OCProperties << /OCGs [3 0 R 4 0 R] /D " + c.d + " >>";
  b.Set(catalog, cat + " >>");
  store::Store st(data_io::MakeMemoryStore(b.Build(catalog)));
  store::Dictionary h = st.ResolveReference({holder, 0}).AsDictionary();
  store::Object oc = store::Object::FromValue(h, false, store::Dictionary::FindValue(*h.value(), "OC"));

  OptionalContentConfiguration config(st);
  if (c.error >= 0) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      try {
        IsOptionalContentVisible(config, oc);
        ADD_FAILURE() << c.name;
      } catch (const velloria::error& e) {
        EXPECT_EQ(e.code, c.error) << c.name;
      }
    }
    return;
  }
  EXPECT_EQ(IsOptionalContentVisible(config, oc), c.visible) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Groups, OptionalContentCases,
    ::testing::Values(
        OCCase{"no OCProperties: a group", "", "4 0 R", true},
        OCCase{"no OCProperties: an OCMD", "", "<< /Type /OCMD /OCGs [4 0 R] /P /AllOff >>", true},
        OCCase{"base OFF, G1 ON", "<< /BaseState /OFF /ON [3 0 R] >>", "3 0 R", true},
        OCCase{"base OFF, G2 not listed", "<< /BaseState /OFF /ON [3 0 R] >>", "4 0 R", false},
        OCCase{"in ON and OFF", "<< /ON [3 0 R] /OFF [3 0 R] >>", "3 0 R", false},
        OCCase{"AnyOff with one OFF", "<< /OFF [4 0 R] >>", "<< /Type /OCMD /OCGs [3 0 R 4 0 R] /P /AnyOff >>", true},
        OCCase{"AllOff with one ON", "<< /OFF [4 0 R] >>", "<< /Type /OCMD /OCGs [3 0 R 4 0 R] /P /AllOff >>", false},
        OCCase{"AllOn with one OFF", "<< /OFF [4 0 R] >>", "<< /Type /OCMD /OCGs [3 0 R 4 0 R] /P /AllOn >>", false},
        OCCase{"AnyOn default policy", "<< /OFF [4 0 R] >>", "<< /Type /OCMD /OCGs [3 0 R 4 0 R] >>", true},
        OCCase{"single group OFF, AllOff", "<< /OFF [4 0 R] >>", "<< /Type /OCMD /OCGs 4 0 R /P /AllOff >>", true},
        OCCase{"single group OFF, AnyOn", "<< /OFF [4 0 R] >>", "<< /Type /OCMD /OCGs 4 0 R /P /AnyOn >>", false},
        OCCase{"empty list, AllOn", "<< >>", "<< /Type /OCMD /OCGs [] /P /AllOn >>", true},
        OCCase{"empty list, AnyOn", "<< >>", "<< /Type /OCMD /OCGs [] /P /AnyOn >>", false},
        OCCase{"group outside OCGs", "<< /BaseState /OFF >>", "5 0 R", true},
        OCCase{"OCMD without OCGs", "<< /BaseState /OFF >>", "<< /Type /OCMD >>", true},
        OCCase{"other type", "<< /BaseState /OFF >>", "<< /Type /Foo >>", true},
        OCCase{"direct OCG", "<< >>", "<< /Type /OCG /Name (X) >>", false, kVellorRuntimeCorruptDataErr},
        OCCase{"no Type", "<< >>", "<< /OCGs [3 0 R] >>", false, kVellorRuntimeCorruptDataErr},
        OCCase{"bad BaseState", "<< /BaseState /Maybe >>", "3 0 R", false, kVellorRuntimeCorruptDataErr},
        OCCase{"ON not an array", "<< /ON 3 >>", "3 0 R", false, kVellorRuntimeCorruptDataErr},
        OCCase{"direct element in ON", "<< /ON [1] >>", "3 0 R", false, kVellorRuntimeCorruptDataErr},
        OCCase{"OCMD list with a number", "<< >>", "<< /Type /OCMD /OCGs [3 0 R 1] >>", false,
               kVellorRuntimeCorruptDataErr}));

}  // namespace
}  // namespace velloria::pdf::content

namespace velloria::pdf::content {
namespace {

TEST(OptionalContent, MarkedContentIsHiddenWhenAnyOpenGroupIsOff) {
  mira::testkit::PdfBuilder b;
  const int catalog = b.Reserve();
  const int pages = b.Add("<< /Type /Pages /Kids [] /Count 0 >>");
  b.Add("<< /Type /OCG /Name (On) >>");
  b.Add("<< /Type /OCG /Name (Off) >>");
  const int resources = b.Add("<< /Properties << /L1 3 0 R /L2 4 0 R >> >>");
  b.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) +
                     " 0 R /OCProperties << /OCGs [3 0 R 4 0 R] /D << /OFF [4 0 R] >> >> >>");
  store::Store st(data_io::MakeMemoryStore(b.Build(catalog)));
  store::Optional<store::Dictionary> res = st.ResolveReference({resources, 0}).AsDictionary();
  OptionalContentConfiguration config(st);
  const char* on[] = {"L1"};
  const char* both[] = {"L1", "L2"};
  const char* unknown[] = {"L9"};
  EXPECT_TRUE(IsMarkedContentVisible(config, on, res));
  EXPECT_FALSE(IsMarkedContentVisible(config, both, res));
  EXPECT_TRUE(IsMarkedContentVisible(config, unknown, res));
  EXPECT_TRUE(IsMarkedContentVisible(config, {}, res));
}

}  // namespace
}  // namespace velloria::pdf::content
