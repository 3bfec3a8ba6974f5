/*
 * Carries a generator's address inside a property value for as long as its holder lives. The
 * constructor fills a struct payload tagged by one descriptor, generatorOf reads it back after
 * checking that tag, and the destructor clears it.
 */
#include "vellodoc/BitmapAppearanceGenerator.h"

#include "zq/StructDescriptor.h"

namespace vellodoc {

namespace {

struct GeneratorPayload {
  zqdoc::BitmapAppearanceGenerator* generator;
};

// A copy names nothing: only the value its holder made and will empty can carry the address.
void copyEmpty(const vqt::StructDescriptor*, void* to, const void*) {
  static_cast<GeneratorPayload*>(to)->generator = nullptr;
}

void generatorToString(vqt::Value* result, const vqt::StructDescriptor*, const void*) {
  *result = vqt::String("BitmapAppearanceGenerator");
}

const vqt::StructDescriptor kBitmapGeneratorDescriptor = {
    sizeof(GeneratorPayload), "zqdoc::BitmapAppearanceGenerator", nullptr, copyEmpty, generatorToString,
    nullptr, nullptr, nullptr, 0};

}  // namespace

BitmapGeneratorValue::BitmapGeneratorValue(zqdoc::BitmapAppearanceGenerator* generator) {
  // The generator is borrowed: nothing here deletes it, so it must outlive this holder.
  static_cast<GeneratorPayload*>(vqt::newStruct(kBitmapGeneratorDescriptor, value_))->generator = generator;
}

BitmapGeneratorValue::~BitmapGeneratorValue() {
  // Clears the payload itself, so a value sharing it finds null instead of a stale address.
  if (auto* p = vqt::structPayloadAs<GeneratorPayload>(value_, kBitmapGeneratorDescriptor)) p->generator = nullptr;
}

zqdoc::BitmapAppearanceGenerator* BitmapGeneratorValue::generatorOf(const vqt::Value& value) {
  const auto* p = vqt::structPayloadAs<GeneratorPayload>(value, kBitmapGeneratorDescriptor);
  return p ? p->generator : nullptr;
}

}  // namespace vellodoc
