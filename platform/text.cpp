/*
 * Checks, measures and transforms UTF-8 text. decode reads one scalar and refuses overlong forms,
 * surrogates and values past U+10FFFF, and the validators skip ASCII runs eight bytes at a time,
 * calling decode only on other bytes. Case mapping and Unicode white space go through ICU, with
 * the text converted to UTF-16 and back. Counting, cutting and the ASCII helpers work on bytes
 * alone and take the text to be valid.
 */
#include "platform/text.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace platform::text {
namespace {

// Decodes one scalar value at `i`; returns its length, 0 when malformed.
std::size_t decode(std::string_view s, std::size_t i, char32_t& out) {
  // The caller keeps i below s.size(), since s[i] is read without a check.
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    out = b0;
    return 1;
  }
  std::size_t length = 0;
  char32_t min = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) { length = 2; out = b0 & 0x1F; min = 0x80; }
  else if (b0 >= 0xE0 && b0 <= 0xEF) { length = 3; out = b0 & 0x0F; min = 0x800; }
  else if (b0 >= 0xF0 && b0 <= 0xF4) { length = 4; out = b0 & 0x07; min = 0x10000; }
  else return 0;
  if (i + length > s.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    out = (out << 6) | (b & 0x3F);
  }
  // Refuses overlong forms: E0 80 80 decodes to 0, which is below min 0x800, so the function
  // returns 0. The lead bytes C0 and C1 were already refused above.
  if (out < min || out > 0x10FFFF || (out >= 0xD800 && out <= 0xDFFF)) return 0;
  return length;
}

// Length of the longest prefix of a malformed sequence at `i` that could still
// have been valid (for the error text), at least 1.
std::size_t valid_prefix(std::string_view s, std::size_t i) {
  // Counts the lead byte plus up to three following continuation bytes, so for C0 80 'x' it
  // returns 2.
  std::size_t k = 1;
  while (i + k < s.size() && k < 4 && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80) ++k;
  return k;
}

// Decodes `utf8` into (offset, scalar) pairs; input must be valid.
template <class F>
void for_each_scalar(std::string_view utf8, F&& f) {
  std::size_t i = 0;
  while (i < utf8.size()) {
    char32_t c = 0;
    std::size_t n = decode(utf8, i, c);
    // A malformed byte becomes U+FFFD of length 1, so the loop always advances.
    if (n == 0) n = 1, c = 0xFFFD;
    f(i, n, c);
    i += n;
  }
}

std::string map_case(std::string_view utf8, bool upper) {
  // ICU maps case on UTF-16, so scalars above U+FFFF become surrogate pairs.
  std::vector<UChar> source;
  source.reserve(utf8.size());
  for_each_scalar(utf8, [&](std::size_t, std::size_t, char32_t c) {
    if (c <= 0xFFFF) {
      source.push_back(static_cast<UChar>(c));
    } else {
      source.push_back(static_cast<UChar>(U16_LEAD(c)));
      source.push_back(static_cast<UChar>(U16_TRAIL(c)));
    }
  });
  // Case mapping can lengthen text, so the first buffer has room to spare. On overflow ICU reports
  // the needed length, and the retry gets that length plus one for the terminator.
  std::vector<UChar> mapped(source.size() * 3 + 16);
  UErrorCode status = U_ZERO_ERROR;
  const auto call = [&] {
    status = U_ZERO_ERROR;
    return upper ? u_strToUpper(mapped.data(), static_cast<int32_t>(mapped.size()), source.data(),
                                static_cast<int32_t>(source.size()), "", &status)
                 : u_strToLower(mapped.data(), static_cast<int32_t>(mapped.size()), source.data(),
                                static_cast<int32_t>(source.size()), "", &status);
  };
  int32_t length = call();
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    mapped.resize(static_cast<std::size_t>(length) + 1);
    length = call();
  }
  std::string out;
  out.reserve(static_cast<std::size_t>(length));
  for (int32_t i = 0; i < length;) {
    UChar32 c = 0;
    // U16_NEXT joins surrogate pairs back into one scalar before it is encoded.
    U16_NEXT(mapped.data(), i, length, c);
    append_utf8(out, static_cast<char32_t>(c));
  }
  return out;
}

// End of the run of ASCII bytes from `i`, eight bytes at a time.
std::size_t ascii_run_end(std::string_view bytes, std::size_t i) {
  while (i + 8 <= bytes.size()) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    // Any byte with its high bit set stops the word loop, and the byte loop below then finds its
    // exact place.
    if (word & 0x8080808080808080ull) break;
    i += 8;
  }
  while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
  return i;
}

}  // namespace

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // U+00E9 gives C3 A9, that is 0xC0 | 0x03 and 0x80 | 0x29.
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::optional<std::string> utf8_error(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    i = ascii_run_end(bytes, i);
    if (i >= bytes.size()) break;
    char32_t c = 0;
    const std::size_t n = decode(bytes, i, c);
    if (n == 0) {
      // For "ab" followed by E2 82, the sequence at index 2 has k = 2 and reaches the end, so it
      // is reported as incomplete. A bad lead byte such as C0 is never reported as incomplete.
      const std::size_t k = valid_prefix(bytes, i);
      // A sequence cut off by the end of the text is incomplete, not invalid.
      if (i + k >= bytes.size() && k < 4 && static_cast<unsigned char>(bytes[i]) >= 0xC2 &&
          static_cast<unsigned char>(bytes[i]) <= 0xF4)
        return "incomplete utf-8 byte sequence from index " + std::to_string(i);
      return "invalid utf-8 sequence of " + std::to_string(k) + " bytes from index " + std::to_string(i);
    }
    i += n;
  }
  return std::nullopt;
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    i = ascii_run_end(bytes, i);
    if (i >= bytes.size()) break;
    char32_t c = 0;
    const std::size_t n = decode(bytes, i, c);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::size_t scalar_count(std::string_view utf8) {
  std::size_t count = 0;
  // Counts the bytes that are not continuation bytes, so "é" (two bytes) counts as 1.
  for (const char ch : utf8)
    if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++count;
  return count;
}

std::string_view cut_scalars(std::string_view utf8, std::size_t max_scalars) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) {
      // Cuts at the lead byte of scalar number max_scalars + 1 and never inside a sequence: "aéb"
      // with 2 gives "aé" (3 bytes), and 0 gives an empty view.
      if (count == max_scalars) return utf8.substr(0, i);
      ++count;
    }
  }
  return utf8;
}

// The answer comes from ICU's White_Space property.
bool is_white_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

namespace {

// White space among ASCII scalars: U+0009..U+000D and U+0020.
bool is_ascii_white_space(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

}  // namespace

std::string_view trim(std::string_view utf8) {
  // An ASCII byte is always a scalar of its own, so when the text begins and
  // ends (past ASCII white space) with ASCII bytes, those bound the result.
  std::size_t first = 0;
  while (first < utf8.size() && static_cast<unsigned char>(utf8[first]) < 0x80 &&
         is_ascii_white_space(static_cast<unsigned char>(utf8[first])))
    ++first;
  // The text holds only ASCII white space, so the result is empty.
  if (first == utf8.size()) return utf8.substr(0, 0);
  std::size_t last = utf8.size();
  while (last > first && static_cast<unsigned char>(utf8[last - 1]) < 0x80 &&
         is_ascii_white_space(static_cast<unsigned char>(utf8[last - 1])))
    --last;
  // The fast path applies only when both bounding bytes are ASCII. Otherwise non-ASCII white space
  // such as U+00A0 may bound the text, so the whole text is rescanned scalar by scalar.
  if (static_cast<unsigned char>(utf8[first]) < 0x80 && static_cast<unsigned char>(utf8[last - 1]) < 0x80)
    return utf8.substr(first, last - first);

  std::size_t begin = 0;
  std::size_t end = 0;
  bool seen = false;
  for_each_scalar(utf8, [&](std::size_t offset, std::size_t length, char32_t c) {
    if (is_white_space(c)) return;
    if (!seen) begin = offset;
    seen = true;
    end = offset + length;
  });
  return seen ? utf8.substr(begin, end - begin) : utf8.substr(0, 0);
}

// True when trimming removes nothing.
bool is_unpadded(std::string_view utf8) { return trim(utf8).size() == utf8.size(); }

std::string to_lower(std::string_view utf8) { return map_case(utf8, false); }
std::string to_upper(std::string_view utf8) { return map_case(utf8, true); }

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  // Only A-Z change; bytes of multi-byte sequences are at least 0x80 and stay as they are.
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool is_lower_hex(std::string_view s) {
  // Without an early exit the loop has no branch per byte (digests are checked
  // by the hundred thousand in a store, and almost all pass).
  bool hex = true;
  for (const char c : s) {
    const unsigned char u = static_cast<unsigned char>(c);
    // The subtractions wrap in unsigned char: 'A' (0x41) gives 0x11 and 0xE0, neither small
    // enough, so it fails. An empty string passes.
    hex &= (static_cast<unsigned char>(u - '0') < 10) | (static_cast<unsigned char>(u - 'a') < 6);
  }
  return hex;
}

bool is_hex(std::string_view s) {
  // Accepts either case and, like is_lower_hex, passes an empty string.
  for (const char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

}  // namespace platform::text
