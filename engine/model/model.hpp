#pragma once
// The engine's one error value. Every failure of the trial accounting,
// research evidence and program register modules is an EngineError.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "platform/result.hpp"

namespace kestrova::model {

class EngineError {
 public:
  struct Parse {
    std::string message;
    bool operator==(const Parse&) const = default;
  };
  struct NotEnoughBars {
    std::uint64_t needed;
    std::uint64_t present;
    bool operator==(const NotEnoughBars&) const = default;
  };
  struct UnsupportedBackend {
    std::string backend;
    bool operator==(const UnsupportedBackend&) const = default;
  };
  struct Cuda {
    std::string message;
    bool operator==(const Cuda&) const = default;
  };

  static EngineError parse(std::string_view message) { return EngineError(Parse{std::string(message)}); }
  static EngineError not_enough_bars(std::uint64_t needed, std::uint64_t present) {
    return EngineError(NotEnoughBars{needed, present});
  }
  static EngineError unsupported_backend(std::string_view backend) {
    return EngineError(UnsupportedBackend{std::string(backend)});
  }
  static EngineError cuda(std::string_view message) { return EngineError(Cuda{std::string(message)}); }

  const std::variant<Parse, NotEnoughBars, UnsupportedBackend, Cuda>& variant() const { return value_; }
  // The message of a Parse error; empty for the other variants.
  const std::string& message() const;
  // Display text: "Kestrova parse error: {}" and the other three templates.
  std::string display() const;

  friend bool operator==(const EngineError&, const EngineError&) = default;

 private:
  explicit EngineError(std::variant<Parse, NotEnoughBars, UnsupportedBackend, Cuda> value)
      : value_(std::move(value)) {}
  std::variant<Parse, NotEnoughBars, UnsupportedBackend, Cuda> value_;
};

template <class T>
using EngineResult = platform::Result<T, EngineError>;

}  // namespace kestrova::model
