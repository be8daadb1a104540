/*
 * Read-only POSIX file access: stat and lstat metadata, a bounded read of one file, a store-file
 * read that checks metadata before reading, and directory listing. Every operating-system failure
 * becomes an OsError holding errno and its strerror text, through os_error. read_file keeps its
 * descriptor in a Descriptor so that each early return closes it. read_store_file maps read_file's
 * faults onto its own stages. list_directory drives a DirectoryReader through open, next until
 * nullopt, and entry_type for each name, then sorts the result.
 */
#include "platform/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace platform::files {
namespace {

// S_ISLNK can only match a mode from lstat or from fstatat with AT_SYMLINK_NOFOLLOW, because stat
// resolves links first and never yields Symlink.
FileType type_of(mode_t mode) {
  if (S_ISREG(mode)) return FileType::Regular;
  if (S_ISDIR(mode)) return FileType::Directory;
  if (S_ISLNK(mode)) return FileType::Symlink;
  return FileType::Other;
}

OsError os_error(int code) { return OsError{code, os_error_text(code)}; }

// Owns one descriptor and closes it when it leaves scope; a negative value is never closed. Copies
// are deleted so that no descriptor is closed twice.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::string os_error_text(int code) {
  char buffer[256];
  // GNU strerror_r returns the text, possibly not in `buffer`.
  return std::string(::strerror_r(code, buffer, sizeof buffer));
}

Result<Metadata, OsError> metadata(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail(os_error(errno));
  return Metadata{type_of(st.st_mode), static_cast<std::uint64_t>(st.st_size)};
}

Result<Metadata, OsError> symlink_metadata(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return fail(os_error(errno));
  return Metadata{type_of(st.st_mode), static_cast<std::uint64_t>(st.st_size)};
}

Result<std::string, ReadError> read_file(const std::string& path, const ReadOptions& options) {
  // O_NONBLOCK keeps open from waiting for a writer on a FIFO. O_NOCTTY keeps a terminal from
  // becoming the controlling one. O_CLOEXEC keeps the descriptor out of executed children.
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  if (!options.follow_symlinks) flags |= O_NOFOLLOW;
  int fd = -1;
  // An open interrupted by a signal is retried rather than reported.
  do {
    fd = ::open(path.c_str(), flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // O_NOFOLLOW on a symbolic link fails with ELOOP: the entry is not a file.
    if (!options.follow_symlinks && errno == ELOOP) return fail(ReadError{ReadFault::NotRegular, {}});
    return fail(ReadError{ReadFault::Os, os_error(errno)});
  }
  Descriptor file(fd);
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return fail(ReadError{ReadFault::Os, os_error(errno)});
  if (!S_ISREG(st.st_mode)) return fail(ReadError{ReadFault::NotRegular, {}});
  if (static_cast<std::uint64_t>(st.st_size) > options.bound) return fail(ReadError{ReadFault::TooLarge, {}});

  // Read at most bound + 1 bytes: a file that grew after fstat is caught.
  const std::uint64_t limit = options.bound + 1;
  std::string bytes;
  // The first buffer is size + 1, capped at bound + 1, so an unchanged file reaches end-of-file
  // without a resize. With bound 100 and size 10, the buffer is 11 bytes: the first read gives 10
  // and the next gives 0. If the file has grown to 200, the buffer fills to 11 and grows to
  // min(101, 11*2+4096) = 101. It fills to 101 and stops, and used = 101 > 100 is refused as
  // TooLarge.
  bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(st.st_size) + 1, limit)));
  std::size_t used = 0;
  while (true) {
    if (used == bytes.size()) {
      if (bytes.size() >= limit) break;
      bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(limit, bytes.size() * 2 + 4096)));
    }
    const ssize_t n = ::read(file.get(), bytes.data() + used, bytes.size() - used);
    if (n < 0) {
      // An interrupted read is retried with the same offset into the buffer.
      if (errno == EINTR) continue;
      return fail(ReadError{ReadFault::Os, os_error(errno)});
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  if (used > options.bound) return fail(ReadError{ReadFault::TooLarge, {}});
  bytes.resize(used);
  return bytes;
}

Result<std::string, StoreFileError> read_store_file(const std::string& path, const ReadOptions& options) {
  // With links not followed, lstat reports a link as Symlink, which the type check below refuses.
  const auto inspected = options.follow_symlinks ? metadata(path) : symlink_metadata(path);
  if (!inspected) return fail(StoreFileError{StoreFileStage::Inspect, inspected.error()});
  if (inspected->type != FileType::Regular) return fail(StoreFileError{StoreFileStage::NotRegular, {}});
  if (inspected->size > options.bound) return fail(StoreFileError{StoreFileStage::TooLarge, {}});
  auto bytes = read_file(path, options);
  if (bytes) return std::move(bytes).value();
  // Os falls through to the Read stage and carries the operating system's error.
  switch (bytes.error().fault) {
    case ReadFault::NotRegular: return fail(StoreFileError{StoreFileStage::NotRegular, {}});
    case ReadFault::TooLarge: return fail(StoreFileError{StoreFileStage::TooLarge, {}});
    case ReadFault::Os: break;
  }
  return fail(StoreFileError{StoreFileStage::Read, std::move(bytes).error().os});
}

Result<DirectoryReader, OsError> DirectoryReader::open(const std::string& path) {
  // O_DIRECTORY makes the open fail on anything but a directory.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
  if (fd < 0) return fail(os_error(errno));
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    // errno is saved first because close may overwrite it. On success the DIR stream owns fd, and
    // closedir releases it.
    const int code = errno;
    ::close(fd);
    return fail(os_error(code));
  }
  return DirectoryReader(dir);
}

// The moved-from reader holds nullptr, so its destructor and move assignment skip closedir.
DirectoryReader::DirectoryReader(DirectoryReader&& other) noexcept : stream_(std::exchange(other.stream_, nullptr)) {}

DirectoryReader& DirectoryReader::operator=(DirectoryReader&& other) noexcept {
  if (this != &other) {
    if (stream_ != nullptr) ::closedir(static_cast<DIR*>(stream_));
    stream_ = std::exchange(other.stream_, nullptr);
  }
  return *this;
}

DirectoryReader::~DirectoryReader() {
  if (stream_ != nullptr) ::closedir(static_cast<DIR*>(stream_));
}

Result<std::optional<std::string>, OsError> DirectoryReader::next() {
  while (true) {
    // readdir returns null both at the end and on failure; errno is reset so that only a failure
    // leaves it non-zero.
    errno = 0;
    const dirent* entry = ::readdir(static_cast<DIR*>(stream_));
    if (entry == nullptr) {
      if (errno != 0) return fail(os_error(errno));
      return std::optional<std::string>();
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    return std::optional<std::string>(name);
  }
}

// The name is resolved against this stream's own descriptor, not against the path it was opened
// with.
Result<FileType, OsError> DirectoryReader::entry_type(const std::string& name) const {
  struct stat st {};
  if (::fstatat(::dirfd(static_cast<DIR*>(stream_)), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return fail(os_error(errno));
  return type_of(st.st_mode);
}

Result<std::vector<DirEntry>, OsError> list_directory(const std::string& path) {
  ASSIGN_OR_RETURN(DirectoryReader reader, DirectoryReader::open(path));
  std::vector<DirEntry> entries;
  while (true) {
    ASSIGN_OR_RETURN(std::optional<std::string> name, reader.next());
    if (!name) break;
    ASSIGN_OR_RETURN(const FileType type, reader.entry_type(*name));
    entries.push_back(DirEntry{std::move(*name), type});
  }
  // Sorting makes the result independent of the order readdir returns.
  std::sort(entries.begin(), entries.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return entries;
}

// join("a", "b") and join("a/", "b") both give "a/b"; an empty base gives the name alone.
std::string join(std::string_view base, std::string_view name) {
  if (base.empty()) return std::string(name);
  std::string out(base);
  if (out.back() != '/') out += '/';
  out += name;
  return out;
}

}  // namespace platform::files
