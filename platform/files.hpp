#pragma once
// Read-only file access. Reads never block on FIFOs or devices and never read
// past their bound; error texts are the operating system's (strerror).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace platform::files {

inline constexpr std::uint64_t kMiB = 1024ull * 1024ull;
inline constexpr std::uint64_t kStoreFileBound = 64 * kMiB;

enum class FileType { Regular, Directory, Symlink, Other };

struct Metadata {
  FileType type = FileType::Other;
  std::uint64_t size = 0;
};

struct OsError {
  int code = 0;          // errno
  std::string message;   // the operating system's text, e.g. "No such file or directory"
};

// strerror text of an errno value, as the operating system words it
// ("No such file or directory").
std::string os_error_text(int code);

// stat (follows symlinks) / lstat (does not).
Result<Metadata, OsError> metadata(const std::string& path);
Result<Metadata, OsError> symlink_metadata(const std::string& path);

enum class ReadFault {
  Os,          // open/read failed: `os` holds the error
  NotRegular,  // the opened file is not a regular file
  TooLarge,    // the opened file (or what was read) exceeds the bound
};
struct ReadError {
  ReadFault fault = ReadFault::Os;
  OsError os;
};

struct ReadOptions {
  std::uint64_t bound = kStoreFileBound;  // most bytes accepted
  bool follow_symlinks = true;            // false: O_NOFOLLOW (a link is refused)
};

// Opens with O_NONBLOCK (and O_NOFOLLOW when asked), checks the opened file
// with fstat (regular, size within bound) and reads at most bound + 1 bytes,
// refusing more than the bound.
Result<std::string, ReadError> read_file(const std::string& path, const ReadOptions& options = {});

// The stage at which read_store_file refused a file.
enum class StoreFileStage {
  Inspect,     // the metadata call failed (missing file, no permission...): `os` holds the error
  NotRegular,  // not a regular file, at the metadata check or when opened
  TooLarge,    // above the bound, at the metadata check, when opened or while read
  Read,        // open or read failed: `os` holds the error
};
struct StoreFileError {
  StoreFileStage stage = StoreFileStage::Inspect;
  OsError os;
};

// A store file read in the checked order: metadata (stat when links are
// followed, lstat otherwise), then type and size, then read_file. A file
// swapped after the metadata check for a non-file or a larger file is refused
// at the same stage the metadata check would have given, so each caller maps
// a stage to one message whenever it happens.
Result<std::string, StoreFileError> read_store_file(const std::string& path, const ReadOptions& options = {});

// Reads a directory's entries one at a time, in the order the operating
// system returns them ("." and ".." left out), so a caller can judge each
// entry where it stands in the listing.
class DirectoryReader {
 public:
  static Result<DirectoryReader, OsError> open(const std::string& path);
  DirectoryReader(DirectoryReader&& other) noexcept;
  DirectoryReader& operator=(DirectoryReader&& other) noexcept;
  DirectoryReader(const DirectoryReader&) = delete;
  DirectoryReader& operator=(const DirectoryReader&) = delete;
  ~DirectoryReader();

  // The next entry's name; nullopt after the last one.
  Result<std::optional<std::string>, OsError> next();
  // The own type of the entry `name` of this directory (links not followed);
  // an entry removed since it was listed fails with the operating system's text.
  Result<FileType, OsError> entry_type(const std::string& name) const;

 private:
  explicit DirectoryReader(void* stream) : stream_(stream) {}
  void* stream_;  // the open DIR*
};

struct DirEntry {
  std::string name;
  FileType type = FileType::Other;  // the entry's own type (links not followed)
};
// Entries of a directory except "." and "..", sorted by name bytes.
Result<std::vector<DirEntry>, OsError> list_directory(const std::string& path);

// Joins with exactly one '/' between the parts.
std::string join(std::string_view base, std::string_view name);

}  // namespace platform::files
