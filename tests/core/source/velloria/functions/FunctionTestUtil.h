// Helpers shared by the function tests.
#pragma once

#include "velloria/functions/Function.h"
#include "velloria/runtime/Error.h"

#include <string_view>
#include <vector>
#include "testkit/EngineError.h"

namespace velloria::pdf::content::testing {

using mira::testkit::ErrorCode;

inline std::vector<float> EvalFloat(const FunctionRef& fn, std::vector<float> in) {
  FunctionEvaluator ev = MakeFunctionEvaluator(fn, FunctionSignal::kFloat);
  std::vector<float> out(fn->outputs());
  in.resize(std::max<size_t>(in.size(), fn->inputs()));
  ev(out.data(), in.data());
  return out;
}

inline std::vector<uint8_t> EvalByte(const FunctionRef& fn, std::vector<uint8_t> in) {
  FunctionEvaluator ev = MakeFunctionEvaluator(fn, FunctionSignal::kByte);
  std::vector<uint8_t> out(fn->outputs());
  in.resize(std::max<size_t>(in.size(), fn->inputs()));
  ev(out.data(), in.data());
  return out;
}

inline std::span<const uint8_t> Bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

}  // namespace velloria::pdf::content::testing
