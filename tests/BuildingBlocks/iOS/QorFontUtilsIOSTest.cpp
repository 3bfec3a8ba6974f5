/*
 * Checks the mapping from PDF font names to platform font names, and the metrics of the faces it
 * leads to. Lookups match a name exactly or answer a fallback, which is itself an overridable
 * constant and so can be changed through user defaults. Metrics take the platform name, the second
 * half of a table pair.
 */
#include "BuildingBlocks/iOS/QorFontUtilsIOS.h"

#include <gtest/gtest.h>

#include <set>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "platform/defaults/UserDefaults.h"
#include "testkit/ScratchDir.h"

using namespace talvoreader;

namespace {

std::string Resolve(const zq::String& name) { return std::string(resolveFontName(name).view()); }

TEST(FontNameTest, Lookups) {
  struct Case {
    const char* pdfName;
    const char* platformName;
  } cases[] = {
      {"Arial,Bold", "Arial-BoldMT"},
      {"Times-Roman", "TimesNewRomanPSMT"},
      {"Times-BoldItalic", "TimesNewRomanPS-BoldItalicMT"},
      {"Symbol", "ZapfDingbatsITC"},
      {"ZapfDingbats", "ZapfDingbatsITC"},
      {"Courier-Bold", "CourierNewPS-BoldMT"},
      // Exact and case-sensitive: everything else is the appearance-generation font.
      {"arial,bold", "Helvetica"},
      {"Arial-Bold", "Helvetica"},
      {"Arial, Bold", "Helvetica"},
      {"ArialMT", "Helvetica"},
      {"GillSans", "Helvetica"},
      {"", "Helvetica"},
  };
  for (const Case& c : cases) EXPECT_EQ(Resolve(c.pdfName), c.platformName) << c.pdfName;
  // A default-constructed string takes the fallback as well.
  EXPECT_EQ(Resolve(zq::String()), "Helvetica");
}

TEST(FontNameTest, TableAndFallbackOverride) {
  ASSERT_EQ(fontNameTableCount(), 56u);
  const FontNamePair* table = fontNameTable();
  EXPECT_EQ(table[55], FontNamePair("ZapfDingbats", "ZapfDingbatsITC"));
  std::set<std::string> keys;
  for (size_t i = 0; i < fontNameTableCount(); ++i) keys.insert(table[i].first);
  // As many distinct keys as rows means that no PDF name is listed twice, so no entry can hide
  // another.
  EXPECT_EQ(keys.size(), 56u);

  mira::testkit::ScratchDir dir("mira-fonts-");
  mira::platform::UserDefaults defaults((dir.path / "d.json").string());
  bb::SetConstantsDefaults(&defaults);
  defaults.setObject("PVPDFAppearancePropertiesdefaultFontForAppearanceGeneration", mira::platform::Value("Courier"));
  EXPECT_EQ(Resolve("NoSuchFont"), "Courier");
  // The store is a local object, so it must be unhooked before it goes out of scope.
  bb::SetConstantsDefaults(nullptr);
}

// Every platform name of the table opens an installed face.
TEST(FontNameTest, EveryTableFaceHasMetrics) {
  for (size_t i = 0; i < fontNameTableCount(); ++i) {
    const zq::String name(fontNameTable()[i].second);
    EXPECT_GT(lineHeightForFont(12, name), 0) << fontNameTable()[i].second;
    // Descenders lie below the baseline and are therefore negative.
    EXPECT_LT(descenderForFont(12, name), 0) << fontNameTable()[i].second;
  }
  EXPECT_GT(lineHeightForFont(24, "Helvetica"), lineHeightForFont(12, "Helvetica"));
  // Metrics do not use the name fallback: an unknown face gives 0, which callers can tell from a
  // real line height.
  EXPECT_EQ(lineHeightForFont(12, "NoSuchFontAnywhere"), 0);
  EXPECT_EQ(descenderForFont(12, "NoSuchFontAnywhere"), 0);
  EXPECT_EQ(lineHeightForFont(12, zq::String()), 0);
}

}  // namespace
