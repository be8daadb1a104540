#pragma once
// Loading one native research store document (the design store or the lineage
// store) from the data directory, with the checks every store document gets.
// Nothing here is cached: each call reads the store file anew.

#include <span>
#include <string>
#include <string_view>

#include "platform/json_document.hpp"
#include "platform/result.hpp"

namespace velmora::ai_search_trace_runtime {

using platform::json::Document;
using platform::json::Node;

// ---- Native design and lineage stores --------------------------------------

enum class NativeStoreKind { Design, Lineage };

// One loaded store document. `document` owns the parsed text and values;
// records() views its `records` array, in stored order.
struct LoadedNativeStore {
  Document document;
  std::string storeFingerprintSha256;

  std::span<const Node> records() const;
};

// Reads one JSON document of at most 64 MiB from a regular file (symbolic
// links followed). `label` names the file in every message; the path never does.
platform::Result<Document, std::string> read_bounded_json_archive(const std::string& path, std::string_view label);
// The object's `schema` is a store string equal to `expected`.
platform::Status<std::string> require_schema(const Node& object, std::string_view expected, std::string_view label);
// The document's `storeFingerprintSha256` covers its `schema`, `version` and `records`.
platform::Status<std::string> verify_store_fingerprint(const Node& document, std::string_view label);
// Reads, scans and verifies one native store of the data directory.
platform::Result<LoadedNativeStore, std::string> load_native_store(const std::string& data_directory,
                                                                   NativeStoreKind kind);

}  // namespace velmora::ai_search_trace_runtime
