// The compiled form of a PostScript calculator program: procedures of three-word instructions.
#pragma once

#include <cstdint>
#include <vector>

#include "velloria/runtime/TrackedHeap.h"

namespace velloria::pdf::content::type4_func_detail {

enum class Op : uint8_t {
  kPushInt,   // a: the integer
  kPushReal,  // a: the float32 bits
  kPushBool,  // a: 0 or 1
  kLiteral,   // a procedure literal that no if/ifelse consumed: running it is error 1
  kIf,        // a: the procedure
  kIfElse,    // a: then-procedure, b: else-procedure
  kAbs, kAdd, kAnd, kAtan, kBitshift, kCeiling, kCopy, kCos, kCvi, kCvr, kDiv, kDup, kEq, kExch, kExp,
  kFloor, kGe, kGt, kIdiv, kIndex, kLe, kLn, kLog, kLt, kMod, kMul, kNe, kNeg, kNot, kOr, kPop, kRoll,
  kRound, kSin, kSqrt, kTruncate, kXor,
};

struct Instruction {
  Op op;
  uint32_t a = 0;
  uint32_t b = 0;
};

using Procedure = std::vector<Instruction, kz4::allocator<Instruction>>;

struct Program {
  std::vector<Procedure, kz4::allocator<Procedure>> procedures;  // indexed by the procedure operands
  uint32_t root = 0;                  // the outermost procedure
};

}  // namespace velloria::pdf::content::type4_func_detail
