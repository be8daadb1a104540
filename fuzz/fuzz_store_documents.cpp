// The store document readers and the native record verifiers over one native
// store document. Invariants: nothing crashes; the document form accepts and
// refuses what the value tree does, with the same message, holds the same
// values and hashes alike, and every value it calls canonical has its compact
// text as its source text; both wordings agree on what they accept and hash
// alike; every failure is a non-empty message; a verified design or lineage
// keeps the properties its checks promise.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/require.hpp"
#include "platform/json_document.hpp"
#include "platform/json_reader.hpp"
#include "platform/json_writer.hpp"
#include "src/ai_search_trace_runtime/locked_design.hpp"
#include "src/ai_search_trace_runtime/locked_lineage.hpp"
#include "src/ai_search_trace_runtime/native_store_loading.hpp"
#include "src/store_documents/store_documents.hpp"

namespace {

namespace sd = velmora::store_documents;
namespace native = velmora::ai_search_trace_runtime;
using platform::json::Document;
using platform::json::Node;
using platform::json::Value;

void require_canonical_texts(const Node& node) {
  if (node.canonical()) require(node.text() == platform::json::to_compact(platform::json::to_value(node)));
  for (const Node& child : node.children()) require_canonical_texts(child);
}

void exercise_readers(const Node& object) {
  for (std::string_view key : {"schema", "version", "records", "storeFingerprintSha256", "designId"}) {
    require_message_on_failure(sd::required_value(object, key, "store"));
    require_message_on_failure(sd::required_string(object, key, "store"));
    require_message_on_failure(sd::optional_string(object, key, "store"));
    const auto nativeDigest = sd::required_sha256(object, key, "store", sd::NATIVE_AUTHORITY_WORDING);
    const auto programDigest = sd::required_sha256(object, key, "store", sd::PROGRAM_COMPILER_WORDING);
    require(nativeDigest.has_value() == programDigest.has_value());
    if (nativeDigest) require(nativeDigest->size() == 64);
    require_message_on_failure(sd::required_u64(object, key, "store"));
    require_message_on_failure(sd::required_bool(object, key, "store"));
    require_message_on_failure(sd::required_array(object, key, "store"));
  }
  require_message_on_failure(sd::pick_fields(object, {"schema", "version", "records"}, "store"));
  require_message_on_failure(sd::assert_exact_keys(object, {"schema", "version", "records"}, "store"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto tree = platform::json::parse(text);
  const auto parsed = Document::parse(std::string(text));
  require(parsed.has_value() == tree.has_value());
  if (!tree) {
    require(parsed.error() == tree.error());
    return 0;
  }
  const Node& document = parsed->root();
  require(platform::json::to_value(document) == *tree);
  require(platform::json::sha256_value(document) == platform::json::sha256_value(*tree));
  require_canonical_texts(document);

  const auto nativeScan = sd::assert_no_sensitive_fields(document, "$", sd::NATIVE_AUTHORITY_WORDING);
  const auto programScan = sd::assert_no_sensitive_fields(document, "$", sd::PROGRAM_COMPILER_WORDING);
  require(nativeScan.has_value() == programScan.has_value());
  if (!nativeScan) require(nativeScan.error().rfind("Sensitive field $", 0) == 0);

  const auto nativeDigest = sd::sha256_value(document, sd::NATIVE_AUTHORITY_WORDING);
  const auto programDigest = sd::sha256_value(document, sd::PROGRAM_COMPILER_WORDING);
  require(nativeDigest && programDigest && *nativeDigest == *programDigest);
  require(sd::canonical_value(*tree) == *tree);

  exercise_readers(document);
  require_message_on_failure(native::verify_store_fingerprint(document, "design store"));

  const Node* records = document.find("records");
  if (records == nullptr || !records->is_array()) return 0;
  std::vector<native::VerifiedLockedDesign> designs;
  for (const Node& record : records->children()) {
    auto design = native::verify_locked_design_record(record);
    require_message_on_failure(design);
    if (!design) continue;
    require(design->designId.size() == 20 && design->designId.rfind("ANR-", 0) == 0);
    require(!design->branches.empty() && design->branches.size() <= 32);
    require(design->measuredBranchCount >= 1);
    require(design->measuredBranchCount + design->prunedBeforeBacktestCount == design->rawBranchAttemptCount);
    const auto registry = native::locked_program_branch_registry_fingerprint(design->branches);
    require(registry && *registry == design->branchRegistryFingerprintSha256);
    designs.push_back(std::move(design).value());
  }
  // Lineage records are verified against every design found (a lineage names
  // one; the others exercise the foreign-design paths).
  for (const Node& record : records->children()) {
    for (const native::VerifiedLockedDesign& design : designs) {
      auto lineage = native::verify_locked_lineage_record(record, design);
      require_message_on_failure(lineage);
      if (!lineage) continue;
      require(lineage->designId == design.designId);
      require(lineage->branches.size() == design.branches.size());
      require(lineage->lineageReceiptId.rfind("NRL-", 0) == 0);
    }
  }
  return 0;
}
