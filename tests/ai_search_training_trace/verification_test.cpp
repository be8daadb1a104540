// Training-trace verification: fingerprints, contract, mismatch list, outcome.

#include <gtest/gtest.h>

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "engine/ai_search_training_trace/ai_search_training_trace_internal.hpp"
#include "platform/json_record.hpp"
#include "platform/numbers.hpp"
#include "platform/sha256.hpp"
#include "tests/support/assertions.hpp"
#include "tests/support/evidence/trace_builder.hpp"
#include "tests/support/test_util.hpp"

namespace {

using velmora::test_support::fails_with;
using velmora::test_support::succeeded;

using velmora::test_support::value_or_fail;

namespace test_support = velmora::test_support;

namespace ai_search_training_trace = kestrova::ai_search_training_trace;
namespace json = platform::json;
using ai_search_training_trace::AiSearchTrainingTraceReceipt;
using ai_search_training_trace::AiSearchTrainingTraceVerificationReceipt;
using Strings = std::vector<std::string>;

// Calls the verifier and reports an error as a non-fatal failure. The streamed error text is only
// evaluated when the expectation fails. A default receipt is returned on error, so later checks
// fail on its empty fields instead of dereferencing a missing value.
AiSearchTrainingTraceVerificationReceipt verify(const AiSearchTrainingTraceReceipt& t, std::string_view expected) {
  auto result = ai_search_training_trace::verify_ai_search_training_trace(t, expected);
  EXPECT_TRUE(result.has_value()) << result.error().display();
  return result.has_value() ? *result : AiSearchTrainingTraceVerificationReceipt{};
}

// Verifies against the trace's own receipt fingerprint, as the ledger binds it.
AiSearchTrainingTraceVerificationReceipt verify_bound(const AiSearchTrainingTraceReceipt& t) {
  // The stored fingerprint is used as the expected one, so durable_ledger_receipt_binding cannot
  // appear and only body, series and contract mismatches remain visible.
  return verify(t, t.receiptFingerprintSha256);
}

// One edit of the golden trace, named.
struct TraceCase {
  // Used as the SCOPED_TRACE label, so a failing case names itself.
  const char* name;
  // Mutates a fresh copy of the golden trace; each loop copies before applying it.
  std::function<void(AiSearchTrainingTraceReceipt&)> change;
};

// ---- Fixed-decimal text and the series fingerprint --------------------------

std::string series_fingerprint(const std::vector<double>& returns) {
  // A thin wrapper so table checks read briefly; it hashes the quoted fixed12 texts of the
  // returns.
  return ai_search_training_trace::return_series_fingerprint(returns);
}

// A double and the exact text fixed12 must give for it.
struct FixedCase {
  double value;
  const char* text;
};

// fixed12 writes twelve decimal places with no exponent. A negative value that rounds to zero
// keeps its sign (-1e-13), but -0.0 does not. The series fingerprint must equal the SHA-256 of a
// JSON array of those texts as strings.
TEST(TrainingTraceFixedDecimal, TableOfTheSeriesFingerprint) {
  // The comments on the tie rows give the rounding direction each exact binary midpoint must take.
  const FixedCase cases[] = {
      {0.1, "0.100000000000"},
      {1.0, "1.000000000000"},
      {-0.0, "0.000000000000"},
      {-1e-13, "-0.000000000000"},
      {5e-13, "0.000000000000"},                   // stored just below one half of the last place
      {0.0001220703125, "0.000122070312"},         // 2^-13, a tie to even (down)
      {0.0003662109375, "0.000366210938"},         // 3 * 2^-13, a tie to even (up)
      {1e20, "100000000000000000000.000000000000"},
      {-0.02, "-0.020000000000"},
  };
  // Each row checks both the text and its one-element series hash.
  for (const auto& c : cases) {
    // Labels failures with the expected text, since several rows share similar values.
    SCOPED_TRACE(c.text);
    // 1e20 must print all integer digits rather than switch to an exponent form.
    EXPECT_EQ(platform::numbers::fixed12(c.value), c.text);
    // The series fingerprint hashes the array of these texts as strings.
    EXPECT_EQ(series_fingerprint({c.value}),
              platform::sha256_hex(std::string("[\"") + c.text + "\"]"));
  }
  // Elements are joined by a bare comma with no spaces: 0.01 and -0.02 give
  // ["0.010000000000","-0.020000000000"].
  EXPECT_EQ(series_fingerprint({0.01, -0.02}),
            platform::sha256_hex("[\"0.010000000000\",\"-0.020000000000\"]"));
  // An empty series still hashes; it hashes the two bytes "[]".
  EXPECT_EQ(series_fingerprint({}), platform::sha256_hex("[]"));
}

// Rounding to twelve places makes both fingerprints blind to edits below half of the last place.
TEST(TrainingTraceFixedDecimal, SmallChangesAndZeroSigns) {
  // The golden trace's series and body must match the pinned constants, so the later equalities
  // compare against a known base.
  const auto golden = test_support::golden_training_trace();
  EXPECT_EQ(ai_search_training_trace::return_series_fingerprint(golden.alignedTrainingReturns),
            test_support::kGoldenTraceSeriesFingerprint);
  EXPECT_EQ(ai_search_training_trace::trace_body_fingerprint(golden), test_support::kGoldenTraceBodyFingerprint);

  // Less than half of 1e-12 without crossing a rounding boundary: both fingerprints stay.
  auto shifted = golden;
  // Adding 1e-14 is far below 5e-13, half of the last printed place, so the twelve-place text of
  // v[0] is unchanged.
  shifted.alignedTrainingReturns = test_support::edited(shifted.alignedTrainingReturns, [](auto& v) { v[0] += 1e-14; });
  // Because the body fingerprint stays golden, the golden count must also render as
  // 2.500000000000.
  shifted.innerEffectiveTrialCount = 2.5 + 1e-14;
  // Guards against the addition being lost to double precision, which would make the equalities
  // below pass trivially.
  ASSERT_NE(shifted.alignedTrainingReturns[0], golden.alignedTrainingReturns[0]);
  EXPECT_EQ(ai_search_training_trace::return_series_fingerprint(shifted.alignedTrainingReturns),
            test_support::kGoldenTraceSeriesFingerprint);
  EXPECT_EQ(ai_search_training_trace::trace_body_fingerprint(shifted), test_support::kGoldenTraceBodyFingerprint);

  // Negative zero and zero agree; -1e-13 and zero do not.
  auto positive_zero = golden;
  // Overwriting v[4] with +0.0 leaves the body fingerprint golden, so the text written for that
  // element equals the text of +0.0.
  positive_zero.alignedTrainingReturns =
      test_support::edited(positive_zero.alignedTrainingReturns, [](auto& v) { v[4] = 0.0; });
  EXPECT_EQ(ai_search_training_trace::trace_body_fingerprint(positive_zero), test_support::kGoldenTraceBodyFingerprint);
  // -1e-13 keeps its sign in text, so it hashes differently from zero.
  EXPECT_NE(series_fingerprint({-1e-13}),
            series_fingerprint({0.0}));
  // Both zeros print without a sign and therefore hash alike.
  EXPECT_EQ(series_fingerprint({-0.0}),
            series_fingerprint({0.0}));
}

// The receipt fingerprint is blanked before hashing, so its stored value never feeds the body
// hash. Every other field, including text and the optional count, does.
TEST(TrainingTraceBody, IgnoresTheStoredReceiptFingerprintOnly) {
  auto t = test_support::golden_training_trace();
  // Any stored value, even a non-digest, leaves the body fingerprint unchanged.
  t.receiptFingerprintSha256 = "anything";
  EXPECT_EQ(ai_search_training_trace::trace_body_fingerprint(t), test_support::kGoldenTraceBodyFingerprint);
  // A one-byte change in free text is enough to change the body hash.
  t.limitation += ".";
  EXPECT_NE(ai_search_training_trace::trace_body_fingerprint(t), test_support::kGoldenTraceBodyFingerprint);
  auto incomplete = test_support::golden_training_trace();
  // An absent count is written differently from a present one, so the body hash differs.
  incomplete.innerEffectiveTrialCount.reset();
  EXPECT_NE(ai_search_training_trace::trace_body_fingerprint(incomplete), test_support::kGoldenTraceBodyFingerprint);
}

// The canonical body as a value tree gives it: the trace's value with an empty
// receipt fingerprint and the returns and inner count replaced by their
// fixed-decimal texts (null for an absent count), written compactly.
std::string value_tree_body(const AiSearchTrainingTraceReceipt& t) {
  // Builds the reference body from the generic value tree, so the production text writer can be
  // compared against an independent path.
  json::Value body = ai_search_training_trace::training_trace_to_value(t);
  json::Object& members = body.as_object();
  // The receipt fingerprint is blanked, matching what the body hash ignores.
  members.insert_or_assign("receiptFingerprintSha256", json::Value(std::string()));
  json::Array texts;
  // Returns are replaced by their fixed12 strings, so the body never carries raw double
  // formatting.
  for (double r : t.alignedTrainingReturns) texts.emplace_back(platform::numbers::fixed12(r));
  members.insert_or_assign("alignedTrainingReturns", json::Value(std::move(texts)));
  const auto& count = t.innerEffectiveTrialCount;
  // An absent count becomes JSON null; a present one becomes its fixed12 string.
  members.insert_or_assign("innerEffectiveTrialCount",
                           count ? json::Value(platform::numbers::fixed12(*count)) : json::Value());
  // Compact output is the form the body hash must match byte for byte.
  return json::to_compact(body);
}

// The series text built element by element.
std::string series_text(const std::vector<double>& returns) {
  // Builds the series text by hand to cross-check return_series_fingerprint.
  std::string text = "[";
  for (std::size_t i = 0; i < returns.size(); ++i) {
    // A comma goes before every element except the first, so no trailing separator appears.
    if (i) text += ',';
    // write_string quotes and escapes the text, matching how the value tree writes strings.
    json::write_string(text, platform::numbers::fixed12(returns[i]));
  }
  return text + "]";
}

// Every case must give identical text from the direct writer and the value-tree reference. They
// must agree on escaping, multi-byte text, unusual doubles, absent counts and very large inputs.
TEST(TrainingTraceBody, WrittenDirectlyAsTheValueTreeWritesIt) {
  const TraceCase cases[] = {
      {"golden: escapes, non-ASCII run", [](auto&) {}},
      {"incomplete: count absent", [](auto& t) { t = test_support::incomplete_training_trace(); }},
      {"control bytes, backslash, slash, DEL, a key inside a text",
       [](auto& t) {
         // The explicit length of 8 takes exactly the eight control and escape bytes. The appended
         // key-like text checks that a string containing a member name is written as plain string
         // content.
         t.limitation = std::string("\x01\x1f\\/\x7f\b\f\r", 8) + "\"receiptFingerprintSha256\":\"x";
         // An empty statement checks that empty strings are written the same way on both paths.
         t.statement.clear();
       }},
      {"multi-byte texts", [](auto& t) { t.strategyName = "\xe7\xad\x96\xe7\x95\xa5 \xc3\xa9 \xf0\x9f\x98\x80"; }},
      {"signed zeros, tiny, huge, ties, edges of the integer path",
       [](auto& t) {
         // Includes subnormals, the largest doubles, ±2^24, the tie cases and a value with more
         // than twelve decimals, so both writers must round identically.
         test_support::set_training_returns(
             t, {-0.0, 0.0, 1e-300, DBL_TRUE_MIN, -DBL_TRUE_MIN, 1e20, -1e308, DBL_MAX, 0x1p24, -0x1p24, 0x1p-13,
                 3 * 0x1p-13, -1e-13, 5e-13, 123.4567890123455});
       }},
      {"non-finite values given in memory",
       [](auto& t) {
         // Non-finite returns and counts are not rejected here. Both writers must simply produce
         // the same text for them.
         test_support::set_training_returns(t, {HUGE_VAL, -HUGE_VAL, std::nan("")});
         t.innerEffectiveTrialCount = std::nan("");
       }},
      {"huge inner count", [](auto& t) { t.innerEffectiveTrialCount = 1e300; }},
      {"no returns", [](auto& t) { test_support::set_training_returns(t, {}); }},
      {"25,000 returns across many digest blocks",
       [](auto& t) {
         std::vector<double> returns;
         // (i*7919 % 20001 - 10000) ranges from -10000 to 10000, so returns span about ±0.0137.
         // For i=3, 23757 % 20001 is 3756, giving -6244 * 1.37e-6 = -0.00855428. The largest
         // product, 24999*7919, still fits in int.
         for (int i = 0; i < 25000; ++i) returns.push_back((i * 7919 % 20001 - 10000) * 1.37e-6);
         // 25,000 exceeds the 10,000-return contract bound. That only adds a mismatch, because
         // verify below still returns a receipt.
         test_support::set_training_returns(t, std::move(returns));
       }},
      {"stored fingerprints and extreme counts",
       [](auto& t) {
         // Stored fingerprints are written as ordinary strings, and the backslash text must be
         // escaped rather than passed through.
         t.receiptFingerprintSha256 = "stored";
         t.trainingReturnSeriesFingerprintSha256 = "\\u0000";
         // The maximum uint64 must be written exactly by both paths, not via a double.
         t.observationCount = t.rawInnerTrialCount = std::numeric_limits<std::uint64_t>::max();
         t.canonicalDecimalPlaces = 255;
         t.trainingOnly = false;
         t.holdoutUsedForSelection = true;
       }},
  };
  // Each case starts from a fresh golden copy, so the edits never accumulate.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = test_support::golden_training_trace();
    c.change(t);
    // The reference is computed first and then compared with the production text and both hashes.
    const std::string expected = value_tree_body(t);
    EXPECT_EQ(ai_search_training_trace::trace_body_text(t), expected);
    EXPECT_EQ(ai_search_training_trace::trace_body_fingerprint(t), platform::sha256_hex(expected));
    const std::string series = platform::sha256_hex(series_text(t.alignedTrainingReturns.vector()));
    EXPECT_EQ(ai_search_training_trace::return_series_fingerprint(t.alignedTrainingReturns), series);
    // The verification takes both from one pass.
    const auto receipt = verify(t, std::string(64, 'a'));
    EXPECT_EQ(receipt.observedBodyFingerprintSha256, platform::sha256_hex(expected));
    EXPECT_EQ(receipt.canonicalReturnSeriesFingerprintSha256, series);
  }
}

// ---- Outcomes ---------------------------------------------------------------

TEST(TrainingTraceVerification, GoldenTraceVerifies) {
  // Verifying against the golden body fingerprint exercises the fully consistent path.
  const auto golden = test_support::golden_training_trace();
  const auto receipt = verify(golden, test_support::kGoldenTraceBodyFingerprint);
  EXPECT_EQ(receipt.schema, "velmora.ai_search_training_trace_verification.v1");
  EXPECT_EQ(receipt.engine, "rust_selected_training_return_trace_v1");
  EXPECT_EQ(receipt.status, "verified");
  EXPECT_TRUE(receipt.consistent);
  EXPECT_TRUE(receipt.verified);
  EXPECT_TRUE(receipt.safeToUseForAiSearchTrialRegister);
  EXPECT_TRUE(receipt.mismatches.empty());
  // Expected, stored and observed body fingerprints coincide only when nothing differs.
  EXPECT_EQ(receipt.expectedReceiptFingerprintSha256, test_support::kGoldenTraceBodyFingerprint);
  EXPECT_EQ(receipt.observedReceiptFingerprintSha256, test_support::kGoldenTraceBodyFingerprint);
  EXPECT_EQ(receipt.observedBodyFingerprintSha256, test_support::kGoldenTraceBodyFingerprint);
  EXPECT_EQ(receipt.canonicalReturnSeriesFingerprintSha256, test_support::kGoldenTraceSeriesFingerprint);
  EXPECT_EQ(receipt.statement,
            "The trace body, return series and immutable ledger binding agree. The training returns are safe to use "
            "only inside the declared AI search trial register.");
  EXPECT_EQ(receipt.verificationFingerprintSha256, test_support::kGoldenTraceVerificationFingerprint);
  // Every side-effect flag on the receipt must be false, even on success.
  for (bool flag : {receipt.createsRun, receipt.opensHoldout, receipt.writesLedger, receipt.writesClipboard,
                    receipt.opensTradingview, receipt.publishesReport, receipt.placesOrders, receipt.usesNetwork})
    EXPECT_FALSE(flag);

  // The self-fingerprint covers the record-order text with its own field empty.
  auto unsealed = receipt;
  // The self-fingerprint is computed over the receipt with this one field emptied, so it is
  // cleared before rewriting the text.
  unsealed.verificationFingerprintSha256.clear();
  const std::string text = json::to_json(unsealed);
  // rfind with position 0 succeeds only when the text starts with the schema member, which checks
  // record order.
  EXPECT_EQ(text.rfind("{\"schema\":", 0), 0u);
  EXPECT_NE(text.find(",\"mismatches\":[],"), std::string::npos);
  EXPECT_NE(text.find("\"opensTradingview\":false,\"publishesReport\":false,\"placesOrders\":false,"
                      "\"usesNetwork\":false,\"statement\":"),
            std::string::npos);
  // 35 is the length of "verificationFingerprintSha256":""}, so the emptied field must be the last
  // member.
  EXPECT_EQ(text.substr(text.size() - 35), "\"verificationFingerprintSha256\":\"\"}");
  // Re-hashing the unsealed text must reproduce the stored self-fingerprint exactly.
  EXPECT_EQ(platform::sha256_hex(text), receipt.verificationFingerprintSha256);

  // Same arguments, same receipt.
  EXPECT_TRUE(json::equal(verify(golden, test_support::kGoldenTraceBodyFingerprint), receipt));
}

// An incomplete trace still verifies its identity, but it must not be marked safe for the trial
// register.
TEST(TrainingTraceVerification, IncompleteTraceIsVerifiedButIneligible) {
  const auto t = test_support::incomplete_training_trace();
  const auto receipt = verify_bound(t);
  EXPECT_EQ(receipt.status, "verified_but_ineligible");
  EXPECT_TRUE(receipt.consistent);
  EXPECT_TRUE(receipt.verified);
  EXPECT_FALSE(receipt.safeToUseForAiSearchTrialRegister);
  EXPECT_TRUE(receipt.mismatches.empty());
  EXPECT_EQ(receipt.statement,
            "The trace identity is verified, but incomplete inner effective-trial evidence prevents use in the AI "
            "search trial register.");
}

// Only the expected fingerprint's form produces an error; every other problem becomes a mismatch
// entry.
TEST(TrainingTraceVerification, MalformedExpectedFingerprintIsTheOnlyError) {
  const auto golden = test_support::golden_training_trace();
  // An upper-cased copy of a valid digest must be rejected, since only lowercase hex is accepted.
  const std::string upper = [] {
    std::string s(test_support::kGoldenTraceBodyFingerprint);
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  }();
  const std::string lower(test_support::kGoldenTraceBodyFingerprint);
  // Covers upper case, 63 and 65 characters, empty input and a non-hex letter; each must give the
  // same parse error.
  for (const std::string& expected : {upper, lower.substr(0, 63), lower + "0", std::string(), std::string(64, 'g')}) {
    SCOPED_TRACE(expected);
    auto result = ai_search_training_trace::verify_ai_search_training_trace(golden, expected);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(),
              "AI search training trace expected training trace receipt must be lowercase SHA-256.");
    EXPECT_EQ(result.error().display(),
              "Kestrova parse error: AI search training trace expected training trace receipt must be lowercase "
              "SHA-256.");
  }
  // A broken trace does not make the expected fingerprint valid: the form check comes first.
  auto broken = golden;
  broken.schema = "other";
  // With a malformed expected fingerprint, the broken schema produces an error instead of a
  // receipt.
  EXPECT_FALSE(ai_search_training_trace::verify_ai_search_training_trace(broken, upper).has_value());
}

TEST(TrainingTraceVerification, SingleMismatches) {
  const auto golden = test_support::golden_training_trace();

  // An edit made after sealing changes the computed body but not the stored receipt fingerprint.
  auto statement_changed = golden;
  statement_changed.statement = "Edited after sealing.";
  auto receipt = verify_bound(statement_changed);
  EXPECT_EQ(receipt.mismatches, Strings{"receipt_body"});
  EXPECT_EQ(receipt.status, "identity_mismatch");
  EXPECT_FALSE(receipt.consistent);
  EXPECT_FALSE(receipt.verified);
  EXPECT_FALSE(receipt.safeToUseForAiSearchTrialRegister);
  EXPECT_EQ(receipt.statement,
            "The trace differs from its canonical body or immutable ledger binding. Training returns remain blocked.");
  // The observed receipt fingerprint is the stored value, while the observed body fingerprint is
  // recomputed; the mismatch comes from their difference.
  EXPECT_EQ(receipt.observedReceiptFingerprintSha256, test_support::kGoldenTraceBodyFingerprint);
  EXPECT_NE(receipt.observedBodyFingerprintSha256, test_support::kGoldenTraceBodyFingerprint);

  // An unrelated expected fingerprint on an intact trace produces only the binding mismatch.
  EXPECT_EQ(verify(golden, std::string(64, 'a')).mismatches, Strings{"durable_ledger_receipt_binding"});

  // A stale series fingerprint, with the body sealed over it.
  auto stale_series = golden;
  stale_series.trainingReturnSeriesFingerprintSha256 = std::string(64, 'b');
  // Resealing over the stale series value keeps receipt_body consistent, isolating the series
  // comparison.
  stale_series.receiptFingerprintSha256 = ai_search_training_trace::trace_body_fingerprint(stale_series);
  EXPECT_EQ(verify_bound(stale_series).mismatches, Strings{"training_return_series"});

  // Neither stored fingerprint is form-checked, only compared.
  auto odd_fingerprint = golden;
  // A stored non-digest causes no error. It differs from the expected value and from the
  // recomputed body, giving two mismatches.
  odd_fingerprint.receiptFingerprintSha256 = "NOT-A-DIGEST";
  EXPECT_EQ(verify(odd_fingerprint, test_support::kGoldenTraceBodyFingerprint).mismatches,
            (Strings{"durable_ledger_receipt_binding", "receipt_body"}));
}

// Mismatch names come back in byte order regardless of which check found them.
TEST(TrainingTraceVerification, MismatchesAreSortedByteWise) {
  auto t = test_support::golden_training_trace();
  t.schema = "velmora.ai_search_training_trace.v2";
  t.engine = "other_engine";
  // With the expected fingerprint golden, the binding holds. The edited schema and engine also
  // change the body.
  EXPECT_EQ(verify(t, test_support::kGoldenTraceBodyFingerprint).mismatches,
            (Strings{"engine", "receipt_body", "schema"}));
  EXPECT_EQ(verify(t, std::string(64, 'c')).mismatches,
            (Strings{"durable_ledger_receipt_binding", "engine", "receipt_body", "schema"}));

  // A stale series value and an observation count of 1 add training_return_series and
  // receipt_contract. In byte order, receipt_contract follows receipt_body because 'b' < 'c'.
  t.trainingReturnSeriesFingerprintSha256 = "stale";
  t.observationCount = 1;
  EXPECT_EQ(verify(t, std::string(64, 'c')).mismatches,
            (Strings{"durable_ledger_receipt_binding", "engine", "receipt_body", "receipt_contract", "schema",
                     "training_return_series"}));
}

// ---- Contract ---------------------------------------------------------------

TEST(TrainingTraceVerification, EachBrokenRuleIsOneContractMismatch) {
  // Each edit breaks exactly one rule. Sealing afterwards keeps the body consistent, so
  // receipt_contract must be the only mismatch.
  const TraceCase cases[] = {
      {"observation count one high", [](auto& t) { t.observationCount += 1; }},
      {"eleven decimal places", [](auto& t) { t.canonicalDecimalPlaces = 11; }},
      {"holdout used", [](auto& t) { t.holdoutUsedForSelection = true; }},
      {"not training only", [](auto& t) { t.trainingOnly = false; }},
      {"10,001 returns", [](auto& t) { test_support::set_training_returns(t, std::vector<double>(10001, 0.001)); }},
      {"no returns", [](auto& t) { test_support::set_training_returns(t, {}); }},
      {"non-finite return", [](auto& t) {
         t.alignedTrainingReturns = test_support::edited(
             t.alignedTrainingReturns, [](auto& v) { v[2] = std::numeric_limits<double>::infinity(); });
       }},
      {"complete but ineligible", [](auto& t) { t.eligibleForAiSearchTrialRegister = false; }},
      {"complete with incomplete status", [](auto& t) { t.status = "incomplete_inner_effective_trials"; }},
      {"inner count 0.5", [](auto& t) { t.innerEffectiveTrialCount = 0.5; }},
      {"inner count above raw + 1e-9", [](auto& t) { t.innerEffectiveTrialCount = 3.0 + 1e-8; }},
      {"inner count NaN", [](auto& t) { t.innerEffectiveTrialCount = std::nan(""); }},
      {"complete without count", [](auto& t) { t.innerEffectiveTrialCount.reset(); }},
      {"incomplete with count",
       [](auto& t) {
         t.innerEffectiveTrialCountStatus = "pending";
         t.eligibleForAiSearchTrialRegister = false;
         t.status = "incomplete_inner_effective_trials";
       }},
      {"incomplete but eligible",
       [](auto& t) {
         t.innerEffectiveTrialCountStatus = "pending";
         t.innerEffectiveTrialCount.reset();
       }},
      {"raw zero", [](auto& t) { t.rawInnerTrialCount = t.measuredInnerTrialCount = 0; }},
      {"measured below raw", [](auto& t) { t.measuredInnerTrialCount = 2; }},
      {"padded run ID", [](auto& t) { t.runId = " run"; }},
      {"empty proof key", [](auto& t) { t.proofKey.clear(); }},
      {"strategy name of 2049 bytes", [](auto& t) { t.strategyName = std::string(2049, 's'); }},
      {"ideographic space after the method", [](auto& t) { t.innerEffectiveTrialCountMethod += "\xe3\x80\x80"; }},
      {"unknown source", [](auto& t) { t.sourceKind = "World"; }},
      {"upper-case digest", [](auto& t) { t.selectedCandidateFingerprintSha256 = std::string(64, 'A'); }},
      {"short digest", [](auto& t) { t.researchEvidenceReceiptSha256 = std::string(63, 'a'); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = test_support::golden_training_trace();
    c.change(t);
    // Sealing after the edit is what prevents receipt_body from also appearing.
    test_support::seal_training_trace(t);
    const auto receipt = verify_bound(t);
    EXPECT_EQ(receipt.mismatches, Strings{"receipt_contract"});
    EXPECT_EQ(receipt.status, "identity_mismatch");
    EXPECT_FALSE(receipt.safeToUseForAiSearchTrialRegister);
  }
}

// The edge values just inside each limit must seal and verify with no mismatch.
TEST(TrainingTraceVerification, ContractBoundariesThatHold) {
  const TraceCase cases[] = {
      {"inner count exactly raw + 1e-9", [](auto& t) { t.innerEffectiveTrialCount = 3.0 + 1e-9; }},
      {"inner count exactly 1", [](auto& t) { t.innerEffectiveTrialCount = 1.0; }},
      {"10,000 returns", [](auto& t) { test_support::set_training_returns(t, std::vector<double>(10000, -0.5)); }},
      {"texts of 2048 bytes",
       [](auto& t) {
         t.strategyName = std::string(2048, 's');
         t.runId.clear();
         // 1024 two-byte sequences make 2048 bytes, so the length limit is counted in bytes, not
         // characters.
         for (int i = 0; i < 1024; ++i) t.runId += "\xc3\xa9";
       }},
      {"any source of the three", [](auto& t) { t.sourceKind = "pine"; }},
      {"free statement and limitation",
       [](auto& t) {
         t.statement.clear();
         // The statement and limitation are exempt from the empty and padding rules that apply to
         // identifiers.
         t.limitation = "  padded  ";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = test_support::golden_training_trace();
    c.change(t);
    test_support::seal_training_trace(t);
    const auto receipt = verify_bound(t);
    EXPECT_TRUE(receipt.mismatches.empty());
    EXPECT_EQ(receipt.status, "verified");
  }
}

// ---- Contract operations and their messages --------------------------------

struct InputCase {
  // Label for SCOPED_TRACE.
  const char* name;
  // Edits a copy of the input derived from the golden trace.
  std::function<void(ai_search_training_trace::AiSearchTrainingTraceInput&)> change;
  // The exact failure message expected, or "ok" for success.
  const char* message;
};

// Cases with two broken fields show which check runs first. Text checks come before the source
// check, the source check before digests, and the count check before the holdout check.
TEST(TrainingTraceContract, ValidateInputRulesInOrder) {
  const InputCase cases[] = {
      {"valid", [](auto&) {}, "ok"},
      {"schema", [](auto& i) { i.schema = "velmora.ai_search_training_trace.v1"; },
       "AI search training trace input schema is not supported."},
      {"mission", [](auto& i) { i.researchMissionId = "ARM-1 "; },
       "AI search training trace research mission ID is empty, padded or too long."},
      {"run", [](auto& i) { i.runId.clear(); }, "AI search training trace Run ID is empty, padded or too long."},
      {"proof key", [](auto& i) { i.proofKey = "\tkey"; },
       "AI search training trace ProofKey is empty, padded or too long."},
      {"strategy", [](auto& i) { i.strategyName = std::string(2049, 'x'); },
       "AI search training trace strategy name is empty, padded or too long."},
      {"method", [](auto& i) { i.returnSeriesMethod = "\xc2\xa0m"; },
       "AI search training trace return series method is empty, padded or too long."},
      {"inner status", [](auto& i) { i.innerEffectiveTrialCountStatus = "complete\n"; },
       "AI search training trace inner effective-trial status is empty, padded or too long."},
      {"inner method", [](auto& i) { i.innerEffectiveTrialCountMethod = " "; },
       "AI search training trace inner effective-trial method is empty, padded or too long."},
      {"texts before source", [](auto& i) {
         // An empty inner method and an unknown source together must report the method, so text
         // checks precede the source check.
         i.innerEffectiveTrialCountMethod.clear();
         i.sourceKind = "cloud";
       },
       "AI search training trace inner effective-trial method is empty, padded or too long."},
      {"source", [](auto& i) { i.sourceKind = "native "; },
       "AI search training trace source must be world, pine or native."},
      {"dataset", [](auto& i) { i.proofDatasetFingerprintSha256[0] = 'F'; },
       "AI search training trace proof dataset fingerprint must be lowercase SHA-256."},
      {"scope", [](auto& i) { i.trainingScopeFingerprintSha256 += "0"; },
       "AI search training trace training scope fingerprint must be lowercase SHA-256."},
      {"universe", [](auto& i) { i.candidateUniverseFingerprintSha256.pop_back(); },
       "AI search training trace candidate universe fingerprint must be lowercase SHA-256."},
      {"selected", [](auto& i) { i.selectedCandidateFingerprintSha256[10] = 'g'; },
       "AI search training trace selected candidate fingerprint must be lowercase SHA-256."},
      {"evidence", [](auto& i) { i.researchEvidenceReceiptSha256.clear(); },
       "AI search training trace Research Evidence receipt must be lowercase SHA-256."},
      {"source before digests", [](auto& i) {
         // A missing evidence digest and an empty source together must report the source.
         i.researchEvidenceReceiptSha256.clear();
         i.sourceKind = "";
       },
       "AI search training trace source must be world, pine or native."},
      {"raw zero", [](auto& i) { i.rawInnerTrialCount = i.measuredInnerTrialCount = 0; },
       "AI search training trace requires complete non-zero inner trial accounting."},
      {"measured differs", [](auto& i) { i.measuredInnerTrialCount = 4; },
       "AI search training trace requires complete non-zero inner trial accounting."},
      {"no returns", [](auto& i) { i.alignedTrainingReturns = {}; },
       "AI search training trace returns must be finite and satisfy the 10,000-observation bound."},
      {"too many returns",
       [](auto& i) {
         // A static vector keeps the large buffer alive beyond the lambda, and the assignment
         // copies it into the input.
         static const std::vector<double> many(10001, 0.0);
         i.alignedTrainingReturns = many;
       },
       "AI search training trace returns must be finite and satisfy the 10,000-observation bound."},
      {"NaN return",
       [](auto& i) {
         static const std::vector<double> with_nan{0.01, -0.02, std::nan("")};
         i.alignedTrainingReturns = with_nan;
       },
       "AI search training trace returns must be finite and satisfy the 10,000-observation bound."},
      {"count", [](auto& i) { i.innerEffectiveTrialCount = 0.999; },
       "Complete inner effective-trial evidence requires one finite count within the raw trial universe."},
      {"holdout", [](auto& i) { i.holdoutUsedForSelection = true; },
       "AI search training traces cannot contain or select on chronological holdout data."},
      {"count before holdout", [](auto& i) {
         // With holdout use and a non-complete status that still carries the golden count, the
         // count message wins.
         i.holdoutUsedForSelection = true;
         i.innerEffectiveTrialCountStatus = "partial";
       },
       "Incomplete inner effective-trial evidence cannot expose a numeric effective count."},
  };
  const auto golden = test_support::golden_training_trace();
  // training_trace_input derives the input record from a receipt; its schema differs from the
  // receipt's.
  const auto base = ai_search_training_trace::training_trace_input(golden);
  EXPECT_EQ(base.schema, "velmora.ai_search_training_trace_input.v1");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto input = base;
    c.change(input);
    // The "ok" sentinel selects a success check; every other message must match the failure
    // exactly.
    EXPECT_TRUE(std::string_view(c.message) == "ok"
                    ? succeeded(ai_search_training_trace::validate_input(input))
                    : fails_with(ai_search_training_trace::validate_input(input), c.message));
  }
}

struct CountCase {
  // The count to validate; std::nullopt means absent.
  std::optional<double> count;
  // The status text, matched exactly, including case and spaces.
  const char* status;
  // The raw inner trial count that sets the upper bound.
  std::uint64_t raw;
  // Whether validation must succeed.
  bool ok;
};

// Only the status "complete" requires a finite count in [1, raw + 1e-9]. Any other status requires
// the count to be absent, and then accepts even a raw count of 0.
TEST(TrainingTraceContract, EffectiveCountBounds) {
  const double inf = std::numeric_limits<double>::infinity();
  // With raw 3, the inclusive upper bound is 3.0 + 1e-9; nextafter above it must fail.
  const double upper = 3.0 + 1e-9;
  const CountCase cases[] = {
      {1.0, "complete", 3, true},
      {upper, "complete", 3, true},
      {std::nextafter(upper, inf), "complete", 3, false},
      {std::nextafter(1.0, 0.0), "complete", 3, false},
      {std::nullopt, "complete", 3, false},
      {inf, "complete", 3, false},
      {std::nan(""), "complete", 3, false},
      // The raw count converts to the nearest double before the slack is added.
      {18446744073709551616.0, "complete", std::numeric_limits<std::uint64_t>::max(), true},
      {std::nullopt, "pending", 3, true},
      {std::nullopt, "Complete", 0, true},
      {2.0, "complete ", 3, false},
  };
  for (const auto& c : cases) {
    // Labels each case with its status and count, since statuses differ only by case or a trailing
    // space.
    SCOPED_TRACE(std::string(c.status) + " " + (c.count ? std::to_string(*c.count) : "absent"));
    const auto validated = ai_search_training_trace::validate_effective_count(c.count, c.status, c.raw);
    if (c.ok) {
      EXPECT_TRUE(succeeded(validated));
    } else if (std::string(c.status) == "complete") {
      EXPECT_TRUE(fails_with(
          validated,
          "Complete inner effective-trial evidence requires one finite count within the raw trial universe."));
    } else {
      EXPECT_TRUE(
          fails_with(validated, "Incomplete inner effective-trial evidence cannot expose a numeric effective count."));
    }
  }
}

TEST(TrainingTraceContract, TextAndDigestForms) {
  std::string two_byte_2048;
  // 1024 copies of a two-byte sequence reach the 2048-byte limit exactly; one more byte must fail.
  for (int i = 0; i < 1024; ++i) two_byte_2048 += "\xc3\xa9";
  EXPECT_TRUE(succeeded(ai_search_training_trace::require_text(two_byte_2048, "label")));
  EXPECT_TRUE(fails_with(ai_search_training_trace::require_text(two_byte_2048 + "a", "label"),
                         "AI search training trace label is empty, padded or too long."));
  // A trailing multi-byte sequence counts as padding just like an ASCII space.
  EXPECT_TRUE(fails_with(ai_search_training_trace::require_text("a\xe2\x80\xa8", "label"),
                         "AI search training trace label is empty, padded or too long."));
  // Padding is checked only at the ends, so interior spaces are accepted.
  EXPECT_TRUE(succeeded(ai_search_training_trace::require_text("inner space ok", "label")));

  EXPECT_TRUE(succeeded(ai_search_training_trace::require_sha256(std::string(64, 'f'), "digest")));
  EXPECT_TRUE(fails_with(ai_search_training_trace::require_sha256(std::string(64, 'F'), "digest"),
                         "AI search training trace digest must be lowercase SHA-256."));
  // parse_error prefixes its message to form the display text that the verifier's errors also use.
  EXPECT_EQ(ai_search_training_trace::parse_error("x").display(), "Kestrova parse error: x");
}

// ---- Builder and files ------------------------------------------------------

TEST(TrainingTraceFiles, WrittenFileReadsAndVerifies) {
  // The temporary directory isolates the written file from other tests.
  test_support::TemporaryDirectory temp;
  ASSERT_FALSE(temp.path().empty());
  auto t = test_support::golden_training_trace();
  // write_training_trace returns the written path; value_or_fail stops the test if writing failed.
  const std::string path = value_or_fail(test_support::write_training_trace(temp.path(), t));
  // Named by the SHA-256 hex of the run ID "run-golden-\u00e9" (python3 hashlib over its UTF-8).
  EXPECT_EQ(path, temp.path() +
                      "/ai-search-training-traces-v1/"
                      "bed968a82bdf61bc606c0dbc4c016d53fb3dd61231b3111cf632a1695a6fbf39.json");

  // The file is opened in binary mode so the text is read back byte for byte.
  std::FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  std::string text;
  char buffer[4096];
  // fread returns 0 at end of file or on error, which ends the loop.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  std::fclose(file);
  // The receipt is parsed from the file text and then verified against the golden fingerprint, so
  // writing, reading and verifying are checked together.
  auto read = ai_search_training_trace::read_ai_search_training_trace_receipt(text);
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(verify(*read, test_support::kGoldenTraceBodyFingerprint).status, "verified");
}

}  // namespace
