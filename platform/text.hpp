#pragma once
// Text services: UTF-8 checks and cutting, and Unicode rules served by ICU
// (White_Space trimming, full case mapping with the root locale).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform::text {

// Whether `bytes` is well-formed UTF-8 (no surrogates, no overlongs).
bool is_valid_utf8(std::string_view bytes);
// Error text for invalid UTF-8, e.g. "invalid utf-8 sequence of 1 bytes from
// index 3" / "incomplete utf-8 byte sequence from index 5"; nullopt when valid.
std::optional<std::string> utf8_error(std::string_view bytes);
// Appends the UTF-8 encoding of scalar value `c`.
void append_utf8(std::string& out, char32_t c);
// Number of Unicode scalar values of valid UTF-8.
std::size_t scalar_count(std::string_view utf8);
// The first `max_scalars` scalar values of valid UTF-8 (whole text if shorter).
std::string_view cut_scalars(std::string_view utf8, std::size_t max_scalars);

// Unicode White_Space property (not C isspace, not ICU's u_isspace).
bool is_white_space(char32_t c);
// `utf8` without leading and trailing White_Space.
std::string_view trim(std::string_view utf8);
// True when the text neither starts nor ends with White_Space.
bool is_unpadded(std::string_view utf8);
// Full case mapping (root locale): "to\u212Aen" lower-cases to "token".
std::string to_lower(std::string_view utf8);
std::string to_upper(std::string_view utf8);
// ASCII-only helpers for identifier and digest rules.
std::string ascii_lower(std::string_view s);
std::string ascii_upper(std::string_view s);
bool is_lower_hex(std::string_view s);  // [0-9a-f]*
bool is_hex(std::string_view s);        // [0-9a-fA-F]*

}  // namespace platform::text
