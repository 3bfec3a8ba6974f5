/*
 * Turns a colour-space name, or an array whose element 0 is that name, into a ColorSpaceInfo.
 * CreateColorSpace sorts names by kind: resource names are looked up and resolved by a second
 * call, Pattern and Indexed are built on the spot through Element, and the rest go to
 * CreateFromFamilyTable, which may try a Default resource before it runs the family's creator.
 * Creators call back for alternates, ICCBased into the table and Separation or DeviceN into
 * CreateColorSpace. A depth count goes along with these nested calls, so a long chain of
 * references ends in an error.
 */
#include "velloria/color/CreateColorSpace.h"

#include "velloria/color/DeviceNColorSpace.h"
#include "velloria/color/IndexedColorSpace.h"
#include "velloria/functions/CreateFunction.h"
#include "velloria/objectstore/StreamData.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::pdfcolor {

using color::ColorSpaceRef;
using store::Object;

namespace {

// Being noreturn, it lets functions that yield a value end in this call. Its code is one of the
// three that make a failed Default resource fall back to the device space.
[[noreturn]] void Corrupt() { ThrowRuntimeError(kVellorRuntimeCorruptDataErr); }

struct Family {
  std::string_view name;
  int32_t kind;
  bool abbreviation;
};
// A name of kind colour space or Separation also needs an entry in kCreators; without one KindOf
// accepts it and CreateFromFamilyTable then fails it as corrupt.
constexpr Family kFamilies[] = {
    {"DeviceGray", kKindColorSpace, false}, {"DeviceRGB", kKindColorSpace, false},
    {"ICCBased", kKindColorSpace, false},   {"CalGray", kKindColorSpace, false},
    {"CalRGB", kKindColorSpace, false},     {"Lab", kKindColorSpace, false},
    {"DeviceCMYK", kKindColorSpace, false}, {"Pattern", kKindPattern, false},
    {"Indexed", kKindIndexed, false},       {"Separation", kKindSeparation, false},
    {"DeviceN", kKindSeparation, false},    {"CalCMYK", kKindColorSpace, false},
    {"G", kKindColorSpace, true},           {"RGB", kKindColorSpace, true},
    {"CMYK", kKindColorSpace, true},        {"I", kKindIndexed, true},
};

// A name that matches nothing counts as a resource name, and so does a short form the caller does
// not allow: "RGB" gives kKindColorSpace with abbreviations and kKindResource without.
int32_t KindOf(std::string_view name, bool abbreviations) {
  for (const Family& f : kFamilies) {
    if (f.name == name && (!f.abbreviation || abbreviations)) return f.kind;
  }
  return kKindResource;
}

// The component count travels beside the space so that callers can check it against N or a
// Default's expected count, and size the initial colour from it.
struct Created {
  ColorSpaceRef space;
  int32_t components = 0;
};

// Holds env by reference, so a Context must not outlive the environment it was built from.
// CreateFromFamilyTable tests depth against the nesting limit.
struct Context {
  const ColorSpaceEnvironment& env;
  int depth;
};

using Creator = Created (*)(const Context&, const CSArrayBase*, uint32_t flags);

// Declared ahead because the ICCBased creator looks up its alternate in the table, while the table
// itself names that creator.
Created CreateFromFamilyTable(const Context& cx, std::string_view name, const CSArrayBase* array, uint32_t flags);

Created Device(const Context& cx, int32_t family) {
  // This operation error is not among those the Default fallback absorbs, so a null cache is
  // reported to the caller even while a Default is being resolved.
  if (!cx.env.cache) ThrowRuntimeError(kVellorRuntimeOperationErr);
  ColorSpaceRef space = color::GetUnmanagedColorSpace(*cx.env.cache, family);
  const int32_t n = space->components();
  return {std::move(space), n};
}

// These three ignore the array and the flags, so a device family can be given by name alone, with
// a null array.
Created CreateDeviceGraySpace(const Context& cx, const CSArrayBase*, uint32_t) { return Device(cx, color::kFamilyGray); }
Created CreateDeviceRGBSpace(const Context& cx, const CSArrayBase*, uint32_t) { return Device(cx, color::kFamilyRGB); }
Created CreateDeviceCMYKSpace(const Context& cx, const CSArrayBase*, uint32_t) { return Device(cx, color::kFamilyCMYK); }

// CalGray and CalRGB are the device spaces; their dictionaries are only required, never read.
Created CreateCalGraySpace(const Context& cx, const CSArrayBase* array, uint32_t) {
  // CalGray by name alone is corrupt, unlike DeviceGray, because the dictionary sits at element 1
  // of the array.
  if (!array) Corrupt();
  array->GetDictionary(1);
  return Device(cx, color::kFamilyGray);
}
Created CreateCalRGBSpace(const Context& cx, const CSArrayBase* array, uint32_t) {
  if (!array) Corrupt();
  array->GetDictionary(1);
  return Device(cx, color::kFamilyRGB);
}

Created CreateLabSpace(const Context& cx, const CSArrayBase* array, uint32_t flags) {
  if (!array) Corrupt();
  const store::Dictionary dict = array->GetDictionary(1);
  if (!cx.env.cache) ThrowRuntimeError(kVellorRuntimeOperationErr);
  ColorSpaceRef space = color::GetUnmanagedColorSpace(*cx.env.cache, color::kFamilyLab);
  store::Optional<store::Array> range = dict.GetOptionalArray("Range");
  if (range) {
    if (range->Count() < 4) Corrupt();
    // Six floats result: 0 and 100, then the four Range numbers in their order. For a sixteen-bit
    // image only the Range numbers are halved, so -128 127 -128 127 is stored as -64 63.5 -64
    // 63.5.
    std::vector<float> extra = {0.0f, 100.0f};
    for (size_t i = 0; i < 4; ++i) {
      const Object e = range->Get(i);
      if (!e.IsNumber()) Corrupt();
      float v = e.NumberValue();
      if (flags & kFlagSixteenBit) v *= 0.5f;
      extra.push_back(v);
    }
    space->set_extra_data(extra);
  }
  return {std::move(space), 3};
}

// The profile data is not read here: the result is the Alternate if there is one, else the device
// space for an N of 1, 3 or 4.
Created CreateICCBasedSpace(const Context& cx, const CSArrayBase* array, uint32_t flags) {
  if (!array) Corrupt();
  const store::Dictionary dict = array->GetDictionary(1);
  // An ICCBased Default ends here; CreateFromFamilyTable catches this error and builds the device
  // family instead.
  if (flags & kFlagResolvingDefault) ThrowRuntimeError(kVellorRuntimeUnsupportedErr);
  const Context inner{cx.env, cx.depth + 1};
  std::optional<Created> alternate;
  // Of the flags only sixteen-bit is passed on, so an alternate that is abbreviated, Separation or
  // DeviceN is refused as corrupt.
  const Object alt = dict.Get("Alternate");
  if (alt.IsName()) {
    // A named alternate has no array of its own and gets this one, so an Alternate naming ICCBased
    // comes back here with the same dictionary until the depth limit stops it.
    alternate = CreateFromFamilyTable(inner, alt.NameValue(), array, flags & kFlagSixteenBit);
  } else if (alt.IsArray()) {
    CSArray alt_array(alt.AsArray());
    alternate = CreateFromFamilyTable(inner, alt_array.GetName(0), &alt_array, flags & kFlagSixteenBit);
  } else if (!alt.IsNull()) {
    Corrupt();
  }
  const Object n = dict.Get("N");
  if (!n.IsInteger()) Corrupt();
  Created result;
  if (alternate) {
    // N 4 beside a DeviceRGB alternate is corrupt, since that space has 3 components.
    if (n.IntegerValue() != alternate->components) Corrupt();
    result = *alternate;
  } else if (n.IntegerValue() == 1) {
    result = Device(cx, color::kFamilyGray);
  } else if (n.IntegerValue() == 3) {
    result = Device(cx, color::kFamilyRGB);
  } else if (n.IntegerValue() == 4) {
    result = Device(cx, color::kFamilyCMYK);
  } else {
    Corrupt();
  }
  if (result.space) result.space->set_icc_origin(true);
  return result;
}

// Colorants that are exactly process inks of the alternate go straight to its channels.
std::optional<content::FunctionRef> ProcessShortcut(const CSArrayBase& array, size_t colorants, int32_t channels) {
  static constexpr std::string_view kCMYK[] = {"Cyan", "Magenta", "Yellow", "Black"};
  static constexpr std::string_view kRGB[] = {"Red", "Green", "Blue"};
  // An empty result is no error: the caller then takes the tint transform from element 3.
  // One-channel alternates always go that way.
  if ((channels != 3 && channels != 4) || colorants > static_cast<size_t>(channels)) return std::nullopt;
  const std::string_view* names = channels == 4 ? kCMYK : kRGB;
  // Indexed by channel, holding the colorant that feeds it, or -1 for none. Black and Cyan over
  // CMYK give map[3] = 0 and map[0] = 1, so {1, -1, -1, 0}.
  int32_t map[4] = {-1, -1, -1, -1};
  for (size_t k = 0; k < colorants; ++k) {
    const std::string_view colorant =
        array.GetType(1) == store::kArrayTag ? array.GetNameInArray(1, k) : array.GetName(1);
    int32_t channel = -1;
    for (int32_t j = 0; j < channels; ++j) {
      if (names[j] == colorant) channel = j;
    }
    // One colorant that is not a process ink drops the shortcut for the whole list.
    if (channel < 0) return std::nullopt;
    map[channel] = static_cast<int32_t>(k);
  }
  return content::NChannelFunction::Create(static_cast<uint32_t>(colorants),
                                           std::span<const int32_t>(map, static_cast<size_t>(channels)));
}

Created CreateSeparationOrDeviceNSpace(const Context& cx, const CSArrayBase* array, uint32_t flags) {
  if (!array) Corrupt();
  const bool sixteen = flags & kFlagSixteenBit;
  // The alternate: no abbreviations, Separation, DeviceN, Pattern or Indexed.
  ColorSpaceInfo alt;
  // The forbidden mask follows a resource name to what it stands for, so an alternate that reaches
  // Indexed or DeviceN through a resource fails too.
  if (array->GetType(2) == store::kNameTag) {
    alt = CreateColorSpace(cx.env, array->GetName(2), false, false, nullptr, kKindPattern | kKindIndexed | kKindSeparation,
                           sixteen, cx.depth + 1);
  } else if (array->GetType(2) == store::kArrayTag) {
    std::unique_ptr<CSArrayBase> a = array->GetArray(2);
    alt = CreateColorSpace(cx.env, a->GetName(0), false, false, a.get(), kKindPattern | kKindIndexed | kKindSeparation,
                           sixteen, cx.depth + 1);
  } else {
    Corrupt();
  }
  size_t colorants;
  std::string_view first;
  if (array->GetType(1) == store::kArrayTag) {
    colorants = array->GetArrayLength(1);
    if (colorants > 0) first = array->GetNameInArray(1, 0);
  } else if (array->GetType(1) == store::kNameTag) {
    colorants = 1;
    first = array->GetName(1);
  } else {
    Corrupt();
  }
  // Decided before element 3 is looked at, so no tint function is created for a lone "All".
  if (colorants == 1 && first == "All") {
    if (!alt.space) Corrupt();
    return {color::MakeColorSpace<DeviceNColorSpace>(1, alt.space, content::FunctionRef(), true), 1};
  }

  // Separation qualifies for the shortcut by name; DeviceN does only when element 4 is a
  // dictionary that holds a Process dictionary.
  bool process_check = array->GetName(0) == "Separation";
  if (!process_check && array->Length() >= 5 && array->GetType(4) == store::kDictionaryTag) {
    const Object process = array->GetDictionary(4).Get("Process");
    if (!process.IsNull() && !process.IsDictionary()) Corrupt();
    process_check = process.IsDictionary();
  }
  std::optional<content::FunctionRef> tint;
  if (process_check && alt.kind == kKindColorSpace) tint = ProcessShortcut(*array, colorants, alt.components);
  // After a successful shortcut element 3 is not read.
  if (!tint) {
    const uint32_t type = array->GetType(3);
    if (type == store::kNameTag) {
      if (array->GetName(3) != "Identity") Corrupt();
      tint = content::IdentityFunction::Create(static_cast<uint32_t>(colorants));
    } else if (type == store::kDictionaryTag) {
      tint = content::CreateFunction(array->GetDictionary(3));
    } else {
      Corrupt();
    }
  }
  if (!alt.space) Corrupt();
  // Guards the casts to int32_t below, which could not hold a larger count.
  if (colorants > static_cast<size_t>(INT32_MAX)) ThrowOverflowError();
  // The space checks that the transform reads every colorant and writes every alternate component.
  return {color::MakeColorSpace<DeviceNColorSpace>(static_cast<int32_t>(colorants), alt.space, *tint, false),
          static_cast<int32_t>(colorants)};
}

// An empty default_resource means that no replacement is tried; otherwise the replacement must
// have exactly default_components components.
struct CreatorEntry {
  std::string_view name;
  Creator create;
  bool abbreviation;
  int32_t default_components;
  std::string_view default_resource;
};
// Pattern and Indexed are absent because CreateColorSpace builds them itself. An ICCBased
// Alternate naming either one finds no entry and is corrupt.
constexpr CreatorEntry kCreators[] = {
    {"DeviceGray", CreateDeviceGraySpace, false, 1, "DefaultGray"},
    {"DeviceRGB", CreateDeviceRGBSpace, false, 3, "DefaultRGB"},
    {"DeviceCMYK", CreateDeviceCMYKSpace, false, 4, "DefaultCMYK"},
    {"CalGray", CreateCalGraySpace, false, 0, ""},
    {"CalRGB", CreateCalRGBSpace, false, 0, ""},
    {"CalCMYK", CreateDeviceCMYKSpace, false, 0, "DefaultCMYK"},
    {"Lab", CreateLabSpace, false, 0, ""},
    {"ICCBased", CreateICCBasedSpace, false, 0, ""},
    {"Separation", CreateSeparationOrDeviceNSpace, false, 1, ""},
    {"DeviceN", CreateSeparationOrDeviceNSpace, false, 0, ""},
    {"G", CreateDeviceGraySpace, true, 1, "DefaultGray"},
    {"RGB", CreateDeviceRGBSpace, true, 3, "DefaultRGB"},
    {"CMYK", CreateDeviceCMYKSpace, true, 4, "DefaultCMYK"},
};

Created CreateFromFamilyTable(const Context& cx, std::string_view name, const CSArrayBase* array, uint32_t flags) {
  if (cx.depth >= kMaxColorSpaceNesting) ThrowRuntimeError(kVellorRuntimeStackLimitErr);
  for (const CreatorEntry& entry : kCreators) {
    if (entry.name != name) continue;
    if (entry.abbreviation && !(flags & kFlagAbbreviations)) break;
    // A Default space stands in for the device family, unless it is itself being resolved as a
    // Default: Defaults naming each other's families would otherwise substitute without end.
    if (!entry.default_resource.empty() && cx.env.resources && !(flags & kFlagResolvingDefault)) {
      store::Optional<store::Dictionary> spaces = cx.env.resources->GetOptionalDictionary("ColorSpace");
      const Object value = spaces ? spaces->Get(entry.default_resource) : Object();
      // Only an array can replace the family; a Default given as a name is passed over.
      if (value.IsArray()) {
        CSArray def(value.AsArray());
        const std::string_view def_name = def.GetName(0);
        if (def_name != entry.name) {
          try {
            // With separations off and the resolving flag on, a Default that is Separation or
            // DeviceN fails as corrupt. Sixteen-bit and abbreviations are kept.
            const uint32_t def_flags = (flags & ~(kFlagSeparations | kFlagResolvingDefault)) | kFlagResolvingDefault;
            Created created = CreateFromFamilyTable(Context{cx.env, cx.depth + 1}, def_name, &def, def_flags);
            // A DefaultRGB that is CalGray has 1 component instead of 3, so it is dropped without
            // an error and DeviceRGB is built.
            if (created.components == entry.default_components) return created;
          } catch (const velloria::error& e) {
            // These three runtime errors only mean that the Default cannot be used. Others, such
            // as the stack limit, go up to the caller.
            if (!e.InDomain(kVellorRuntimeDomain) ||
                (e.code != kVellorRuntimeOutOfMemoryErr && e.code != kVellorRuntimeCorruptDataErr &&
                 e.code != kVellorRuntimeUnsupportedErr)) {
              throw;
            }
            flags |= kFlagSeparations;
          }
        }
      }
    }
    // Leaving the loop leads to Corrupt, so separations the caller did not allow never reach their
    // creator.
    if (entry.create == CreateSeparationOrDeviceNSpace && !(flags & kFlagSeparations)) break;
    return entry.create(cx, array, flags);
  }
  Corrupt();
}

std::vector<float> InitialColor(int32_t components) {
  // A negative count gives an empty colour instead of a huge size_t.
  std::vector<float> v(static_cast<size_t>(components > 0 ? components : 0), 0.0f);
  if (v.size() >= 4) v[3] = 1.0f;
  return v;
}

// The space named by element `i` of `array`: an array element by its element 0, a name by itself.
ColorSpaceInfo Element(const ColorSpaceEnvironment& env, const CSArrayBase& array, size_t i, bool abbreviations,
                       bool separations, int32_t forbidden, bool sixteen, int depth) {
  const uint32_t type = array.GetType(i);
  if (type == store::kArrayTag) {
    // The unique_ptr owns the array that is passed on as a raw pointer, so it has to stay alive
    // until the call returns.
    std::unique_ptr<CSArrayBase> a = array.GetArray(i);
    return CreateColorSpace(env, a->GetName(0), abbreviations, separations, a.get(), forbidden, sixteen, depth + 1);
  }
  if (type == store::kNameTag) {
    return CreateColorSpace(env, array.GetName(i), abbreviations, separations, nullptr, forbidden, sixteen, depth + 1);
  }
  Corrupt();
}

}  // namespace

// The result is never null, which leaves CreateColorSpace only names, arrays and wrong types to
// tell apart.
store::Object LookupColorSpaceResource(const std::optional<store::Dictionary>& resources, std::string_view name) {
  if (!resources) Corrupt();
  store::Optional<store::Dictionary> spaces = resources->GetOptionalDictionary("ColorSpace");
  if (!spaces) Corrupt();
  Object value = spaces->Get(name);
  if (value.IsNull()) Corrupt();
  return value;
}

ColorSpaceInfo CreateColorSpace(const ColorSpaceEnvironment& env, std::string_view name, bool allow_abbreviations,
                                bool allow_separations, const CSArrayBase* array, int32_t forbidden,
                                bool sixteen_bit_image, int depth) {
  if (depth >= kMaxColorSpaceNesting) ThrowRuntimeError(kVellorRuntimeStackLimitErr);
  const int32_t kind = KindOf(name, allow_abbreviations);
  if (kind & forbidden) Corrupt();
  ColorSpaceInfo info;
  if (kind == kKindResource) {
    const Object value = LookupColorSpaceResource(env.resources, name);
    if (value.IsName()) {
      // Adding kKindResource to the mask allows one lookup only: a resource whose value names
      // another resource is corrupt, so two that name each other cannot loop.
      return CreateColorSpace(env, value.NameValue(), allow_abbreviations, allow_separations, nullptr,
                              forbidden | kKindResource, sixteen_bit_image, depth + 1);
    }
    if (value.IsArray()) {
      CSArray a(value.AsArray());
      return CreateColorSpace(env, a.GetName(0), allow_abbreviations, allow_separations, &a,
                              forbidden | kKindResource, sixteen_bit_image, depth + 1);
    }
    Corrupt();
  }
  if (kind == kKindPattern) {
    info.kind = kKindPattern;
    // A bare Pattern is valid and returns with no space, no components and has_underlying_space
    // false.
    if (!array || array->Length() < 2) return info;
    ColorSpaceInfo under = Element(env, *array, 1, allow_abbreviations, allow_separations, kKindPattern,
                                   sixteen_bit_image, depth);
    // The Pattern takes over the colour of its underlying space: over DeviceCMYK it has 4
    // components and starts at 0 0 0 1.
    info.space = under.space;
    info.components = under.components;
    info.initial = std::move(under.initial);
    info.paints_nothing = under.paints_nothing;
    info.has_underlying_space = true;
    return info;
  }
  if (kind == kKindIndexed) {
    if (!array || array->Length() < 2) Corrupt();
    // The base may be a Separation or DeviceN if the caller allows them, but never a Pattern or
    // another Indexed space.
    ColorSpaceInfo base = Element(env, *array, 1, allow_abbreviations, allow_separations,
                                  kKindPattern | kKindIndexed, sixteen_bit_image, depth);
    if (base.kind != kKindColorSpace) Corrupt();
    if (base.space) {
      const int32_t hival = array->GetInteger(2);
      if (array->GetType(3) == store::kStringTag) {
        info.space = color::MakeColorSpace<IndexedColorSpace>(base.space, hival, array->GetString(3));
      } else {
        const store::Dictionary stream = array->GetDictionary(3);
        std::vector<uint8_t> table;
        // Checked before the cast, so a negative hival cannot become a huge read. A hival of 255
        // over an RGB base asks for 256 * 3 = 768 bytes; outside the range the stream is not read
        // and the table stays empty.
        if (hival >= 0 && hival <= 255) {
          const size_t bytes = (static_cast<size_t>(hival) + 1) * static_cast<size_t>(base.space->components());
          table = store::ReadStreamData(stream, bytes);
        }
        info.space = color::MakeColorSpace<IndexedColorSpace>(base.space, hival, table);
      }
    }
    info.kind = kKindIndexed;
    // A colour here is one index, however many components the base has.
    info.components = 1;
    info.initial = InitialColor(1);
    info.paints_nothing = base.paints_nothing;
    return info;
  }
  // This only sets the flag. The space is still created below, so a "None" space with a bad
  // alternate fails like any other.
  if (kind == kKindSeparation && array) {
    if (name == "Separation") {
      info.paints_nothing = array->GetName(1) == "None";
    } else if (array->GetType(1) == store::kArrayTag) {
      const size_t count = array->GetArrayLength(1);
      bool all_none = true;
      // Stops at the first other name. An empty list leaves all_none true.
      for (size_t k = 0; k < count && all_none; ++k) all_none = array->GetNameInArray(1, k) == "None";
      info.paints_nothing = all_none;
    }
  }
  // kFlagResolvingDefault is left out, so at this level a Default resource may still replace a
  // device family.
  uint32_t flags = 0;
  if (allow_abbreviations) flags |= kFlagAbbreviations;
  if (allow_separations) flags |= kFlagSeparations;
  if (sixteen_bit_image) flags |= kFlagSixteenBit;
  Created created = CreateFromFamilyTable(Context{env, depth + 1}, name, array, flags);
  info.kind = kKindColorSpace;
  info.space = std::move(created.space);
  info.components = created.components;
  info.initial = InitialColor(created.components);
  return info;
}

}  // namespace velloria::pdf::pdfcolor
