// Document metadata by Dublin Core element name, from the information dictionary, or from the
// encryption dictionary while the document cannot be read without a password.
#include "vellodoc/PDFDocument.h"

#include "vellodoc/ErrorMessage.h"
#include "velloria/objectstore/Dictionary.h"
#include "velloria/objectstore/Store.h"
#include "velloria/objectstore/TextString.h"
#include "velloria/runtime/ApplicationContext.h"
#include "velloria/runtime/ContextLock.h"
#include "velloria/runtime/Error.h"

#include <string_view>

namespace vellodoc {

using velloria::pdf::store::Dictionary;
using velloria::pdf::store::Object;

zq::String PDFDocument::getMetadata(const zq::String& element, int index, zq::String* second) {
  // Before the stream's length is known there is nothing to read; a locked document answers from
  // its encryption dictionary.
  if (index >= 1 || !store()) return zq::String();
  if (second) *second = zq::String();
  if (element.isNull()) return zq::String();
  const std::string_view name = element.view();
  const char* key = name == "DC.title" ? "Title" : name == "DC.creator" ? "Author" : name == "DC.date" ? "CreationDate" : nullptr;
  return key ? getInfoOrEncryptionDictMetadata(key) : zq::String();
}

zq::String PDFDocument::getInfoOrEncryptionDictMetadata(const char* key) {
  try {
    velloria::EngineLock lock(&velloria::SharedApplicationContext());
    velloria::pdf::store::Store& s = *store();
    // A handler that already grants access (the password given, or none needed) is kept.
    const bool access = s.Authenticate("");
    const Dictionary trailer = s.GetTrailer();
    const auto source = trailer.GetOptionalDictionary(access ? "Info" : "Encrypt");
    if (!source) return zq::String();
    const auto value = source->GetOptionalString(key);
    if (!value) return zq::String();
    const std::string text = velloria::pdf::store::TextStringToUTF8(*value);
    return zq::String(text);
  } catch (...) {
    reportCurrentException(nullptr, "PDFDocument::getInfoOrEncryptionDictMetadata", kWarning, nullptr);
    return zq::String();
  }
}

}  // namespace vellodoc
