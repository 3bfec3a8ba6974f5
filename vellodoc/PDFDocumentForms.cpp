// Form detection and document scripts: XFA (and whether it renders dynamically), AcroForm fields,
// forms made by the Formhaven service, the document-level scripts run at open, and NeedAppearances.
#include "vellodoc/EngineEntry.h"
#include "vellodoc/PDFDocument.h"

#include "vellodoc/ElementText.h"
#include "vellodoc/ErrorMessage.h"
#include "platform/defaults/UserDefaults.h"
#include "velloria/io/DataBlockStream.h"
#include "velloria/objectstore/Dictionary.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/StreamData.h"
#include "velloria/objectstore/Store.h"
#include "velloria/objectstore/TextString.h"
#include "velloria/runtime/ApplicationContext.h"
#include "velloria/runtime/ContextLock.h"
#include "velloria/runtime/Error.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace vellodoc {

using velloria::pdf::store::Array;
using velloria::pdf::store::Dictionary;
using velloria::pdf::store::Object;

namespace {

// Turns a missing store, the state before the stream's length is known, into an engine error. Call
// it inside a try block: the handlers here report it as a warning and leave the neutral result
// standing.
velloria::pdf::store::Store& requireStore(velloria::pdf::store::Store* s) {
  if (!s) velloria::ThrowRuntimeError(velloria::kVellorRuntimeOperationErr);
  return *s;
}

// Empty when the catalog has no /AcroForm. Callers test for that first, since a document without a
// form is an ordinary case and not an error.
velloria::pdf::store::Optional<Dictionary> acroForm(velloria::pdf::store::Store& s) {
  return velloria::pdf::document::GetCatalog(s).GetOptionalDictionary("AcroForm");
}

// substr stops at the end of the text, so a text shorter than the prefix compares unequal and
// "Talvo" doesn't match "TalvoFormhaven". The null test has to come before view().
bool startsWith(const vqt::String& text, std::string_view prefix) {
  return !text.isNull() && text.view().substr(0, prefix.size()) == prefix;
}

// Whether the XFA packet asks for dynamic rendering (<dynamicRender>required</dynamicRender>).
bool rendersDynamically(const Dictionary& packet) {
  const velloria::data_io::DataBlockStreamRef data = velloria::pdf::store::OpenStream(packet);
  vqt::String text;
  return findElementText(data.get(), vqt::String("dynamicRender"), text) && !text.isNull() && text.view() == "required";
}

}  // namespace

bool PDFDocument::isXFAForm(bool* dynamic) {
  if (dynamic) *dynamic = false;
  bool answer = false;
  try {
    EngineEntry entry;
    velloria::pdf::store::Store& s = requireStore(store());
    const auto form = acroForm(s);
    if (!form) return false;
    const Object xfa = form->Get("XFA");
    // Settled before any packet is opened: if reading one throws further down, the method still
    // answers true, with dynamic left false and a warning reported.
    answer = xfa.IsArray() || xfa.IsStream();
    // A caller that passes null, as hasAcroFormFields does, is finished here without any packet
    // being read.
    if (!answer || !dynamic) return answer;
    if (xfa.IsStream()) {
      *dynamic = rendersDynamically(xfa.AsDictionary());
      return answer;
    }
    // Pairs of a packet name and its stream. Packet names of an encrypted document may not read
    // as stored: every packet is examined then.
    const bool encrypted = s.GetTrailer().GetOptionalDictionary("Encrypt").has_value();
    const Array packets = xfa.AsArray();
    // The bound i + 1 < Count() leaves out a trailing name that has no packet: with 5 entries i
    // takes 0 and 2, and entry 4 is ignored. The loop stops at the first packet that asks for
    // dynamic rendering, so a later one can't reset the flag.
    for (size_t i = 0; i + 1 < packets.Count() && !*dynamic; i += 2) {
      const auto name = packets.GetRequiredString(i).bytes();
      const Object packet = packets.Get(i + 1);
      // A pair without a stream ends the whole examination, whatever its name; the handler below
      // then returns the answer already found.
      if (!packet.IsStream()) velloria::ThrowRuntimeError(velloria::kVellorRuntimeCorruptDataErr);
      if (encrypted || std::string_view(reinterpret_cast<const char*>(name.data()), name.size()) == "config")
        *dynamic = rendersDynamically(packet.AsDictionary());
    }
  } catch (...) {
    reportCurrentException(nullptr, "PDFDocument::isXFAForm", kWarning, nullptr);
  }
  return answer;
}

bool PDFDocument::hasAcroFormFields() {
  // An XFA form's fields are its XFA data's, not the AcroForm's.
  if (isXFAForm(nullptr)) return false;
  try {
    EngineEntry entry;
    const auto form = acroForm(requireStore(store()));
    if (!form) return false;
    const auto fields = form->GetOptionalArray("Fields");
    // An empty /Fields array counts as having no fields, the same as an absent one.
    return fields && fields->Count() > 0;
  } catch (...) {
    reportCurrentException(nullptr, "PDFDocument::hasAcroFormFields", kWarning, nullptr);
    return false;
  }
}

// Two marks in the XMP metadata are tried in turn: a submission URL with the configured prefix,
// then the creator tool's name. Either one is enough.
bool PDFDocument::isFormhavenForm() {
  try {
    EngineEntry entry;
    const Dictionary catalog = velloria::pdf::document::GetCatalog(requireStore(store()));
    const Object metadata = catalog.Get("Metadata");
    if (!metadata.IsStream()) return false;
    velloria::data_io::DataBlockStreamRef data;
    try {
      data = velloria::pdf::store::OpenStream(metadata.AsDictionary());
    } catch (const velloria::error& e) {
      // Metadata that can't be opened just means the form isn't recognised, so no warning is
      // given. Running out of memory says nothing about the file, so it goes on to the outer
      // handler and is reported.
      if (e.code == velloria::kVellorRuntimeOutOfMemoryErr) throw;
      return false;
    }
    // A stored preference replaces the built-in prefix; the default applies only when the key has
    // no value.
    const std::string prefix = mira::platform::UserDefaults::Standard()
                                   .StringForKey(kFormhavenSubmitPrefixKey)
                                   .value_or(kDefaultFormhavenSubmitPrefix);
    vqt::String text = vqt::String::empty();
    if (findElementText(data.get(), vqt::String("qvxr:submitURL"), text) && startsWith(text, prefix)) return true;
    // The first search has read through the stream, so without the rewind the second would miss an
    // element that stands earlier. The text is cleared as well, so that nothing found by the first
    // search is compared again.
    data->Rewind();
    text = vqt::String::empty();
    return findElementText(data.get(), vqt::String("xmp:CreatorTool"), text) && startsWith(text, "TalvoFormhaven");
  } catch (...) {
    reportCurrentException(nullptr, "PDFDocument::isFormhavenForm", kWarning, nullptr);
    return false;
  }
}

// Errors are caught here, so the caller goes on with whatever bytes arrived before the failure.
// Bytes already in the vector count towards the limit.
void PDFDocument::getStreamDataFromStream(velloria::data_io::DataBlockStream& data, std::vector<uint8_t>& bytes) {
  try {
    for (;;) {
      const velloria::data_io::DataBlockRef block = data.NextBlock();
      if (!block || block->size == 0) return;
      // The min keeps the subtraction from wrapping when the vector is already over the limit;
      // room is then 0.
      const size_t room = kMaxScriptBytes - std::min(kMaxScriptBytes, bytes.size());
      bytes.insert(bytes.end(), block->data, block->data + std::min<size_t>(room, block->size));
      // A block that fills the room exactly is no overflow. With 216 bytes of room, a block of 216
      // is taken whole and reading goes on, while one of 4096 adds 216 bytes, warns and stops.
      if (block->size > room) {
        reportMethodError(nullptr, "W_PDF_STREAM_TOO_LONG", "PDFDocument::getStreamDataFromStream");
        return;
      }
    }
  } catch (...) {
    reportCurrentException(nullptr, "PDFDocument::getStreamDataFromStream", kWarning, nullptr);
  }
}

std::vector<uint8_t> PDFDocument::readTextString(std::span<const uint8_t> bytes) {
  const std::string text = velloria::pdf::store::TextStringToUTF8(bytes);
  return std::vector<uint8_t>(text.begin(), text.end());
}

vqt::String PDFDocument::getDocOpenJS() {
  std::string scripts;
  // Pieces are appended whole while they fit; a piece that would pass the limit ends the scripts.
  auto append = [&](std::string_view piece) {
    // scripts never grows past kMaxScriptBytes, so this difference can't wrap. The size tested is
    // that of the UTF-8 text, which can be longer than the stored bytes it was converted from.
    if (piece.size() > kMaxScriptBytes - scripts.size()) {
      reportMethodError(nullptr, "W_PDF_SCRIPTS_TOO_LONG", "PDFDocument::getDocOpenJS");
      return false;
    }
    scripts.append(piece);
    return true;
  };
  try {
    EngineEntry entry;
    const Dictionary catalog = velloria::pdf::document::GetCatalog(requireStore(store()));
    const auto names = catalog.GetOptionalDictionary("Names");
    if (!names) return vqt::String::empty();
    const auto javascript = names->GetOptionalDictionary("JavaScript");
    if (!javascript) return vqt::String::empty();
    const auto list = javascript->GetOptionalArray("Names");
    if (!list) return vqt::String::empty();
    for (size_t i = 0; i < list->Count(); ++i) {
      const Object action = list->Get(i);
      // The array alternates script names with their actions, so this test also passes over the
      // names.
      if (!action.IsDictionary()) continue;
      const Object js = action.AsDictionary().Get("JS");
      bool fits = true;
      if (js.IsString()) {
        fits = append(velloria::pdf::store::TextStringToUTF8(js.AsString()));
      } else if (js.IsStream()) {
        std::vector<uint8_t> bytes;
        // A stream cut at the limit or broken off by a read error still contributes the part that
        // was read. A stream that can't be opened at all throws to the handler below, which ends
        // the collection.
        getStreamDataFromStream(*velloria::pdf::store::OpenStream(js.AsDictionary()), bytes);
        const std::vector<uint8_t> text = readTextString(bytes);
        fits = append(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
      }
      if (!fits) break;
    }
  } catch (...) {
    reportCurrentException(nullptr, "PDFDocument::getDocOpenJS", kWarning, nullptr);
  }
  // Also reached after an exception, so the scripts gathered before it are still returned. The
  // result is never null: no scripts and an early failure both give the empty string.
  return scripts.empty() ? vqt::String::empty() : vqt::String(scripts.data(), scripts.size());
}

bool PDFDocument::needAppearances() {
  try {
    EngineEntry entry;
    const auto form = acroForm(requireStore(store()));
    // A form without the key reads as false, as does a document without a form.
    return form && form->GetBoolean("NeedAppearances", false);
  } catch (...) {
    reportCurrentException(nullptr, "PDFDocument::needAppearances", kWarning, nullptr);
    return false;
  }
}

void PDFDocument::deleteNeedAppearancesKey() {
  try {
    EngineEntry entry;
    auto form = acroForm(requireStore(store()));
    // Only a key that is there is removed: an absent one leaves nothing to save.
    if (form && !form->Get("NeedAppearances").IsNull()) form->Remove("NeedAppearances");
  } catch (...) {
    reportCurrentException(nullptr, "PDFDocument::deleteNeedAppearancesKey", kWarning, nullptr);
  }
}

void PDFDocument::setNeedAppearances() {
  try {
    EngineEntry entry;
    auto form = acroForm(requireStore(store()));
    // The key is written even if it is already true. A document without a form is left alone, and
    // no form dictionary is created for it.
    if (form) form->SetBoolean("NeedAppearances", true);
  } catch (...) {
    reportCurrentException(nullptr, "PDFDocument::setNeedAppearances", kWarning, nullptr);
  }
}

}  // namespace vellodoc
