#pragma once
// Helpers shared by the native store, design and lineage readers: the store
// document readers bound to the native authority's wording, fingerprints and
// content addresses. Not part of the module's interface.

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/result.hpp"
#include "platform/text.hpp"
#include "src/ai_search_trace_runtime/locked_design.hpp"
#include "src/store_documents/store_documents.hpp"

namespace velmora::ai_search_trace_runtime::native_records {

using platform::fail;
// The store document readers, named without their module in these files.
using store_documents::fill_message;
using store_documents::optional_string;
using store_documents::required_array;
using store_documents::required_bool;
using store_documents::required_string;
using store_documents::required_u64;
using store_documents::required_value;

// The failure whose message is `pattern` with each "{}" filled in order.
inline platform::Failure<std::string> fail(std::string_view pattern,
                                           std::initializer_list<std::string_view> arguments) {
  return platform::fail(fill_message(pattern, arguments));
}

inline store_documents::Result<std::string> read_sha256(const Node& object, std::string_view key,
                                                        std::string_view label) {
  return store_documents::required_sha256(object, key, label, store_documents::NATIVE_AUTHORITY_WORDING);
}

inline store_documents::Result<AiSearchActor> read_actor(const Node& object, std::string_view key,
                                                         std::string_view label) {
  ASSIGN_OR_RETURN(const std::string text, required_string(object, key, label));
  return store_documents::parse_actor(text, store_documents::NATIVE_AUTHORITY_WORDING);
}

inline store_documents::Result<AiSearchBranchDisposition> read_disposition(const Node& object, std::string_view key,
                                                                           std::string_view label) {
  ASSIGN_OR_RETURN(const std::string text, required_string(object, key, label));
  return store_documents::parse_disposition(text, store_documents::NATIVE_AUTHORITY_WORDING);
}

inline store_documents::Result<std::string> fingerprint(const Value& value) {
  return store_documents::sha256_value(value, store_documents::NATIVE_AUTHORITY_WORDING);
}
inline store_documents::Result<std::string> fingerprint(const Node& value) {
  return store_documents::sha256_value(value, store_documents::NATIVE_AUTHORITY_WORDING);
}

// Fingerprint of the listed members of `object`: sha256_value of what pick_fields
// would copy, hashed in place.
inline store_documents::Result<std::string> picked_fingerprint(const Node& object,
                                                               std::span<const std::string_view> keys,
                                                               std::string_view label) {
  return store_documents::picked_sha256(object, keys, label, store_documents::NATIVE_AUTHORITY_WORDING);
}

// "PFX-" and the first 16 digits of a fingerprint in upper case.
inline std::string content_address(std::string_view prefix, std::string_view fingerprint_text) {
  return std::string(prefix) + platform::text::ascii_upper(fingerprint_text.substr(0, 16));
}

// Branch index: branchKey to branch; a repeated key keeps the later branch.
inline std::unordered_map<std::string_view, const LockedDesignBranch*> branch_index(
    const std::vector<LockedDesignBranch>& branches) {
  std::unordered_map<std::string_view, const LockedDesignBranch*> index;
  for (const LockedDesignBranch& branch : branches) index.insert_or_assign(branch.branchKey, &branch);
  return index;
}

}  // namespace velmora::ai_search_trace_runtime::native_records
