// The strict readers of the locked register receipt and of the program
// archive. Invariants: nothing crashes; a refusal is a message ending with its
// position; a record that reads prints, reads back equal and prints the same
// text again, and can be fingerprinted.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/require.hpp"
#include "platform/json_record.hpp"
#include "src/ai_research_program_runtime/ai_research_program_runtime.hpp"

namespace {

namespace rt = velmora::ai_research_program_runtime;

template <class R>
void round_trip(std::string_view text) {
  const auto record = platform::json::read_json<R>(text);
  if (!record) {
    require(record.error().find(" at line ") != std::string::npos);
    return;
  }
  // Floats read from JSON text are finite, so the printed form reads back whole.
  const std::string printed = platform::json::to_compact(platform::json::to_value(*record));
  const auto again = platform::json::read_json<R>(printed);
  require(again.has_value());
  require(*again == *record);
  require(platform::json::to_compact(platform::json::to_value(*again)) == printed);
  const auto fingerprint = rt::fingerprint_serializable(*record);
  require(fingerprint && fingerprint->size() == 64);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  round_trip<rt::LockedAiResearchProgramRegisterReceipt>(text);
  round_trip<rt::LockedAiResearchProgramArchive>(text);
  return 0;
}
