#include "platform/files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/support/assertions.hpp"
#include "tests/support/test_util.hpp"

namespace platform::files {
namespace {

class FilesTest : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const std::string& bytes) {
    const std::string path = join(dir_, name);
    EXPECT_TRUE(velmora::test_support::succeeded(velmora::test_support::write_file(path, bytes)));
    return path;
  }
  velmora::test_support::TemporaryDirectory temporary_;
  const std::string dir_ = temporary_.path();
};

TEST_F(FilesTest, ReadsRegularFilesWithinTheBound) {
  const std::string path = write("a.json", "12345");
  EXPECT_EQ(*read_file(path, {5, true}), "12345");
  const auto over = read_file(path, {4, true});
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().fault, ReadFault::TooLarge);
  EXPECT_EQ(metadata(path)->size, 5u);
}

TEST_F(FilesTest, RefusesFifoAndDirectoryWithoutHanging) {
  const std::string fifo = join(dir_, "pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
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
  EXPECT_EQ(read_file(link, {kStoreFileBound, false}).error().fault, ReadFault::NotRegular);
  EXPECT_EQ(symlink_metadata(link)->type, FileType::Symlink);
  EXPECT_EQ(metadata(link)->type, FileType::Regular);
}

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

TEST(FilesJoinTest, JoinsWithOneSeparator) {
  EXPECT_EQ(join("/data", "x.json"), "/data/x.json");
  EXPECT_EQ(join("/data/", "x.json"), "/data/x.json");
}

}  // namespace
}  // namespace platform::files
