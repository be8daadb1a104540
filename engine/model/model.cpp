/*
 * Turns the engine's single error value into text. message() exposes only a Parse error's text,
 * and display() gives each of the four variants its own readable sentence.
 */
#include "engine/model/model.hpp"

namespace kestrova::model {

const std::string& EngineError::message() const {
  // This is a function-local static, so the reference returned for non-Parse variants stays valid
  // after the call returns.
  static const std::string empty;
  if (const auto* parse = std::get_if<Parse>(&value_)) return parse->message;
  return empty;
}

std::string EngineError::display() const {
  struct Visitor {
    std::string operator()(const Parse& e) const { return "Kestrova parse error: " + e.message; }
    std::string operator()(const NotEnoughBars& e) const {
      return "not enough bars: need at least " + std::to_string(e.needed) + ", got " + std::to_string(e.present);
    }
    std::string operator()(const UnsupportedBackend& e) const { return "unsupported CUDA backend: " + e.backend; }
    std::string operator()(const Cuda& e) const { return "CUDA error: " + e.message; }
  };
  return std::visit(Visitor{}, value_);
}

}  // namespace kestrova::model
