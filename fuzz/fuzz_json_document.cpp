// The untyped document reader. Invariants: skipping a document accepts and
// refuses exactly what reading it does, with the same message; an accepted
// document's compact text reads back to the same compact text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/require.hpp"
#include "platform/json_reader.hpp"
#include "platform/json_writer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto value = platform::json::parse(text);

  platform::json::Cursor cursor(text);
  const bool skipped = cursor.skip_value() && cursor.finish();
  require(skipped == value.has_value());
  if (!value) {
    require(cursor.error() == value.error());
    const std::string& message = value.error();
    require(message.find(" at line ") != std::string::npos);
    return 0;
  }

  const std::string compact = platform::json::to_compact(*value);
  const auto again = platform::json::parse(compact);
  require(again.has_value());
  require(platform::json::to_compact(*again) == compact);
  require(platform::json::sha256_value(*again) == platform::json::sha256_value(*value));
  return 0;
}
