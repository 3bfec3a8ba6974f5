/*
 * Turns recorded entries back into consumer calls and builds the two kinds of entry that need
 * dictionary lookups. The Play methods pass an entry's stored fields on to the DLConsumer and
 * ignore the reader. The builders read an ExtGState or a marked-content property list once, while
 * the display list is being filled, and store plain values with has-flags beside them. Entries,
 * copied names and dash arrays are allocated from the list's heap, so they share its lifetime.
 * Malformed values end in a corrupt-data error, which the caller has to handle.
 */
#include "velloria/content/DLEntry.h"

#include <cstring>

#include "velloria/content/ExtGState.h"
#include "velloria/content/MarkedContent.h"
#include "velloria/content/PageDisplayList.h"
#include "velloria/objectstore/Dictionary.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::content {

namespace {

[[noreturn]] void Corrupt() { ThrowRuntimeError(kVellorRuntimeCorruptDataErr); }

// Accepts 32-bit integers and reals only; a 64-bit integer fails here, which is why the dash phase
// below has its own test.
float Number(const store::Object& o) {
  if (!o.IsInteger() && !o.IsReal()) Corrupt();
  return o.NumberValue();
}

const char* CopyText(TransientHeap& heap, std::string_view s) {
  auto* copy = static_cast<char*>(heap.Allocate(s.size() + 1, 1));
  std::memcpy(copy, s.data(), s.size());
  copy[s.size()] = '\0';
  return copy;
}

// The position in this table is the code that BlendModeCode returns and consumers receive, so the
// order must not change: "Normal" is 0, "Multiply" 1, "Luminosity" 15.
constexpr std::string_view kBlendModes[] = {"Normal",     "Multiply",  "Screen",    "Overlay",
                                            "Darken",     "Lighten",   "ColorDodge", "ColorBurn",
                                            "HardLight",  "SoftLight", "Difference", "Exclusion",
                                            "Hue",        "Saturation", "Color",     "Luminosity"};

}  // namespace

void TextShowDLEntry::Play(DLConsumer& consumer, DLReader&) {
  if (nextLine_) consumer.NextLine();
  consumer.ShowText(bytes_, length_, bounds_);
}

// Both spacings are set before the line move and the show, so they are in force for this string,
// and they stay set in the consumer afterwards.
void TextNextLineAndShowWithSpacingDLEntry::Play(DLConsumer& consumer, DLReader&) {
  consumer.SetWordSpacing(wordSpacing_);
  consumer.SetCharSpacing(charSpacing_);
  consumer.NextLine();
  consumer.ShowText(bytes_, length_, bounds_);
}

void TextArrayShowDLEntry::Play(DLConsumer& consumer, DLReader&) { consumer.ShowTextArray(items_, count_, bounds_); }

void BeginMarkedContentDLEntry::Play(DLConsumer& consumer, DLReader&) {
  consumer.BeginMarkedContent(hasMCID, figure, mcid, structParents, structureStore, ocName);
}

void SetFromExtGStateDLEntry::Play(DLConsumer& consumer, DLReader&) { consumer.SetFromExtGState(settings); }

// A key that merely restates the default does not count: BM Normal (code 0) or an alpha of exactly
// 1 gives false, while ca 0.5 gives true.
bool SetFromExtGStateDLEntry::ChangesTransparency() const {
  return (settings.hasBlendMode && settings.blendMode != 0) || (settings.hasStrokeAlpha && settings.strokeAlpha != 1) ||
         (settings.hasFillAlpha && settings.fillAlpha != 1);
}

int32_t BlendModeCode(std::string_view name) {
  for (int32_t i = 0; i < 16; ++i)
    if (kBlendModes[i] == name) return i;
  return -1;
}

uint8_t RenderingIntentCode(std::string_view name) {
  if (name == "AbsoluteColorimetric") return 3;
  if (name == "Saturation") return 2;
  if (name == "Perceptual") return 0;
  return 1;
}

// Each key that is absent or null leaves its has-flag false and its default in place, so playback
// can tell "not mentioned" from "set to the default". The dictionary is not needed again for these
// values, except that the font is kept as a reference.
SetFromExtGStateDLEntry* BuildExtGStateEntry(document::PageDisplayList& list, const store::Dictionary& gs,
                                             std::string_view name) {
  TransientHeap& heap = list.heap();
  auto* entry = heap.New<SetFromExtGStateDLEntry>();
  ExtGStateSettings& s = entry->settings;
  s.name = CopyText(heap, name);
  store::Object v;
  if (!(v = gs.Get("LW")).IsNull()) {
    s.lineWidth = Number(v);
    s.hasLineWidth = true;
  }
  if (!(v = gs.Get("LC")).IsNull()) {
    s.lineCap = v.IntegerValue();
    s.hasLineCap = true;
  }
  if (!(v = gs.Get("LJ")).IsNull()) {
    s.lineJoin = v.IntegerValue();
    s.hasLineJoin = true;
  }
  if (!(v = gs.Get("ML")).IsNull()) {
    s.miterLimit = Number(v);
    s.hasMiterLimit = true;
  }
  if (!(v = gs.Get("D")).IsNull()) {
    store::Array d = v.AsArray();
    if (d.Count() < 2) Corrupt();
    store::Array elements = d.Get(0).AsArray();
    const size_t n = elements.Count();
    // An empty array still gets room for one float, so the allocation is never for zero bytes;
    // dashCount stays 0.
    auto* dash = static_cast<float*>(heap.Allocate(sizeof(float) * (n ? n : 1), alignof(float)));
    float sum = 0;
    for (size_t i = 0; i < n; ++i) {
      dash[i] = Number(elements.Get(i));
      if (dash[i] < 0) Corrupt();
      sum += dash[i];
    }
    // A pattern with elements must advance: [0 0] is rejected, [3 0] passes, and the empty array
    // is allowed.
    if (n > 0 && sum == 0) Corrupt();
    store::Object phase = d.Get(1);
    if (!phase.IsNumber() && !phase.IsInt64()) Corrupt();
    s.dashPhase = phase.IsInt64() ? static_cast<float>(phase.Int64Value()) : phase.NumberValue();
    s.dash = dash;
    s.dashCount = static_cast<uint32_t>(n);
    s.hasDash = true;
  }
  if (!(v = gs.Get("RI")).IsNull()) {
    s.renderingIntent = RenderingIntentCode(v.NameValue());
    s.hasRenderingIntent = true;
  }
  // The lowercase key is fetched first because OP falls back on it: OP alone sets both stroke and
  // fill overprint, while an op that is present keeps its own value.
  const store::Object fillOverprint = gs.Get("op");
  if (!fillOverprint.IsNull()) {
    s.fillOverprint = fillOverprint.BooleanValue();
    s.hasFillOverprint = true;
  }
  if (!(v = gs.Get("OP")).IsNull()) {
    s.strokeOverprint = v.BooleanValue();
    s.hasStrokeOverprint = true;
    if (fillOverprint.IsNull()) {
      s.fillOverprint = s.strokeOverprint;
      s.hasFillOverprint = true;
    }
  }
  if (!(v = gs.Get("BM")).IsNull()) {
    int32_t mode = -1;
    if (v.IsArray()) {
      store::Array a = v.AsArray();
      for (size_t i = 0; i < a.Count(); ++i) {
        const int32_t code = BlendModeCode(a.Get(i).NameValue());
        // The first recognised name in the array wins and later ones are ignored: [/Foo /Multiply
        // /Screen] gives code 1.
        if (mode < 0 && code >= 0) mode = code;
      }
    } else {
      mode = BlendModeCode(v.NameValue());
    }
    // An unrecognised mode, or an array without a known name, becomes Normal and is still marked
    // as set, so it replaces whatever mode was in force.
    s.blendMode = mode < 0 ? 0 : mode;
    s.hasBlendMode = true;
  }
  if (!(v = gs.Get("AIS")).IsNull()) {
    s.alphaIsShape = v.BooleanValue();
    s.hasAlphaIsShape = true;
  }
  if (!(v = gs.Get("ca")).IsNull()) {
    s.fillAlpha = Number(v);
    s.hasFillAlpha = true;
  }
  if (!(v = gs.Get("CA")).IsNull()) {
    s.strokeAlpha = Number(v);
    s.hasStrokeAlpha = true;
  }
  if (!(v = gs.Get("Font")).IsNull()) {
    store::Array f = v.AsArray();
    if (f.Count() < 2) Corrupt();
    // The font must be an indirect reference. It is stored unresolved, together with the store it
    // belongs to, because the reference alone does not say where to look it up.
    store::Object ref = f.GetDirect(0);
    if (!ref.IsReference()) Corrupt();
    s.font = ref.ReferenceValue();
    s.fontDocument = gs.store();
    s.fontSize = Number(f.Get(1));
    s.hasFont = true;
  }
  // Only the presence of the key is recorded; the consumer learns that a soft mask entry exists,
  // not what it holds.
  if (!gs.Get("SMask").IsNull()) {
    s.softMask = true;
    s.hasSoftMask = true;
  }
  if (!(v = gs.Get("TK")).IsNull()) {
    s.textKnockout = v.BooleanValue();
    s.hasTextKnockout = true;
  }
  return entry;
}

// The properties operand comes in three forms: null, an inline dictionary, or a name to be looked
// up in the resources. Any other type is corrupt.
BeginMarkedContentDLEntry* BuildMarkedContentEntry(document::PageDisplayList& list, const store::Object& tag,
                                                   const store::Object& properties) {
  TransientHeap& heap = list.heap();
  auto* e = heap.New<BeginMarkedContentDLEntry>();
  e->figure = tag.IsName() && tag.NameValue() == "Figure";
  if (properties.IsNull()) return e;
  ContentRecord& record = list.record();
  if (properties.IsDictionary()) {
    store::Object mcid = properties.AsDictionary().Get("MCID");
    if (mcid.IsInteger()) {
      e->hasMCID = true;
      e->mcid = mcid.IntegerValue();
      store::Object sp = record.ContentDictionary().Get("StructParents");
      if (sp.IsNull()) {
        // An inline MCID counts only when the content dictionary has StructParents; without it the
        // number stays in mcid but hasMCID is false.
        e->hasMCID = false;
      } else {
        e->structParents = sp.IntegerValue();
      }
      Optional<Dictionary> further = record.FurtherDictionary();
      // The further dictionary's store takes precedence over the list's own document.
      e->structureStore = further ? further->store() : list.document();
    }
    return e;
  }
  if (!properties.IsName()) Corrupt();
  const std::string_view name = properties.NameValue();
  // For OC the name is kept as it is, without a lookup in Properties, so this branch must come
  // before the resource search.
  if (tag.IsName() && tag.NameValue() == "OC") {
    e->ocName = CopyText(heap, name);
    return e;
  }
  Optional<Dictionary> resources = record.Resources();
  if (!resources) return e;
  store::Object category = resources->Get("Properties");
  if (category.IsNull()) return e;
  if (!category.IsDictionary()) Corrupt();
  store::Object plist = category.AsDictionary().Get(name);
  // A property list that is not found gives a plain entry rather than an error, so the begin and
  // end operators stay balanced during playback.
  if (plist.IsNull()) return e;
  if (!plist.IsDictionary()) Corrupt();
  store::Object mcid = plist.AsDictionary().Get("MCID");
  if (mcid.IsInteger()) {
    e->hasMCID = true;
    e->mcid = mcid.IntegerValue();
    // Unlike the inline case, StructParents is read through the required getter here, and the
    // structure store is the one the property list came from.
    e->structParents = record.ContentDictionary().GetRequiredInteger("StructParents");
    e->structureStore = plist.store();
  }
  return e;
}

}  // namespace velloria::pdf::content
