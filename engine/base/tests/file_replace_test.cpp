// Replacing a file whole: the mode the new file gets from what stands at the
// name, links planted there, and failures that leave the earlier file.
#include "engine/base/vl_file_replace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/vl_oracle_tool.h"

namespace fs = std::filesystem;

namespace {

class file_replace_test : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("vl_file_replace_" + std::to_string(getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string path(const std::string& name) const { return (dir / name).string(); }

  static void write(const std::string& at, const std::string& bytes, mode_t mode) {
    std::ofstream(at, std::ios::binary) << bytes;
    ASSERT_EQ(::chmod(at.c_str(), mode), 0);
  }
  static std::string read(const std::string& at) {
    std::ifstream in(at, std::ios::binary);
    return in ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string("<unreadable>");
  }
  static mode_t mode_of(const std::string& at) {
    struct stat info {};
    return ::lstat(at.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
  }
  // The names in the folder, hidden ones too (a temporary file left behind).
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path dir;
};

mode_t current_umask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// What stands at the name decides the mode: the asked mode is for anything
// but this user's own plain file, and no set-id or sticky bit carries over;
// under the "asked" rule the asked mode always.
TEST_F(file_replace_test, the_mode_comes_from_the_users_own_file_or_the_asked_one) {
  enum class at_name { nothing, own_file, symbolic_link, hard_link };
  struct row {
    const char* what;
    at_name standing;
    mode_t mode;  // of the file at the name, or of the link's target
    int asked;
    vl_file_mode_rule rule;
    mode_t expected;
  };
  const mode_t usual = 0666 & ~current_umask();
  constexpr vl_file_mode_rule own = vl_file_mode_rule::keep_own, always = vl_file_mode_rule::asked;
  const std::vector<row> rows = {
      {"new file, asked 0600", at_name::nothing, 0, 0600, own, 0600},
      {"new file, asked 0644", at_name::nothing, 0, 0644, own, 0644},
      {"new file, nothing asked", at_name::nothing, 0, -1, own, usual},
      {"own 0640 file, asked 0600", at_name::own_file, 0640, 0600, own, 0640},
      {"own 0604 file, nothing asked", at_name::own_file, 0604, -1, own, 0604},
      {"own file with set-user-id", at_name::own_file, 04750, 0600, own, 0750},
      {"own file with set-group-id and sticky bit", at_name::own_file, 03755, 0600, own, 0755},
      {"symbolic link to a 0644 file", at_name::symbolic_link, 0644, 0600, own, 0600},
      {"hard link to a 0644 file", at_name::hard_link, 0644, 0600, own, 0600},
      {"hard link to a 0604 file, nothing asked", at_name::hard_link, 0604, -1, own, usual},
      {"own 0644 file, always the asked 0600", at_name::own_file, 0644, 0600, always, 0600},
      {"new file, always the asked 0640", at_name::nothing, 0, 0640, always, 0640},
      {"own 0640 file, always the asked, nothing asked", at_name::own_file, 0640, -1, always, usual},
      {"symbolic link, always the asked 0600", at_name::symbolic_link, 0644, 0600, always, 0600},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    const std::string name = path("file");
    const std::string victim = path("victim");
    fs::remove(name);
    fs::remove(victim);
    switch (r.standing) {
      case at_name::nothing:
        break;
      case at_name::own_file:
        write(name, "old", r.mode);
        break;
      case at_name::symbolic_link:
      case at_name::hard_link:
        write(victim, "the victim's own bytes", r.mode);
        ASSERT_EQ(r.standing == at_name::symbolic_link ? ::symlink(victim.c_str(), name.c_str())
                                                       : ::link(victim.c_str(), name.c_str()),
                  0);
        break;
    }
    ASSERT_TRUE(vl_replace_file_bytes(name.c_str(), "new content", 11, r.asked, r.rule));
    struct stat info {};
    ASSERT_EQ(::lstat(name.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_nlink, 1u);
    EXPECT_EQ(info.st_mode & 07777, r.expected);
    EXPECT_EQ(read(name), "new content");
    if (r.standing == at_name::symbolic_link || r.standing == at_name::hard_link) {
      EXPECT_EQ(read(victim), "the victim's own bytes");
      EXPECT_EQ(mode_of(victim), r.mode);
    }
  }
}

// With nothing asked the process's umask decides, whatever it is, and the
// write leaves the umask as it found it.
TEST_F(file_replace_test, nothing_asked_follows_the_umask_and_leaves_it_unchanged) {
  const mode_t before = ::umask(022);
  for (const mode_t mask : {mode_t(022), mode_t(027), mode_t(077), mode_t(0)}) {
    SCOPED_TRACE(mask);
    ::umask(mask);
    const std::string name = path("file");
    fs::remove(name);
    ASSERT_TRUE(vl_replace_file_bytes(name.c_str(), "x", 1));
    EXPECT_EQ(mode_of(name), 0666 & ~mask);
    EXPECT_EQ(::umask(mask), mask);
  }
  ::umask(before);
}

// Another user's file at the name (root can make one) lends no mode.
TEST_F(file_replace_test, another_users_file_lends_no_mode) {
  VL_REQUIRE_ORACLE(::geteuid() == 0, std::string("root (to give a file to another user)"));
  const std::string name = path("file");
  write(name, "theirs", 0644);
  ASSERT_EQ(::chown(name.c_str(), 65534, 65534), 0);
  ASSERT_TRUE(vl_replace_file_bytes(name.c_str(), "mine", 4, 0600));
  struct stat info {};
  ASSERT_EQ(::lstat(name.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, ::geteuid());
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(read(name), "mine");
}

// A failed write, a missing folder or a name without a file part: false with
// errno telling why, the earlier file as it was and nothing left behind.
TEST_F(file_replace_test, a_failure_leaves_the_earlier_file_and_no_temporary_one) {
  const std::string name = path("file");
  write(name, "old", 0640);
  const auto full_disk = [](int) {
    errno = ENOSPC;
    return false;
  };
  EXPECT_FALSE(vl_replace_file(name.c_str(), full_disk, 0600));
  EXPECT_EQ(errno, ENOSPC);
  const auto half_then_full = [](int fd) {
    if (::write(fd, "half", 4) != 4) return false;
    errno = ENOSPC;
    return false;
  };
  EXPECT_FALSE(vl_replace_file(name.c_str(), half_then_full, 0600));
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_FALSE(vl_replace_file_bytes(path("missing-folder/file").c_str(), "x", 1, 0600));
  EXPECT_EQ(errno, ENOENT);
  for (const char* bad : {"", "/tmp/folder/"}) {
    SCOPED_TRACE(bad);
    errno = 0;
    EXPECT_FALSE(vl_replace_file_bytes(bad, "x", 1, 0600));
    EXPECT_EQ(errno, EINVAL);
  }
  errno = 0;
  EXPECT_FALSE(vl_replace_file_bytes(nullptr, "x", 1, 0600));
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(read(name), "old");
  EXPECT_EQ(mode_of(name), 0640u);
  EXPECT_EQ(names(), std::vector<std::string>({"file"}));
  // The successful write leaves only the name too.
  ASSERT_TRUE(vl_replace_file_bytes(name.c_str(), "", 0, 0600));
  EXPECT_EQ(read(name), "");
  EXPECT_EQ(names(), std::vector<std::string>({"file"}));
}

// A folder at the name is not replaced (rename refuses a file over a folder).
TEST_F(file_replace_test, a_folder_at_the_name_stays) {
  const std::string name = path("folder");
  fs::create_directories(name + "/inside");
  EXPECT_FALSE(vl_replace_file_bytes(name.c_str(), "x", 1, 0600));
  EXPECT_EQ(errno, EISDIR);
  EXPECT_TRUE(fs::is_directory(name + "/inside"));
  EXPECT_EQ(names(), std::vector<std::string>({"folder"}));
}

}  // namespace

namespace {

bool write_text(int fd, const std::string& text) {
  return ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

}  // namespace

// The follow rule writes the file a user's link names, in that file's folder
// (no temporary file beside the link), and keeps the link and its target's
// mode; the replace rule puts a plain file in the link's place.
TEST_F(file_replace_test, a_followed_link_stays_and_its_target_gets_the_bytes) {
  fs::create_directories(dir / "real");
  fs::create_directories(dir / "docs");
  const std::string real = path("real/visit.pdf");
  const std::string link = path("docs/current.pdf");
  write(real, "old", 0640);
  fs::create_symlink("../real/visit.pdf", link);
  vl_replace_options follow;
  follow.link_rule = vl_link_rule::follow;
  ASSERT_TRUE(vl_replace_file(link.c_str(), [](int fd) { return write_text(fd, "new"); }, follow));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), fs::path("../real/visit.pdf"));
  EXPECT_EQ(read(real), "new");
  EXPECT_EQ(mode_of(real), 0640u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "docs"), fs::directory_iterator()), 1);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "real"), fs::directory_iterator()), 1);

  ASSERT_TRUE(vl_replace_file_bytes(link.c_str(), "own", 3, 0600));
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_EQ(read(link), "own");
  EXPECT_EQ(read(real), "new");
}

// A dangling link under the follow rule names no file of the user's: no
// write, and the link stays.
TEST_F(file_replace_test, a_dangling_link_is_not_followed_anywhere) {
  const std::string link = path("current.pdf");
  fs::create_symlink("gone/visit.pdf", link);
  vl_replace_options follow;
  follow.link_rule = vl_link_rule::follow;
  errno = 0;
  EXPECT_FALSE(vl_replace_file(link.c_str(), [](int fd) { return write_text(fd, "x"); }, follow));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(names(), std::vector<std::string>({"current.pdf"}));
}

// Kept read-only: a file without write bits, or in a folder we cannot
// write, stays (EACCES); without the rule the rename replaces the first.
TEST_F(file_replace_test, a_read_only_file_is_kept_when_asked) {
  const std::string name = path("file");
  write(name, "old", 0444);
  vl_replace_options keep;
  keep.keep_read_only = true;
  errno = 0;
  EXPECT_FALSE(vl_replace_file(name.c_str(), [](int fd) { return write_text(fd, "new"); }, keep));
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(read(name), "old");
  ASSERT_EQ(::chmod(name.c_str(), 0644), 0);
  fs::create_directories(dir / "locked");
  const std::string inside = path("locked/file");
  write(inside, "old", 0644);
  ASSERT_EQ(::chmod((dir / "locked").c_str(), 0555), 0);
  errno = 0;
  EXPECT_FALSE(vl_replace_file(inside.c_str(), [](int fd) { return write_text(fd, "new"); }, keep));
  EXPECT_EQ(errno, EACCES);
  ASSERT_EQ(::chmod((dir / "locked").c_str(), 0755), 0);
  EXPECT_EQ(read(inside), "old");
  ASSERT_TRUE(vl_replace_file(name.c_str(), [](int fd) { return write_text(fd, "new"); }, keep));
  EXPECT_EQ(read(name), "new");
  ASSERT_EQ(::chmod(name.c_str(), 0444), 0);
  ASSERT_TRUE(vl_replace_file_bytes(name.c_str(), "plain", 5));
  EXPECT_EQ(read(name), "plain");
}

// The change check sees the file under the name (through a followed link)
// and refuses with ESTALE when it says no, leaving the file and nothing
// else behind; a missing file is refused too; a yes replaces.
TEST_F(file_replace_test, the_change_check_decides_over_the_file_at_the_name) {
  const std::string name = path("file");
  const std::string link = path("link");
  write(name, "old", 0644);
  fs::create_symlink("file", link);
  std::string seen;
  vl_replace_options check;
  check.link_rule = vl_link_rule::follow;
  for (const bool verdict : {false, true}) {
    SCOPED_TRACE(verdict);
    check.unchanged = [&seen, verdict](int fd) {
      char buffer[16] = {};
      const ssize_t got = ::pread(fd, buffer, sizeof buffer, 0);
      seen.assign(buffer, got > 0 ? static_cast<size_t>(got) : 0);
      return verdict;
    };
    errno = 0;
    EXPECT_EQ(vl_replace_file(link.c_str(), [](int fd) { return write_text(fd, "new"); }, check), verdict);
    EXPECT_EQ(seen, "old");
    EXPECT_EQ(read(name), verdict ? "new" : "old");
    if (!verdict) {
      EXPECT_EQ(errno, ESTALE);
    }
    EXPECT_EQ(names(), std::vector<std::string>({"file", "link"}));
    write(name, "old", 0644);
  }
  fs::remove(name);
  errno = 0;
  EXPECT_FALSE(vl_replace_file(name.c_str(), [](int fd) { return write_text(fd, "new"); }, check));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(fs::exists(name));
}
