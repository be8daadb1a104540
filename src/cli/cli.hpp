#pragma once
// The command's request handling, apart from the process's own streams so the
// whole request path can be exercised in-process.

#include <string>
#include <string_view>

namespace velmora::cli {

// The response envelope (canonical compact JSON, no trailing newline) for one
// request of `input` bytes. `data_dir` is the raw value of
// VELMORA_APP_LOCAL_DATA_DIR, or nullptr when unset; it is consulted only by
// the four data operations after their own checks.
std::string answer_request(std::string_view input, const char* data_dir);

// The error envelope for a standard input that could not be read.
std::string read_failed_response(const std::string& os_error_text);

}  // namespace velmora::cli
