#pragma once
// Utilities shared by the tests, the data directory generator and the
// benchmarks. Nothing here depends on GoogleTest: failures are values, and
// tests check them with the assertions of tests/support/assertions.hpp.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/float_series.hpp"
#include "platform/json_document.hpp"
#include "platform/json_value.hpp"
#include "platform/result.hpp"

namespace velmora::test_support {

// A fresh directory of its own under the system's temporary directory (so
// tests may run in parallel), removed with everything in it when the object
// goes. Permissions a test took away inside it are restored first.
class TemporaryDirectory {
 public:
  TemporaryDirectory();
  ~TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Lowercase SHA-256 hex of `text`: made-up digests that are valid in form.
std::string digest_of(std::string_view text);

// A new series holding `series`' values changed by `edit` (a series is
// immutable and shared by its holders, so a test changes a copy).
platform::FloatSeries edited(const platform::FloatSeries& series, const std::function<void(std::vector<double>&)>& edit);

// A value tree as the stores hold it: its compact text, read back as a
// document (the form in which the store readers take it).
platform::json::Document as_document(const platform::json::Value& value);

// Writes `bytes` to `path`, replacing it.
platform::Status<std::string> write_file(const std::string& path, std::string_view bytes);

}  // namespace velmora::test_support
