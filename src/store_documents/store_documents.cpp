/*
 * Implements the store-document member readers. Each reader looks one key up in a parsed JSON
 * node, checks it against one fixed rule, and returns either the value or a failure. The failure
 * text is built by fill_message from a label and the key, and for the five messages that differ
 * between subsystems it also uses a StoreReaderWording. The hashing helpers hand off to the
 * platform's canonical JSON writer and SHA-256. pick_fields and picked_sha256 both run
 * check_picked first, so they fail on the same key in the same order. The sensitive-field scan
 * walks objects and arrays depth first and keeps a stack of path steps, which becomes text only
 * when a credential-like key is found.
 */
#include "src/store_documents/store_documents.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "platform/json_record.hpp"
#include "platform/text.hpp"

namespace velmora::store_documents {

// The native digest message names "label.key" as one text; filling the label
// and the key around a full stop gives exactly that text, so both wordings
// are filled the same way.
const StoreReaderWording PROGRAM_COMPILER_WORDING{
    "AI research Program actor {} is unsupported.",
    "AI research Program branch disposition {} is unsupported.",
    "{}.{} must be one lowercase SHA-256.",
    "Sensitive field {}.{} cannot enter the Program compiler.",
    "AI research Program canonicalization failed: {}",
};

// These are the same five slots as the program compiler's wording, in StoreReaderWording field
// order; only the texts differ. For example, this digestMessage says "must be lowercase SHA-256"
// without "one".
const StoreReaderWording NATIVE_AUTHORITY_WORDING{
    "Native research actor {} is unsupported.",
    "Native research branch disposition {} is unsupported.",
    "AI search compiler {}.{} must be lowercase SHA-256.",
    "Sensitive field {}.{} cannot enter the AI search compiler.",
    "Native research archive canonicalization failed: {}",
};

namespace {

// The bound is counted in bytes of the UTF-8 text, not in characters, because it is compared with
// string_view::size. A 4,097-byte string fails even when it holds fewer characters.
constexpr std::size_t kStoreStringBound = 4096;

// Each word is compared whole, after "-" and "_" are dropped and the key is lower-cased.
// "Session-Token" becomes "sessiontoken" and matches, while "apiToken" becomes "apitoken" and does
// not, because there is no substring search. The first letters of these seven words are exactly
// the set "abepst" that is_sensitive_key tests.
constexpr std::array<std::string_view, 7> kSensitiveWords{
    "token", "bearer", "secret", "endpoint", "password", "sessiontoken", "authorization"};

// This is the shared text for every absent member: missing("design", "id") gives "design is
// missing id."
std::string missing(std::string_view label, std::string_view key) {
  return fill_message("{} is missing {}.", {label, key});
}

// The store string rule: non-empty once trimmed, unpadded, bounded in bytes.
bool is_store_string(const Node& value) {
  if (!value.is_string()) return false;
  const std::string_view text = value.as_string();
  return !platform::text::trim(text).empty() && platform::text::is_unpadded(text) &&
         text.size() <= kStoreStringBound;
}

// The rule for a key with a character outside ASCII: full case mapping.
bool is_sensitive_unicode_key(std::string_view key) {
  // The kept text goes into a growable string here rather than a fixed buffer, because
  // lower-casing characters outside ASCII is left to platform::text::to_lower.
  std::string kept;
  kept.reserve(key.size());
  for (char c : key)
    if (c != '-' && c != '_') kept.push_back(c);
  const std::string normalised = platform::text::to_lower(kept);
  return std::find(kSensitiveWords.begin(), kSensitiveWords.end(), normalised) != kSensitiveWords.end();
}

bool is_sensitive_key(std::string_view key) {
  bool ascii = true;
  // A single byte at or above 0x80 sends the whole key to the Unicode path; the byte-wise fast
  // path below handles only pure ASCII.
  for (char c : key) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (!ascii) return is_sensitive_unicode_key(key);
  // ASCII lower-cases byte by byte; most keys are told apart by their first
  // letter, or by being longer than every word.
  char kept[13];  // as long as the longest credential word
  std::size_t length = 0;
  for (char c : key) {
    if (c == '-' || c == '_') continue;
    // A key that already has 13 kept characters fills the buffer, so one more means it is longer
    // than "authorization" (13) and can match no word.
    if (length == sizeof kept) return false;
    kept[length] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    // This runs once, on the first kept character: a key such as "x_api_key" is rejected on "x"
    // without reading further.
    if (length == 0 && std::string_view("abepst").find(kept[0]) == std::string_view::npos) return false;
    ++length;
  }
  // For example, "Bearer" keeps six bytes, "bearer", which matches. "__" keeps nothing and gives
  // an empty view, which matches no word.
  const std::string_view normalised(kept, length);
  return std::find(kSensitiveWords.begin(), kSensitiveWords.end(), normalised) != kSensitiveWords.end();
}

// One step of the path from the document to the object being scanned: a
// member key or an array index. The path text is only made for a message.
struct PathStep {
  // This view points into the scanned document's key text, so a built path is valid only while the
  // document lives.
  std::string_view key;
  std::size_t index = 0;
  // Selects between the key and the index; an index step leaves key empty.
  bool is_index = false;
};

// For example, root "$" with steps key "runs", index 2 and key "meta" gives "$.runs[2].meta". The
// offending key is not appended here; it is passed to the wording as a separate argument.
std::string path_text(std::string_view root, const std::vector<PathStep>& steps) {
  std::string path(root);
  for (const PathStep& step : steps) {
    if (step.is_index) path.append("[").append(std::to_string(step.index)).append("]");
    else path.append(".").append(step.key);
  }
  return path;
}

// Each member key of an object is tested before the scan descends into that member, so a sensitive
// key fails even when its value is a scalar. Scalars are never descended into. Array elements have
// no keys of their own, so only their nested containers are visited. The first hit stops the whole
// walk.
Status scan_sensitive(const Node& value, std::string_view root, std::vector<PathStep>& steps,
                      const StoreReaderWording& wording) {
  if (value.is_object()) {
    for (const Node& member : value.children()) {
      const std::string_view key = member.key();
      if (is_sensitive_key(key))
        return platform::fail(fill_message(wording.sensitiveFieldMessage, {path_text(root, steps), key}));
      if (!member.is_object() && !member.is_array()) continue;
      steps.push_back({key, 0, false});
      Status inner = scan_sensitive(member, root, steps, wording);
      // The step is popped before the result is examined, so steps always equals the path of the
      // value whose keys are being tested.
      steps.pop_back();
      if (!inner) return inner;
    }
  } else if (value.is_array()) {
    const std::span<const Node> elements = value.children();
    for (std::size_t index = 0; index < elements.size(); ++index) {
      if (!elements[index].is_object() && !elements[index].is_array()) continue;
      steps.push_back({{}, index, true});
      Status inner = scan_sensitive(elements[index], root, steps, wording);
      steps.pop_back();
      if (!inner) return inner;
    }
  }
  return platform::ok();
}

}  // namespace

// The pattern is walked once, copying the text between holes and placing one argument in each
// hole. For example, "{}.{} must be boolean." with {"run","done"} gives "run.done must be
// boolean.". With only {"run"} it gives "run.{} must be boolean.", and any arguments beyond the
// last hole are ignored.
std::string fill_message(std::string_view pattern, std::initializer_list<std::string_view> arguments) {
  std::string out;
  out.reserve(pattern.size() + 64);
  auto next = arguments.begin();
  std::size_t at = 0;
  while (at < pattern.size()) {
    const std::size_t hole = pattern.find("{}", at);
    if (hole == std::string_view::npos || next == arguments.end()) {
      out.append(pattern.substr(at));
      break;
    }
    out.append(pattern.substr(at, hole - at));
    out.append(*next++);
    // Both characters of the placeholder are skipped; a lone "{" or "}" is copied as ordinary
    // text.
    at = hole + 2;
  }
  return out;
}

Result<const Node*> required_value(const Node& object, std::string_view key, std::string_view label) {
  const Node* member = object.find(key);
  if (member == nullptr) return platform::fail(missing(label, key));
  return member;
}

Result<std::string> required_string(const Node& object, std::string_view key, std::string_view label) {
  const Node* member = object.find(key);
  if (member == nullptr) return platform::fail(missing(label, key));
  // One message covers every case of a present member that is not a string, is empty after
  // trimming, is padded, or is over 4,096 bytes.
  if (!is_store_string(*member))
    return platform::fail(fill_message("{}.{} must be a bounded non-empty string.", {label, key}));
  return std::string(member->as_string());
}

Result<std::optional<std::string>> optional_string(const Node& object, std::string_view key,
                                                   std::string_view label) {
  const Node* member = object.find(key);
  if (member == nullptr) return platform::fail(missing(label, key));
  // Absent and null are distinct: an absent key fails as missing, and an explicit null is the only
  // way to get an empty optional.
  if (member->is_null()) return std::optional<std::string>{};
  if (!is_store_string(*member))
    return platform::fail(fill_message("{}.{} must be null or a bounded string.", {label, key}));
  return std::optional<std::string>{std::string(member->as_string())};
}

Result<std::string> required_sha256(const Node& object, std::string_view key, std::string_view label,
                                    const StoreReaderWording& wording) {
  Result<std::string> text = required_string(object, key, label);
  if (!text) return text;
  // The string rule runs first, so an empty or padded value reports the generic string message
  // rather than the wording's digest message. Uppercase hex of the right length fails here.
  if (text->size() != 64 || !platform::text::is_lower_hex(*text))
    return platform::fail(fill_message(wording.digestMessage, {label, key}));
  return text;
}

Result<std::uint64_t> required_u64(const Node& object, std::string_view key, std::string_view label) {
  const Node* member = object.find(key);
  if (member == nullptr) return platform::fail(missing(label, key));
  // is_u64 decides which numbers qualify; any number it refuses, such as a negative one, gets this
  // message.
  if (!member->is_u64()) return platform::fail(fill_message("{}.{} must be an unsigned integer.", {label, key}));
  return member->as_u64();
}

Result<bool> required_bool(const Node& object, std::string_view key, std::string_view label) {
  const Node* member = object.find(key);
  if (member == nullptr) return platform::fail(missing(label, key));
  if (!member->is_bool()) return platform::fail(fill_message("{}.{} must be boolean.", {label, key}));
  return member->as_bool();
}

Result<std::span<const Node>> required_array(const Node& object, std::string_view key, std::string_view label) {
  const Node* member = object.find(key);
  if (member == nullptr) return platform::fail(missing(label, key));
  if (!member->is_array()) return platform::fail(fill_message("{}.{} must be an array.", {label, key}));
  return member->children();
}

Result<Value> pick_fields(const Node& object, std::span<const std::string_view> keys, std::string_view label) {
  // Validation runs before anything is copied, so a failure reports the first absent key in list
  // order and builds no partial object.
  TRY(check_picked(object, keys, label));
  Object picked;
  // After check_picked, find cannot return null here. A key listed twice is simply assigned again
  // with the same copy.
  for (std::string_view key : keys) picked.insert_or_assign(std::string(key), platform::json::to_value(*object.find(key)));
  return Value(std::move(picked));
}

Result<Value> pick_fields(const Node& object, std::initializer_list<std::string_view> keys, std::string_view label) {
  return pick_fields(object, std::span<const std::string_view>(keys.begin(), keys.size()), label);
}

Status check_picked(const Node& object, std::span<const std::string_view> keys, std::string_view label) {
  if (!object.is_object()) return platform::fail(fill_message("{} must be an object.", {label}));
  for (std::string_view key : keys)
    if (object.find(key) == nullptr) return platform::fail(missing(label, key));
  return platform::ok();
}

Status assert_exact_keys(const Node& object, std::span<const std::string_view> keys, std::string_view label) {
  if (!object.is_object()) return platform::fail(fill_message("{} must be an object.", {label}));
  // The object's keys are distinct, so the two sets are equal when every key
  // of the object is listed and the list holds as many distinct keys.
  std::size_t listed = 0;
  // Distinct listed keys are counted by searching for each entry among the earlier ones. Keys
  // {"a","b","a"} give listed 2, so an object with members a and b still matches.
  for (std::size_t i = 0; i < keys.size(); ++i)
    if (std::find(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(i), keys[i]) == keys.begin() + static_cast<std::ptrdiff_t>(i)) ++listed;
  const std::span<const Node> members = object.children();
  bool same = members.size() == listed;
  // The loop stops at the first member that is not in the list. A size mismatch has already set
  // same to false, so the loop body never runs in that case.
  for (auto it = members.begin(); same && it != members.end(); ++it)
    same = std::find(keys.begin(), keys.end(), it->key()) != keys.end();
  if (!same) return platform::fail(fill_message("{} has unsupported or missing fields.", {label}));
  return platform::ok();
}

Status assert_exact_keys(const Node& object, std::initializer_list<std::string_view> keys, std::string_view label) {
  return assert_exact_keys(object, std::span<const std::string_view>(keys.begin(), keys.size()), label);
}

Result<AiSearchActor> parse_actor(std::string_view text, const StoreReaderWording& wording) {
  // The text must exactly equal one of the enumeration's JSON names; nothing is trimmed or
  // case-folded here.
  const std::optional<AiSearchActor> actor = platform::json::enum_from_name<AiSearchActor>(text);
  if (!actor) return platform::fail(fill_message(wording.actorMessage, {text}));
  return *actor;
}

Result<AiSearchBranchDisposition> parse_disposition(std::string_view text, const StoreReaderWording& wording) {
  const std::optional<AiSearchBranchDisposition> disposition =
      platform::json::enum_from_name<AiSearchBranchDisposition>(text);
  if (!disposition) return platform::fail(fill_message(wording.dispositionMessage, {text}));
  return *disposition;
}

Result<platform::Timestamp> parse_timestamp(std::string_view text, std::string_view label) {
  const std::optional<platform::Timestamp> instant = platform::parse_rfc3339(text);
  if (!instant) return platform::fail(fill_message("{} must be one RFC 3339 timestamp.", {label}));
  return *instant;
}

// A thin wrapper, so callers reach the platform's canonical form through this namespace.
Value canonical_value(const Value& value) { return platform::json::canonical_value(value); }

Result<std::string> sha256_value(const Value& value, const StoreReaderWording& wording) {
  // Writing a value tree to memory cannot fail, so the wording's
  // canonicalization message is never produced here.
  static_cast<void>(wording);
  return platform::json::sha256_value(value);
}

Result<std::string> sha256_value(const Node& value, const StoreReaderWording& wording) {
  static_cast<void>(wording);
  return platform::json::sha256_value(value);
}

Result<std::string> picked_sha256(const Node& object, std::span<const std::string_view> keys, std::string_view label,
                                  const StoreReaderWording& wording) {
  static_cast<void>(wording);
  // This is the same check pick_fields runs, so both report the same first missing key. The listed
  // members are then hashed where they sit, without building a copy.
  TRY(check_picked(object, keys, label));
  return platform::json::sha256_members(object, keys);
}

Result<std::string> picked_sha256(const Node& object, std::initializer_list<std::string_view> keys,
                                  std::string_view label, const StoreReaderWording& wording) {
  return picked_sha256(object, std::span<const std::string_view>(keys.begin(), keys.size()), label, wording);
}

Status assert_no_sensitive_fields(const Node& value, std::string_view path, const StoreReaderWording& wording) {
  // The step stack starts empty, so a message about a top-level key names just path, for example
  // "$".
  std::vector<PathStep> steps;
  return scan_sensitive(value, path, steps, wording);
}

}  // namespace velmora::store_documents
