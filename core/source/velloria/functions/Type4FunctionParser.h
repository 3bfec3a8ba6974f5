// Compiles the text of a PostScript calculator function into a Program.
#pragma once

#include "velloria/functions/Type4Program.h"

#include <span>
#include <string_view>

namespace velloria::pdf::content {

class Type4FunctionParser {
 public:
  // Procedures nested deeper than this fail with error 4: evaluation recurses once per level.
  static constexpr uint32_t kMaxNesting = 100;

  explicit Type4FunctionParser(std::span<const uint8_t> text) : text_(text) {}

  // Reads up to the brace that closes the outermost procedure; text after it is never read.
  // Unrecognised tokens, a "}" with nothing open, if/ifelse without their procedure literals and
  // text ending inside the program fail with error 2; a number or operator outside every procedure
  // fails with error 1.
  type4_func_detail::Program Compile();

 private:
  bool AtDelimiterOrEnd(size_t at) const;
  void CompileNumber(type4_func_detail::Procedure& proc);
  void CompileOperator(type4_func_detail::Procedure* proc);

  std::span<const uint8_t> text_;
  size_t pos_ = 0;
};

}  // namespace velloria::pdf::content
