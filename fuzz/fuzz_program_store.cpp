// The program authority store loader over one store document. Invariants:
// nothing crashes; every failure is a non-empty message; a loaded store keeps
// what its checks promise (ascending identifiers, bounded and accounted
// designs, a nomination of a measured branch, a design identity value written
// from the parsed fields that is the stored design without its lock time).
// Each record's program object and each stored design are also checked on
// their own, so inputs that fail a store or record fingerprint still reach the
// deeper checks.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/require.hpp"
#include "platform/json_document.hpp"
#include "src/ai_research_program_runtime/ai_research_program_runtime.hpp"

namespace {

namespace rt = velmora::ai_research_program_runtime;
using platform::json::CanonicalSink;
using platform::json::Node;

std::string identity_text(const rt::StoredProgramDesignAuthority& design) {
  CanonicalSink sink(CanonicalSink::Mode::Text);
  rt::write_program_design_identity_value(sink, design);
  return sink.take_text();
}

std::string stored_identity_text(const Node& stored) {
  CanonicalSink sink(CanonicalSink::Mode::Text);
  platform::json::write_object(
      sink, stored,
      [](std::string_view key) {
        return key == "designLockedAt" ? platform::json::MemberUse::Drop : platform::json::MemberUse::Keep;
      },
      [](CanonicalSink&, const Node&) {});
  return sink.take_text();
}

void require_design(const rt::StoredProgramDesignAuthority& design) {
  const auto& authority = design.authority;
  require(authority.designId.size() == 20 && authority.designId.rfind("ANR-", 0) == 0);
  require(!authority.branches.empty() && authority.branches.size() <= 32);
  require(authority.rawBranchAttemptCount == authority.branches.size());
  require(authority.measuredBranchCount >= 1);
  require(authority.measuredBranchCount + authority.prunedBeforeBacktestCount == authority.rawBranchAttemptCount);
  for (std::size_t i = 1; i < authority.branches.size(); ++i)
    require(authority.branches[i - 1].branchKey < authority.branches[i].branchKey);
}

void require_program(const rt::VerifiedProgramObject& program) {
  require(rt::validate_program_id(program.researchProgramId).has_value());
  require(program.minimumPairOverlap >= 3 && program.minimumPairOverlap <= 10000);
  require(!program.designs.empty() && program.designs.size() <= 8);
  require(program.rawBranchAttemptCount <= 32);
  for (std::size_t i = 0; i < program.designs.size(); ++i) {
    require_design(program.designs[i]);
    if (i > 0) require(program.designs[i - 1].authority.designId < program.designs[i].authority.designId);
  }
  if (program.reviewNomination) {
    bool found = false;
    for (const auto& design : program.designs)
      for (const auto& branch : design.authority.branches)
        found = found || (design.authority.designId == program.reviewNomination->designId &&
                          branch.branchKey == program.reviewNomination->branchKey &&
                          branch.disposition == rt::AiSearchBranchDisposition::Measure);
    require(found);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = platform::json::Document::parse(std::string(text));
  if (!parsed) return 0;
  const Node& document = parsed->root();

  const auto store = rt::verify_program_store_document(document);
  require_message_on_failure(store);
  if (store) {
    for (std::size_t i = 1; i < store->size(); ++i)
      require((*store)[i - 1].researchProgramId < (*store)[i].researchProgramId);
  }

  const Node* records = document.find("records");
  if (records == nullptr || !records->is_array()) return 0;
  for (const Node& record : records->children()) {
    require_message_on_failure(rt::verify_program_record(record));
    const Node* program = record.find("program");
    if (program == nullptr) continue;
    const auto verified = rt::verify_program_object(*program);
    require_message_on_failure(verified);
    if (verified) require_program(*verified);
    require_message_on_failure(rt::program_fingerprint(*program));
    const Node* designs = program->find("designs");
    if (designs == nullptr || !designs->is_array()) continue;
    for (const Node& design : designs->children()) {
      const auto parsed_design = rt::parse_program_design(design);
      require_message_on_failure(parsed_design);
      if (!parsed_design) continue;
      require_design(*parsed_design);
      require(identity_text(*parsed_design) == stored_identity_text(design));
    }
  }
  return 0;
}
