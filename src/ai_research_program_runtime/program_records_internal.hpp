#pragma once
// Helpers shared by the program store, program object and stored design
// readers. Not part of the module's interface.

#include <string_view>

#include "platform/json_document.hpp"
#include "src/store_documents/store_documents.hpp"

namespace velmora::ai_research_program_runtime::program_records {

using platform::json::Node;

// The store document readers, named without their module in these files.
using store_documents::assert_exact_keys;
using store_documents::assert_no_sensitive_fields;
using store_documents::check_picked;
using store_documents::fill_message;
using store_documents::parse_actor;
using store_documents::parse_disposition;
using store_documents::parse_timestamp;
using store_documents::picked_sha256;
using store_documents::required_array;
using store_documents::required_bool;
using store_documents::required_sha256;
using store_documents::required_string;
using store_documents::required_u64;
using store_documents::sha256_value;

inline const store_documents::StoreReaderWording& kWording = store_documents::PROGRAM_COMPILER_WORDING;

// Designs "ANR-" and programs "ARP-": the prefix and 16 upper-case hex digits.
inline bool is_content_id(std::string_view text, std::string_view prefix) {
  if (text.size() != 20 || text.substr(0, 4) != prefix) return false;
  for (char c : text.substr(4))
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

// A member that the exact-key check has already proven present.
inline const Node& member(const Node& object, std::string_view key) {
  static const Node kNull;
  const Node* found = object.find(key);
  return found ? *found : kNull;
}

}  // namespace velmora::ai_research_program_runtime::program_records
