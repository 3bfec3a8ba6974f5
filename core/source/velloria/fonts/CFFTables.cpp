/*
 * Maps character codes of the Standard Encoding to string ids, by arithmetic for the ASCII part
 * and by a search of a small table above it, and from there to glyph names.
 */
#include "velloria/fonts/CFFTables.h"

namespace velloria::fonts::parsers {
namespace {

// Codes 161 and above of the Standard Encoding, as {code, SID}; codes 32 to 126 map to SIDs 1 to 95.
constexpr uint8_t kUpperCodes[][2] = {
    {161, 96},  {162, 97},  {163, 98},  {164, 99},  {165, 100}, {166, 101}, {167, 102}, {168, 103},
    {169, 104}, {170, 105}, {171, 106}, {172, 107}, {173, 108}, {174, 109}, {175, 110}, {177, 111},
    {178, 112}, {179, 113}, {180, 114}, {182, 115}, {183, 116}, {184, 117}, {185, 118}, {186, 119},
    {187, 120}, {188, 121}, {189, 122}, {191, 123}, {193, 124}, {194, 125}, {195, 126}, {196, 127},
    {197, 128}, {198, 129}, {199, 130}, {200, 131}, {202, 132}, {203, 133}, {205, 134}, {206, 135},
    {207, 136}, {208, 137}, {225, 138}, {227, 139}, {232, 140}, {233, 141}, {234, 142}, {235, 143},
    {241, 144}, {245, 145}, {248, 146}, {249, 147}, {250, 148}, {251, 149},
};

}  // namespace

// Code 65 gives SID 34 and code 161 gives 96. Codes in the gaps, negative ones and those above 251
// give 0.
int32_t StandardEncodingSID(int32_t code) {
  if (code >= 32 && code <= 126) return code - 31;
  for (const auto& e : kUpperCodes)
    if (e[0] == code) return e[1];
  return 0;
}

// Valid for any code, as the SID lies between 0 and 149.
const char* StandardEncodingName(int32_t code) { return kCFFStandardStrings[StandardEncodingSID(code)]; }

}  // namespace velloria::fonts::parsers
