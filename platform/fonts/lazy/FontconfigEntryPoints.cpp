// The fontconfig entry points the engine calls, each forwarding to libfontconfig opened on the first
// call. A program linking these in place of libfontconfig maps it, with FreeType, expat and brotli
// that it brings, only when it first looks for a system font (a font a file names but does not
// hold): `mira` links them so that its commands on other files start without those four libraries.
//
// Until the library can be opened, its functions do nothing and return no result (a null pointer,
// false, no match), so a caller sees no configuration and no fonts, as when fontconfig finds none.
// The list holds every entry point the engine's font lookups call; a call to one not listed binds
// to the system library at link time as before.
#include <dlfcn.h>
#include <fontconfig/fontconfig.h>

#include <cstdarg>

namespace {

void* Resolve(const char* name) {
  // Opened once per process and kept.
  static void* const library = dlopen("libfontconfig.so.1", RTLD_NOW | RTLD_LOCAL);
  return library ? dlsym(library, name) : nullptr;
}

}  // namespace

#define MIRA_FONTCONFIG_ENTRY_POINTS(X)                                                                     \
  X(FcBool, FcCharSetAddChar, (FcCharSet * fcs, FcChar32 ucs4), (fcs, ucs4), FcFalse)                     \
  X(FcCharSet*, FcCharSetCreate, (void), (), nullptr)                                                      \
  X(void, FcCharSetDestroy, (FcCharSet * fcs), (fcs), void())                                              \
  X(void, FcConfigDestroy, (FcConfig * config), (config), void())                                          \
  X(FcStrList*, FcConfigGetCacheDirs, (FcConfig * config), (config), nullptr)                              \
  X(FcStrList*, FcConfigGetConfigDirs, (FcConfig * config), (config), nullptr)                             \
  X(FcStrList*, FcConfigGetConfigFiles, (FcConfig * config), (config), nullptr)                            \
  X(FcStrList*, FcConfigGetFontDirs, (FcConfig * config), (config), nullptr)                               \
  X(FcFontSet*, FcFontList, (FcConfig * config, FcPattern * p, FcObjectSet * os), (config, p, os), nullptr) \
  X(void, FcFontSetDestroy, (FcFontSet * s), (s), void())                                                  \
  X(FcConfig*, FcInitLoadConfigAndFonts, (void), (), nullptr)                                              \
  X(FcLangResult, FcLangSetHasLang, (const FcLangSet* ls, const FcChar8* lang), (ls, lang), FcLangDifferentLang) \
  X(FcObjectSet*, FcObjectSetVaBuild, (const char* first, va_list va), (first, va), nullptr)              \
  X(void, FcObjectSetDestroy, (FcObjectSet * os), (os), void())                                            \
  X(FcBool, FcPatternAddCharSet, (FcPattern * p, const char* object, const FcCharSet* c), (p, object, c), FcFalse) \
  X(FcBool, FcPatternAddString, (FcPattern * p, const char* object, const FcChar8* s), (p, object, s), FcFalse) \
  X(FcPattern*, FcPatternCreate, (void), (), nullptr)                                                      \
  X(void, FcPatternDestroy, (FcPattern * p), (p), void())                                                  \
  X(FcResult, FcPatternGetInteger, (const FcPattern* p, const char* object, int n, int* i), (p, object, n, i), \
    FcResultNoMatch)                                                                                       \
  X(FcResult, FcPatternGetLangSet, (const FcPattern* p, const char* object, int n, FcLangSet** ls),       \
    (p, object, n, ls), FcResultNoMatch)                                                                   \
  X(FcResult, FcPatternGetString, (const FcPattern* p, const char* object, int n, FcChar8** s), (p, object, n, s), \
    FcResultNoMatch)                                                                                       \
  X(void, FcStrListDone, (FcStrList * list), (list), void())                                               \
  X(FcChar8*, FcStrListNext, (FcStrList * list), (list), nullptr)

#define MIRA_FONTCONFIG_FORWARD(ret, name, params, args, fallback)                \
  extern "C" ret name params {                                                    \
    using Entry = ret(*) params;                                                  \
    static const Entry entry = reinterpret_cast<Entry>(Resolve(#name));           \
    if (!entry) return fallback;                                                  \
    return entry args;                                                            \
  }

MIRA_FONTCONFIG_ENTRY_POINTS(MIRA_FONTCONFIG_FORWARD)

// The one variadic call, through the library's form taking the list.
extern "C" FcObjectSet* FcObjectSetBuild(const char* first, ...) {
  va_list va;
  va_start(va, first);
  FcObjectSet* set = FcObjectSetVaBuild(first, va);
  va_end(va);
  return set;
}
