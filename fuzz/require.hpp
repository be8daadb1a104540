#pragma once
// The fuzz targets' checks: a broken property stops the target like a crash,
// so libFuzzer keeps the input.

// Stops the target unless `condition` holds.
inline void require(bool condition) {
  if (!condition) __builtin_trap();
}

// A failed result must carry a message.
template <class Result>
void require_message_on_failure(const Result& result) {
  if (!result) require(!result.error().empty());
}
