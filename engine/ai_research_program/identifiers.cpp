// The program register's own text rules: bounded ASCII identifiers, full
// SHA-256 fingerprints, program and design identifiers, and the program-wide
// identities of child branches.

#include <string>

#include "engine/ai_research_program/ai_research_program_internal.hpp"
#include "platform/sha256.hpp"
#include "platform/text.hpp"

namespace kestrova::ai_research_program {

namespace {

bool is_identity_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '/' || c == ':' || c == '_';
}

// One rule for the two prefixed identifiers; they differ only in label,
// prefix and message.
EngineResult<std::string> normalize_prefixed_id(std::string_view text, std::string_view label,
                                                std::string_view prefix, std::string_view message) {
  ASSIGN_OR_RETURN(const std::string id, normalize_identifier(text, label, 20, 20));
  if (id.compare(0, prefix.size(), prefix) != 0 || !platform::text::is_hex(std::string_view(id).substr(prefix.size())))
    return platform::fail(parse_error(message));
  // Only ASCII is left after the checks above, so ASCII upper-casing is the
  // whole Unicode mapping here.
  return platform::text::ascii_upper(id);
}

}  // namespace

EngineError parse_error(std::string_view message) { return EngineError::parse(message); }

EngineResult<std::string> normalize_identifier(std::string_view text, std::string_view label, std::size_t minimum,
                                               std::size_t maximum) {
  const std::string_view trimmed = platform::text::trim(text);
  bool valid = trimmed.size() >= minimum && trimmed.size() <= maximum;
  for (char c : trimmed) valid = valid && is_identity_byte(c);
  if (!valid)
    return platform::fail(
        parse_error("AI research program " + std::string(label) + " must be bounded ASCII identity text."));
  return std::string(trimmed);
}

EngineResult<std::string> normalize_sha256(std::string_view text, std::string_view label) {
  // Full Unicode lower-casing before the form test: a character whose
  // mapping is not a hex digit stays out of the digest alphabet.
  std::string lowered = platform::text::to_lower(platform::text::trim(text));
  if (lowered.size() != 64 || !platform::text::is_lower_hex(lowered))
    return platform::fail(
        parse_error("AI research program " + std::string(label) + " must be a full SHA-256 fingerprint."));
  return lowered;
}

EngineResult<std::string> normalize_program_id(std::string_view text) {
  return normalize_prefixed_id(text, "research program ID", "ARP-",
                               "AI research program ID must match ARP- plus 16 hexadecimal digits.");
}

EngineResult<std::string> normalize_design_id(std::string_view text) {
  return normalize_prefixed_id(text, "Design ID", "ANR-",
                               "AI research Design ID must match ANR- plus 16 hexadecimal digits.");
}

std::string program_branch_identity(std::string_view design_id, std::string_view child_identity,
                                    std::string_view prefix) {
  std::string text;
  text.reserve(design_id.size() + 1 + child_identity.size());
  text.append(design_id).append(":").append(child_identity);
  const std::string digest = platform::sha256_hex(text);
  return std::string(prefix) + "-" + platform::text::ascii_upper(std::string_view(digest).substr(0, 24));
}

EngineResult<AiResearchProgramReviewNomination> canonical_review_nomination(
    const AiResearchProgramReviewNomination& nomination) {
  ASSIGN_OR_RETURN(auto design_id, normalize_design_id(nomination.designId));
  ASSIGN_OR_RETURN(auto branch_key, normalize_identifier(nomination.branchKey, "review branch key", 1, 128));
  return AiResearchProgramReviewNomination{std::move(design_id), std::move(branch_key)};
}

}  // namespace kestrova::ai_research_program
