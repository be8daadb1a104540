/*
 * Exercises the file layer on real files in a per-test temporary directory: bounded reads of
 * regular files, refusal of fifos, directories and unfollowed symlinks, sorted listings against
 * the raw directory reader, and the store-file reader that names the stage at which it refused.
 */
#include "platform/files.hpp"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/assertions.hpp"
#include "tests/support/test_util.hpp"

namespace platform::files {
namespace {

class FilesTest : public ::testing::Test {
 protected:
  // Writes the bytes under the temporary directory and returns the full path; a failed write is
  // recorded with EXPECT, so the test goes on and fails later.
  std::string write(const std::string& name, const std::string& bytes) {
    const std::string path = join(dir_, name);
    EXPECT_TRUE(velmora::test_support::succeeded(velmora::test_support::write_file(path, bytes)));
    return path;
  }
  velmora::test_support::TemporaryDirectory temporary_;
  // dir_ is initialised from temporary_, which works only because temporary_ is declared above it
  // and so is constructed first.
  const std::string dir_ = temporary_.path();
};

TEST_F(FilesTest, ReadsRegularFilesWithinTheBound) {
  const std::string path = write("a.json", "12345");
  EXPECT_EQ(*read_file(path, {5, true}), "12345");
  // The bound is an inclusive maximum: the five-byte file reads with a bound of 5 and fails as
  // TooLarge with a bound of 4.
  const auto over = read_file(path, {4, true});
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().fault, ReadFault::TooLarge);
  EXPECT_EQ(metadata(path)->size, 5u);
}

TEST_F(FilesTest, RefusesFifoAndDirectoryWithoutHanging) {
  const std::string fifo = join(dir_, "pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A fifo and a directory both fail as NotRegular; the test finishing at all shows that the fifo
  // read does not block waiting for a writer.
  EXPECT_EQ(read_file(fifo).error().fault, ReadFault::NotRegular);
  EXPECT_EQ(read_file(dir_).error().fault, ReadFault::NotRegular);
  const auto missing = read_file(join(dir_, "missing"));
  EXPECT_EQ(missing.error().fault, ReadFault::Os);
  EXPECT_EQ(missing.error().os.message, "No such file or directory");
}

TEST_F(FilesTest, SymlinksFollowedOnlyWhenAsked) {
  const std::string target = write("target", "x");
  const std::string link = join(dir_, "link");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  EXPECT_EQ(*read_file(link), "x");
  // With the follow flag false the link itself is inspected, and a symlink is not a regular file.
  EXPECT_EQ(read_file(link, {kStoreFileBound, false}).error().fault, ReadFault::NotRegular);
  EXPECT_EQ(symlink_metadata(link)->type, FileType::Symlink);
  EXPECT_EQ(metadata(link)->type, FileType::Regular);
}

// Listing is sorted by raw bytes, so uppercase "B" (0x42) precedes "a-link" (0x61) and "b" (0x62),
// leaving the directory "d" last; the link to "d" keeps its own Symlink type rather than its
// target's.
TEST_F(FilesTest, ListingReportsEachEntrysOwnTypeSortedByBytes) {
  write("b", "");
  write("B", "");
  ASSERT_EQ(::mkdir(join(dir_, "d").c_str(), 0700), 0);
  ASSERT_EQ(::symlink(join(dir_, "d").c_str(), join(dir_, "a-link").c_str()), 0);
  const auto entries = list_directory(dir_);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 4u);
  EXPECT_EQ((*entries)[0].name, "B");
  EXPECT_EQ((*entries)[1].name, "a-link");
  EXPECT_EQ((*entries)[1].type, FileType::Symlink);
  EXPECT_EQ((*entries)[2].name, "b");
  EXPECT_EQ((*entries)[3].type, FileType::Directory);
  EXPECT_FALSE(list_directory(join(dir_, "b")));
}

TEST_F(FilesTest, ReaderGivesEntriesInTheOperatingSystemsOrder) {
  write("b", "");
  write("a", "");
  ASSERT_EQ(::mkdir(join(dir_, "c").c_str(), 0700), 0);
  std::vector<std::string> expected;  // what readdir itself returns
  DIR* raw = ::opendir(dir_.c_str());
  ASSERT_NE(raw, nullptr);
  while (const dirent* entry = ::readdir(raw)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") expected.push_back(name);
  }
  ::closedir(raw);

  // Unlike list_directory, the reader's names are compared in readdir's own order, with "." and
  // ".." left out.
  auto reader = DirectoryReader::open(dir_);
  ASSERT_TRUE(reader);
  std::vector<std::string> names;
  while (true) {
    auto name = reader->next();
    // next() returns a result holding an optional name: an error fails the test, and an empty
    // optional marks the end.
    ASSERT_TRUE(name);
    if (!*name) break;
    EXPECT_EQ(*reader->entry_type(**name), **name == "c" ? FileType::Directory : FileType::Regular);
    names.push_back(**name);
  }
  EXPECT_EQ(names, expected);
  EXPECT_EQ(DirectoryReader::open(join(dir_, "a")).error().message, "Not a directory");
}

TEST_F(FilesTest, EntryRemovedAfterListingHasNoType) {
  write("gone", "");
  auto reader = DirectoryReader::open(dir_);
  ASSERT_TRUE(reader);
  auto name = reader->next();
  ASSERT_TRUE(name && *name);
  ASSERT_EQ(::unlink(join(dir_, "gone").c_str()), 0);
  // entry_type inspects the entry when it is asked, not when the name was listed, so unlinking
  // between next() and entry_type() gives an OS error.
  const auto type = reader->entry_type(**name);
  ASSERT_FALSE(type);
  EXPECT_EQ(type.error().message, "No such file or directory");
}

// read_store_file reports where it stopped: Inspect for a failed look-up, including a followed
// dangling link; NotRegular and TooLarge with an empty OS message; and Read when the open itself
// fails.
TEST_F(FilesTest, StoreFileReaderNamesTheStageThatRefused) {
  const std::string file = write("store.json", "12345");
  const std::string fifo = join(dir_, "pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string link = join(dir_, "link");
  ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
  const std::string dangling = join(dir_, "dangling");
  ASSERT_EQ(::symlink(join(dir_, "nowhere").c_str(), dangling.c_str()), 0);

  struct Case {
    std::string name;
    std::string path;
    ReadOptions options;
    std::optional<StoreFileStage> stage;  // nullopt: read in full
    std::string os_message;
  };
  const std::vector<Case> cases = {
      {"regular file within the bound", file, {5, true}, std::nullopt, ""},
      {"one byte over the bound", file, {4, true}, StoreFileStage::TooLarge, ""},
      {"fifo", fifo, {}, StoreFileStage::NotRegular, ""},
      {"directory", dir_, {}, StoreFileStage::NotRegular, ""},
      {"missing", join(dir_, "missing"), {}, StoreFileStage::Inspect, "No such file or directory"},
      {"link followed", link, {kStoreFileBound, true}, std::nullopt, ""},
      {"link not followed", link, {kStoreFileBound, false}, StoreFileStage::NotRegular, ""},
      {"dangling link followed", dangling, {kStoreFileBound, true}, StoreFileStage::Inspect,
       "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = read_store_file(c.path, c.options);
    if (!c.stage) {
      ASSERT_TRUE(read);
      EXPECT_EQ(*read, "12345");
      continue;
    }
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().stage, *c.stage);
    EXPECT_EQ(read.error().os.message, c.os_message);
  }
}

TEST_F(FilesTest, StoreFileReaderReportsAnOpenFailureAsTheReadStage) {
  // Root ignores permission bits, so chmod 0 would not make the open fail and this case cannot be
  // produced.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads files without permission";
  const std::string file = write("locked.json", "{}");
  ASSERT_EQ(::chmod(file.c_str(), 0), 0);
  const auto read = read_store_file(file);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().stage, StoreFileStage::Read);
  EXPECT_EQ(read.error().os.message, "Permission denied");
}

// A trailing slash on the base is not doubled.
TEST(FilesJoinTest, JoinsWithOneSeparator) {
  EXPECT_EQ(join("/data", "x.json"), "/data/x.json");
  EXPECT_EQ(join("/data/", "x.json"), "/data/x.json");
}

}  // namespace
}  // namespace platform::files
