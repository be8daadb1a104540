/*
 * Makes a uniquely named directory under the system temporary directory with mkdtemp, and removes
 * it and its contents on destruction. If mkdtemp fails, path() stays empty and nothing is removed.
 * Copying is deleted, so exactly one object owns each directory.
 */
#pragma once
// A private directory per test, removed with everything in it afterwards.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace velmora::ai_search_trace_runtime::testing {

class TemporaryDirectory {
 public:
  TemporaryDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "trace-runtime-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TemporaryDirectory() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace velmora::ai_search_trace_runtime::testing
