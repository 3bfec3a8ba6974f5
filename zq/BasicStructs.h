// The plain struct kinds: "Token", "int64", "double", "QName",
// "vqt::IntRectStruct" and "vqt::OpaqueStruct".
#pragma once

#include <cstdint>

#include "zq/StructDescriptor.h"
#include "zq/Value.h"

namespace vqt {

extern const StructDescriptor kTokenDescriptor;   // payload: nothing; a token is its block
extern const StructDescriptor kInt64Descriptor;   // int64_t
extern const StructDescriptor kDoubleDescriptor;  // double
extern const StructDescriptor kQNameDescriptor;   // QNameStruct
extern const StructDescriptor kIntRectDescriptor; // IntRectStruct
extern const StructDescriptor kOpaqueDescriptor;  // OpaqueStruct

// A new token: a value whose identity is its block; its text form is "token" and a number.
Value newToken();

// Four value words: prefix, local name and two further value fields.
struct QNameStruct {
  Word prefix;
  Word localName;
  Word field1;
  Word field2;

  // A new "QName" value holding references to the four values.
  static Value create(const Value& prefix, const Value& localName, const Value& field1 = Value(),
                      const Value& field2 = Value());
};

struct IntRectStruct {
  int32_t x0, y0, x1, y1;

  static Value create(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
};

// One plain word.
struct OpaqueStruct {
  uintptr_t word;

  static Value create(uintptr_t word);
};

}  // namespace vqt
