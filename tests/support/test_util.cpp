/*
 * Test helpers that abort the process where a failure cannot be returned as a value, and otherwise
 * report it through Status. TemporaryDirectory makes a unique directory and deletes it recursively
 * on destruction.
 */
#include "tests/support/test_util.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/json_writer.hpp"
#include "platform/sha256.hpp"

namespace velmora::test_support {

namespace fs = std::filesystem;

platform::json::Document as_document(const platform::json::Value& value) {
  // A value tree always writes a readable text, unless it holds a string that
  // is not UTF-8, which no store builder makes.
  auto document = platform::json::Document::parse(platform::json::to_compact(value));
  if (!document) {
    std::fprintf(stderr, "as_document: %s\n", document.error().c_str());
    std::abort();
  }
  return std::move(document).value();
}

TemporaryDirectory::TemporaryDirectory() {
  std::string pattern = (fs::temp_directory_path() / "velmora-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so pattern holds the created path afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) {
    // Nothing that needs a directory can run without one.
    std::perror(("cannot create a temporary directory " + pattern).c_str());
    std::abort();
  }
  path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
  std::error_code ignored;
  // Owner permissions go back on the root first so the walk can enter it.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  // The walk stops at the first error, and remove_all still runs on whatever remains.
  for (auto it = fs::recursive_directory_iterator(path_, ignored); !ignored && it != fs::recursive_directory_iterator();
       it.increment(ignored)) {
    // Symlinks are skipped so nothing outside the directory gets its permissions changed.
    if (it->is_directory(ignored) && !it->is_symlink(ignored))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(path_, ignored);
}

std::string digest_of(std::string_view text) { return platform::sha256_hex(text); }

platform::Status<std::string> write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer before the state check, so a failed final write is reported.
  out.close();
  if (!out) return platform::fail("cannot write " + path);
  return platform::ok();
}

platform::FloatSeries edited(const platform::FloatSeries& series, const std::function<void(std::vector<double>&)>& edit) {
  std::vector<double> values = series.vector();
  edit(values);
  return platform::FloatSeries(std::move(values));
}

}  // namespace velmora::test_support
