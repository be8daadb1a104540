/*
 * Loads the design store or the lineage store from the data directory and checks it before any
 * record is read. load_native_store takes the file name, labels and messages from the store kind
 * and reads and parses the file through read_bounded_json_archive. It scans the whole document for
 * sensitive fields, then checks the schema, version 1, a records array of at most 256 entries and
 * the store fingerprint. The parsed document is returned with its stored fingerprint, and
 * records() views its records array.
 */
#include "src/ai_search_trace_runtime/native_store_loading.hpp"

#include <array>
#include <cstdint>

#include "platform/files.hpp"
#include "platform/json_reader.hpp"
#include "src/ai_search_trace_runtime/native_records_internal.hpp"
#include "src/store_documents/data_directory_layout.hpp"

namespace velmora::ai_search_trace_runtime {

using namespace native_records;

namespace {

// Wording and identity for each store, so one loader serves both stores with their own file names,
// labels and messages.
struct NativeStoreTraits {
  std::string_view fileName;
  std::string_view readLabel;
  std::string_view documentLabel;
  std::string_view schema;
  std::string_view versionMessage;
  std::string_view recordBoundMessage;
};

constexpr NativeStoreTraits kDesignStore{
    store_documents::kNativeDesignStoreFile,
    "native research design store",
    "design store",
    "velmora.native_research_design_store.v1",
    "Native research design store version is unsupported.",
    "Native research design store exceeds its record bound.",
};

constexpr NativeStoreTraits kLineageStore{
    store_documents::kNativeLineageStoreFile,
    "native research lineage store",
    "lineage store",
    "velmora.native_research_lineage_store.v1",
    "Native research lineage store version is unsupported.",
    "Native research lineage store exceeds its record bound.",
};

// Any kind other than Design yields the lineage store traits.
const NativeStoreTraits& traits_of(NativeStoreKind kind) {
  return kind == NativeStoreKind::Design ? kDesignStore : kLineageStore;
}

constexpr std::size_t kNativeStoreRecordBound = 256;

constexpr std::array<std::string_view, 3> kStoreFingerprintKeys{"schema", "version", "records"};

}  // namespace

// An absent records member gives an empty span rather than a failure; load_native_store has
// already required the array.
std::span<const Node> LoadedNativeStore::records() const {
  const Node* records = document.root().find("records");
  return records != nullptr ? records->children() : std::span<const Node>();
}

platform::Result<Document, std::string> read_bounded_json_archive(const std::string& path, std::string_view label) {
  auto bytes = platform::files::read_store_file(path, {platform::files::kStoreFileBound, true});
  if (!bytes) {
    // NotRegular and TooLarge share one message. Read breaks out of the switch to the OS-error
    // message after it.
    switch (bytes.error().stage) {
      case platform::files::StoreFileStage::Inspect:
        return fail("Unable to inspect {}: {}", {label, bytes.error().os.message});
      case platform::files::StoreFileStage::NotRegular:
      case platform::files::StoreFileStage::TooLarge: return fail("{} is missing or exceeds its size bound.", {label});
      case platform::files::StoreFileStage::Read: break;
    }
    return fail("Unable to read {}: {}", {label, bytes.error().os.message});
  }
  // Parse errors are reported with the label, never the path.
  auto document = Document::parse(std::move(bytes).value());
  if (!document) return fail("{} contains invalid JSON: {}", {label, document.error()});
  return std::move(document).value();
}

// A missing or non-string schema fails inside required_string, before any comparison.
platform::Status<std::string> require_schema(const Node& object, std::string_view expected, std::string_view label) {
  ASSIGN_OR_RETURN(auto schema, required_string(object, "schema", label));
  if (schema != expected) return fail("{} schema is unsupported.", {label});
  return platform::ok();
}

// The hash covers only schema, version and records, so other top-level members can change without
// failing this check.
platform::Status<std::string> verify_store_fingerprint(const Node& document, std::string_view label) {
  ASSIGN_OR_RETURN(auto computed, picked_fingerprint(document, kStoreFingerprintKeys, label));
  ASSIGN_OR_RETURN(auto stored, read_sha256(document, "storeFingerprintSha256", label));
  if (stored != computed) return fail("{} fingerprint does not match its content.", {label});
  return platform::ok();
}

platform::Result<LoadedNativeStore, std::string> load_native_store(const std::string& data_directory,
                                                                   NativeStoreKind kind) {
  const NativeStoreTraits& store = traits_of(kind);
  const std::string path = platform::files::join(data_directory, store.fileName);
  ASSIGN_OR_RETURN(auto loaded, read_bounded_json_archive(path, store.readLabel));
  const Node& document = loaded.root();
  // Scans from the root before the schema or version is checked, so a document carrying sensitive
  // fields fails whatever its schema.
  TRY(store_documents::assert_no_sensitive_fields(document, "$", store_documents::NATIVE_AUTHORITY_WORDING));
  TRY(require_schema(document, store.schema, store.documentLabel));
  ASSIGN_OR_RETURN(auto version, required_u64(document, "version", store.documentLabel));
  if (version != 1) return fail(store.versionMessage);
  ASSIGN_OR_RETURN(auto records, required_array(document, "records", store.documentLabel));
  // The bound is checked before the fingerprint, so an oversized array is rejected without being
  // hashed.
  if (records.size() > kNativeStoreRecordBound) return fail(store.recordBoundMessage);
  TRY(verify_store_fingerprint(document, store.documentLabel));
  // Read again after verification, so the value returned is the one that just matched the computed
  // hash.
  ASSIGN_OR_RETURN(auto storeFingerprint, read_sha256(document, "storeFingerprintSha256", store.documentLabel));
  return LoadedNativeStore{std::move(loaded), std::move(storeFingerprint)};
}

}  // namespace velmora::ai_search_trace_runtime
