// Loading one native store document: bounded read, JSON, sensitive keys,
// schema, version, record bound and store fingerprint.
#include "src/ai_search_trace_runtime/locked_design.hpp"
#include "src/ai_search_trace_runtime/locked_lineage.hpp"
#include "src/ai_search_trace_runtime/native_store_loading.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/text.hpp"
#include "src/store_documents/data_directory_layout.hpp"
#include "tests/support/assertions.hpp"
#include "tests/support/datadir/native_store_builder.hpp"
#include "tests/support/test_util.hpp"

namespace velmora::ai_search_trace_runtime {
namespace {

using velmora::test_support::fails_with;
using velmora::test_support::fails_with_prefix;

using velmora::test_support::succeeded;

namespace test_support = velmora::test_support;
using platform::json::Array;
using platform::json::Object;

// File names from the data directory layout, copied so they can be joined to temporary directory
// paths.
const std::string kDesignFile(velmora::store_documents::kNativeDesignStoreFile);
const std::string kLineageFile(velmora::store_documents::kNativeLineageStoreFile);

// Specs and the two store documents built from them; the specs stay available for cases that need
// the inputs.
struct SampleStores {
  std::vector<test_support::NativeDesignSpec> specs;
  Value designStore;
  Value lineageStore;
};

// Three designs (measured and pruned branches, a parent) and their lineages.
SampleStores sample_stores() {
  // The designs differ in their branch counts, so the stores hold designs of several shapes.
  SampleStores stores;
  stores.specs = {test_support::sample_design("alpha", 2, 1), test_support::sample_design("beta", 3, 0),
                  test_support::sample_design("gamma", 1, 2)};
  std::vector<Value> designs;
  std::vector<Value> lineages;
  for (const test_support::NativeDesignSpec& spec : stores.specs) {
    // Each lineage is built from the design record just pushed, so the two always refer to each
    // other.
    designs.push_back(test_support::native_design_record(spec));
    lineages.push_back(test_support::native_lineage_record(spec, designs.back()));
  }
  // Records are ordered by design id and receipt id before each store is wrapped and sealed.
  stores.designStore = test_support::native_design_store(test_support::sorted_by(designs, "designId"));
  stores.lineageStore = test_support::native_lineage_store(test_support::sorted_by(lineages, "lineageReceiptId"));
  return stores;
}

// Truncation makes the file hold exactly the given text even after a longer earlier write; binary
// mode keeps the bytes unchanged.
void write_text(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Both stores load and keep three records. Each design verifies, and each lineage verifies against
// the design its designId names.
TEST(NativeStores, ValidStoresOfSeveralDesignsVerifyRecordByRecord) {
  test_support::TemporaryDirectory directory;
  const SampleStores stores = sample_stores();
  EXPECT_TRUE(succeeded(test_support::write_native_stores(directory.path(), stores.designStore, stores.lineageStore)));

  auto designs = load_native_store(directory.path(), NativeStoreKind::Design);
  ASSERT_TRUE(designs) << designs.error();
  EXPECT_EQ(designs->storeFingerprintSha256, stores.designStore.find("storeFingerprintSha256")->as_string());
  ASSERT_EQ(designs->records().size(), 3u);
  auto lineages = load_native_store(directory.path(), NativeStoreKind::Lineage);
  ASSERT_TRUE(lineages) << lineages.error();
  ASSERT_EQ(lineages->records().size(), 3u);

  std::vector<VerifiedLockedDesign> verified;
  // Designs are verified first because each lineage verification takes a verified design.
  for (const Node& record : designs->records()) {
    auto design = verify_locked_design_record(record);
    ASSERT_TRUE(design) << design.error();
    verified.push_back(*design);
  }
  for (const Node& record : lineages->records()) {
    // Copied into std::string so it can be compared with the design's id inside the lambda.
    const std::string designId(record.find("designId")->as_string());
    const auto design = std::find_if(verified.begin(), verified.end(),
                                     [&](const VerifiedLockedDesign& d) { return d.designId == designId; });
    ASSERT_NE(design, verified.end());
    auto lineage = verify_locked_lineage_record(record, *design);
    ASSERT_TRUE(lineage) << lineage.error();
  }
}

// With no file, the message includes the operating system's text. A directory or a FIFO at the
// store path gets the size-bound message instead, naming the store by its label.
TEST(NativeStores, FileFaultsNameTheStoreByItsLabel) {
  test_support::TemporaryDirectory directory;
  EXPECT_TRUE(fails_with(load_native_store(directory.path(), NativeStoreKind::Design),
                         "Unable to inspect native research design store: No such file or directory"));
  std::filesystem::create_directory(directory.path() + "/" + kLineageFile);
  EXPECT_TRUE(fails_with(load_native_store(directory.path(), NativeStoreKind::Lineage),
                         "native research lineage store is missing or exceeds its size bound."));
  // mkfifo returns 0 on success; the assertion stops the test if the FIFO could not be made.
  ASSERT_EQ(::mkfifo((directory.path() + "/" + kDesignFile).c_str(), 0600), 0);
  EXPECT_TRUE(fails_with(load_native_store(directory.path(), NativeStoreKind::Design),
                         "native research design store is missing or exceeds its size bound."));
}

// The link target is relative, so it resolves against the directory that holds the link.
TEST(NativeStores, SymbolicLinksAreFollowed) {
  test_support::TemporaryDirectory directory;
  const SampleStores stores = sample_stores();
  EXPECT_TRUE(succeeded(test_support::write_json_file(directory.path() + "/elsewhere.json", stores.designStore)));
  std::filesystem::create_symlink("elsewhere.json", directory.path() + "/" + kDesignFile);
  EXPECT_TRUE(succeeded(load_native_store(directory.path(), NativeStoreKind::Design)));
}

TEST(NativeStores, UnreadableFileReportsTheOperatingSystemText) {
  // A root user reads files regardless of mode, so the permission failure could not occur.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
  test_support::TemporaryDirectory directory;
  const std::string path = directory.path() + "/" + kDesignFile;
  EXPECT_TRUE(succeeded(test_support::write_json_file(path, sample_stores().designStore)));
  ::chmod(path.c_str(), 0);
  EXPECT_TRUE(fails_with(load_native_store(directory.path(), NativeStoreKind::Design),
                         "Unable to read native research design store: Permission denied"));
}

// 67,108,864 bytes is 64 × 1024 × 1024. A file of exactly that size loads and one byte more is
// refused, so the bound is inclusive.
TEST(NativeStores, SizeBoundIsSixtyFourMebibytes) {
  test_support::TemporaryDirectory directory;
  const std::string path = directory.path() + "/" + kDesignFile;
  // An empty-record store keeps the valid JSON part small, leaving the rest to padding.
  std::string text = platform::json::to_compact(test_support::native_design_store({}));
  text.resize(67'108'864, ' ');  // trailing whitespace is allowed after the document
  write_text(path, text);
  EXPECT_TRUE(succeeded(load_native_store(directory.path(), NativeStoreKind::Design)));
  text.push_back(' ');
  write_text(path, text);
  EXPECT_TRUE(fails_with(load_native_store(directory.path(), NativeStoreKind::Design),
                         "native research design store is missing or exceeds its size bound."));
}

// Empty text, two concatenated documents and a member without a value each fail. The message is
// the fixed prefix followed by a non-empty parser description.
TEST(NativeStores, InvalidJsonReportsTheParserText) {
  test_support::TemporaryDirectory directory;
  const std::string path = directory.path() + "/" + kLineageFile;
  const std::string prefix = "native research lineage store contains invalid JSON: ";
  for (const std::string& text : {std::string(), std::string("{} {}"), std::string("{\"a\":}")}) {
    write_text(path, text);
    const auto loaded = load_native_store(directory.path(), NativeStoreKind::Lineage);
    ASSERT_TRUE(fails_with_prefix(loaded, prefix)) << text;
    EXPECT_GT(loaded.error().size(), prefix.size());
  }
}

// Document-level faults, each written as an edit of a valid store document.
struct DocumentCase {
  const char* name;
  NativeStoreKind kind;
  std::function<void(Value&)> edit;
  bool reseal;  // recompute storeFingerprintSha256 after the edit
  std::string message;
};

// The cases show the order of checks. Sensitive keys are found before schema, version and
// fingerprint. Schema comes before version, and the record bound comes before the fingerprint. A
// store whose content changed without a re-seal fails only at the fingerprint.
TEST(NativeStores, DocumentFaultsInCheckOrder) {
  const std::vector<DocumentCase> cases = {
      {"sensitive key in a record", NativeStoreKind::Design,
       [](Value& s) { test_support::at_path(s, "records[1].password") = nullptr; }, true,
       "Sensitive field $.records[1].password cannot enter the AI search compiler."},
      {"sensitive key beats a wrong schema", NativeStoreKind::Lineage,
       [](Value& s) {
         // The sensitive key is found deep in a branch even alongside a wrong schema. The key
         // mixes case and contains an underscore and is still reported with its full path.
         test_support::at_path(s, "schema") = "velmora.native_research_lineage_store.v2";
         test_support::at_path(s, "records[0].receipt.branches[0].proofVerification.Auth_orization") = "x";
       },
       true,
       "Sensitive field $.records[0].receipt.branches[0].proofVerification.Auth_orization cannot enter the AI search "
       "compiler."},
      {"sensitive top-level key", NativeStoreKind::Design,
       [](Value& s) { test_support::at_path(s, "Secret") = Value::u64(1); }, false,
       "Sensitive field $.Secret cannot enter the AI search compiler."},
      {"schema of version 2", NativeStoreKind::Design,
       [](Value& s) { test_support::at_path(s, "schema") = "velmora.native_research_design_store.v2"; }, true,
       "design store schema is unsupported."},
      {"lineage schema in the design store", NativeStoreKind::Design,
       [](Value& s) { test_support::at_path(s, "schema") = "velmora.native_research_lineage_store.v1"; }, true,
       "design store schema is unsupported."},
      {"schema missing", NativeStoreKind::Lineage, [](Value& s) { test_support::erase_path(s, "schema"); }, true,
       "lineage store is missing schema."},
      {"version 2", NativeStoreKind::Design, [](Value& s) { test_support::at_path(s, "version") = Value::u64(2); },
       true, "Native research design store version is unsupported."},
      {"version 2 in the lineage store", NativeStoreKind::Lineage,
       [](Value& s) { test_support::at_path(s, "version") = Value::u64(2); }, true,
       "Native research lineage store version is unsupported."},
      {"version 1.0", NativeStoreKind::Design, [](Value& s) { test_support::at_path(s, "version") = Value::f64(1.0); },
       true, "design store.version must be an unsigned integer."},
      {"records not an array", NativeStoreKind::Design,
       [](Value& s) { test_support::at_path(s, "records") = Value(Object{}); }, true,
       "design store.records must be an array."},
      {"257 records with a wrong fingerprint", NativeStoreKind::Design,
       [](Value& s) { test_support::at_path(s, "records") = Value(Array(257, Value(Object{}))); }, false,
       "Native research design store exceeds its record bound."},
      {"257 lineage records", NativeStoreKind::Lineage,
       [](Value& s) { test_support::at_path(s, "records") = Value(Array(257, Value(Object{}))); }, true,
       "Native research lineage store exceeds its record bound."},
      {"record changed without resealing", NativeStoreKind::Design,
       [](Value& s) { test_support::at_path(s, "records[0].lockedAt") = "2026-01-02T03:04:06Z"; }, false,
       "design store fingerprint does not match its content."},
      {"records emptied without resealing", NativeStoreKind::Lineage,
       [](Value& s) { test_support::at_path(s, "records") = Value(Array{}); }, false,
       "lineage store fingerprint does not match its content."},
      {"upper-case store fingerprint", NativeStoreKind::Lineage,
       [](Value& s) {
         // The fingerprint is upper-cased in place; its format is rejected before it is compared.
         Value& stored = test_support::at_path(s, "storeFingerprintSha256");
         stored = platform::text::ascii_upper(stored.as_string());
       },
       false, "AI search compiler lineage store.storeFingerprintSha256 must be lowercase SHA-256."},
      {"store fingerprint missing", NativeStoreKind::Design,
       [](Value& s) { test_support::erase_path(s, "storeFingerprintSha256"); }, false,
       "design store is missing storeFingerprintSha256."},
  };
  // Each case writes both stores into a fresh directory and loads only the edited kind.
  for (const DocumentCase& c : cases) {
    test_support::TemporaryDirectory directory;
    SampleStores stores = sample_stores();
    // A reference, so the edit and re-seal act on the store that is then written.
    Value& store = c.kind == NativeStoreKind::Design ? stores.designStore : stores.lineageStore;
    c.edit(store);
    if (c.reseal) test_support::seal_store(store);
    EXPECT_TRUE(
        succeeded(test_support::write_native_stores(directory.path(), stores.designStore, stores.lineageStore)));
    EXPECT_TRUE(fails_with(load_native_store(directory.path(), c.kind), c.message)) << c.name;
  }
}

TEST(NativeStores, BoundaryAndCoverageOfTheStoreFingerprint) {
  // Store-level changes that must load. 256 empty records, re-sealed, are accepted, against 257
  // refused above. An empty record list is also accepted. An extra top-level member without a
  // re-seal still loads, so the store fingerprint does not cover it.
  struct Accepted {
    const char* name;
    std::function<void(Value&)> edit;
    bool reseal;
  };
  const std::vector<Accepted> cases = {
      {"256 records", [](Value& s) { test_support::at_path(s, "records") = Value(Array(256, Value(Object{}))); }, true},
      {"no records", [](Value& s) { test_support::at_path(s, "records") = Value(Array{}); }, true},
      {"extra top-level member", [](Value& s) { test_support::at_path(s, "writtenBy") = Value(Array{Value::u64(7)}); },
       false},
  };
  for (const Accepted& c : cases) {
    test_support::TemporaryDirectory directory;
    SampleStores stores = sample_stores();
    // Only the design store is edited, and only it is loaded below.
    c.edit(stores.designStore);
    if (c.reseal) test_support::seal_store(stores.designStore);
    EXPECT_TRUE(
        succeeded(test_support::write_native_stores(directory.path(), stores.designStore, stores.lineageStore)));
    EXPECT_TRUE(succeeded(load_native_store(directory.path(), NativeStoreKind::Design))) << c.name;
  }
}

// The fingerprint is computed over the parsed value. Reordering members and changing whitespace
// leave it unchanged, and the stored fingerprint still matches.
TEST(NativeStores, FingerprintCoversTheParsedValueNotTheBytes) {
  test_support::TemporaryDirectory directory;
  const SampleStores stores = sample_stores();
  // Same members, another order and spacing: the same store fingerprint.
  const std::string compact = platform::json::to_compact(stores.designStore);
  const Value& records = *stores.designStore.find("records");
  // The members are written in reverse order with indentation and a trailing newline, reusing the
  // original fingerprint and records.
  const std::string reordered = "{\n  \"storeFingerprintSha256\" : \"" +
                                stores.designStore.find("storeFingerprintSha256")->as_string() +
                                "\",\n  \"records\" : " + platform::json::to_compact(records) +
                                ",\n  \"version\" : 1,\n  \"schema\" : \"velmora.native_research_design_store.v1\"\n}\n";
  write_text(directory.path() + "/" + kDesignFile, reordered);
  auto loaded = load_native_store(directory.path(), NativeStoreKind::Design);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->storeFingerprintSha256, stores.designStore.find("storeFingerprintSha256")->as_string());
  // Confirms the two texts really differ, so the match above is not due to identical bytes.
  EXPECT_NE(compact, reordered);
}

TEST(NativeStores, RequireSchemaAndStoreFingerprintHelpers) {
  // A one-member object serves both helpers: its schema suits require_schema, and it lacks version
  // for verify_store_fingerprint.
  const Document document = test_support::as_document(Value(Object{{"schema", "velmora.x.v1"}}));
  const Node& object = document.root();
  EXPECT_TRUE(require_schema(object, "velmora.x.v1", "lineage record"));
  EXPECT_EQ(require_schema(object, "velmora.x.v2", "lineage record").error(), "lineage record schema is unsupported.");
  // A leading space makes the schema fail the string check rather than the schema comparison, so
  // the value is not trimmed.
  EXPECT_EQ(
      require_schema(test_support::as_document(Value(Object{{"schema", " velmora.x.v1"}})).root(), "velmora.x.v1",
                     "lineage record")
          .error(),
      "lineage record.schema must be a bounded non-empty string.");
  // With schema present but no version, version is the first missing member reported.
  EXPECT_EQ(verify_store_fingerprint(object, "design store").error(), "design store is missing version.");
  // An array root is refused before any member is looked up.
  EXPECT_EQ(verify_store_fingerprint(test_support::as_document(Value(Array{})).root(), "design store").error(),
            "design store must be an object.");
}

}  // namespace
}  // namespace velmora::ai_search_trace_runtime
