// The XFA data export's lookups and writing on small packets: bindings, the check box's off value,
// unnamed components, the written packet, and the packets refused.
#include "forms/QorXFAHandler.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// form1: a subform "order" (bound once), inside it the text field "name", a check box "agree"
// whose items are (1, 0), a subform "skip" with match none holding "inner", a field "ref" bound by
// a relative reference, an unnamed subform holding "deep", and a field "lost" bound to nothing.
const char* kTemplate = R"(<template xmlns="http://www.xfa.org/schema/xfa-template/3.3/">
<subform name="form1">
  <subform name="order">
    <field name="name"><ui><textEdit/></ui></field>
    <field name="agree"><ui><checkButton/></ui><items><integer>1</integer><integer>0</integer></items></field>
    <subform name="skip"><bind match="none"/>
      <field name="inner"><ui><textEdit/></ui></field>
    </subform>
    <field name="ref"><bind match="dataRef" ref="$.other.value"/></field>
    <field name="abs"><bind match="dataRef" ref="$data.form1.elsewhere[1]"/></field>
    <subform><field name="deep"/></subform>
    <field name="lost"><bind match="none"/></field>
  </subform>
  <draw name="label"/>
</subform>
</template>)";

// The data tree differs in shape from the template on purpose. "inner" and "deep" sit directly
// under "order", since a subform with match none and an unnamed one have no element here, and the
// two "elsewhere" siblings make an index other than 0 meaningful.
const char* kDatasets = R"(<xfa:datasets xmlns:xfa="http://www.xfa.org/schema/xfa-data/1.0/">
<xfa:data>
<form1><order><name>old</name><agree>1</agree><inner>in</inner><other><value>v</value></other><deep>d</deep></order><elsewhere>e0</elsewhere><elsewhere>e1</elsewhere></form1>
</xfa:data>
</xfa:datasets>)";

// The two leading null arguments are enough because these tests use only the parsed packets. A
// refused packet gives a null result, so a test must check the pointer before using it.
std::unique_ptr<QorXFAHandler> make(const std::string& templ = kTemplate, const std::string& data = kDatasets) {
  return QorXFAHandler::create(nullptr, nullptr, templ, data);
}

TEST(QorXFAHandler, FieldsBindToTheirDataPaths) {
  auto xfa = make();
  ASSERT_TRUE(xfa);
  // Each row pairs a field's full name with its expected data path, empty when nothing binds. For
  // "ref", the reference "$.other.value" continues from the enclosing form1[0].order[0], giving
  // form1[0].order[0].other[0].value[0]. For "abs", "$data." starts at the data root, so "order"
  // drops out of the path.
  const struct {
    const char* name;
    const char* path;
  } rows[] = {
      {"form1[0].order[0].name[0]", "form1[0].order[0].name[0]"},
      {"form1[0].order[0].agree[0]", "form1[0].order[0].agree[0]"},
      {"form1[0].order[0].skip[0].inner[0]", "form1[0].order[0].inner[0]"},  // match none adds nothing
      {"form1[0].order[0].ref[0]", "form1[0].order[0].other[0].value[0]"},
      {"form1[0].order[0].abs[0]", "form1[0].elsewhere[1]"},
      {"form1[0].order[0].#subform[0].deep[0]", "form1[0].order[0].deep[0]"},
      {"form1[0].order[0].#subform[0]", ""},  // an unnamed last component binds to nothing
      {"form1[0].order[0].lost[0]", ""},
      {"form1[0].order[0].missing[0]", ""},
      {"form1[0].order[0].name[99999999999999999999]", ""},  // the index overflows
      {"form1[0].order[0].name", ""},
  };
  for (const auto& r : rows) EXPECT_EQ(xfa->dataPathForField(r.name), r.path) << r.name;
  bool relative = false;
  // The leading "$." is removed and reported through the flag. A step without an index gets [0],
  // while a written index stays: "a" becomes a[0] and b[2] is kept.
  EXPECT_EQ(QorXFAHandler::refToDataPath("$.a.b[2]", relative), "a[0].b[2]");
  EXPECT_TRUE(relative);
  // The flag still holds true from the call before, so the check below also proves that an
  // absolute reference resets it.
  EXPECT_EQ(QorXFAHandler::refToDataPath("xfa.datasets.data.a", relative), "a[0]");
  EXPECT_FALSE(relative);
}

TEST(QorXFAHandler, LookupsAndTheCheckButtonsOffValue) {
  auto xfa = make();
  ASSERT_TRUE(xfa);
  std::string element;
  const auto* agree = xfa->findTemplateNode("form1[0].order[0].agree[0]", &element);
  ASSERT_TRUE(agree);
  EXPECT_EQ(element, "field");
  EXPECT_TRUE(QorXFAHandler::isCheckButton(*agree));
  // The items are (1, 0): the first is the on value and the second the off value.
  EXPECT_EQ(QorXFAHandler::checkButtonOffValue(*agree), "0");
  const auto* name = xfa->findTemplateNode("form1[0].order[0].name[0]");
  ASSERT_TRUE(name);
  EXPECT_FALSE(QorXFAHandler::isCheckButton(*name));
  EXPECT_EQ(QorXFAHandler::checkButtonOffValue(*name), "");
  EXPECT_TRUE(xfa->findTemplateNode("form1[0].label[0]", &element));
  EXPECT_EQ(element, "draw");
  // Only one "order" exists, so index 1 is past the end. A negative index must find nothing too.
  EXPECT_FALSE(xfa->findTemplateNode("form1[0].order[1]"));
  EXPECT_FALSE(xfa->findTemplateNode("form1[0].order[-1]"));
  ASSERT_TRUE(xfa->findDataNode("form1[0].elsewhere[1]"));
  EXPECT_EQ(xfa->findDataNode("form1[0].elsewhere[1]")->data(), "e1");
  EXPECT_FALSE(xfa->findDataNode("form1[0].elsewhere[2]"));
  EXPECT_FALSE(xfa->findDataNode("form1[0].elsewhere[x]"));
}

TEST(QorXFAHandler, ThePacketIsWrittenWithoutADeclarationAndOtherNodesStay) {
  auto xfa = make();
  ASSERT_TRUE(xfa);
  // This changes the handler's own tree, which datasetsPacket() then writes out.
  xfa->findDataNode("form1[0].order[0].name[0]")->put_value(std::string("Ann & <Bob>"));
  const std::string packet = xfa->datasetsPacket();
  // Searching backwards from position 0 can match only at the very start, so an XML declaration
  // before the root would fail here.
  EXPECT_EQ(packet.rfind("<xfa:datasets", 0), 0u) << packet.substr(0, 80);
  EXPECT_NE(packet.find("<name>Ann &amp; &lt;Bob&gt;</name>"), std::string::npos) << packet;
  EXPECT_NE(packet.find("<inner>in</inner>"), std::string::npos);
  EXPECT_NE(packet.find("<elsewhere>e1</elsewhere>"), std::string::npos);
  // The written packet reads back to the same tree.
  auto again = make(kTemplate, packet);
  ASSERT_TRUE(again);
  // The value comes back unescaped, so escaping on write and parsing on read cancel out.
  EXPECT_EQ(again->findDataNode("form1[0].order[0].name[0]")->data(), "Ann & <Bob>");
}

TEST(QorXFAHandler, OversizedDeepOrBrokenPacketsMakeNoHandler) {
  std::string deep = "<xfa:datasets><xfa:data>";
  for (int i = 0; i < 300; ++i) deep += "<a>";
  for (int i = 0; i < 300; ++i) deep += "</a>";
  deep += "</xfa:data></xfa:datasets>";
  // The filler alone is kMaxPacketBytes long, so the whole packet exceeds the limit. It sits in a
  // comment after the root element, leaving size as the reason for refusal.
  std::string big = std::string(kDatasets) + "<!--" + std::string(QorXFAHandler::kMaxPacketBytes, 'x') + "-->";
  EXPECT_FALSE(make(kTemplate, deep));
  EXPECT_FALSE(make(kTemplate, big));
  EXPECT_FALSE(make(kTemplate, "<xfa:datasets><unclosed>"));
  EXPECT_FALSE(make("", kDatasets));
  // Only "a" adds a level. The quoted '>' does not end its tag, "b" closes itself, and tags inside
  // the comment, CDATA section and processing instruction are not counted.
  EXPECT_EQ(QorXFAHandler::nestingDepth("<a x='>'><b/><!-- <c> --><![CDATA[<d>]]><?p <e>?></a>"), 1);
  // The 300 nested "a" elements plus the two wrappers around them make 302.
  EXPECT_EQ(QorXFAHandler::nestingDepth(deep), 302);
}

}  // namespace
