#include "velloria/pdf/text/EmbeddedFontProgram.h"

#include "velloria/io/DataStoreFromStream.h"
#include "velloria/objectstore/StreamData.h"
#include "velloria/pdf/text/PDFFont.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::text {

bool LoadEmbeddedFontProgram(PDFFont& font, std::shared_ptr<fonts::Font>& program,
                             const store::Dictionary& descriptor, bool wantCMap) {
  for (const char* key : {"FontFile", "FontFile2", "FontFile3"}) {
    const store::Object file = descriptor.Get(key);
    if (!file.IsStream()) continue;
    program.reset();
    try {
      const store::Dictionary stream = file.AsDictionary();
      auto data = std::make_shared<data_io::DataStoreFromStream>(store::GetDecodedStream(stream));
      const bool preload = stream.Has("Filter");
      fonts::CreateFontProgram(program, fonts::DetectFontProgramKind(data), data, preload);
    } catch (const error& e) {
      // A stream that cannot be decoded is a rejected font file like a corrupt program; running out
      // of memory is not the file's fault and goes on to the caller.
      if (e.Is(kVellorRuntimeDomain, kVellorRuntimeOutOfMemoryErr)) throw;
      program.reset();
    }
    if (program && program->IsUsable() && (!wantCMap || program->HasCMap())) return true;
    program.reset();
    font.set_file_failed();
  }
  return false;
}

}  // namespace velloria::pdf::text
