// The PDF font name to installed face mapping, each answer checked against what fontconfig itself
// opens for the mapped name.
#include <gtest/gtest.h>

#include "forms/QorTextBasedFieldFonts.h"
#include "platform/graphics/DeviceFonts.h"
#include "platform/defaults/UserDefaults.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"

namespace talvoreader {
namespace {

struct MappingCase {
  const char* pdfName;  // nullptr: a null name
  const char* family;   // fontconfig's family and style of the face the mapped name opens
  const char* style;
};

// fontconfig's family and style for a PostScript name the platform opens (a device font through its
// installed stand-in).
std::string fcMatch(const std::string& platformName) {
  const std::string ps(mira::platform::InstalledFaceForDeviceFont(platformName).value_or(platformName));
  const auto r = mira::testkit::RunProcess({"fc-match", "-f", "%{family[0]}|%{style[0]}", ":postscriptname=" + ps});
  return r.out;
}

TEST(QorTextBasedFieldFonts, PdfNamesMapToTheFacesFontconfigOpens) {
  if (!mira::testkit::HaveTool("fc-match")) GTEST_SKIP() << "fc-match missing";
  const MappingCase cases[] = {
      {nullptr, "Nimbus Sans", "Regular"},
      {"Frutiger-Black", "Nimbus Sans", "Regular"},
      {"Frutiger-Bold", "Nimbus Sans", "Bold"},
      {"Frutiger,BoldItalic", "Nimbus Sans", "Bold Italic"},
      {"Courier-Bold-Italic", "Nimbus Sans", "Regular"},
      // Installed here under its own name, so the table is not consulted.
      {"Symbol", "Standard Symbols PS", "Regular"},
      // Through the table's pair.
      {"CourierNew,BoldItalic", "Liberation Mono", "Bold Italic"},
      {"Times-Bold", "Nimbus Roman", "Bold"},
      // The table has no pair for it and its family is in neither list.
      {"CourierStd-BoldOblique", "Nimbus Sans", "Bold Italic"},
      {"BitstreamVera-Bold", "Nimbus Roman", "Bold"},
      {"Garamond-BoldItalic", "Nimbus Roman", "Bold Italic"},
      {"Menlo-Oblique", "Nimbus Mono PS", "Italic"},
      {"Consolas", "Nimbus Mono PS", "Regular"},
      {"NimbusSans-Bold", "Nimbus Sans", "Bold"},
  };
  for (const MappingCase& c : cases) {
    const zq::String mapped = getPlatformFontName(c.pdfName ? zq::String(c.pdfName) : zq::String());
    SCOPED_TRACE(std::string(c.pdfName ? c.pdfName : "(null)") + " -> " + std::string(mapped.view()));
    ASSERT_FALSE(mapped.isNull());
    EXPECT_TRUE(platformFontExists(mapped.view()));
    EXPECT_EQ(fcMatch(std::string(mapped.view())), std::string(c.family) + "|" + c.style);
  }
}

TEST(QorTextBasedFieldFonts, SplitsNamesIntoFamilyAndStyle) {
  struct Case {
    const char* name;
    const char* family;
    const char* style;  // nullptr: none
  } cases[] = {
      {"Arial,Bold", "Arial", "Bold"},     {"Arial-Bold", "Arial", "Bold"},  {"A,,B", "A", "B"},
      {"Courier-Bold-Italic", "Courier-Bold-Italic", nullptr},             {"Helvetica", "Helvetica", nullptr},
      {"-Bold", "-Bold", nullptr},         {"", "", nullptr},                {"A,B-C", "A", "B-C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QorFontNameParts parts = splitFontName(c.name);
    EXPECT_EQ(parts.family, c.family);
    EXPECT_EQ(parts.style.has_value(), c.style != nullptr);
    if (c.style) {
      EXPECT_EQ(*parts.style, c.style);
    }
  }
  EXPECT_EQ(isSerifFontFamily("BitstreamVera-Bold"), std::optional<std::string>("Bold"));
  EXPECT_EQ(isMonospaceFontFamily("BitstreamVera-Bold"), std::optional<std::string>("Bold"));
  EXPECT_EQ(isSerifFontFamily("Times"), std::optional<std::string>(""));
  EXPECT_EQ(isSerifFontFamily("times"), std::nullopt);
}

TEST(QorTextBasedFieldFonts, StoredNamesReplaceTheStandardFaces) {
  mira::testkit::ScratchDir dir("mira-fieldfonts-");
  mira::platform::UserDefaults defaults((dir.path / "defaults.json").string());
  bb::SetConstantsDefaults(&defaults);
  defaults.SetString("QorTextBasedFieldFontshelvetica", "DejaVuSans");
  defaults.SetNumber("QorTextBasedFieldFontscourier", 3);  // not a string: the default stands
  EXPECT_EQ(std::string(getPlatformFontName("Frutiger-Black").view()), "DejaVuSans");
  EXPECT_EQ(std::string(getPlatformFontName(zq::String()).view()), "DejaVuSans");
  EXPECT_EQ(std::string(getPlatformFontName("Frutiger-Bold").view()), "NimbusSans-Bold");
  EXPECT_EQ(std::string(getPlatformFontName("Menlo").view()), "NimbusMonoPS-Regular");
  bb::SetConstantsDefaults(nullptr);
}

}  // namespace
}  // namespace talvoreader
