// The program authority store: the file, the store document, every record,
// the program object and the stored designs and branches, each fault in the
// order in which the checks meet it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/json_writer.hpp"
#include "platform/text.hpp"
#include "src/ai_research_program_runtime/ai_research_program_runtime.hpp"
#include "tests/support/assertions.hpp"
#include "tests/support/datadir/native_store_builder.hpp"
#include "tests/support/datadir/program_store_builder.hpp"
#include "tests/support/test_util.hpp"

namespace {

using velmora::test_support::fails_with;

using velmora::test_support::succeeded;

namespace ai_research_program_runtime = velmora::ai_research_program_runtime;
namespace test_support = velmora::test_support;
using platform::json::Array;
using platform::json::Object;
using platform::json::Value;

// Native design records for `count` designs of one program (no files written).
std::vector<Value> native_records(std::size_t count, std::size_t measured = 2, std::size_t pruned = 1,
                                  std::string_view tag = "prog") {
  // Each spec from program_design_specs becomes one native design record; with the defaults every
  // design carries 2 measured and 1 pruned branch, so 3 branches each.
  std::vector<Value> records;
  for (const auto& spec : test_support::program_design_specs(count, measured, pruned, tag))
    records.push_back(test_support::native_design_record(spec));
  return records;
}

// A sealed record of a program over `count` designs; design 0 nominates its m1.
Value sample_record(std::size_t count = 2, std::string_view tag = "prog") {
  // Stored designs are derived from the native records, and the nomination names the first
  // design's ID with branch key m1, which is a measured branch under the default spec counts.
  auto designs = test_support::stored_designs_of(native_records(count, 2, 1, tag));
  test_support::ProgramSpec spec;
  // Uses designs.front(), so count must be at least 1 or this dereferences an empty vector.
  spec.reviewNomination = std::make_pair(designs.front().find("designId")->as_string(), std::string("m1"));
  // The program object is built around the designs first and then wrapped and sealed as a record,
  // so the record's fingerprints cover the finished program.
  return test_support::program_record(test_support::program_object(spec, std::move(designs)));
}

// Returns a reference into the tree, so assigning to the result edits the record in place; paths
// mix dotted keys and [index] steps, as in program.designs[0].branches[1].seed.
Value& at(Value& root, std::string_view path) { return test_support::at_path(root, path); }

// The verifiers read stored documents; the cases are value trees read back as stored.
auto verify_record(const Value& record) {
  // The record is turned into a stored document before verification, so the verifier sees the same
  // value tree a loaded store would give; the result carries either the parsed authority or an
  // error string.
  return ai_research_program_runtime::verify_program_record(test_support::as_document(record).root());
}
auto fingerprint_of(const Value& program) {
  // Fingerprints a bare program object through the same document conversion used by verify_record.
  return ai_research_program_runtime::program_fingerprint(test_support::as_document(program).root());
}

// Canonical text written by one of the registry value writers.
template <class Write>
std::string written(Write write) {
  // The writer callback fills a text-mode canonical sink; the returned text is what the registry
  // writers produce, compared below against compact JSON of the stored objects.
  platform::json::CanonicalSink sink(platform::json::CanonicalSink::Mode::Text);
  write(sink);
  return sink.take_text();
}

// Reseals every stored design's registry, then the program and the record.
void reseal_all(Value& record) {
  // Designs are sealed before the record, because the record and program fingerprints cover design
  // content; sealing the record first would leave it fixed over stale design fingerprints.
  for (Value& design : at(record, "program.designs").as_array()) test_support::seal_program_design(design);
  test_support::reseal_program_record(record);
}

// ---- Valid records --------------------------------------------------------------------

TEST(ProgramRecord, ValidRecordYieldsItsStoredAuthority) {
  // Three designs of 2 measured and 1 pruned branch each give 9 raw attempts, 6 measured and 3
  // pruned, the counts asserted below.
  Value record = sample_record(3);
  auto stored = verify_record(record);
  ASSERT_TRUE(stored.has_value()) << stored.error();
  const Value& program = *record.find("program");
  EXPECT_EQ(stored->researchProgramId, record.find("researchProgramId")->as_string());
  EXPECT_EQ(stored->programFingerprintSha256, program.find("fingerprintSha256")->as_string());
  EXPECT_EQ(stored->recordFingerprintSha256, record.find("recordFingerprintSha256")->as_string());
  EXPECT_EQ(stored->lockedAt, std::string(test_support::kProgramLockedAt));
  EXPECT_EQ(stored->actor, ai_research_program_runtime::AiSearchActor::Human);
  EXPECT_EQ(stored->minimumPairOverlap, 3u);
  EXPECT_EQ(stored->rawBranchAttemptCount, 9u);
  EXPECT_EQ(stored->measuredBranchCount, 6u);
  EXPECT_EQ(stored->prunedBeforeBacktestCount, 3u);
  // The nomination set by sample_record must survive parsing as design 0's m1.
  ASSERT_TRUE(stored->reviewNomination.has_value());
  EXPECT_EQ(stored->reviewNomination->branchKey, "m1");
  ASSERT_EQ(stored->designs.size(), 3u);
  const auto& first = stored->designs[0];
  const Value& stored_design = program.find("designs")->as_array()[0];
  EXPECT_EQ(first.designLockedAt, stored_design.find("designLockedAt")->as_string());
  EXPECT_EQ(first.authority.designId, stored_design.find("designId")->as_string());
  EXPECT_EQ(first.authority.branchRegistryFingerprintSha256,
            stored_design.find("branchRegistryFingerprintSha256")->as_string());
  // Branch keys are stored sorted, so m1, m2, p1 come in that order and the pruned p1 lands at
  // index 2.
  ASSERT_EQ(first.authority.branches.size(), 3u);
  EXPECT_EQ(first.authority.branches[0].branchKey, "m1");
  EXPECT_FALSE(first.authority.branches[0].parentBranchKey.has_value());
  // The pruned branch descends from m1 while m1 itself has no parent.
  EXPECT_EQ(first.authority.branches[2].parentBranchKey, std::optional<std::string>("m1"));
  EXPECT_EQ(first.authority.branches[2].disposition,
            ai_research_program_runtime::AiSearchBranchDisposition::PruneBeforeBacktest);
}

TEST(ProgramRecord, RegistryValuesRebuiltFromParsedFieldsEqualTheStoredObjects) {
  Value record = sample_record(2);
  auto stored = verify_record(record);
  ASSERT_TRUE(stored.has_value()) << stored.error();
  // Design 1 is used so the writers are checked against a design other than the nominated one.
  const Value& design = at(record, "program.designs[1]");
  Value identity = design;
  // The identity value is the stored design without its lock time, so the identity writer must
  // leave designLockedAt out.
  identity.as_object().erase("designLockedAt");
  EXPECT_EQ(written([&](auto& sink) {
              ai_research_program_runtime::write_program_design_identity_value(sink, stored->designs[1]);
            }),
            platform::json::to_compact(identity));
  // The branch authority writer must reproduce the stored branch object exactly, here the pruned
  // branch at index 2.
  EXPECT_EQ(written([&](auto& sink) {
              ai_research_program_runtime::write_program_branch_authority_value(
                  sink, stored->designs[1].authority.branches[2]);
            }),
            platform::json::to_compact(design.find("branches")->as_array()[2]));
  // A program branch value is a branch authority value with its design's identity added.
  Value branch = design.find("branches")->as_array()[2];
  // Adding the two design identity fields to the stored branch gives the expected program branch
  // value.
  branch.as_object().emplace("designId", design.find("designId")->as_string());
  branch.as_object().emplace("designFingerprintSha256", design.find("designFingerprintSha256")->as_string());
  EXPECT_EQ(written([&](auto& sink) {
              ai_research_program_runtime::write_program_branch_value(sink, stored->designs[1],
                                                                      stored->designs[1].authority.branches[2]);
            }),
            platform::json::to_compact(branch));
}

TEST(ProgramRecord, EdgeValuesThatPass) {
  // Each edit is followed by reseal_all before verifying, so only the edited value is under test
  // and no stale fingerprint can fail the case.
  const std::vector<std::pair<std::string, std::function<void(Value&)>>> cases = {
      {"objective of 12 bytes", [](Value& r) { at(r, "program.objective") = std::string(12, 'o'); }},
      {"objective of 500 bytes", [](Value& r) { at(r, "program.objective") = std::string(500, 'o'); }},
      {"objective of 250 two-byte characters",
       [](Value& r) {
         std::string text;
         // 250 two-byte sequences make 500 bytes, exactly the upper byte bound; the bound counts
         // bytes, since 251 of them fail in ProgramObjectFaults.
         for (int i = 0; i < 250; ++i) text += "\xC3\xA9";
         at(r, "program.objective") = text;
       }},
      {"overlap 3", [](Value& r) { at(r, "program.minimumPairOverlap") = Value::u64(3); }},
      {"overlap 10000", [](Value& r) { at(r, "program.minimumPairOverlap") = Value::u64(10000); }},
      {"no review nomination", [](Value& r) { at(r, "program.reviewNomination") = Value(); }},
      {"seed above 32 bits", [](Value& r) { at(r, "program.designs[0].branches[0].seed") = Value::u64(4294967296); }},
      {"parent after its child",
       [](Value& r) { at(r, "program.designs[0].branches[0].parentBranchKey") = "p1"; }},
      {"branch naming itself as parent",
       [](Value& r) { at(r, "program.designs[0].branches[1].parentBranchKey") = "m2"; }},
      {"native_deep_v2 profile", [](Value& r) { at(r, "program.designs[1].proofProfile") = "native_deep_v2"; }},
      {"any unpadded branchId", [](Value& r) { at(r, "program.designs[0].branches[0].branchId") = "not an NRB id"; }},
  };
  // Each case starts from a fresh two-design record, so edits never accumulate across cases.
  for (const auto& [name, edit] : cases) {
    Value record = sample_record(2);
    edit(record);
    reseal_all(record);
    // The case name is streamed so a failure names the edge value that broke.
    EXPECT_TRUE(succeeded(verify_record(record))) << name;
  }
}

TEST(ProgramRecord, ThirtyTwoBranchesInOneDesignPass) {
  // One design of 31 measured and 1 pruned branch holds 32 branches, which passes; 33 fails the
  // design bound further down.
  Value record = test_support::program_record(
      test_support::program_object({}, test_support::stored_designs_of(native_records(1, 31, 1))));
  EXPECT_TRUE(succeeded(verify_record(record)));
}

// ---- Faults, in check order -----------------------------------------------------------

struct FaultCase {
  // Case label, streamed on failure.
  std::string name;
  // Cases that must reach a later check reseal inside their own edit, because expect_faults does
  // not reseal.
  std::function<void(Value&)> edit;  // also reseals what the fault must get past
  // The exact error text the verifier must report first.
  std::string message;
};

// Every case verifies a fresh sample_record(2) with no resealing, so each message shows which
// check the edit meets first in verification order.
void expect_faults(const std::vector<FaultCase>& cases) {
  for (const auto& c : cases) {
    Value record = sample_record(2);
    c.edit(record);
    EXPECT_TRUE(fails_with(verify_record(record), c.message)) << c.name;
  }
}

// A real digest in upper case has the right length but the wrong letter case, so it reaches the
// lowercase SHA-256 form check.
std::string sha_upper(std::string_view text) { return platform::text::ascii_upper(test_support::digest_of(text)); }

// The cases below, read together, show the check order: shape, schema, program content, record
// identity, record fingerprint, then the at-lock store fingerprints.
TEST(ProgramRecord, RecordEnvelopeFaults) {
  expect_faults({
      {"extra record key", [](Value& r) { at(r, "note") = "x"; },
       "Program authority record has unsupported or missing fields."},
      {"record not an object", [](Value& r) { r = Value(Array{}); }, "Program authority record must be an object."},
      {"record schema", [](Value& r) { at(r, "schema") = "velmora.ai_research_program_authority_record.v2"; },
       "AI research Program authority record schema is unsupported."},
      {"program and lockedAt both wrong",
       [](Value& r) {
         // Both the record lock time and the program are broken, yet the holdout fault is
         // reported, so the program object is checked before the record's lockedAt.
         at(r, "lockedAt") = "yesterday";
         at(r, "program.holdoutUsedForProgramSelection") = true;
       },
       "AI research Program used holdout for selection."},
      {"lockedAt without offset", [](Value& r) { at(r, "lockedAt") = "2026-01-02T12:00:00"; },
       "Program authority record lockedAt must be one RFC 3339 timestamp."},
      {"lockedAt padded", [](Value& r) { at(r, "lockedAt") = " 2026-01-02T12:00:00Z"; },
       "Program authority record.lockedAt must be a bounded non-empty string."},
      {"record identifier differs",
       [](Value& r) {
         // Setting the identifier before sealing lets the record fingerprint cover it; writing it
         // again after sealing keeps the edited value in place, so the identity comparison is what
         // fails.
         at(r, "researchProgramId") = "ARP-0000000000000000";
         test_support::seal_program_record(r);
         at(r, "researchProgramId") = "ARP-0000000000000000";
       },
       "AI research Program authority record identity is inconsistent."},
      {"record program fingerprint differs",
       [](Value& r) { at(r, "programFingerprintSha256") = test_support::digest_of("other program"); },
       "AI research Program authority record identity is inconsistent."},
      {"record program fingerprint upper case",
       [](Value& r) {
         // The program fingerprint in upper case fails as a format fault, not as an identity
         // mismatch, so the form is checked before the comparison.
         at(r, "programFingerprintSha256") =
             platform::text::ascii_upper(at(r, "programFingerprintSha256").as_string());
       },
       "Program authority record.programFingerprintSha256 must be one lowercase SHA-256."},
      {"record fingerprint differs", [](Value& r) { at(r, "recordFingerprintSha256") = test_support::digest_of("x"); },
       "AI research Program authority record fingerprint is inconsistent."},
      {"only a designLockedAt changed",
       [](Value& r) { at(r, "program.designs[0].designLockedAt") = "2026-01-02T03:04:05+00:00"; },
       "AI research Program authority record fingerprint is inconsistent."},
      {"store fingerprint at lock upper case, record not resealed",
       [](Value& r) { at(r, "designStoreFingerprintSha256AtLock") = sha_upper("design store"); },
       "AI research Program authority record fingerprint is inconsistent."},
      {"design store fingerprint at lock upper case",
       [](Value& r) {
         // Unsealed, the upper-case value fails the record fingerprint; once resealed here it
         // reaches the format check, so these at-lock fingerprints are checked only after the
         // record fingerprint.
         at(r, "designStoreFingerprintSha256AtLock") = sha_upper("design store");
         test_support::seal_program_record(r);
       },
       "Program authority record.designStoreFingerprintSha256AtLock must be one lowercase SHA-256."},
      {"lineage store fingerprint at lock short",
       [](Value& r) {
         // Dropping the first digit leaves 63 hex digits, one short of a SHA-256.
         at(r, "lineageStoreFingerprintSha256AtLock") = test_support::digest_of("lineage").substr(1);
         test_support::seal_program_record(r);
       },
       "Program authority record.lineageStoreFingerprintSha256AtLock must be one lowercase SHA-256."},
  });
}

TEST(ProgramRecord, ProgramObjectFaults) {
  // 251 two-byte sequences make 502 bytes, two over the 500-byte bound that 250 of them meet.
  const std::string two_byte_251 = [] {
    std::string text;
    for (int i = 0; i < 251; ++i) text += "\xC3\xA9";
    return text;
  }();
  expect_faults({
      {"program extra key", [](Value& r) { at(r, "program.note") = "x"; },
       "Program authority has unsupported or missing fields."},
      {"program missing key", [](Value& r) { test_support::erase_path(r, "program.policy"); },
       "Program authority has unsupported or missing fields."},
      {"program schema", [](Value& r) { at(r, "program.schema") = "velmora.ai_research_program_authority.v2"; },
       "AI research Program authority schema is unsupported."},
      {"identifier in lower case",
       [](Value& r) { at(r, "program.researchProgramId") = "arp-" + test_support::digest_of("x").substr(0, 16); },
       "AI research Program ID is invalid."},
      {"identifier of 19 bytes", [](Value& r) { at(r, "program.researchProgramId") = "ARP-0123456789ABCDE"; },
       "AI research Program ID is invalid."},
      {"objective of 11 bytes", [](Value& r) { at(r, "program.objective") = std::string(11, 'o'); },
       "AI research Program objective is outside its bound."},
      {"objective of 501 bytes", [](Value& r) { at(r, "program.objective") = std::string(501, 'o'); },
       "AI research Program objective is outside its bound."},
      {"objective of 251 two-byte characters", [&](Value& r) { at(r, "program.objective") = two_byte_251; },
       "AI research Program objective is outside its bound."},
      {"objective with a leading space", [](Value& r) { at(r, "program.objective") = " padded objective text"; },
       "Program authority.objective must be a bounded non-empty string."},
      {"objective changed", [](Value& r) { at(r, "program.objective") = "predeclared multi design training audiT"; },
       "AI research Program objective fingerprint is inconsistent."},
      {"actor outside the three", [](Value& r) { at(r, "program.actor") = "robot"; },
       "AI research Program actor robot is unsupported."},
      {"attestation by another actor", [](Value& r) { at(r, "program.completenessAttestation.attestedBy") = "agent"; },
       "AI research Program completeness attestation is invalid."},
      {"attestation by no actor", [](Value& r) { at(r, "program.completenessAttestation.attestedBy") = "system"; },
       "AI research Program actor system is unsupported."},
      {"attestation flag false",
       [](Value& r) { at(r, "program.completenessAttestation.allBranchSetsLockedBeforeFirstProof") = false; },
       "AI research Program completeness attestation is invalid."},
      {"attestation flag not boolean",
       [](Value& r) { at(r, "program.completenessAttestation.allDesignsDeclaredBeforeFirstProof") = "true"; },
       "Program completeness.allDesignsDeclaredBeforeFirstProof must be boolean."},
      {"attestation extra key", [](Value& r) { at(r, "program.completenessAttestation.note") = true; },
       "Program completeness has unsupported or missing fields."},
      {"overlap 2", [](Value& r) { at(r, "program.minimumPairOverlap") = Value::u64(2); },
       "AI research Program overlap bound is invalid."},
      {"overlap 10001", [](Value& r) { at(r, "program.minimumPairOverlap") = Value::u64(10001); },
       "AI research Program overlap bound is invalid."},
      {"overlap 3.0", [](Value& r) { at(r, "program.minimumPairOverlap") = Value::f64(3.0); },
       "Program authority.minimumPairOverlap must be an unsigned integer."},
      {"holdout used", [](Value& r) { at(r, "program.holdoutUsedForProgramSelection") = true; },
       "AI research Program used holdout for selection."},
      {"dataset fingerprint upper case",
       [](Value& r) { at(r, "program.datasetFingerprintSha256") = sha_upper("dataset:prog"); },
       "Program authority.datasetFingerprintSha256 must be one lowercase SHA-256."},
      {"no design", [](Value& r) { at(r, "program.designs") = Value(Array{}); },
       "AI research Program Design count is outside its bound."},
      {"nine designs",
       [](Value& r) {
         // Nine copies of design 0 would also be duplicates, but the count bound is checked first
         // and reported.
         Array designs(9, at(r, "program.designs[0]"));
         at(r, "program.designs") = Value(std::move(designs));
       },
       "AI research Program Design count is outside its bound."},
      {"designs in descending order",
       [](Value& r) { std::swap(at(r, "program.designs[0]"), at(r, "program.designs[1]")); },
       "AI research Program Design identities are duplicated or unsorted."},
      {"same design twice", [](Value& r) { at(r, "program.designs[1]") = at(r, "program.designs[0]"); },
       "AI research Program Design identities are duplicated or unsorted."},
      {"two designs with one design fingerprint",
       [](Value& r) {
         // The IDs stay distinct, yet a shared design fingerprint alone counts as a duplicated
         // identity.
         at(r, "program.designs[1].designFingerprintSha256") = at(r, "program.designs[0].designFingerprintSha256");
       },
       "AI research Program Design identities are duplicated or unsorted."},
      {"foreign dataset",
       [](Value& r) {
         // The child design's dataset fingerprint must equal the program's; changing it in one
         // design is enough.
         at(r, "program.designs[1].dataset.fingerprintSha256") = test_support::digest_of("other dataset");
       },
       "AI research Program child Design uses a foreign dataset or proof contract."},
      {"foreign proof contract",
       [](Value& r) { at(r, "program.designs[0].proofContract.fingerprintSha256") = test_support::digest_of("other"); },
       "AI research Program child Design uses a foreign dataset or proof contract."},
      {"execution repeated across designs",
       [](Value& r) {
         // Copying design 0's execution fingerprint into design 1 makes one executable branch
         // appear in two designs.
         at(r, "program.designs[1].branches[0].executionFingerprintSha256") =
             at(r, "program.designs[0].branches[0].executionFingerprintSha256");
         // Resealing design 1 lets its own registry checks pass, so only the cross-design
         // duplicate check can catch it.
         test_support::seal_program_design(at(r, "program.designs[1]"));
       },
       "AI research Program contains duplicate executable branches."},
      {"design count 3 for two designs", [](Value& r) { at(r, "program.designCount") = Value::u64(3); },
       "AI research Program branch accounting is inconsistent."},
      {"raw count off", [](Value& r) { at(r, "program.rawBranchAttemptCount") = Value::u64(7); },
       "AI research Program branch accounting is inconsistent."},
      {"measured count off", [](Value& r) { at(r, "program.measuredBranchCount") = Value::u64(3); },
       "AI research Program branch accounting is inconsistent."},
      {"pruned count off", [](Value& r) { at(r, "program.prunedBeforeBacktestCount") = Value::u64(1); },
       "AI research Program branch accounting is inconsistent."},
      {"pruned count not an integer", [](Value& r) { at(r, "program.prunedBeforeBacktestCount") = "2"; },
       "Program authority.prunedBeforeBacktestCount must be an unsigned integer."},
      {"design registry fingerprint",
       [](Value& r) { at(r, "program.designRegistryFingerprintSha256") = test_support::digest_of("x"); },
       "AI research Program registry fingerprint is inconsistent."},
      {"branch registry over another order",
       [](Value& r) {
         // Design 1's branches come before design 0's, each entry carrying its design's identity
         // fields; a global registry fingerprint over this reversed order must be rejected, so the
         // order of designs is part of the fingerprint.
         Array branches;
         for (int d = 1; d >= 0; --d)
           for (const Value& b : at(r, "program.designs[" + std::to_string(d) + "].branches").as_array()) {
             Value entry = b;
             entry.as_object()["designId"] = at(r, "program.designs[" + std::to_string(d) + "].designId");
             entry.as_object()["designFingerprintSha256"] =
                 at(r, "program.designs[" + std::to_string(d) + "].designFingerprintSha256");
             branches.push_back(entry);
           }
         at(r, "program.globalBranchRegistryFingerprintSha256") =
             platform::json::sha256_value(Value(std::move(branches)));
       },
       "AI research Program registry fingerprint is inconsistent."},
      {"nomination a string", [](Value& r) { at(r, "program.reviewNomination") = "m1"; },
       "AI research Program review nomination is invalid."},
      {"nomination empty", [](Value& r) { at(r, "program.reviewNomination") = Value(Object{}); },
       "Program review nomination has unsupported or missing fields."},
      {"nomination key padded", [](Value& r) { at(r, "program.reviewNomination.branchKey") = "m1 "; },
       "Program review nomination.branchKey must be a bounded non-empty string."},
      {"nomination of a pruned branch", [](Value& r) { at(r, "program.reviewNomination.branchKey") = "p1"; },
       "AI research Program review nomination is not one measured locked branch."},
      {"nomination of a missing branch", [](Value& r) { at(r, "program.reviewNomination.branchKey") = "m9"; },
       "AI research Program review nomination is not one measured locked branch."},
      {"nomination of a missing design",
       [](Value& r) { at(r, "program.reviewNomination.designId") = "ANR-0000000000000000"; },
       "AI research Program review nomination is not one measured locked branch."},
      {"policy must be true", [](Value& r) { at(r, "program.policy.lineagesAbsentAtLock") = false; },
       "AI research Program policy lineagesAbsentAtLock must be true."},
      {"policy must be false", [](Value& r) { at(r, "program.policy.exportEnabled") = true; },
       "AI research Program policy exportEnabled must be false."},
      {"two policy flags wrong, first reported",
       [](Value& r) {
         // Two flags are wrong and only adaptiveDesignsAllowed is reported, so the policy flags
         // are checked in a fixed order and the first failure stops verification.
         at(r, "program.policy.brokerActionsEnabled") = true;
         at(r, "program.policy.adaptiveDesignsAllowed") = true;
       },
       "AI research Program policy adaptiveDesignsAllowed must be false."},
      {"policy extra key", [](Value& r) { at(r, "program.policy.extra") = false; },
       "Program policy has unsupported or missing fields."},
      {"program fingerprint", [](Value& r) { at(r, "program.fingerprintSha256") = test_support::digest_of("x"); },
       "AI research Program fingerprint does not match its content."},
      {"identifier from the fingerprint's last 16 digits",
       [](Value& r) {
         // The 64-digit digest from index 48 gives its last 16 digits; an identifier formed from
         // them is well-formed, yet the program is still reported under the fingerprint check.
         const std::string digest = at(r, "program.fingerprintSha256").as_string();
         at(r, "program.researchProgramId") = "ARP-" + platform::text::ascii_upper(digest.substr(48));
       },
       "AI research Program fingerprint does not match its content."},
      {"a counted value changed without its fingerprint",
       [](Value& r) { at(r, "program.minimumPairOverlap") = Value::u64(4); },
       "AI research Program fingerprint does not match its content."},
  });
}

// Three designs of 10 measured and 1 pruned branch each give 11 branches per design, inside the
// design bound, but 33 in all.
TEST(ProgramRecord, ThirtyThreeBranchesInAllFailTheProgramBound) {
  Value record = test_support::program_record(
      test_support::program_object({}, test_support::stored_designs_of(native_records(3, 10, 1))));
  // The 33 attempts exceed the program-wide bound, and this is reported as an accounting fault.
  EXPECT_EQ(at(record, "program.rawBranchAttemptCount").as_u64(), 33u);
  EXPECT_TRUE(fails_with(verify_record(record),
                         "AI research Program branch accounting is inconsistent."));
}

TEST(ProgramRecord, DesignFaults) {
  // Returns a reference so the edits below reorder or clear design 0's branches in place.
  auto branches_of = [](Value& r) -> Array& { return at(r, "program.designs[0].branches").as_array(); };
  expect_faults({
      {"thirteenth design key", [](Value& r) { at(r, "program.designs[0].note") = "x"; },
       "Program Design authority has unsupported or missing fields."},
      {"design without designLockedAt",
       [](Value& r) { test_support::erase_path(r, "program.designs[0].designLockedAt"); },
       "Program Design authority has unsupported or missing fields."},
      {"design not an object", [](Value& r) { at(r, "program.designs[0]") = "design"; },
       "Program Design authority must be an object."},
      {"design ID in lower case",
       [](Value& r) {
         // Keeps the ANR- prefix and lowercases only the 16 digits, so letter case alone makes the
         // ID invalid.
         std::string id = at(r, "program.designs[0].designId").as_string();
         at(r, "program.designs[0].designId") = "ANR-" + platform::text::ascii_lower(id.substr(4));
       },
       "AI research Program child Design ID is invalid."},
      {"design ID of 21 bytes", [](Value& r) { at(r, "program.designs[0].designId") = "ANR-0123456789ABCDEF0"; },
       "AI research Program child Design ID is invalid."},
      {"design ID with the branch prefix",
       [](Value& r) { at(r, "program.designs[0].designId") = "NRB-0123456789ABCDEF"; },
       "AI research Program child Design ID is invalid."},
      {"design lock on the thirtieth of February",
       [](Value& r) { at(r, "program.designs[0].designLockedAt") = "2026-02-30T00:00:00Z"; },
       "Program Design lockedAt must be one RFC 3339 timestamp."},
      {"design lock without offset",
       [](Value& r) { at(r, "program.designs[0].designLockedAt") = "2026-01-02T03:04:05"; },
       "Program Design lockedAt must be one RFC 3339 timestamp."},
      {"dataset extra key, branches also broken",
       [&](Value& r) {
         // The dataset fault is reported although the branches are also emptied, so the dataset
         // shape is checked before the branch count.
         at(r, "program.designs[0].dataset.extra") = Value::u64(1);
         branches_of(r).clear();
       },
       "Program Design dataset has unsupported or missing fields."},
      {"proof contract missing key",
       [](Value& r) { test_support::erase_path(r, "program.designs[0].proofContract.schema"); },
       "Program Design proof contract has unsupported or missing fields."},
      {"no branch", [&](Value& r) { branches_of(r).clear(); }, "Program Design branch count is outside its bound."},
      {"branch keys descending", [&](Value& r) { std::swap(branches_of(r)[0], branches_of(r)[1]); },
       "Program Design branch identities are duplicated or unsorted."},
      {"branch key repeated", [&](Value& r) { at(r, "program.designs[0].branches[1].branchKey") = "m1"; },
       "Program Design branch identities are duplicated or unsorted."},
      {"branch ID repeated",
       [&](Value& r) {
         // Two branches sharing one branchId are rejected even though their keys differ.
         at(r, "program.designs[0].branches[1].branchId") = at(r, "program.designs[0].branches[0].branchId");
       },
       "Program Design branch identities are duplicated or unsorted."},
      {"execution repeated in a design",
       [&](Value& r) {
         // A repeated execution fingerprint inside one design is reported as a duplicated
         // identity, not as a program-level duplicate.
         at(r, "program.designs[0].branches[2].executionFingerprintSha256") =
             at(r, "program.designs[0].branches[0].executionFingerprintSha256");
       },
       "Program Design branch identities are duplicated or unsorted."},
      {"parent key of another design only",
       [](Value& r) {
         // Design 0's branch names a parent key that exists only in design 1; parent keys resolve
         // within their own design.
         at(r, "program.designs[0].branches[0].parentBranchKey") = "zz";
         at(r, "program.designs[1].branches[2].branchKey") = "zz";
       },
       "Program Design branch references an unknown parent."},
      {"registry over the branches in another order",
       [&](Value& r) {
         // The registry fingerprint is recomputed over the same branches with the first two
         // swapped, so only the order differs from the stored registry.
         Array reordered = branches_of(r);
         std::swap(reordered[0], reordered[1]);
         at(r, "program.designs[0].branchRegistryFingerprintSha256") =
             platform::json::sha256_value(Value(std::move(reordered)));
       },
       "Program Design branch accounting is inconsistent."},
      {"registry over a changed branch", [](Value& r) { at(r, "program.designs[0].branches[0].family") = "breakout"; },
       "Program Design branch accounting is inconsistent."},
      {"raw count off", [](Value& r) { at(r, "program.designs[0].rawBranchAttemptCount") = Value::u64(4); },
       "Program Design branch accounting is inconsistent."},
      {"measured count off", [](Value& r) { at(r, "program.designs[0].measuredBranchCount") = Value::u64(3); },
       "Program Design branch accounting is inconsistent."},
      {"only pruned branches, counts right",
       [](Value& r) {
         // All three branches become pruned, with counts and seal made to agree; the design is
         // still rejected under branch accounting, so a design with no measured branch fails.
         for (int b = 0; b < 3; ++b)
           at(r, "program.designs[0].branches[" + std::to_string(b) + "].disposition") = "prune_before_backtest";
         at(r, "program.designs[0].measuredBranchCount") = Value::u64(0);
         at(r, "program.designs[0].prunedBeforeBacktestCount") = Value::u64(3);
         test_support::seal_program_design(at(r, "program.designs[0]"));
       },
       "Program Design branch accounting is inconsistent."},
      {"proof profile in capitals", [](Value& r) { at(r, "program.designs[0].proofProfile") = "QUICK"; },
       "Program Design proof profile is unsupported."},
      {"design fingerprint upper case",
       [](Value& r) { at(r, "program.designs[0].designFingerprintSha256") = sha_upper("design"); },
       "Program Design authority.designFingerprintSha256 must be one lowercase SHA-256."},
      {"bar count a string", [](Value& r) { at(r, "program.designs[0].dataset.barCount") = "5000"; },
       "Program Design dataset.barCount must be an unsigned integer."},
      {"proof contract schema padded", [](Value& r) { at(r, "program.designs[0].proofContract.schema") = "schema "; },
       "Program Design proof contract.schema must be a bounded non-empty string."},
  });
}

// 32 measured and 1 pruned branch give 33 in one design, one over the 32 that passes above, and
// the design bound reports it.
TEST(ProgramRecord, ThirtyThreeBranchesInOneDesignFailTheDesignBound) {
  Value record = test_support::program_record(
      test_support::program_object({}, test_support::stored_designs_of(native_records(1, 32, 1))));
  EXPECT_TRUE(fails_with(verify_record(record),
                         "Program Design branch count is outside its bound."));
}

TEST(ProgramRecord, BranchFaults) {
  // A prefix ending in a dot, so each case appends a field name to reach design 0's first branch.
  const std::string b = "program.designs[0].branches[0].";
  expect_faults({
      {"branch extra key", [&](Value& r) { at(r, b + "state") = "proposed"; },
       "Program branch authority has unsupported or missing fields."},
      {"parent key empty", [&](Value& r) { at(r, b + "parentBranchKey") = ""; }, "Program branch parent key is invalid."},
      {"parent key padded", [&](Value& r) { at(r, b + "parentBranchKey") = " m2"; },
       "Program branch parent key is invalid."},
      {"parent key a number", [&](Value& r) { at(r, b + "parentBranchKey") = Value::u64(5); },
       "Program branch parent key is invalid."},
      {"branch ID padded", [&](Value& r) { at(r, b + "branchId") = "NRB-1 "; },
       "Program branch authority.branchId must be a bounded non-empty string."},
      {"hypothesis fingerprint upper case", [&](Value& r) { at(r, b + "hypothesisFingerprintSha256") = sha_upper("h"); },
       "Program branch authority.hypothesisFingerprintSha256 must be one lowercase SHA-256."},
      {"family of 4097 bytes", [&](Value& r) { at(r, b + "family") = std::string(4097, 'f'); },
       "Program branch authority.family must be a bounded non-empty string."},
      {"seed negative", [&](Value& r) { at(r, b + "seed") = Value::i64(-1); },
       "Program branch authority.seed must be an unsigned integer."},
      {"actor in capitals", [&](Value& r) { at(r, b + "actor") = "Agent"; },
       "AI research Program actor Agent is unsupported."},
      {"disposition prune", [&](Value& r) { at(r, b + "disposition") = "prune"; },
       "AI research Program branch disposition prune is unsupported."},
  });
}

// Parses one branch directly, outside a record, so no fingerprint or registry check interferes.
TEST(ProgramBranch, ParentKeyHasNoLengthBound) {
  Value record = sample_record(1);
  Value branch = at(record, "program.designs[0].branches[0]");
  // A 5000-byte parent key is accepted, unlike family, which fails at 4097 bytes.
  at(branch, "parentBranchKey") = std::string(5000, 'k');
  auto parsed = ai_research_program_runtime::parse_program_branch(test_support::as_document(branch).root());
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  EXPECT_EQ(parsed->parentBranchKey->size(), 5000u);
}

// Changing the design lock time and the program ID leaves the digest unchanged, so the program
// fingerprint covers neither.
TEST(ProgramFingerprint, LeavesOutIdentityFingerprintAndDesignLockTimes) {
  Value record = sample_record(2);
  const Value program = at(record, "program");
  // value() is used because this digest must succeed; the later calls read error() on inputs meant
  // to fail.
  const std::string digest = fingerprint_of(program).value();
  EXPECT_EQ(digest, program.find("fingerprintSha256")->as_string());
  Value moved = program;
  at(moved, "designs[1].designLockedAt") = "2020-01-01T00:00:00Z";
  at(moved, "researchProgramId") = "anything";
  EXPECT_EQ(fingerprint_of(moved).value(), digest);
  // A non-array designs field fails with the Designs message, and an array holding a non-object
  // fails per Design.
  at(moved, "designs") = "not designs";
  EXPECT_EQ(fingerprint_of(moved).error(),
            "Program fingerprint Designs are invalid.");
  at(moved, "designs") = Value(Array{Value("x")});
  EXPECT_EQ(fingerprint_of(moved).error(), "Program fingerprint Design is invalid.");
  // Designs is still invalid here, yet the missing policy is reported, so policy presence is
  // checked before the designs.
  test_support::erase_path(moved, "policy");
  EXPECT_EQ(fingerprint_of(moved).error(),
            "Program fingerprint contract is missing policy.");
}

TEST(ProgramId, FormOfTheIdentifier) {
  // The accepted form is ARP- followed by 16 upper-case hex digits; the rejected list covers a
  // lowercase digit, a lowercase prefix, 15 and 17 digits, the design prefix, a non-hex letter and
  // empty input.
  EXPECT_TRUE(ai_research_program_runtime::validate_program_id("ARP-0123456789ABCDEF").has_value());
  for (std::string_view bad : {"ARP-0123456789ABCDEf", "arp-0123456789ABCDEF", "ARP-0123456789ABCDE",
                               "ARP-0123456789ABCDEF0", "ANR-0123456789ABCDEF", "ARP-0123456789ABCDEG", ""}) {
    auto result = ai_research_program_runtime::validate_program_id(bad);
    ASSERT_FALSE(result.has_value()) << bad;
    EXPECT_EQ(result.error(), "AI research Program ID is invalid.");
  }
}

// ---- The store file and document ---------------------------------------------------------

class ProgramStoreFile : public ::testing::Test {
 protected:
  // The store is one fixed file name directly under the data root.
  std::string path() const { return dir_.path() + "/ai-research-program-authority-v1-store.json"; }
  void write_text(const std::string& text) {
    // Binary mode and truncation keep the written bytes exact, which the 64 MiB size case depends
    // on.
    std::ofstream out(path(), std::ios::binary | std::ios::trunc);
    out << text;
  }
  // Folds success and failure into one string, "<N programs>" or the error text, so outcomes
  // compare with a single equality.
  std::string load_message() {
    auto loaded = ai_research_program_runtime::load_program_authorities(dir_.path());
    return loaded ? "<" + std::to_string(loaded->size()) + " programs>" : loaded.error();
  }
  // Each test gets its own temporary directory, so store files never carry over between tests.
  test_support::TemporaryDirectory dir_;
};

// Three programs over different designs, in store order.
std::vector<Value> three_records() {
  // Different tags give the three programs different designs.
  std::vector<Value> records = {sample_record(1, "one"), sample_record(2, "two"), sample_record(3, "three")};
  // Records are sorted by researchProgramId because the store rejects descending or repeated
  // records.
  std::sort(records.begin(), records.end(), [](const Value& a, const Value& b) {
    return a.find("researchProgramId")->as_string() < b.find("researchProgramId")->as_string();
  });
  return records;
}

TEST_F(ProgramStoreFile, ValidStoreOfSeveralProgramsLoadsInStoreOrder) {
  auto records = three_records();
  EXPECT_TRUE(succeeded(test_support::write_program_store(dir_.path(), test_support::program_store(records))));
  auto loaded = ai_research_program_runtime::load_program_authorities(dir_.path());
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  ASSERT_EQ(loaded->size(), 3u);
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_EQ((*loaded)[i].researchProgramId, records[i].find("researchProgramId")->as_string());
  // 1 + 2 + 3 designs give 6, whatever order the sort left the programs in.
  EXPECT_EQ((*loaded)[2].designs.size() + (*loaded)[1].designs.size() + (*loaded)[0].designs.size(), 6u);
}

TEST_F(ProgramStoreFile, GoldenStoreLoads) {
  // Reads the checked-in store under the test data directory; the expected count, ID and lock time
  // are those of that fixture.
  auto loaded = ai_research_program_runtime::load_program_authorities(std::string(VELMORA_TEST_DATA_DIR) + "/datadir");
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  ASSERT_EQ(loaded->size(), 7u);
  EXPECT_EQ((*loaded)[0].researchProgramId, "ARP-21A61086E81A1B5B");
  EXPECT_EQ((*loaded)[0].designs.size(), 6u);
  EXPECT_EQ((*loaded)[0].lockedAt, "2026-01-04T12:08:00Z");
}

TEST_F(ProgramStoreFile, NothingToLoadIsAnEmptyList) {
  // A missing file, a dangling link and a missing data root all load as an empty list rather than
  // a fault.
  EXPECT_EQ(load_message(), "<0 programs>");  // no file
  std::filesystem::create_symlink(dir_.path() + "/missing-target.json", path());
  EXPECT_EQ(load_message(), "<0 programs>");  // dangling link
  auto absent_root = ai_research_program_runtime::load_program_authorities(dir_.path() + "/no-such-root");
  ASSERT_TRUE(absent_root.has_value());
  EXPECT_TRUE(absent_root->empty());
  // The dangling link is removed so the store writer can create a real file at the path.
  std::filesystem::remove(path());
  EXPECT_TRUE(succeeded(test_support::write_program_store(dir_.path(), test_support::program_store({}))));
  EXPECT_EQ(load_message(), "<0 programs>");  // no records
}

TEST_F(ProgramStoreFile, DataRootThatIsAFileCannotBeInspected) {
  const std::string file_root = dir_.path() + "/root-file";
  // A regular file used as the data root yields the system's error text in the message.
  std::ofstream(file_root) << "x";
  auto loaded = ai_research_program_runtime::load_program_authorities(file_root);
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error(), "Unable to inspect Program store: Not a directory");
}

TEST_F(ProgramStoreFile, DirectoryAtThePathExceedsItsBound) {
  // A directory at the store path is rejected with the same message as a missing or oversized
  // store.
  std::filesystem::create_directory(path());
  EXPECT_EQ(load_message(), "AI research Program authority store is missing or exceeds its bound.");
}

TEST_F(ProgramStoreFile, SymlinkToAFileIsReadAsTheFile) {
  const std::string target = dir_.path() + "/elsewhere.json";
  EXPECT_TRUE(succeeded(test_support::write_json_file(target, test_support::program_store({sample_record(1)}))));
  // The link points at a valid one-record store elsewhere, and loading follows it.
  std::filesystem::create_symlink(target, path());
  EXPECT_EQ(load_message(), "<1 programs>");
}

TEST_F(ProgramStoreFile, SixtyFourMebibytesAreReadAndOneMoreByteIsNot) {
  const std::string text = platform::json::to_compact(test_support::program_store({sample_record(1)}));
  // 64 × 1024 × 1024 gives 67,108,864 bytes; the compact store is padded with trailing spaces to
  // exactly that length, which still parses as JSON.
  const std::size_t bound = 64u * 1024u * 1024u;
  write_text(text + std::string(bound - text.size(), ' '));
  EXPECT_EQ(load_message(), "<1 programs>");
  // One more byte of padding crosses the bound and the file is refused before parsing.
  write_text(text + std::string(bound + 1 - text.size(), ' '));
  EXPECT_EQ(load_message(), "AI research Program authority store is missing or exceeds its bound.");
}

TEST_F(ProgramStoreFile, UnreadableFileKeepsTheSystemText) {
  // Skipped when running as root, since a root process can still open a file with no permissions.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  EXPECT_TRUE(succeeded(test_support::write_program_store(dir_.path(), test_support::program_store({}))));
  // Removing every permission makes the open fail, and the message keeps the system's permission
  // text.
  std::filesystem::permissions(path(), std::filesystem::perms::none);
  EXPECT_EQ(load_message(), "Unable to read Program store: Permission denied");
}

TEST_F(ProgramStoreFile, InvalidJsonKeepsTheReaderText) {
  // A truncated document; only the message prefix and the presence of a line and column position
  // are checked, not the exact reader wording.
  write_text("{\"schema\":");
  const std::string message = load_message();
  EXPECT_EQ(message.rfind("AI research Program store contains invalid JSON: ", 0), 0u) << message;
  EXPECT_NE(message.find(" at line 1 column "), std::string::npos) << message;
}

TEST_F(ProgramStoreFile, StoreDocumentFaults) {
  // Each case edits a fresh three-record store, writes it and loads it, so the messages show the
  // load-time check order.
  const std::vector<FaultCase> cases = {
      {"array document", [](Value& s) { s = Value(Array{}); }, "Program store must be an object."},
      {"fifth key", [](Value& s) { at(s, "writtenBy") = "app"; }, "Program store has unsupported or missing fields."},
      {"sensitive key before wrong store keys",
       [](Value& s) {
         // The extra store key alone would fail the key check, but the nested sensitive key is
         // reported, so the sensitive-field scan runs over the whole document first.
         at(s, "extra") = true;
         at(s, "records[0].program.designs[0].dataset.password") = Value();
       },
       "Sensitive field $.records[0].program.designs[0].dataset.password cannot enter the Program compiler."},
      {"sensitive key with the Kelvin sign",
       [](Value& s) { at(s, "records[0].program.to\xE2\x84\xAA" "en") = "x"; },
       "Sensitive field $.records[0].program.to\xE2\x84\xAA" "en cannot enter the Program compiler."},
      {"sensitive key at the top", [](Value& s) { at(s, "Session_Token") = Value(); },
       "Sensitive field $.Session_Token cannot enter the Program compiler."},
      {"store schema", [](Value& s) { at(s, "schema") = "velmora.ai_research_program_authority_store.v2"; },
       "AI research Program authority store schema is unsupported."},
      {"version 2", [](Value& s) { at(s, "version") = Value::u64(2); },
       "AI research Program authority store schema is unsupported."},
      {"version 1.0", [](Value& s) { at(s, "version") = Value::f64(1.0); },
       "Program store.version must be an unsigned integer."},
      {"records not an array", [](Value& s) { at(s, "records") = Value(Object{}); },
       "Program store.records must be an array."},
      {"value changed without the store fingerprint",
       [](Value& s) { at(s, "records[0].program.objective") = "an objective that changed"; },
       "AI research Program authority store fingerprint does not match its content."},
      {"store fingerprint upper case",
       [](Value& s) {
         // The store fingerprint in upper case fails its format check before any comparison with
         // the content.
         at(s, "storeFingerprintSha256") = platform::text::ascii_upper(at(s, "storeFingerprintSha256").as_string());
       },
       "Program store.storeFingerprintSha256 must be one lowercase SHA-256."},
      {"objective changed, store fingerprint recomputed",
       [](Value& s) {
         // Resealing the store gets the edit past the store fingerprint, so the record's own
         // objective fingerprint check reports it.
         at(s, "records[0].program.objective") = "an objective that changed";
         test_support::seal_program_store(s);
       },
       "AI research Program objective fingerprint is inconsistent."},
      {"design lock time changed, store fingerprint recomputed",
       [](Value& s) {
         // The store is resealed but the record is not, so the record fingerprint check reports
         // the change.
         at(s, "records[1].program.designs[0].designLockedAt") = "2026-01-02T03:04:05.000Z";
         test_support::seal_program_store(s);
       },
       "AI research Program authority record fingerprint is inconsistent."},
      {"records descending",
       [](Value& s) {
         // Swapping two sorted records and resealing the store leaves ordering as the only fault.
         std::swap(at(s, "records[0]"), at(s, "records[1]"));
         test_support::seal_program_store(s);
       },
       "AI research Program authority records are duplicated or unsorted."},
      {"record repeated",
       [](Value& s) {
         // A copied record is a duplicate and fails the same ordering check.
         at(s, "records[1]") = at(s, "records[0]");
         test_support::seal_program_store(s);
       },
       "AI research Program authority records are duplicated or unsorted."},
      {"broken second record out of order reports its own fault",
       [](Value& s) {
         // The records are out of order and the second is broken, yet its schema fault is
         // reported, so each record is verified before the order between records is checked.
         std::swap(at(s, "records[0]"), at(s, "records[1]"));
         at(s, "records[1].schema") = "other";
         test_support::seal_program_store(s);
       },
       "AI research Program authority record schema is unsupported."},
  };
  // The store is rebuilt for every case, so no edit leaks into the next.
  for (const auto& c : cases) {
    Value store = test_support::program_store(three_records());
    c.edit(store);
    EXPECT_TRUE(succeeded(test_support::write_program_store(dir_.path(), store)));
    EXPECT_EQ(load_message(), c.message) << c.name;
  }
}

TEST_F(ProgramStoreFile, RecordBoundOf128) {
  // A one-design record is copied 128 times, each with its own objective and resealed, so every
  // copy is a distinct valid program.
  Value record = sample_record(1);
  std::vector<Value> records;
  for (int i = 0; i < 128; ++i) {
    Value copy = record;
    at(copy, "program.objective") = "predeclared program number " + std::to_string(i);
    test_support::reseal_program_record(copy);
    records.push_back(std::move(copy));
  }
  // Sorting by identifier gives the ascending order the store requires; 128 successful loads show
  // the identifiers are all distinct.
  std::sort(records.begin(), records.end(), [](const Value& a, const Value& b) {
    return a.find("researchProgramId")->as_string() < b.find("researchProgramId")->as_string();
  });
  Value store = test_support::program_store(records);
  EXPECT_TRUE(succeeded(test_support::write_program_store(dir_.path(), store)));
  EXPECT_EQ(load_message(), "<128 programs>");
  // 129 fail before the store fingerprint or any record is looked at.
  at(store, "records").as_array().push_back(Value("not a record"));
  EXPECT_TRUE(succeeded(test_support::write_program_store(dir_.path(), store)));
  EXPECT_EQ(load_message(), "AI research Program authority store exceeds its record bound.");
}

}  // namespace
