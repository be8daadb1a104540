#pragma once
// The project's result type: a value or an error. Failures travel as values;
// nothing in the system throws across a module boundary.

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

namespace platform {

template <class E>
struct Failure {
  E error;
};

// Builds the failed side of any Result<T, E>: `return platform::fail(msg);`
template <class E>
Failure<std::decay_t<E>> fail(E&& error) {
  return Failure<std::decay_t<E>>{std::forward<E>(error)};
}

template <class T, class E>
class [[nodiscard]] Result {
 public:
  Result(const T& value) : state_(std::in_place_index<0>, value) {}
  Result(T&& value) : state_(std::in_place_index<0>, std::move(value)) {}
  template <class F, class = std::enable_if_t<std::is_constructible_v<E, F&&>>>
  Result(Failure<F>&& failure) : state_(std::in_place_index<1>, std::move(failure.error)) {}
  template <class F, class = std::enable_if_t<std::is_constructible_v<E, const F&>>>
  Result(const Failure<F>& failure) : state_(std::in_place_index<1>, failure.error) {}

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { assert(has_value()); return std::get<0>(state_); }
  const T& value() const& { assert(has_value()); return std::get<0>(state_); }
  T&& value() && { assert(has_value()); return std::get<0>(std::move(state_)); }
  E& error() & { assert(!has_value()); return std::get<1>(state_); }
  const E& error() const& { assert(!has_value()); return std::get<1>(state_); }
  E&& error() && { assert(!has_value()); return std::get<1>(std::move(state_)); }

  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

 private:
  std::variant<T, E> state_;
};

// Result of an operation that yields nothing but can fail.
struct Unit {
  friend bool operator==(Unit, Unit) { return true; }
};

template <class E>
using Status = Result<Unit, E>;

inline Unit ok() { return Unit{}; }

}  // namespace platform

// The one way to pass a failure up unchanged. Both macros evaluate `expr`
// once; on failure the enclosing function returns the same error, so its
// result type must accept it (any Result<T, E> with the same E).
//
//   TRY(check_header(document));                 // Status or Result
//   ASSIGN_OR_RETURN(auto store, load_store(p)); // declares and moves
//   ASSIGN_OR_RETURN(existing, read_next());     // assigns
#define PLATFORM_CONCAT_INNER_(a, b) a##b
#define PLATFORM_CONCAT_(a, b) PLATFORM_CONCAT_INNER_(a, b)

#define TRY(expr)                                                  \
  do {                                                             \
    auto&& platform_try_ = (expr);                                 \
    if (!platform_try_) return ::platform::fail(std::move(platform_try_).error()); \
  } while (false)

#define ASSIGN_OR_RETURN(lhs, expr) \
  PLATFORM_ASSIGN_OR_RETURN_IMPL_(PLATFORM_CONCAT_(platform_result_, __COUNTER__), lhs, expr)
#define PLATFORM_ASSIGN_OR_RETURN_IMPL_(result, lhs, expr)          \
  auto result = (expr);                                             \
  if (!result) return ::platform::fail(std::move(result).error()); \
  lhs = std::move(result).value()
