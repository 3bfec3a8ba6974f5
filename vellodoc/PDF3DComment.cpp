/*
 * Supplies the properties of a 3D annotation and copies its model stream into a temporary file
 * kept by the host. Both jobs start from the annotation's /3DD dictionary and recognise two
 * formats, U3D and PRC. The copy drives the host's client in a fixed order: createTempFile once,
 * appendToTempFile for the pieces, then an append of zero bytes that ends the file. Failures while
 * the model is read are reported here and not passed on to the caller.
 */
#include "vellodoc/PDF3DComment.h"

#include "vellodoc/EngineEntry.h"
#include "vellodoc/ErrorMessage.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFMarkupComments.h"
#include "velloria/io/DataBlockStream.h"
#include "velloria/objectstore/StreamData.h"
#include "velloria/runtime/Error.h"
#include "zq/Dict.h"
#include "zq/String.h"

#include <algorithm>
#include <string>

namespace vellodoc {

using velloria::pdf::store::Dictionary;
using velloria::pdf::store::Object;

namespace {

// A prefix the host's folder can take as the start of a plain file name.
bool usablePrefix(std::string_view prefix) {
  return prefix.find('/') == std::string_view::npos && prefix.find('\\') == std::string_view::npos &&
         prefix.find("..") == std::string_view::npos && prefix.find('\0') == std::string_view::npos;
}

}  // namespace

// The entry made here spans all the getters, and get3DSubtype makes another inside it, so entries
// have to nest.
void PDF3DComment::getProperties(vqt::Dict& properties) {
  if (properties.isNull() || !document()) return;
  EngineEntry entry;
  getRect(properties);
  getTitle(properties);
  getModDate(properties);
  getIntent(properties);
  getFlags(properties);
  get3DSubtype(properties);
}

void PDF3DComment::getProperty(vqt::Dict& properties, int id) {
  if (id == zqdoc::kProp3DMarker) {
    get3DSubtype(properties);
    return;
  }
  PDFComment::getProperty(properties, id);
}

void PDF3DComment::get3DSubtype(vqt::Dict& properties) {
  if (properties.isNull() || !document()) return;
  try {
    EngineEntry entry;
    const Dictionary model = dictionary().GetRequiredDictionary("3DD");
    const auto annotSubtype = dictionary().GetOptionalName("Subtype");
    const std::string_view format = model.GetRequiredName("Subtype").bytes();
    std::string value;
    // The model's format decides only whether there is a value; the text returned is the
    // annotation's own subtype. In other cases the property is still set, to the empty string.
    if (annotSubtype && (format == "U3D" || format == "PRC")) value = std::string(annotSubtype->bytes());
    properties.set(vqt::Value::fromInt(zqdoc::kProp3DMarker), vqt::String(value.data(), value.size()));
  } catch (...) {
    reportCurrent("PDF3DComment::get3DSubtype", kWarning);
  }
}

zq::String PDF3DComment::exportDataToTempFile(const zq::String& key, const zq::String& prefix, int counter) {
  if (key.isNull()) return {};
  return export3DFileDataToTempFile(prefix, counter);
}

zq::String PDF3DComment::export3DFileDataToTempFile(const zq::String& prefix, int counter) {
  PDFDocument* doc = document();
  if (!doc || !doc->client()) return {};
  try {
    EngineEntry entry;
    const Dictionary model = dictionary().GetRequiredDictionary("3DD");
    const std::string_view format = model.GetRequiredName("Subtype").bytes();
    std::string name;
    // For a U3D model, prefix "ab" gives "ab$temp3D.u3d" and ignores the counter; a null prefix
    // with counter 7 gives "temp3D7.u3d".
    if (!prefix.isNull()) {
      // The prefix names a file in the host's folder, never a path out of it.
      if (!usablePrefix(prefix.view())) velloria::ThrowRuntimeError(velloria::kVellorRuntimeCorruptDataErr);
      name.append(prefix.view()).append("$temp3D");
    } else {
      name.append("temp3D").append(std::to_string(counter));
    }
    if (format == "U3D") {
      name.append(".u3d");
    } else if (format == "PRC") {
      name.append(".prc");
    } else {
      return {};
    }
    // Tested with the extension in place and before the host creates anything. The suffixes take
    // 11 bytes, so a prefix may have at most 244.
    if (name.size() > kMaxNameLength) velloria::ThrowRuntimeError(velloria::kVellorRuntimeLimitErr);
    doc->client()->createTempFile(zq::String(name));
    const velloria::data_io::DataBlockStreamRef data = velloria::pdf::store::OpenStream(model);
    velloria::data_io::DataBlockRef block;
    size_t used = 0;
    bool ended = false;
    for (;;) {
      // Looked up again for each piece, since host code ran in between. Stopping here leaves the
      // pieces already appended in the file, and the caller gets no name.
      zqdoc::DocumentClient* client = document() ? document()->client() : nullptr;
      if (!client || client->canContinue(5) != 1) return {};
      if (!ended && (!block || used == block->size)) {
        block = data->NextBlock();
        used = 0;
        if (!block || block->size == 0) {
          block.reset();
          ended = true;
        }
      }
      // A block of 5000 bytes goes out as 2048, 2048 and 904 before the next block is fetched.
      const size_t n = block ? std::min<size_t>(kPieceSize, block->size - used) : 0;
      client->appendToTempFile(n ? block->data + used : nullptr, static_cast<int>(n));
      // The name is returned only after the empty append, which an empty model gets too.
      if (n == 0) return zq::String(name);
      used += n;
    }
  } catch (...) {
    reportCurrent("PDF3DComment::export3DFileDataToTempFile", kError);
  }
  return {};
}

}  // namespace vellodoc
