// Compilation of one locked program over generated data directories, and the
// verification of a supplied receipt.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/json_record.hpp"
#include "platform/text.hpp"
#include "src/ai_research_program_runtime/ai_research_program_runtime.hpp"
#include "tests/support/assertions.hpp"
#include "tests/support/datadir/datadir_builder.hpp"
#include "tests/support/datadir/native_store_builder.hpp"
#include "tests/support/datadir/program_store_builder.hpp"
#include "tests/support/test_util.hpp"

namespace {

using velmora::test_support::fails_with;
using velmora::test_support::fails_with_prefix;

using velmora::test_support::succeeded;

namespace ai_research_program_runtime = velmora::ai_research_program_runtime;
namespace test_support = velmora::test_support;
using platform::json::Value;

// One data directory holding one program over generated designs.
struct GeneratedProgram {
  // Owns the temporary directory, so the files on disk live as long as this object.
  test_support::TemporaryDirectory dir;
  // The generated designs and lineage records as written, kept so tests can read ids and times
  // from them.
  test_support::DataDirectoryContents contents;
  // The program authority record. Tests edit it and then call rewrite_store.
  Value record;
  // Cached from the record on each rewrite, so an edited id is what compile uses.
  std::string programId;

  const std::string& root() const { return dir.path(); }
  // Rewrites the program store with the (edited) record, resealed.
  void rewrite_store(bool reseal = true) {
    if (reseal) test_support::reseal_program_record(record);
    programId = record.find("researchProgramId")->as_string();
    EXPECT_TRUE(succeeded(test_support::write_program_store(root(), test_support::program_store({record}))));
  }
};

// The optional hook edits the native design specs before the directory is built. A change such as
// a lineage time is then written consistently into every native store.
std::unique_ptr<GeneratedProgram> generate(
    std::size_t designs, std::string_view locked_at = test_support::kProgramLockedAt,
    std::function<void(std::vector<test_support::NativeDesignSpec>&)> edit_specs = {}) {
  auto generated = std::make_unique<GeneratedProgram>();
  auto specs = test_support::program_design_specs(designs);
  if (edit_specs) edit_specs(specs);
  generated->contents = test_support::build_data_directory(std::move(specs));
  // The native stores must be on disk before the program record is derived from them.
  EXPECT_TRUE(succeeded(test_support::write_data_directory(generated->root(), generated->contents)));
  auto stored = test_support::stored_designs_of(generated->contents.designRecords);
  test_support::ProgramSpec spec;
  // The review nomination points at branch "m2" of the first stored design.
  spec.reviewNomination = std::make_pair(stored.front().find("designId")->as_string(), std::string("m2"));
  generated->record = test_support::program_record(test_support::program_object(spec, std::move(stored)), locked_at);
  generated->rewrite_store(false);
  return generated;
}

auto compile(const GeneratedProgram& g) {
  return ai_research_program_runtime::compile_locked_ai_research_program_register(g.root(), g.programId);
}

// Compact print of a receipt. Byte-for-byte comparisons use it, and so does reading a receipt
// back.
std::string printed(const ai_research_program_runtime::LockedAiResearchProgramRegisterReceipt& receipt) {
  return platform::json::to_compact(platform::json::to_value(receipt));
}

// ---- Compilation ---------------------------------------------------------------------

TEST(LockedRegisterCompile, ProgramOfOneDesign) {
  auto g = generate(1);
  auto receipt = ai_research_program_runtime::compile_locked_ai_research_program_register(g->root(), g->programId);
  ASSERT_TRUE(receipt.has_value()) << receipt.error();
  EXPECT_EQ(receipt->schema, "velmora.locked_ai_research_program_register_receipt.v1");
  EXPECT_EQ(receipt->engine, "rust_locked_ai_research_program_authority_compiler_v1");
  EXPECT_EQ(receipt->researchProgramId, g->programId);
  EXPECT_EQ(receipt->lockedAt, test_support::kProgramLockedAt);
  EXPECT_EQ(receipt->authorityRecordFingerprintSha256, g->record.find("recordFingerprintSha256")->as_string());
  // A compile reads the stores, so readsInputFiles is true while every other side-effect flag
  // stays false.
  EXPECT_TRUE(receipt->authorityVerified && receipt->temporalPredeclarationVerified && receipt->childRegistersVerified);
  EXPECT_TRUE(receipt->readsInputFiles);
  EXPECT_FALSE(receipt->createsRun || receipt->opensHoldout || receipt->writesLedger || receipt->writesClipboard ||
               receipt->opensTradingView || receipt->publishesReport || receipt->placesOrders ||
               receipt->usesNetwork || receipt->writesFiles);
  // The receipt status is the status of the inner program register.
  EXPECT_EQ(receipt->status, receipt->programRegister.status);
  EXPECT_EQ(receipt->programRegister.designCount, 1u);
  // A generated design has 3 branch attempts, so one design gives 3.
  EXPECT_EQ(receipt->programRegister.rawBranchAttemptCount, 3u);
  ASSERT_EQ(receipt->childReceipts.size(), 1u);
  const auto& child = receipt->childReceipts[0];
  const Value& design_record = g->contents.designRecords[0];
  EXPECT_EQ(child.designId, design_record.find("designId")->as_string());
  EXPECT_EQ(child.designLockedAt, design_record.find("lockedAt")->as_string());
  EXPECT_EQ(child.lineageRecordedAt, g->contents.lineageRecords[0].find("recordedAt")->as_string());
  EXPECT_EQ(child.lineageReceiptId, g->contents.lineageRecords[0].find("lineageReceiptId")->as_string());
  // Fixed lengths for the statement and limitation pin their wording without repeating the texts.
  EXPECT_EQ(receipt->statement.size(), 241u);
  EXPECT_EQ(receipt->limitation.size(), 200u);
  // The self-fingerprint: the printed receipt with its own field emptied.
  Value body = platform::json::to_value(*receipt);
  body.as_object()["receiptFingerprintSha256"] = "";
  EXPECT_EQ(receipt->receiptFingerprintSha256, platform::json::sha256_value(body));
}

TEST(LockedRegisterCompile, ProgramOfEightDesignsInAscendingDesignOrder) {
  auto g = generate(8);
  auto receipt = ai_research_program_runtime::compile_locked_ai_research_program_register(g->root(), g->programId);
  ASSERT_TRUE(receipt.has_value()) << receipt.error();
  ASSERT_EQ(receipt->childReceipts.size(), 8u);
  // Child receipts must come out in strictly ascending design id order, whatever the record's
  // order.
  for (std::size_t i = 1; i < 8; ++i)
    EXPECT_LT(receipt->childReceipts[i - 1].designId, receipt->childReceipts[i].designId);
  EXPECT_EQ(receipt->programRegister.designCount, 8u);
  // Eight designs with 3 attempts each give 24. The 16 measured and 8 pruned add up to those 24,
  // which is 2 measured and 1 pruned per design.
  EXPECT_EQ(receipt->programRegister.rawBranchAttemptCount, 24u);
  EXPECT_EQ(receipt->programRegister.measuredExecutionTrialCount, 16u);
  EXPECT_EQ(receipt->programRegister.prunedBeforeBacktestCount, 8u);
  // Twice over unchanged stores: byte-identical.
  auto again = ai_research_program_runtime::compile_locked_ai_research_program_register(g->root(), g->programId);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(printed(*receipt), printed(*again));
}

TEST(LockedRegisterCompile, IdentifierAndLookupFailures) {
  test_support::TemporaryDirectory empty;
  // The identifier is judged before the store is read: a broken store does not show.
  EXPECT_TRUE(succeeded(
      test_support::write_json_file(empty.path() + "/ai-research-program-authority-v1-store.json", Value("broken"))));
  // Each text differs from the accepted "ARP-0123456789ABCDEF" in one way: a lower-case prefix,
  // lower-case hex digits, or one digit short.
  for (const std::string bad : {"arp-0123456789ABCDEF", "ARP-0123456789abcdef", "ARP-0123456789ABCDE"}) {
    auto receipt = ai_research_program_runtime::compile_locked_ai_research_program_register(empty.path(), bad);
    ASSERT_FALSE(receipt.has_value());
    EXPECT_EQ(receipt.error(), "AI research Program ID is invalid.");
  }
  // A well-formed id gets past the identifier check and reaches the broken store, which fails as
  // not being an object.
  auto broken =
      ai_research_program_runtime::compile_locked_ai_research_program_register(empty.path(), "ARP-0123456789ABCDEF");
  EXPECT_EQ(broken.error(), "Program store must be an object.");
  // With the store file gone, the lookup reports the program as not found rather than a read
  // failure.
  std::filesystem::remove(empty.path() + "/ai-research-program-authority-v1-store.json");
  auto absent =
      ai_research_program_runtime::compile_locked_ai_research_program_register(empty.path(), "ARP-0123456789ABCDEF");
  EXPECT_EQ(absent.error(), "AI research Program ARP-0123456789ABCDEF was not found.");
}

// Program lock time against the native design lock (2026-01-02T03:04:05Z) and
// the lineage record time (2026-01-03T00:00:00Z).
TEST(LockedRegisterCompile, TemporalPredeclarationComparesInstants) {
  struct Case {
    std::string lockedAt;
    bool passes;
  };
  // The program lock must be at or after the design lock instant and strictly before the lineage
  // instant, compared as instants. For example, 05:04:05+02:00 is 03:04:05Z and passes at the
  // lower bound. 19:00-05:00 is 00:00Z the next day and fails at the upper bound. 01:04:05-03:00
  // is 04:04:05Z and passes.
  const std::vector<Case> cases = {
      {"2026-01-02T05:04:05+02:00", true},             // the design's lock instant, another offset
      {"2026-01-02T03:04:05Z", true},                  // the same text
      {"2026-01-02T03:04:04.999999999Z", false},       // a nanosecond before the design lock
      {"2026-01-02T23:59:59.999999999Z", true},        // a nanosecond before the lineage
      {"2026-01-02T19:00:00-05:00", false},            // the lineage's instant, another offset
      {"2026-01-03T00:00:00Z", false},                 // the lineage's text
      {"2026-01-02T01:04:05-03:00", true},             // sorts before the design's text, instant after it
  };
  auto g = generate(1);
  const std::string design_id = g->contents.designRecords[0].find("designId")->as_string();
  for (const auto& c : cases) {
    // Each case starts from the current record and changes only lockedAt. The reseal keeps the
    // seal valid, so only the time decides.
    g->record.as_object()["lockedAt"] = c.lockedAt;
    g->rewrite_store();
    // Too early and too late give the same refusal.
    const std::string refusal =
        "AI research Program child Design " + design_id + " was not declared before its lineage.";
    EXPECT_TRUE(c.passes ? succeeded(compile(*g)) : fails_with(compile(*g), refusal)) << c.lockedAt;
  }
}

TEST(LockedRegisterCompile, LineageRecordTimeMustBeRfc3339) {
  auto g = generate(1, test_support::kProgramLockedAt, [](std::vector<test_support::NativeDesignSpec>& specs) {
    // A time without an offset is not an RFC 3339 timestamp, and the compile refuses it while
    // reading the lineage.
    specs[0].recordedAt = "2026-01-03T00:00:00";
  });
  EXPECT_TRUE(fails_with(compile(*g), "child lineage recordedAt must be one RFC 3339 timestamp."));
}

TEST(LockedRegisterCompile, StoredDesignLockTextMustEqualTheNativeText) {
  auto g = generate(1);
  // The same instant as the native lock, written with another offset.
  test_support::at_path(g->record, "program.designs[0].designLockedAt") = "2026-01-02T04:04:05+01:00";
  g->rewrite_store();
  EXPECT_TRUE(fails_with(compile(*g), "AI research Program child Design " +
                                          g->contents.designRecords[0].find("designId")->as_string() +
                                          " differs from its current locked authority."));
}

TEST(LockedRegisterCompile, StoredDesignDifferingFromTheNativeDesign) {
  // Each edit changes one field of the stored copy of the second design.
  const std::vector<std::pair<std::string, std::function<void(Value&)>>> edits = {
      {"seed", [](Value& d) { test_support::at_path(d, "branches[0].seed") = Value::u64(77); }},
      {"parent key", [](Value& d) { test_support::at_path(d, "branches[2].parentBranchKey") = "m2"; }},
      {"bar count", [](Value& d) { test_support::at_path(d, "dataset.barCount") = Value::u64(1); }},
      {"generator", [](Value& d) { test_support::at_path(d, "dataset.generator") = "other.generator"; }},
      {"proof profile", [](Value& d) { test_support::at_path(d, "proofProfile") = "native_deep_v2"; }},
  };
  auto g = generate(2);
  const Value original = g->record;
  for (const auto& [name, edit] : edits) {
    // Starts from the untouched record so the edits do not pile up.
    g->record = original;
    Value& design = test_support::at_path(g->record, "program.designs[1]");
    edit(design);
    // Resealed, the stored design passes its own seal, so the refusal comes from comparing it with
    // the native design.
    test_support::seal_program_design(design);
    g->rewrite_store();
    EXPECT_TRUE(fails_with(compile(*g), "AI research Program child Design " + design.find("designId")->as_string() +
                                            " differs from its current locked authority."))
        << name;
  }
}

TEST(LockedRegisterCompile, FirstFailingDesignEndsTheCallBeforeLaterDesignsAreRead) {
  auto g = generate(3);
  const Value original = g->record;
  const std::string third = test_support::at_path(g->record, "program.designs[2].designId").as_string();
  // The third design loses its training traces: compiled on its own, it fails.
  for (const Value& lineage : g->contents.lineageRecords) {
    if (lineage.find("designId")->as_string() != third) continue;
    for (const Value& branch : lineage.find("receipt")->find("branches")->as_array())
      if (const Value* run = branch.find("runId"); run && run->is_string())
        std::filesystem::remove(g->root() + "/ai-search-training-traces-v1/" +
                                test_support::digest_of(run->as_string()) + ".json");
  }
  EXPECT_TRUE(fails_with_prefix(compile(*g), "AI search training trace read failed: "));

  // With the second design differing, its message ends the call first.
  Value& second = test_support::at_path(g->record, "program.designs[1]");
  test_support::at_path(second, "branches[0].seed") = Value::u64(77);
  test_support::seal_program_design(second);
  g->rewrite_store();
  EXPECT_TRUE(fails_with(compile(*g), "AI research Program child Design " + second.find("designId")->as_string() +
                                          " differs from its current locked authority."));
}

TEST(LockedRegisterCompile, BundleFailureIsReturnedUnchanged) {
  auto g = generate(1);
  // Removing the lineage store makes the native bundle compile fail.
  std::filesystem::remove(g->root() + "/native-research-lineage-v1-store.json");
  const std::string design_id = test_support::at_path(g->record, "program.designs[0].designId").as_string();
  // The bundle is compiled directly to get its error text, and the program compile must return
  // that text unchanged.
  auto bundle = velmora::ai_search_trace_runtime::compile_locked_native_ai_search_trial_register_bundle(
      g->root(), {design_id, 3});
  ASSERT_FALSE(bundle.has_value());
  EXPECT_TRUE(fails_with(compile(*g), bundle.error()));
}

// ---- Receipt verification --------------------------------------------------------------

class LockedRegisterVerify : public ::testing::Test {
 protected:
  // One two-design program is compiled once and shared by every test in the suite. If the ASSERT
  // fails, receipt_ stays null.
  static void SetUpTestSuite() {
    program_ = generate(2).release();
    auto receipt =
        ai_research_program_runtime::compile_locked_ai_research_program_register(program_->root(), program_->programId);
    ASSERT_TRUE(receipt.has_value()) << receipt.error();
    // Heap copies held in raw static pointers, freed in TearDownTestSuite.
    receipt_ = new ai_research_program_runtime::LockedAiResearchProgramRegisterReceipt(std::move(*receipt));
  }
  static void TearDownTestSuite() {
    delete receipt_;
    delete program_;
  }
  // A verification error is recorded as a failure and gives a default receipt. A mismatch instead
  // comes back as a receipt.
  static ai_research_program_runtime::LockedAiResearchProgramVerificationReceipt verify(
      const ai_research_program_runtime::LockedAiResearchProgramRegisterReceipt& r) {
    auto verification = ai_research_program_runtime::verify_locked_ai_research_program_register(program_->root(), r);
    EXPECT_TRUE(verification.has_value()) << verification.error();
    return verification ? *verification : ai_research_program_runtime::LockedAiResearchProgramVerificationReceipt{};
  }
  static GeneratedProgram* program_;
  static ai_research_program_runtime::LockedAiResearchProgramRegisterReceipt* receipt_;
};
GeneratedProgram* LockedRegisterVerify::program_ = nullptr;
ai_research_program_runtime::LockedAiResearchProgramRegisterReceipt* LockedRegisterVerify::receipt_ = nullptr;

TEST_F(LockedRegisterVerify, OwnReceiptReadBackFromPrintVerifies) {
  // Printing and reading back must lose nothing, so the read-back receipt equals the original and
  // verifies.
  auto read_back = platform::json::read_json<ai_research_program_runtime::LockedAiResearchProgramRegisterReceipt>(
      printed(*receipt_));
  ASSERT_TRUE(read_back.has_value()) << read_back.error();
  EXPECT_TRUE(*read_back == *receipt_);
  const auto v = verify(*read_back);
  EXPECT_EQ(v.schema, "velmora.locked_ai_research_program_register_verification.v1");
  EXPECT_EQ(v.engine, "rust_recompute_locked_ai_research_program_authority_compiler_v1");
  EXPECT_EQ(v.status, "verified");
  EXPECT_TRUE(v.verified && v.accountingSafeToRead && v.readsInputFiles);
  EXPECT_EQ(v.researchProgramId, receipt_->researchProgramId);
  EXPECT_EQ(v.expectedReceiptFingerprintSha256, v.recomputedReceiptFingerprintSha256);
  EXPECT_EQ(v.expectedProgramRegisterReceiptSha256, v.recomputedProgramRegisterReceiptSha256);
  EXPECT_EQ(v.expectedAuthorityRecordFingerprintSha256, v.recomputedAuthorityRecordFingerprintSha256);
  Value body = platform::json::to_value(v);
  body.as_object()["receiptFingerprintSha256"] = "";
  // The verification receipt fingerprints itself the same way: a hash of its value with that field
  // emptied.
  EXPECT_EQ(v.receiptFingerprintSha256, platform::json::sha256_value(body));
  // Byte-identical on a second run.
  EXPECT_EQ(platform::json::to_compact(platform::json::to_value(verify(*read_back))),
            platform::json::to_compact(platform::json::to_value(v)));
}

TEST_F(LockedRegisterVerify, AnyChangedFieldIsAnIdentityMismatch) {
  using Receipt = ai_research_program_runtime::LockedAiResearchProgramRegisterReceipt;
  // Each edit changes one part of the supplied receipt. These include a lockedAt that is the same
  // instant in another writing, a child receipt reordering and nested register fields.
  const std::vector<std::pair<std::string, std::function<void(Receipt&)>>> edits = {
      {"status", [](Receipt& r) { r.status = "complete_all_declared_trials_measured_"; }},
      {"lockedAt same instant", [](Receipt& r) { r.lockedAt = "2026-01-02T12:00:00+00:00"; }},
      {"authorityVerified", [](Receipt& r) { r.authorityVerified = false; }},
      {"readsInputFiles", [](Receipt& r) { r.readsInputFiles = false; }},
      {"statement", [](Receipt& r) { r.statement += " "; }},
      {"child receipt", [](Receipt& r) { r.childReceipts[1].lineageRecordedAt = "2026-01-03T00:00:00+00:00"; }},
      {"child receipts reordered", [](Receipt& r) { std::swap(r.childReceipts[0], r.childReceipts[1]); }},
      {"child receipt dropped", [](Receipt& r) { r.childReceipts.pop_back(); }},
      {"report count", [](Receipt& r) { r.programRegister.designCount += 1; }},
      {"report nested register float",
       [](Receipt& r) { r.programRegister.globalTrialRegister.measuredMacroEffectiveTrials.rawTrialCount += 1; }},
      {"verification receipt flag", [](Receipt& r) { r.programRegisterVerification.readsInputFiles = true; }},
  };
  for (const auto& [name, edit] : edits) {
    // Each edit works on its own copy, so the shared receipt stays intact for later tests.
    Receipt changed = *receipt_;
    edit(changed);
    const auto v = verify(changed);
    // A changed field is a mismatch receipt, not an error.
    EXPECT_EQ(v.status, "identity_mismatch") << name;
    EXPECT_FALSE(v.verified || v.accountingSafeToRead) << name;
    // The fingerprints are copied as supplied, not recomputed.
    EXPECT_EQ(v.expectedReceiptFingerprintSha256, v.recomputedReceiptFingerprintSha256) << name;
    EXPECT_EQ(v.expectedProgramRegisterReceiptSha256, v.recomputedProgramRegisterReceiptSha256) << name;
  }
}

TEST_F(LockedRegisterVerify, AlteredReceiptFingerprintShowsBothTexts) {
  auto changed = *receipt_;
  // Only the receipt fingerprint text changes.
  changed.receiptFingerprintSha256 = std::string(64, '0');
  const auto v = verify(changed);
  EXPECT_EQ(v.status, "identity_mismatch");
  // The expected side shows the supplied text, and the recomputed side shows the fingerprint of
  // the intact body, which is the original one.
  EXPECT_EQ(v.expectedReceiptFingerprintSha256, std::string(64, '0'));
  EXPECT_EQ(v.recomputedReceiptFingerprintSha256, receipt_->receiptFingerprintSha256);
  EXPECT_EQ(v.expectedAuthorityRecordFingerprintSha256, v.recomputedAuthorityRecordFingerprintSha256);
}

TEST_F(LockedRegisterVerify, IdentifierFailuresAreErrors) {
  auto lower = *receipt_;
  // A lower-case id fails the identifier check before any lookup.
  lower.researchProgramId = platform::text::ascii_lower(lower.researchProgramId);
  auto invalid = ai_research_program_runtime::verify_locked_ai_research_program_register(program_->root(), lower);
  ASSERT_FALSE(invalid.has_value());
  EXPECT_EQ(invalid.error(), "AI research Program ID is invalid.");
  auto other = *receipt_;
  other.researchProgramId = "ARP-0123456789ABCDEF";
  // A well-formed id with no record in the store is an error, not a mismatch receipt.
  auto missing = ai_research_program_runtime::verify_locked_ai_research_program_register(program_->root(), other);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "AI research Program ARP-0123456789ABCDEF was not found.");
}

// ---- Receipt reading ----------------------------------------------------------------------

TEST_F(LockedRegisterVerify, StrictReaderOfTheReceipt) {
  const std::string text = printed(*receipt_);
  // The printed receipt as a tree, so single members can be added or removed.
  Value tree = platform::json::parse(text).value();
  auto read = [](const Value& v) {
    return platform::json::read_json<ai_research_program_runtime::LockedAiResearchProgramRegisterReceipt>(
        platform::json::to_compact(v));
  };
  // Array form of 29 values in declaration order reads like the object form.
  platform::json::Array values;
  // Values are taken in the order of the record's field spec, which is the order the array form
  // expects.
  for (const auto& f : ai_research_program_runtime::LockedAiResearchProgramRegisterReceipt::json_spec().fields())
    values.push_back(*tree.find(f.name));
  auto from_array = read(Value(values));
  ASSERT_TRUE(from_array.has_value()) << from_array.error();
  EXPECT_TRUE(*from_array == *receipt_);
  // Dropping the last value leaves 28, and the reader refuses the length.
  values.pop_back();
  auto short_array = read(Value(values));
  ASSERT_FALSE(short_array.has_value());
  EXPECT_EQ(short_array.error().rfind(
                "invalid length 28, expected struct LockedAiResearchProgramRegisterReceipt with 29 elements", 0),
            0u)
      << short_array.error();

  Value extra = tree;
  // The added key differs only in case from opensTradingView and is refused as an unknown field.
  extra.as_object()["opensTradingview"] = false;
  auto refused = read(extra);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().rfind("unknown field `opensTradingview`, expected one of `schema`", 0), 0u)
      << refused.error();

  Value missing = tree;
  // Every field is required, so a missing one is refused.
  missing.as_object().erase("limitation");
  EXPECT_EQ(read(missing).error().rfind("missing field `limitation`", 0), 0u);

  Value child_extra = tree;
  // Nested child receipts are read just as strictly.
  child_extra.as_object()["childReceipts"].as_array()[0].as_object()["note"] = "x";
  auto child_refused = read(child_extra);
  ASSERT_FALSE(child_refused.has_value());
  EXPECT_NE(child_refused.error().find("unknown field `note`"), std::string::npos);

  // A bare string is refused as the wrong type.
  auto not_struct = read(Value("receipt"));
  ASSERT_FALSE(not_struct.has_value());
  EXPECT_EQ(not_struct.error().rfind(
                "invalid type: string \"receipt\", expected struct LockedAiResearchProgramRegisterReceipt", 0),
            0u)
      << not_struct.error();

  // A repeated key is refused though a value tree would keep the last one.
  const std::string repeated = "{\"schema\":\"a\"," + text.substr(1);
  // The text starts with a second "schema" key before the original one. The reader refuses the
  // repeat instead of keeping either value.
  auto duplicate =
      platform::json::read_json<ai_research_program_runtime::LockedAiResearchProgramRegisterReceipt>(repeated);
  ASSERT_FALSE(duplicate.has_value());
  EXPECT_EQ(duplicate.error().rfind("duplicate field `schema`", 0), 0u) << duplicate.error();
}

}  // namespace
