#pragma once
// Readers for the untyped store documents (program authority store, native
// design store, native lineage store), read as platform::json::Document. Every
// reader takes one member of one object under one fixed rule and returns the
// value or one message naming the object by a caller-given label and the
// member by its key. The native design authority and the program compiler
// share this one implementation; the few texts in which their messages differ
// come from a StoreReaderWording value.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/ai_search_trials/ai_search_trials.hpp"
#include "platform/json_document.hpp"
#include "platform/json_writer.hpp"
#include "platform/result.hpp"
#include "platform/rfc3339.hpp"

namespace velmora::store_documents {

using platform::json::Array;
using platform::json::Document;
using platform::json::Node;
using platform::json::Object;
using platform::json::Value;

template <class T>
using Result = platform::Result<T, std::string>;
using Status = platform::Status<std::string>;

using kestrova::ai_search_trials::AiSearchActor;
using kestrova::ai_search_trials::AiSearchBranchDisposition;

// The five message templates in which the two store-reading subsystems differ.
// Each "{}" receives one argument, in order (see fill_message).
struct StoreReaderWording {
  std::string_view actorMessage;            // the refused text
  std::string_view dispositionMessage;      // the refused text
  std::string_view digestMessage;           // the label, then the key
  std::string_view sensitiveFieldMessage;   // the object's path, then the key
  std::string_view canonicalizationMessage; // the JSON writer's error text
};

// Wording of the program compiler.
extern const StoreReaderWording PROGRAM_COMPILER_WORDING;
// Wording of the native design authority.
extern const StoreReaderWording NATIVE_AUTHORITY_WORDING;

// Replaces each "{}" of `pattern`, left to right, by the next argument; a
// placeholder without an argument is left as it is.
std::string fill_message(std::string_view pattern, std::initializer_list<std::string_view> arguments);

// ---- Member readers: (object, key, label) ---------------------------------
// A value that is not an object reads as an object without the key.

// The member's value, of any kind (null included); a view valid while the
// document lives.
Result<const Node*> required_value(const Node& object, std::string_view key, std::string_view label);
// A non-empty string, equal to its Unicode-whitespace-trimmed form, at most
// 4,096 UTF-8 bytes.
Result<std::string> required_string(const Node& object, std::string_view key, std::string_view label);
// Present; null gives absent, otherwise a string under the required_string rule.
Result<std::optional<std::string>> optional_string(const Node& object, std::string_view key,
                                                   std::string_view label);
// A required_string that is also 64 lowercase hexadecimal characters.
Result<std::string> required_sha256(const Node& object, std::string_view key, std::string_view label,
                                    const StoreReaderWording& wording);
// A number read as an unsigned 64-bit integer (no fraction, exponent or sign).
Result<std::uint64_t> required_u64(const Node& object, std::string_view key, std::string_view label);
Result<bool> required_bool(const Node& object, std::string_view key, std::string_view label);
// The member's array elements, in order; a view valid while the document lives.
Result<std::span<const Node>> required_array(const Node& object, std::string_view key, std::string_view label);

// A new object holding deep copies of exactly the listed members; the first
// absent key in list order fails.
Result<Value> pick_fields(const Node& object, std::span<const std::string_view> keys, std::string_view label);
Result<Value> pick_fields(const Node& object, std::initializer_list<std::string_view> keys, std::string_view label);

// pick_fields' own checks (an object holding every listed key, the first
// absent one in list order reported) without the copy, for callers that
// stream the picked members instead.
Status check_picked(const Node& object, std::span<const std::string_view> keys, std::string_view label);

// The object's keys are exactly the listed ones.
Status assert_exact_keys(const Node& object, std::span<const std::string_view> keys, std::string_view label);
Status assert_exact_keys(const Node& object, std::initializer_list<std::string_view> keys, std::string_view label);

// Exact-text enumeration readers, applied to texts already read by required_string.
Result<AiSearchActor> parse_actor(std::string_view text, const StoreReaderWording& wording);
Result<AiSearchBranchDisposition> parse_disposition(std::string_view text, const StoreReaderWording& wording);

// One RFC 3339 date-time with its UTC offset; the parser's own text is dropped.
Result<platform::Timestamp> parse_timestamp(std::string_view text, std::string_view label);

// Deep copy with every object's members in ascending byte order of keys;
// number kinds are kept (1 and 1.0 stay apart).
Value canonical_value(const Value& value);
// SHA-256 (64 lowercase hexadecimal characters) of the compact text of the
// canonical copy of `value`.
Result<std::string> sha256_value(const Value& value, const StoreReaderWording& wording);
// The same of a stored value, hashed from its source bytes where they are
// already canonical (no copy, no rewriting).
Result<std::string> sha256_value(const Node& value, const StoreReaderWording& wording);
// sha256_value(pick_fields(object, keys, label)), with pick_fields' faults in
// its order, but hashing the members in place rather than a copy of them.
Result<std::string> picked_sha256(const Node& object, std::span<const std::string_view> keys, std::string_view label,
                                  const StoreReaderWording& wording);
Result<std::string> picked_sha256(const Node& object, std::initializer_list<std::string_view> keys,
                                  std::string_view label, const StoreReaderWording& wording);

// Depth-first scan of every object key under `value` (members in byte order of
// keys, a key tested before its value): a key that, with "-" and "_" dropped
// and fully lower-cased, is a credential word fails. `path` names `value`
// ("$" for a whole document).
Status assert_no_sensitive_fields(const Node& value, std::string_view path, const StoreReaderWording& wording);

}  // namespace velmora::store_documents
