// Helpers shared by the function tests.
#pragma once

#include "velloria/functions/Function.h"
#include "velloria/runtime/Error.h"

#include <string_view>
#include <utility>
#include <vector>
#include "testkit/EngineError.h"

namespace velloria::pdf::content::testing {

using mira::testkit::ErrorCode;

// The outputs of `fn` evaluated for `in` (padded with zeros to its inputs) with the evaluator of
// `signal`, whose samples are of type T.
template <class T>
std::vector<T> Evaluate(const FunctionRef& fn, std::vector<T> in, FunctionSignal signal) {
  FunctionEvaluator ev = MakeFunctionEvaluator(fn, signal);
  std::vector<T> out(fn->outputs());
  in.resize(std::max<size_t>(in.size(), fn->inputs()));
  ev(out.data(), in.data());
  return out;
}

inline std::vector<float> EvalFloat(const FunctionRef& fn, std::vector<float> in) {
  return Evaluate(fn, std::move(in), FunctionSignal::kFloat);
}

inline std::vector<uint8_t> EvalByte(const FunctionRef& fn, std::vector<uint8_t> in) {
  return Evaluate(fn, std::move(in), FunctionSignal::kByte);
}

inline std::span<const uint8_t> Bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

}  // namespace velloria::pdf::content::testing
