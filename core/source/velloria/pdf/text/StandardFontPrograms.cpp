/*
 * Finds, loads and shares installed font programs that stand for the fourteen standard fonts.
 * CreateStandardFontProgram looks in a process-wide table first, loads the face on a miss with the
 * mutex released, and then stores the outcome, null included. StandardIndexOfProgram searches the
 * same table by address, so it recognises only the objects handed out from there.
 */
#include "velloria/pdf/text/StandardFontPrograms.h"

#include <array>
#include <mutex>

#include "platform/fonts/SystemFonts.h"
#include "velloria/io/FileDataStore.h"
#include "velloria/pdf/text/Encodings.h"
#include "velloria/pdf/text/StandardFonts.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::text {

namespace {

// The position is the standard-font index, so the order must agree with the indices in the name,
// metrics and width tables.
const StandardFontFace kFaces[14] = {
    {"Nimbus Mono PS", "Regular"},      {"Nimbus Mono PS", "Bold"},
    {"Nimbus Mono PS", "Italic"},       {"Nimbus Mono PS", "Bold Italic"},
    {"Nimbus Sans", "Regular"},         {"Nimbus Sans", "Bold"},
    {"Nimbus Sans", "Italic"},          {"Nimbus Sans", "Bold Italic"},
    {"Nimbus Roman", "Regular"},        {"Nimbus Roman", "Bold"},
    {"Nimbus Roman", "Italic"},         {"Nimbus Roman", "Bold Italic"},
    {"Standard Symbols PS", "Regular"}, {"D050000L", "Regular"},
};

std::shared_ptr<fonts::Font> LoadFace(const StandardFontFace& face) {
  const auto file = mira::platform::fonts::FindFontFile(face.family, face.style);
  if (!file) return nullptr;
  std::shared_ptr<fonts::Font> program;
  try {
    data_io::DataStoreRef data = data_io::FileDataStore::Open(file->path);
    fonts::CreateFontProgram(program, fonts::DetectFontProgramKind(data), data, true);
  } catch (const error& e) {
    // Running out of memory says nothing about the face, so it passes on and the caller leaves
    // `tried` unset; a later request loads again. Other engine errors count as an unreadable face
    // and give null.
    if (e.Is(kVellorRuntimeDomain, kVellorRuntimeOutOfMemoryErr)) throw;
    return nullptr;
  }
  if (program && !program->IsUsable()) program.reset();
  return program;
}

}  // namespace

const StandardFontFace& GetStandardFontFace(int32_t index) {
  // An index outside 0..13 gives the regular Nimbus Sans face, whereas CreateStandardFontProgram
  // returns null for it.
  return kFaces[index >= 0 && index < 14 ? index : 4];
}

namespace {
// The programs loaded so far, for the life of the process.
struct LoadedPrograms {
  std::mutex mutex;
  std::array<std::shared_ptr<fonts::Font>, 14> programs;
  // Tells a face that failed to load from one not yet requested, since both have a null program. A
  // failed face is not looked for again in this process.
  std::array<bool, 14> tried{};
};
LoadedPrograms& Loaded() {
  static LoadedPrograms loaded;
  return loaded;
}
}  // namespace

std::shared_ptr<fonts::Font> CreateStandardFontProgram(int32_t index) {
  if (index < 0 || index >= 14) return nullptr;
  LoadedPrograms& loaded = Loaded();
  {
    std::lock_guard<std::mutex> lock(loaded.mutex);
    if (loaded.tried[index]) return loaded.programs[index];
  }
  // Loading reads the font file through a data store, which takes the engine lock: never under this
  // mutex, which threads inside the engine take too. When two threads load one face, the first
  // stored wins.
  std::shared_ptr<fonts::Font> program = LoadFace(kFaces[index]);
  std::lock_guard<std::mutex> lock(loaded.mutex);
  // Tests `tried` again because another thread may have finished while the mutex was free. Keeping
  // the first program means all callers share one address, which StandardIndexOfProgram depends
  // on.
  if (!loaded.tried[index]) {
    loaded.programs[index] = std::move(program);
    loaded.tried[index] = true;
  }
  return loaded.programs[index];
}

int32_t StandardIndexOfProgram(const fonts::Font& program) {
  LoadedPrograms& loaded = Loaded();
  std::lock_guard<std::mutex> lock(loaded.mutex);
  for (int32_t i = 0; i < 14; ++i) {
    if (loaded.programs[i].get() == &program) return i;
  }
  return 14;
}

const char* const* StandardFontBuiltinEncoding(int32_t index) {
  if (index == kSymbolFont) return SymbolEncodingGlyphNames();
  if (index == kZapfDingbatsFont) return ZapfDingbatsEncodingGlyphNames();
  return nullptr;
}

}  // namespace velloria::pdf::text
