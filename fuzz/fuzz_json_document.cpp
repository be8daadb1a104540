// The untyped document reader. Invariants: skipping a document accepts and
// refuses exactly what reading it does, with the same message; an accepted
// document's compact text reads back to the same compact text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/json_record.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto value = platform::json::parse(text);

  platform::json::Cursor cursor(text);
  const bool skipped = cursor.skip_value() && cursor.finish();
  if (skipped != value.has_value()) __builtin_trap();
  if (!value) {
    if (cursor.error() != value.error()) __builtin_trap();
    const std::string& message = value.error();
    if (message.find(" at line ") == std::string::npos) __builtin_trap();
    return 0;
  }

  const std::string compact = platform::json::to_compact(*value);
  const auto again = platform::json::parse(compact);
  if (!again) __builtin_trap();
  if (platform::json::to_compact(*again) != compact) __builtin_trap();
  if (platform::json::sha256_value(*again) != platform::json::sha256_value(*value)) __builtin_trap();
  return 0;
}
