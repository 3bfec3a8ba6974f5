// The fontconfig calls of a program linking the run-time entry points: they are this program's own
// functions, libfontconfig is mapped by the first of them, and the system font lookups find through
// them the faces a direct listing finds.
#include <dlfcn.h>
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/fonts/CJKFonts.h"
#include "platform/fonts/SystemFonts.h"
#include "testkit/LoadedObject.h"

namespace mira::platform::fonts {
namespace {

using mira::testkit::ObjectOf;

TEST(FontconfigEntryPoints, LookupsGoThroughTheProgramsOwnEntryPointsToTheSystemLibrary) {
  const std::string self = ObjectOf(reinterpret_cast<const void*>(&ObjectOf));
  for (const void* entry : {reinterpret_cast<const void*>(&FcFontList), reinterpret_cast<const void*>(&FcObjectSetBuild),
                            reinterpret_cast<const void*>(&FcInitLoadConfigAndFonts)})
    EXPECT_EQ(ObjectOf(entry), self);
  ASSERT_NE(SharedFontConfig(), nullptr);
  void* library = dlopen("libfontconfig.so.1", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr);
  // The variadic object set and a listing by character coverage, as the CJK lookup makes them:
  // the lazy path lists the faces the library's own calls list.
  using List = FcFontSet* (*)(FcConfig*, FcPattern*, FcObjectSet*);
  auto* const directList = reinterpret_cast<List>(dlsym(library, "FcFontList"));
  ASSERT_NE(directList, nullptr);
  FcPattern* pattern = FcPatternCreate();
  FcCharSet* charset = FcCharSetCreate();
  ASSERT_TRUE(FcCharSetAddChar(charset, 'A'));
  ASSERT_TRUE(FcPatternAddCharSet(pattern, FC_CHARSET, charset));
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_FILE, FC_INDEX, nullptr);
  FcFontSet* lazy = FcFontList(SharedFontConfig(), pattern, objects);
  FcFontSet* direct = directList(SharedFontConfig(), pattern, objects);
  ASSERT_NE(lazy, nullptr);
  ASSERT_NE(direct, nullptr);
  EXPECT_GT(lazy->nfont, 0);
  EXPECT_EQ(lazy->nfont, direct->nfont);
  for (int i = 0; i < lazy->nfont && i < direct->nfont; ++i) {
    FcChar8* a = nullptr;
    FcChar8* b = nullptr;
    ASSERT_EQ(FcPatternGetString(lazy->fonts[i], FC_FILE, 0, &a), FcResultMatch);
    ASSERT_EQ(FcPatternGetString(direct->fonts[i], FC_FILE, 0, &b), FcResultMatch);
    EXPECT_STREQ(reinterpret_cast<char*>(a), reinterpret_cast<char*>(b));
  }
  FcFontSetDestroy(lazy);
  FcFontSetDestroy(direct);
  FcObjectSetDestroy(objects);
  FcCharSetDestroy(charset);
  FcPatternDestroy(pattern);
  dlclose(library);
  // A CJK face found through them is a file that exists.
  if (const auto face = FindCJKFontFile(1, true)) {
    EXPECT_TRUE(std::filesystem::exists(face->path)) << face->path;
  }
}

}  // namespace
}  // namespace mira::platform::fonts
