/*
 * Tests for the store document readers, which read members of a parsed document node and return
 * results that carry exact error messages, plus the canonical SHA-256 fingerprints, the
 * sensitive-key check and message filling. Inputs come from two helpers: `parse` builds the
 * Document whose root Node the readers take, and `tree` builds a plain Value for comparisons.
 * `fails_with` compares the whole error text, so each expected string pins the wording exactly.
 * Most readers take one of two wording tables, and the tests pass both wherever the messages
 * differ between them.
 */
#include "src/store_documents/store_documents.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/assertions.hpp"
#include "tests/support/test_util.hpp"

namespace velmora::store_documents {
namespace {

using velmora::test_support::fails_with;

// The two wording tables. Messages that name a compiler, actor, disposition or canonicalization
// failure change with the table passed in.
const StoreReaderWording& kNative = NATIVE_AUTHORITY_WORDING;
const StoreReaderWording& kProgram = PROGRAM_COMPILER_WORDING;

// A store document read from `text`, as the stores are read.
Document parse(std::string_view text) {
  auto document = Document::parse(std::string(text));
  EXPECT_TRUE(document.has_value()) << document.error();
  // A parse failure is recorded without stopping the test, and the document of "null" is returned
  // instead, so the assertions that follow still run and then fail on that document.
  return document ? std::move(document).value() : *Document::parse("null");
}

// The value tree of `text`.
Value tree(std::string_view text) {
  auto value = platform::json::parse(text);
  EXPECT_TRUE(value.has_value()) << value.error();
  // On failure a default Value is returned for the same reason.
  return value ? *value : Value();
}

// ---- Member readers ---------------------------------------------------------

TEST(StoreDocumentReaders, RequiredValueReturnsAnyKindAndReportsAbsence) {
  const Document object_document = parse(R"({"n":null,"s":"x"})");
  const Node& object = object_document.root();
  // The result holds a pointer to the member's node, so a JSON null member counts as present; only
  // an absent key fails.
  auto n = required_value(object, "n", "record");
  ASSERT_TRUE(n);
  EXPECT_TRUE((*n)->is_null());
  EXPECT_TRUE(fails_with(required_value(object, "m", "record"), "record is missing m."));
  // Not an object: read as an object without the key.
  EXPECT_TRUE(fails_with(required_value(parse("[1]").root(), "m", "record"), "record is missing m."));
  EXPECT_TRUE(fails_with(required_value(parse(R"("text")").root(), "m", "record"), "record is missing m."));
}

TEST(StoreDocumentReaders, RequiredStringRule) {
  // A 4,096-byte string is accepted and one more byte is rejected.
  const std::string atBound(4096, 'a');
  // 1,366 three-byte characters: 4,098 bytes, fewer than 4,097 characters.
  std::string overBound;
  // This string is rejected although it has only 1,366 characters, so the bound is counted in
  // bytes.
  for (int i = 0; i < 1366; ++i) overBound += "\xE6\x97\xA5";
  struct Case {
    std::string json;
    bool ok;
  };
  const std::vector<Case> cases = {
      {R"("id")", true},
      {R"("a b")", true},
      {"\"" + atBound + "\"", true},
      {"\"" + atBound + "a\"", false},
      {"\"" + overBound + "\"", false},
      {R"("")", false},
      {R"(" ")", false},
      {R"(" id")", false},
      {R"("id ")", false},
      {R"("id\u00a0")", false},
      {R"("\u3000id")", false},
      {R"("id\t")", false},
      {"null", false},
      {"5", false},
      {"true", false},
      {"[]", false},
      {"{}", false},
  };
  for (const Case& c : cases) {
    const Document object_document = parse(R"({"k":)" + c.json + "}");
    const Node& object = object_document.root();
    auto text = required_string(object, "k", "lineage record");
    if (c.ok) {
      ASSERT_TRUE(text) << c.json;
      // An accepted string is returned exactly as stored, not trimmed.
      EXPECT_EQ(*text, object.find("k")->as_string());
    } else {
      // The case text is cut to 20 characters so the 4 KiB cases do not flood the failure output.
      EXPECT_TRUE(fails_with(text, "lineage record.k must be a bounded non-empty string.")) << c.json.substr(0, 20);
    }
  }
  // An absent key gets the missing message, not the bound message.
  EXPECT_TRUE(fails_with(required_string(parse("{}").root(), "k", "lineage record"), "lineage record is missing k."));
}

TEST(StoreDocumentReaders, OptionalStringRule) {
  // "e" (empty), "w" (spaces only) and "i" (a number) each break the string rule that null
  // escapes.
  const Document object_document = parse(R"({"n":null,"s":"text","e":"","w":"  ","i":1})");
  const Node& object = object_document.root();
  auto n = optional_string(object, "n", "lineage branch");
  ASSERT_TRUE(n);
  EXPECT_FALSE(n->has_value());
  auto s = optional_string(object, "s", "lineage branch");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->value(), "text");
  for (const char* key : {"e", "w", "i"})
    EXPECT_TRUE(fails_with(optional_string(object, key, "lineage branch"),
                           std::string("lineage branch.") + key + " must be null or a bounded string."));
  // Optional means the value may be null, not that the key may be left out.
  EXPECT_TRUE(fails_with(optional_string(object, "runId", "lineage branch"), "lineage branch is missing runId."));
}

TEST(StoreDocumentReaders, RequiredSha256RuleInBothWordings) {
  const std::string good = "0167a488a6f72fa5e2196f325e8d60b034e10981f8e34416c649d7276dc975c3";
  std::string upper = good;
  upper[1] = 'A';
  // Setting the first two characters to 'A' keeps 64 hex characters, so the only fault is their
  // case.
  upper[0] = 'A';
  // "short" has 63 characters, "nonhex" 64 non-hex letters, and "padded" a trailing space.
  const Document object_document = parse(R"({"good":")" + good + R"(","upper":")" + upper + R"(","short":")" +
                             good.substr(1) + R"(","padded":")" + good + R"( ","nonhex":")" + std::string(64, 'g') +
                             R"("})");
  const Node& object = object_document.root();
  auto read = required_sha256(object, "good", "store", kNative);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, good);
  // With the native wording the message is prefixed "AI search compiler" and reads "must be
  // lowercase". The Program wording has no prefix and reads "must be one lowercase".
  EXPECT_TRUE(fails_with(required_sha256(object, "upper", "lineage store", kNative),
                         "AI search compiler lineage store.upper must be lowercase SHA-256."));
  EXPECT_TRUE(fails_with(required_sha256(object, "upper", "Program authority record", kProgram),
                         "Program authority record.upper must be one lowercase SHA-256."));
  EXPECT_TRUE(fails_with(required_sha256(object, "short", "store", kNative),
                         "AI search compiler store.short must be lowercase SHA-256."));
  EXPECT_TRUE(
      fails_with(required_sha256(object, "nonhex", "store", kProgram), "store.nonhex must be one lowercase SHA-256."));
  // The padded value fails the string rule first, so its message is the string message and not the
  // SHA-256 one.
  EXPECT_TRUE(fails_with(required_sha256(object, "padded", "store", kNative),
                         "store.padded must be a bounded non-empty string."));
  EXPECT_TRUE(fails_with(required_sha256(object, "absent", "store", kNative), "store is missing absent."));
}

TEST(StoreDocumentReaders, RequiredU64AcceptsOnlyUnsignedIntegers) {
  // The spelling of a number decides its kind. 1.0, 1e3 and -0 are rejected even though their
  // values are whole, and 2^64 is one past the largest accepted value.
  const Document object_document = parse(R"({"zero":0,"max":18446744073709551615,"float":1.0,"exp":1e3,"neg":-1,"negzero":-0,)"
            R"("big":18446744073709551616,"text":"5","null":null})");
  const Node& object = object_document.root();
  EXPECT_EQ(*required_u64(object, "zero", "design store"), 0u);
  EXPECT_EQ(*required_u64(object, "max", "design store"), 18446744073709551615ull);
  for (const char* key : {"float", "exp", "neg", "negzero", "big", "text", "null"})
    EXPECT_TRUE(fails_with(required_u64(object, key, "design store"),
                           std::string("design store.") + key + " must be an unsigned integer."));
  EXPECT_TRUE(fails_with(required_u64(object, "version", "design store"), "design store is missing version."));
}

TEST(StoreDocumentReaders, RequiredBoolAndArray) {
  const Document object_document = parse(R"({"t":true,"f":false,"n":null,"one":1,"a":[1,"x"],"o":{}})");
  const Node& object = object_document.root();
  EXPECT_TRUE(*required_bool(object, "t", "policy"));
  EXPECT_FALSE(*required_bool(object, "f", "policy"));
  // Null and the number 1 are not booleans; there is no conversion.
  EXPECT_TRUE(fails_with(required_bool(object, "n", "policy"), "policy.n must be boolean."));
  EXPECT_TRUE(fails_with(required_bool(object, "one", "policy"), "policy.one must be boolean."));
  EXPECT_TRUE(fails_with(required_bool(object, "x", "policy"), "policy is missing x."));
  auto array = required_array(object, "a", "store");
  ASSERT_TRUE(array);
  // The array keeps both elements whatever their kinds.
  EXPECT_EQ(array->size(), 2u);
  EXPECT_TRUE(fails_with(required_array(object, "o", "store"), "store.o must be an array."));
  EXPECT_TRUE(fails_with(required_array(object, "x", "store"), "store is missing x."));
}

TEST(StoreDocumentReaders, PickFieldsCopiesListedMembersOnly) {
  const Document object_document = parse(R"({"a":1,"b":[null],"c":"x"})");
  const Node& object = object_document.root();
  auto picked = pick_fields(object, {"b", "a"}, "lineage receipt");
  ASSERT_TRUE(picked);
  // The copy is a new Value with only the listed members. It equals the expected tree even though
  // "b" was listed first, and a repeated name gives one member.
  EXPECT_EQ(*picked, tree(R"({"a":1,"b":[null]})"));
  auto twice = pick_fields(object, {"a", "a"}, "lineage receipt");
  ASSERT_TRUE(twice);
  EXPECT_EQ(*twice, tree(R"({"a":1})"));
  EXPECT_TRUE(
      fails_with(pick_fields(parse(R"({"c":1})").root(), {"b", "a"}, "lineage receipt"), "lineage receipt is missing b."));
  EXPECT_TRUE(fails_with(pick_fields(parse("[]").root(), {"a"}, "native design"), "native design must be an object."));
  EXPECT_TRUE(fails_with(pick_fields(parse("null").root(), {"a"}, "native design"), "native design must be an object."));
}

TEST(StoreDocumentReaders, AssertExactKeys) {
  const Document object_document = parse(R"({"a":1,"b":2})");
  const Node& object = object_document.root();
  // The key set must match the list exactly, in any order. A subset, a superset and a different
  // set all get one and the same message.
  EXPECT_TRUE(assert_exact_keys(object, {"b", "a"}, "Program record"));
  EXPECT_TRUE(fails_with(assert_exact_keys(object, {"a"}, "Program record"),
                         "Program record has unsupported or missing fields."));
  EXPECT_TRUE(fails_with(assert_exact_keys(object, {"a", "b", "c"}, "Program record"),
                         "Program record has unsupported or missing fields."));
  EXPECT_TRUE(fails_with(assert_exact_keys(object, {"a", "c"}, "Program record"),
                         "Program record has unsupported or missing fields."));
  EXPECT_TRUE(fails_with(assert_exact_keys(parse("[]").root(), {"a"}, "Program record"), "Program record must be an object."));
}

TEST(StoreDocumentReaders, ParseActorAndDispositionByExactText) {
  // Actors and dispositions match only their exact lowercase snake_case text.
  EXPECT_EQ(*parse_actor("agent", kNative), AiSearchActor::Agent);
  EXPECT_EQ(*parse_actor("human", kProgram), AiSearchActor::Human);
  EXPECT_EQ(*parse_actor("deterministic_system_rule", kNative), AiSearchActor::DeterministicSystemRule);
  EXPECT_TRUE(fails_with(parse_actor("Agent", kNative), "Native research actor Agent is unsupported."));
  // The double space appears because the rejected text " agent" is inserted as it is after "actor
  // ".
  EXPECT_TRUE(fails_with(parse_actor(" agent", kProgram), "AI research Program actor  agent is unsupported."));
  EXPECT_EQ(*parse_disposition("measure", kNative), AiSearchBranchDisposition::Measure);
  EXPECT_EQ(*parse_disposition("prune_before_backtest", kProgram), AiSearchBranchDisposition::PruneBeforeBacktest);
  EXPECT_TRUE(
      fails_with(parse_disposition("prune", kNative), "Native research branch disposition prune is unsupported."));
  EXPECT_TRUE(fails_with(parse_disposition("Measure", kProgram),
                         "AI research Program branch disposition Measure is unsupported."));
}

TEST(StoreDocumentReaders, ParseTimestamp) {
  auto z = parse_timestamp("2026-01-02T03:04:05Z", "Program lockedAt");
  auto offset = parse_timestamp("2026-01-02T04:04:05+01:00", "Program lockedAt");
  ASSERT_TRUE(z);
  ASSERT_TRUE(offset);
  // Equality compares instants, so 04:04:05+01:00 equals 03:04:05Z, while the parsed offset is
  // kept as 60 minutes.
  EXPECT_EQ(*z, *offset);  // same instant
  EXPECT_EQ(offset->offset_minutes, 60);
  // February 30 is well formed but rejected, so the calendar date is checked.
  EXPECT_TRUE(fails_with(parse_timestamp("2026-02-30T00:00:00Z", "Program lockedAt"),
                         "Program lockedAt must be one RFC 3339 timestamp."));
  EXPECT_TRUE(
      fails_with(parse_timestamp("yesterday", "design lockedAt"), "design lockedAt must be one RFC 3339 timestamp."));
}

// ---- Canonical values and fingerprints ------------------------------------------

TEST(StoreDocumentFingerprints, Sha256OfCanonicalText) {
  // sha256 of {"a":"x","b":[2,{"c":null,"d":1.5}]}, computed with python3 hashlib.
  const std::string digest = "0167a488a6f72fa5e2196f325e8d60b034e10981f8e34416c649d7276dc975c3";
  // Unsorted keys and the trailing zero in 1.50 test canonicalization: keys are sorted and 1.50 is
  // written as 1.5.
  const std::string text = R"({"b":[2,{"d":1.50,"c":null}],"a":"x"})";
  const Value value = tree(text);
  EXPECT_EQ(platform::json::to_compact(store_documents::canonical_value(value)), R"({"a":"x","b":[2,{"c":null,"d":1.5}]})");
  EXPECT_EQ(*sha256_value(value, kNative), digest);
  // The wording table changes only messages, never the digest, and a Value and a parsed Node of
  // the same text give the same hash.
  EXPECT_EQ(*sha256_value(value, kProgram), digest);
  EXPECT_EQ(*sha256_value(parse(text).root(), kNative), digest);
  EXPECT_EQ(*sha256_value(parse(text).root(), kProgram), digest);
  // Number kinds stay apart; hashes of {"a":1} and {"a":1.0} by python3 hashlib.
  EXPECT_EQ(*sha256_value(parse(R"({"a":1})").root(), kNative),
            "015abd7f5cc57a2dd94b7590f04ad8084273905ee33ec5cebeae62276a97f862");
  // Integer 1 and decimal 1.0 give different hashes, so canonical text keeps the number kind.
  EXPECT_EQ(*sha256_value(parse(R"({"a":1.0})").root(), kNative),
            "c29a44abc114a1d75486434c013102c9e736f526b4fd19658d9492b7b224de6d");
  // Member order and whitespace do not matter; a repeated key keeps its last value.
  EXPECT_EQ(*sha256_value(parse(" { \"a\" : \"x\",\n \"b\":[2,{\"c\":null,\"d\":1.5}] } ").root(), kNative), digest);
  // The earlier "y" is dropped and only the last "x" counts.
  EXPECT_EQ(*sha256_value(parse(R"({"a":"y","a":"x","b":[2,{"d":1.5,"c":null}]})").root(), kNative), digest);
}

// ---- Sensitive keys ------------------------------------------------------------------

TEST(StoreDocumentSensitiveFields, DenyListAfterNormalisation) {
  // Keys are compared after normalisation that ignores case and drops '-' and '_', so to-ken,
  // pass_word and end_point match token, password and endpoint.
  const std::vector<std::string> flagged = {"Token",         "TOKEN",         "to-ken",  "session_token",
                                            "Session-Token", "AUTHORIZATION", "pass_word", "Bearer",
                                            "SECRET",        "end_point",     "to\u212Aen"};
  for (const std::string& key : flagged) {
    Object object;
    object.emplace(key, nullptr);
    // Each key is tested alone in a one-member object, and the message repeats the key as written,
    // not its normalised form.
    EXPECT_TRUE(fails_with(assert_no_sensitive_fields(test_support::as_document(Value(object)).root(), "$", kNative),
                           "Sensitive field $." + key + " cannot enter the AI search compiler."));
  }
  // A match must cover the whole normalised key: "tokens", "apiToken" and "secretRef" only contain
  // a listed word, and '.' is not dropped, so "end.point" stays allowed.
  const std::vector<std::string> allowed = {"tokens", "apiToken", "accessToken", "api_key", "secretRef", "end.point",
                                            "passwords"};
  for (const std::string& key : allowed) {
    Object object;
    object.emplace(key, Value(Object{{"inner", "token"}}));  // values are never inspected
    EXPECT_TRUE(assert_no_sensitive_fields(test_support::as_document(Value(object)).root(), "$", kNative)) << key;
  }
}

TEST(StoreDocumentSensitiveFields, PathsAndWalkOrder) {
  // The first record is clean, so the error path shows array indices in brackets and member names
  // after dots. The Program wording names the Program compiler.
  const Document nested_document = parse(R"({"records":[{"a":{}},{"a":{"x":1,"Session_Token":null}}]})");
  const Node& nested = nested_document.root();
  EXPECT_TRUE(fails_with(assert_no_sensitive_fields(nested, "$", kProgram),
                         "Sensitive field $.records[1].a.Session_Token cannot enter the Program compiler."));
  // Of two sensitive keys of one object, the first in byte order: upper case sorts first.
  EXPECT_TRUE(fails_with(assert_no_sensitive_fields(parse(R"({"token":1,"Password":2})").root(), "$", kNative),
                         "Sensitive field $.Password cannot enter the AI search compiler."));
  // A key is tested before anything inside its value; earlier members are scanned whole first.
  EXPECT_TRUE(fails_with(assert_no_sensitive_fields(parse(R"({"a":{"z":{"secret":1}},"b":{"token":1}})").root(), "$", kNative),
                         "Sensitive field $.a.z.secret cannot enter the AI search compiler."));
  EXPECT_TRUE(fails_with(assert_no_sensitive_fields(parse(R"({"secret":{"token":1}})").root(), "$", kNative),
                         "Sensitive field $.secret cannot enter the AI search compiler."));
  // Keys are written as they are in the document, without quoting.
  EXPECT_TRUE(fails_with(assert_no_sensitive_fields(parse(R"({"a.b":[[{"endpoint":0}]]})").root(), "$", kNative),
                         "Sensitive field $.a.b[0][0].endpoint cannot enter the AI search compiler."));
  // Strings inside arrays and values are never tested, only object keys.
  EXPECT_TRUE(assert_no_sensitive_fields(parse(R"(["token",{"safe":"password"}])").root(), "$", kNative));
}

TEST(StoreDocumentWording, FillMessage) {
  // Each "{}" is replaced in order by the next argument.
  EXPECT_EQ(fill_message("{} is missing {}.", {"a", "b"}), "a is missing b.");
  EXPECT_EQ(fill_message("no holes", {"a"}), "no holes");
  // Extra arguments are ignored, and holes left without an argument stay as "{}".
  EXPECT_EQ(fill_message("{} and {}", {"a"}), "a and {}");
  // Arguments are inserted as they are, never filled again.
  EXPECT_EQ(fill_message("{} is missing {}.", {"a{}", "b"}), "a{} is missing b.");
  // Each canonicalization message has one hole, filled with the failure detail after the wording's
  // prefix.
  EXPECT_EQ(fill_message(kNative.canonicalizationMessage, {"bad"}), "Native research archive canonicalization failed: bad");
  EXPECT_EQ(fill_message(kProgram.canonicalizationMessage, {"bad"}), "AI research Program canonicalization failed: bad");
}

}  // namespace
}  // namespace velmora::store_documents
