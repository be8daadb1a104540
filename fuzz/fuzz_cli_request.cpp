// The whole request path short of the data directory: standard-input bytes to
// the response envelope, with the data directory pointing nowhere.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/require.hpp"
#include "src/cli/cli.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto response = velmora::cli::answer_request(input, "/nonexistent/velmora-fuzz-data-dir");
  require(!response.empty() && response.front() == '{');
  return 0;
}
