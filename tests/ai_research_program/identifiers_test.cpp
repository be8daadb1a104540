// Identifier and digest rules of the program register.

#include <gtest/gtest.h>

#include <string>

#include "engine/ai_research_program/ai_research_program_internal.hpp"

namespace ai_research_program = kestrova::ai_research_program;

namespace {

// The expected messages below are compared word for word with error().message(), so any change to
// the engine's wording must be copied here. The cases show two kinds of refusal. The "bounded"
// messages cover wrong length, non-ASCII bytes and inner whitespace. The "form" messages cover a
// wrong prefix or a non-hex digit.
const std::string kBoundedProgramId =
    "AI research program research program ID must be bounded ASCII identity text.";
const std::string kProgramIdForm = "AI research program ID must match ARP- plus 16 hexadecimal digits.";
const std::string kBoundedDesignId = "AI research program Design ID must be bounded ASCII identity text.";
const std::string kDesignIdForm = "AI research Design ID must match ANR- plus 16 hexadecimal digits.";

// One table row. The name labels the generated test and its failure output, and ok decides whether
// expected is compared with the value or with the error message.
struct IdCase {
  const char* name;
  std::string text;
  std::string expected;  // normalised identifier, or the error message
  bool ok;
};

class ProgramIdTest : public ::testing::TestWithParam<IdCase> {};

// ASSERT_EQ stops the test before the wrong side of the result is dereferenced when acceptance
// differs from the table.
TEST_P(ProgramIdTest, NormalisesOrRefuses) {
  const IdCase& c = GetParam();
  auto result = ai_research_program::normalize_program_id(c.text);
  ASSERT_EQ(result.has_value(), c.ok) << c.name;
  if (c.ok) EXPECT_EQ(*result, c.expected);
  else EXPECT_EQ(result.error().message(), c.expected);
}

// Together the cases give the order of checks. Surrounding whitespace is trimmed before the length
// check, since the 22-byte padded text passes. Length and ASCII are checked before form, since
// "ARP-0000" gets the bounded message. The prefix is compared case-sensitively while the hex
// digits are upper-cased. The lambda turns each name into the test's suffix, so names must stay
// unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramIdTest,
    ::testing::Values(
        IdCase{"padded_lower_hex", " ARP-00000000000000ab ", "ARP-00000000000000AB", true},
        // Unicode White_Space around it (no-break space, ideographic space).
        IdCase{"unicode_padding", "\u00A0ARP-00000000000000ab\u3000", "ARP-00000000000000AB", true},
        IdCase{"lowercase_prefix", "arp-00000000000000ab", kProgramIdForm, false},
        IdCase{"non_hex_digit", "ARP-0000000000000G00", kProgramIdForm, false},
        IdCase{"other_prefix", "ANR-00000000000000AB", kProgramIdForm, false},
        IdCase{"21_characters", "ARP-00000000000000ABC", kBoundedProgramId, false},
        IdCase{"19_characters", "ARP-00000000000000A", kBoundedProgramId, false},
        IdCase{"short", "ARP-0000", kBoundedProgramId, false},
        IdCase{"inner_space", "ARP-00000000 0000000", kBoundedProgramId, false},
        IdCase{"empty", "", kBoundedProgramId, false},
        // U+FB00 (ff ligature) is 3 bytes: 17 + 3 = 20 bytes, not ASCII. It
        // must not be folded into "FF" by an early case mapping.
        IdCase{"ligature", "ARP-0000000000000\uFB00", kBoundedProgramId, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Design IDs follow the same rules with the ANR- prefix. "ANR-000000000000000Z" has the full 20
// characters, so it passes the bound and fails on form. The 19-character text fails on the bound.
TEST(DesignId, LowerAndUpperHexNormaliseAlike) {
  EXPECT_EQ(*ai_research_program::normalize_design_id("ANR-00000000000000ab"), "ANR-00000000000000AB");
  EXPECT_EQ(*ai_research_program::normalize_design_id("ANR-00000000000000AB"), "ANR-00000000000000AB");
  EXPECT_EQ(ai_research_program::normalize_design_id("anr-00000000000000AB").error().message(), kDesignIdForm);
  EXPECT_EQ(ai_research_program::normalize_design_id("ANR-00000000000000A").error().message(), kBoundedDesignId);
  EXPECT_EQ(ai_research_program::normalize_design_id("ANR-000000000000000Z").error().message(), kDesignIdForm);
}

// There is no expected value, because every accepted case normalises to the same 64 lower-case 'a'
// digits.
struct DigestCase {
  const char* name;
  std::string text;
  bool ok;
};

class DigestTest : public ::testing::TestWithParam<DigestCase> {};

TEST_P(DigestTest, NormalisesOrRefuses) {
  const DigestCase& c = GetParam();
  auto result = ai_research_program::normalize_sha256(c.text, "Design fingerprint");
  ASSERT_EQ(result.has_value(), c.ok) << c.name;
  if (c.ok) EXPECT_EQ(*result, std::string(64, 'a'));
  else
    EXPECT_EQ(result.error().message(), "AI research program Design fingerprint must be a full SHA-256 fingerprint.");
}

// Accepted digests are trimmed of surrounding whitespace, including tab, newline and U+2029, and
// upper-case digits are folded to lower. The inner_space text is 64 bytes long, so it is the space
// that refuses it, not the length. The "sha256:" prefix is not stripped.
INSTANTIATE_TEST_SUITE_P(
    Cases, DigestTest,
    ::testing::Values(DigestCase{"lower", std::string(64, 'a'), true},
                      DigestCase{"upper", std::string(64, 'A'), true},
                      DigestCase{"padded", "\t\n " + std::string(64, 'A') + "\u2029", true},
                      DigestCase{"63_digits", std::string(63, 'a'), false},
                      DigestCase{"65_digits", std::string(65, 'a'), false},
                      DigestCase{"inner_space", std::string(32, 'a') + " " + std::string(31, 'a'), false},
                      DigestCase{"non_hex", std::string(63, 'a') + "g", false},
                      DigestCase{"prefixed", "sha256:" + std::string(64, 'a'), false},
                      // 62 digits and U+FB00: an upper-case round trip would
                      // turn the ligature into "FF" and accept it.
                      DigestCase{"ligature", std::string(62, 'a') + "\uFB00", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The arguments are text, label, and the minimum and maximum byte lengths. 128 'k's with padding
// pass, and 129 fail. Whitespace-only text trims to empty, which falls below the minimum of 1. The
// é makes the text non-ASCII. The punctuation -./:_ is kept, and so is letter case.
TEST(BoundedIdentifier, ReviewBranchKeyBounds) {
  const std::string bounded = "AI research program review branch key must be bounded ASCII identity text.";
  EXPECT_EQ(*ai_research_program::normalize_identifier("  " + std::string(128, 'k') + " ", "review branch key", 1, 128),
            std::string(128, 'k'));
  EXPECT_EQ(
      ai_research_program::normalize_identifier(std::string(129, 'k'), "review branch key", 1, 128).error().message(),
      bounded);
  EXPECT_EQ(ai_research_program::normalize_identifier("", "review branch key", 1, 128).error().message(), bounded);
  EXPECT_EQ(ai_research_program::normalize_identifier(" \t ", "review branch key", 1, 128).error().message(), bounded);
  EXPECT_EQ(ai_research_program::normalize_identifier("k\u00e9y", "review branch key", 1, 128).error().message(),
            bounded);
  EXPECT_EQ(*ai_research_program::normalize_identifier(" Key-1.a/b:c_d ", "review branch key", 1, 128),
            "Key-1.a/b:c_d");
}

// The result is the prefix, a hyphen, and 24 upper-case hex digits.
TEST(ProgramBranchIdentity, KnownValues) {
  // First 24 hex digits, upper-cased, of SHA-256("ANR-0123456789ABCDEF:b1")
  // and of SHA-256("ANR-0123456789ABCDEF:k1"), computed with python3 hashlib.
  EXPECT_EQ(ai_research_program::program_branch_identity("ANR-0123456789ABCDEF", "b1", "PBR"),
            "PBR-DD9C1AABE7AA2BFE315E4F20");
  EXPECT_EQ(ai_research_program::program_branch_identity("ANR-0123456789ABCDEF", "k1", "PBK"),
            "PBK-364ACA2350E6C9761172FB97");
  // The same child identity in another design differs.
  EXPECT_EQ(ai_research_program::program_branch_identity("ANR-00000000000000AA", "b1", "PBR"),
            "PBR-B92725409C8A7FBCD7D974E3");
  // A child whose identifier equals its key: same 24 digits, two prefixes.
  EXPECT_EQ(ai_research_program::program_branch_identity("ANR-0123456789ABCDEF", "x", "PBR"),
            "PBR-A2B159D0695CA470C4D053F5");
  EXPECT_EQ(ai_research_program::program_branch_identity("ANR-0123456789ABCDEF", "x", "PBK"),
            "PBK-A2B159D0695CA470C4D053F5");
}

// The design ID is upper-cased and the branch key is trimmed. Each field refuses with its own
// message, and the key uses the same "review branch key" label as normalize_identifier.
TEST(ReviewNomination, NormalisesBothFields) {
  auto canonical = ai_research_program::canonical_review_nomination({"ANR-00000000000000ab", "  k1 "});
  ASSERT_TRUE(canonical);
  EXPECT_EQ(canonical->designId, "ANR-00000000000000AB");
  EXPECT_EQ(canonical->branchKey, "k1");
  EXPECT_EQ(ai_research_program::canonical_review_nomination({"anr-00000000000000ab", "k1"}).error().message(),
            kDesignIdForm);
  EXPECT_EQ(ai_research_program::canonical_review_nomination({"ANR-00000000000000AB", ""}).error().message(),
            "AI research program review branch key must be bounded ASCII identity text.");
}

}  // namespace
