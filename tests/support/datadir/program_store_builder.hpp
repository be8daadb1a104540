#pragma once
// Builder of valid program authority stores for tests, from the sealed native
// design records of the data-directory builder (or of any native design store).
//
//   auto contents = build_data_directory(program_design_specs(3));
//   Value program = program_object(ProgramSpec{}, stored_designs_of(contents.designRecords));
//   Value store = program_store({program_record(program, "2026-01-02T12:00:00Z")});
//   write_program_store(directory, store);
//
// Every fingerprint and identifier is computed here from the stored values
// (canonical JSON + SHA-256 of the platform), not with the verifiers under
// test. The seal_* helpers recompute fingerprints only, never counts or
// bounds, so that an edited value reaches exactly the check it targets.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/json_value.hpp"
#include "tests/support/datadir/native_store_builder.hpp"

namespace velmora::test_support {

// Lock times that order the generated stores: native designs lock at
// NativeDesignSpec::createdAt and lineages record at NativeDesignSpec::recordedAt.
inline constexpr std::string_view kProgramLockedAt = "2026-01-02T12:00:00Z";

// `count` designs for one program: a shared dataset and proof contract, and
// seeds distinct across designs (so no two branches share an execution).
// Design i has `measured` measured and `pruned` pruned branches.
std::vector<NativeDesignSpec> program_design_specs(std::size_t count, std::size_t measured = 2,
                                                   std::size_t pruned = 1, std::string_view tag = "prog");

// The stored design object (twelve keys) copied from a sealed native design record.
Value program_design_object(const Value& native_design_record);
// The stored design objects of native design records, ascending designId.
std::vector<Value> stored_designs_of(const std::vector<Value>& native_design_records);

struct ProgramSpec {
  std::string objective = "predeclared multi design training audit";
  std::string actor = "human";
  std::uint64_t minimumPairOverlap = 3;
  // designId and branchKey, or none.
  std::optional<std::pair<std::string, std::string>> reviewNomination;
};

// A sealed program object over the stored designs (kept in the order given).
Value program_object(const ProgramSpec& spec, std::vector<Value> designs);
// A sealed record holding the program.
Value program_record(Value program, std::string_view locked_at = kProgramLockedAt,
                     std::string_view design_store_fingerprint = "",
                     std::string_view lineage_store_fingerprint = "");
// A sealed store document over the records (kept in the order given).
Value program_store(std::vector<Value> records);

// ---- Sealing after an edit ------------------------------------------------------

// A stored design's branchRegistryFingerprintSha256.
void seal_program_design(Value& design);
// A program's objectiveFingerprintSha256, both registry fingerprints,
// fingerprintSha256 and researchProgramId.
void seal_program(Value& program);
// A record's researchProgramId and programFingerprintSha256 copied from its
// program, then its recordFingerprintSha256.
void seal_program_record(Value& record);
// seal_program on the record's program, then seal_program_record.
void reseal_program_record(Value& record);
// A store's storeFingerprintSha256 (over schema, version and records).
void seal_program_store(Value& store);

// Writes the store document into the data directory.
platform::Status<std::string> write_program_store(const std::string& data_directory, const Value& store);

}  // namespace velmora::test_support
