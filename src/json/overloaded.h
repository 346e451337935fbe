// A visitor built from several lambdas, for std::visit over the variants
// that hold enumerations with payloads.
#pragma once

namespace tolvex {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace tolvex
