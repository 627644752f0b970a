// The output and cache files as a host meets them, run as whole processes: every write lands
// whole under its name or the run says that it did not, whatever the name or the target.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
// Extended attributes: Linux and macOS (whose header a cross compiler may lack).
#if defined(__linux__) || (defined(__APPLE__) && __has_include(<sys/xattr.h>))
#include <sys/xattr.h>
#define CALVOR_TEST_XATTR 1
#endif

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "freqtable/freqtable.h"
#include "support/process.h"
#include "support/wav_fixture.h"

namespace calvor {
namespace {

using calvor::testing::ProcessResult;
using calvor::testing::read_bytes;
using calvor::testing::write_bytes;

const size_t kNoteBytes = 44 + 2 * 4410;  // the 100 ms note every test renders
const std::string kWriteError = "file write error.\n";

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string text_of(const std::string& path) {
  const std::vector<uint8_t> b = read_bytes(path);
  return std::string(b.begin(), b.end());
}

mode_t mode_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

bool is_link(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::set<std::string> files_in(const std::string& dir) {
  const std::vector<std::string> names = calvor::testing::list_dir(dir);
  return std::set<std::string>(names.begin(), names.end());
}

#if defined(CALVOR_TEST_XATTR)
// An extended attribute set and read the system's way: Linux names them in namespaces, macOS's
// calls take a position and options too.
#if defined(__APPLE__)
const char kTagName[] = "calvor-test";
int set_attribute(const std::string& path, const char* name, const void* value, size_t size) {
  return setxattr(path.c_str(), name, value, size, 0, 0);
}
ssize_t get_attribute(const std::string& path, const char* name, void* value, size_t size) {
  return getxattr(path.c_str(), name, value, size, 0, 0);
}
#else
const char kTagName[] = "user.calvor-test";
int set_attribute(const std::string& path, const char* name, const void* value, size_t size) {
  return setxattr(path.c_str(), name, value, size, 0);
}
ssize_t get_attribute(const std::string& path, const char* name, void* value, size_t size) {
  return getxattr(path.c_str(), name, value, size);
}
#endif
#endif

// A disk of 16 KiB at dir (a tmpfs, Linux and root only), its top folder of mode; false where
// none can be had.
bool mount_small_disk(const std::string& dir, const char* mode = "1777") {
#if defined(__linux__)
  const std::string options = std::string("size=16k,mode=") + mode;
  return mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0;
#else
  (void)dir;
  (void)mode;
  return false;
#endif
}

void unmount_small_disk(const std::string& dir) {
#if defined(__linux__)
  umount(dir.c_str());
#else
  (void)dir;
#endif
}

class OutputFile : public ::testing::Test {
 protected:
  void SetUp() override {
    build_pitch_scale();
    dir_ = calvor::testing::temp_dir("ofile");
    // Reachable by the unprivileged runs below.
    chmod(dir_.c_str(), 0777);
    sample_ = "voice.wav";
    write_voice(dir_ + "/" + sample_);
  }
  void TearDown() override {
    chmod(dir_.c_str(), 0777);
    std::filesystem::remove_all(dir_);
  }

  // A 0.3 s voice at 150 Hz and its binary cache file, so that no run needs the analysis.
  static void write_voice(const std::string& path) {
    write_bytes(path, calvor::testing::wave_image(calvor::testing::synth_voice(
                                                      13230, 44100.0, [](double) { return 150.0; }),
                                                  1, 44100));
    std::vector<double> freq(13230 / 256 + 2, 150.0), amp(freq.size(), 1000.0);
    ASSERT_TRUE(write_frq_file(path.c_str(), freq.data(), amp.data(), static_cast<int>(freq.size()),
                               150.0, 256));
  }

  // Renders 100 ms of A4 from the sample into out, in the test's folder.
  ProcessResult render(const std::string& out, const std::string& flags = "",
                       bool unprivileged = false) const {
    std::vector<std::string> args = {sample_, out, "A4", "100", flags, "0", "100"};
    calvor::testing::ProcessOptions options;
    options.unset_env = {"loadmodule"};
    if (unprivileged && geteuid() == 0) {
      // Root may write anything; these runs must meet the permissions a user meets.
      args.insert(args.begin(), CALVOR_BINARY);
      const std::vector<std::string> emulator = calvor::testing::emulator_words();
      args.insert(args.begin(), emulator.begin(), emulator.end());
      args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups"});
      return calvor::testing::run_process("/usr/bin/setpriv", args, dir_, options);
    }
    return calvor::testing::run_process(CALVOR_BINARY, args, dir_, options);
  }

  // True when unprivileged runs can happen here (the build must be reachable by another user).
  bool can_run_unprivileged() const {
    if (geteuid() != 0) return true;
    if (access("/usr/bin/setpriv", X_OK) != 0) return false;
    calvor::testing::ProcessOptions options;
    std::vector<std::string> args = {"--reuid=65534", "--regid=65534", "--clear-groups"};
    const std::vector<std::string> emulator = calvor::testing::emulator_words();
    args.insert(args.end(), emulator.begin(), emulator.end());
    args.push_back(CALVOR_BINARY);
    const ProcessResult r = calvor::testing::run_process("/usr/bin/setpriv", args, dir_, options);
    return r.status == 9;
  }

  std::string dir_, sample_;
};

TEST_F(OutputFile, LongNamesAreWritten) {
  // A name of the longest length file systems allow, for the output and for the sample's cache.
  const std::string out(251, 'o');
  sample_ = std::string(236, 's') + ".wav";
  write_bytes(dir_ + "/" + sample_, read_bytes(dir_ + "/voice.wav"));
  ProcessResult r = render(out + ".wav", "G");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(read_bytes(dir_ + "/" + out + ".wav").size(), kNoteBytes);
  const std::string cache = std::string(236, 's') + "_wav.frq";
  EXPECT_EQ(files_in(dir_),
            (std::set<std::string>{"voice.wav", "voice_wav.frq", sample_, cache, out + ".wav"}));

  // An output path of about 4,090 bytes, through folders of 240-byte names.
  std::string deep;
  while (deep.size() < 3800) {
    deep += std::string(240, 'd') + "/";
    ASSERT_TRUE(std::filesystem::create_directory(dir_ + "/" + deep));
  }
  const std::string long_out = deep + std::string(4090 - deep.size() - 4, 'n') + ".wav";
  ASSERT_EQ(long_out.size(), 4090u);
  sample_ = "voice.wav";
  r = render(long_out);
  EXPECT_EQ(r.status, 0) << r.out.substr(0, 200);
  // The whole path is too long for the test's own calls too: look from inside the folders.
  const std::filesystem::path here = std::filesystem::current_path();
  std::filesystem::current_path(dir_ + "/" + deep.substr(0, 241 * 10));
  EXPECT_EQ(read_bytes(long_out.substr(241 * 10)).size(), kNoteBytes);
  std::filesystem::current_path(here);
}

TEST_F(OutputFile, PipeThroughDevFdIsWrittenInto) {
  // The note goes to descriptor 3, a pipe to the test; the messages go nowhere.
  const std::string script = "exec " + calvor::testing::emulator_prefix() +
                             "\"$0\" voice.wav /dev/fd/3 A4 100 '' 0 100 3>&1 >/dev/null";
  const ProcessResult r =
      calvor::testing::run_process("/bin/sh", {"-c", script, CALVOR_BINARY}, dir_);
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(r.out.size(), kNoteBytes);
  EXPECT_EQ(r.out.compare(0, 4, "RIFF"), 0);
  EXPECT_EQ(files_in(dir_), (std::set<std::string>{"voice.wav", "voice_wav.frq"}));
}

TEST_F(OutputFile, LinkLoopIsAFailureAndStaysALoop) {
  ASSERT_EQ(symlink("b.wav", (dir_ + "/a.wav").c_str()), 0);
  ASSERT_EQ(symlink("a.wav", (dir_ + "/b.wav").c_str()), 0);
  const ProcessResult r = render("a.wav");
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(ends_with(r.out, "Output file: a.wav       \n" + kWriteError)) << r.out;
  EXPECT_TRUE(is_link(dir_ + "/a.wav"));
  EXPECT_TRUE(is_link(dir_ + "/b.wav"));
  EXPECT_EQ(files_in(dir_),
            (std::set<std::string>{"voice.wav", "voice_wav.frq", "a.wav", "b.wav"}));
}

TEST_F(OutputFile, ReplacedFilesKeepTheirModes) {
  write_bytes(dir_ + "/out.wav", {'o', 'l', 'd'});
  ASSERT_EQ(chmod((dir_ + "/out.wav").c_str(), 0600), 0);
  ASSERT_EQ(chmod((dir_ + "/voice_wav.frq").c_str(), 0640), 0);
  const ProcessResult r = render("out.wav", "G");  // G analyses again and rewrites the cache
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(read_bytes(dir_ + "/out.wav").size(), kNoteBytes);
  EXPECT_EQ(mode_of(dir_ + "/out.wav"), 0600u);
  EXPECT_EQ(mode_of(dir_ + "/voice_wav.frq"), 0640u);
  EXPECT_EQ(files_in(dir_), (std::set<std::string>{"voice.wav", "voice_wav.frq", "out.wav"}));
}

TEST_F(OutputFile, PermissionsAreThoseOfAPlainOpen) {
  if (!can_run_unprivileged()) GTEST_SKIP() << "no way to run calvor as an ordinary user here";
  const std::string out = dir_ + "/out.wav";

  // A file the user may not write is not replaced.
  write_bytes(out, {'o', 'l', 'd'});
  ASSERT_EQ(chmod(out.c_str(), 0444), 0);
  ProcessResult r = render("out.wav", "", true);
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(ends_with(r.out, kWriteError)) << r.out;
  EXPECT_EQ(text_of(out), "old");
  EXPECT_EQ(files_in(dir_), (std::set<std::string>{"voice.wav", "voice_wav.frq", "out.wav"}));

  // A folder that forbids new files: a writable file in it is written in place, a new one fails.
  ASSERT_EQ(chmod(out.c_str(), 0666), 0);
  ASSERT_EQ(chmod(dir_.c_str(), 0555), 0);
  r = render("out.wav", "", true);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(read_bytes(out).size(), kNoteBytes);
  r = render("new.wav", "", true);
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(ends_with(r.out, kWriteError)) << r.out;
  EXPECT_EQ(files_in(dir_), (std::set<std::string>{"voice.wav", "voice_wav.frq", "out.wav"}));
}

TEST_F(OutputFile, FullDiskLeavesTheOldFile) {
  if (geteuid() != 0) GTEST_SKIP() << "making a full disk (a small tmpfs) needs root";
  const std::string disk = dir_ + "/disk";
  ASSERT_TRUE(std::filesystem::create_directory(disk));
  if (!mount_small_disk(disk)) GTEST_SKIP() << "tmpfs cannot be mounted here";
  write_bytes(disk + "/out.wav", {'o', 'l', 'd'});
  write_bytes(disk + "/filler", std::vector<uint8_t>(8192, 0));
  const ProcessResult r = render("disk/out.wav");
  const std::set<std::string> left = files_in(disk);
  const std::string old = text_of(disk + "/out.wav");
  unmount_small_disk(disk);
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(ends_with(r.out, kWriteError)) << r.out;
  EXPECT_EQ(old, "old");
  EXPECT_EQ(left, (std::set<std::string>{"out.wav", "filler"}));
}

TEST_F(OutputFile, InPlaceOnAFullDiskLeavesTheOldFile) {
  if (geteuid() != 0) GTEST_SKIP() << "making a full disk (a small tmpfs) needs root";
  if (!can_run_unprivileged()) GTEST_SKIP() << "no way to run calvor as an ordinary user here";
  // A folder the user may not create files in (so no temporary), holding a note they may write.
  const std::string disk = dir_ + "/disk";
  ASSERT_TRUE(std::filesystem::create_directory(disk));
  if (!mount_small_disk(disk, "0555")) GTEST_SKIP() << "tmpfs cannot be mounted here";
  const std::string out = disk + "/out.wav";
  write_bytes(out, {'o', 'l', 'd'});
  chmod(out.c_str(), 0666);
  write_bytes(disk + "/filler", std::vector<uint8_t>(8192, 0));
  const ProcessResult full = render("disk/out.wav", "", true);
  const std::string old = text_of(out);
  // With room, the same write in place lands whole, and a shorter note cuts the file to size.
  std::filesystem::remove(disk + "/filler");
  write_bytes(out, std::vector<uint8_t>(12000, 'x'));
  const ProcessResult room = render("disk/out.wav", "", true);
  const std::vector<uint8_t> note = read_bytes(out);
  const std::set<std::string> left = files_in(disk);
  unmount_small_disk(disk);
  EXPECT_EQ(full.status, 255);
  EXPECT_TRUE(ends_with(full.out, kWriteError)) << full.out;
  EXPECT_EQ(old, "old");
  EXPECT_EQ(room.status, 0) << room.out;
  EXPECT_EQ(note.size(), kNoteBytes);
  EXPECT_EQ(std::string(note.begin(), note.begin() + 4), "RIFF");
  EXPECT_EQ(left, (std::set<std::string>{"out.wav"}));
}

TEST_F(OutputFile, ABindMountedOutputIsWrittenInPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "a bind mount needs root";
  const std::string real = dir_ + "/real.wav";
  const std::string out = dir_ + "/out.wav";
  write_bytes(real, {'o', 'l', 'd'});
  write_bytes(out, {});
#if defined(__linux__)
  const bool bound = mount(real.c_str(), out.c_str(), nullptr, MS_BIND, nullptr) == 0;
#else
  const bool bound = false;
#endif
  if (!bound) GTEST_SKIP() << "no bind mount can be made here";
  const ProcessResult r = render("out.wav");
  const std::vector<uint8_t> seen = read_bytes(out);
  const std::set<std::string> left = files_in(dir_);
  unmount_small_disk(out);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(seen.size(), kNoteBytes);
  EXPECT_EQ(read_bytes(real), seen) << "the mounted file did not get the note";
  EXPECT_EQ(left, (std::set<std::string>{"voice.wav", "voice_wav.frq", "out.wav", "real.wav"}));
}

TEST_F(OutputFile, ReplacedFilesKeepTheirAttributesAndAccessList) {
#if defined(CALVOR_TEST_XATTR)
  const std::string out = dir_ + "/out.wav";
  write_bytes(out, {'o', 'l', 'd'});
  const char tag[] = "take 3";
  if (set_attribute(out, kTagName, tag, sizeof tag) != 0)
    GTEST_SKIP() << "this file system keeps no user attributes";
  bool with_acl = false;
  std::vector<uint8_t> acl;
#if defined(__linux__)
  // An access list granting user 65534 read: owner rw, that user r, group r, mask r, others none.
  const uint32_t entries[][2] = {{0x01 | (6 << 16), 0xffffffffu},
                                 {0x02 | (4 << 16), 65534},
                                 {0x04 | (4 << 16), 0xffffffffu},
                                 {0x10 | (4 << 16), 0xffffffffu},
                                 {0x20 | (0 << 16), 0xffffffffu}};
  acl = {2, 0, 0, 0};
  for (const auto& e : entries) {
    for (int k = 0; k < 2; ++k) {
      for (int b = 0; b < 4; ++b) acl.push_back(static_cast<uint8_t>(e[k] >> (8 * b)));
    }
  }
  with_acl = set_attribute(out, "system.posix_acl_access", acl.data(), acl.size()) == 0;
#endif
  const ProcessResult r = render("out.wav");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(read_bytes(out).size(), kNoteBytes);
  char got[64] = {};
  EXPECT_EQ(get_attribute(out, kTagName, got, sizeof got), static_cast<ssize_t>(sizeof tag));
  EXPECT_STREQ(got, tag);
  if (with_acl) {
    std::vector<uint8_t> back(256);
    const ssize_t n = get_attribute(out, "system.posix_acl_access", back.data(), back.size());
    ASSERT_GT(n, 0);
    back.resize(static_cast<size_t>(n));
    EXPECT_EQ(back, acl);
    EXPECT_EQ(mode_of(out), 0640u);
  }
#else
  GTEST_SKIP() << "extended attributes are kept on Linux and macOS";
#endif
}

TEST_F(OutputFile, APipeClosedEarlyIsAFailedWrite) {
  if (access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "no bash here";
  // The note goes to descriptor 3, a pipe whose only reader has ended before calvor starts (a
  // process substitution waited for), so that a loaded machine cannot let the note into the
  // pipe while a reader still lives.
  const std::string script = "exec 3> >(exit 0); wait $!; " + calvor::testing::emulator_prefix() +
                             "\"$0\" voice.wav /dev/fd/3 A4 100 '' 0 100 >log.txt;"
                             " echo \"$?\"";
  const ProcessResult r =
      calvor::testing::run_process("/bin/bash", {"-c", script, CALVOR_BINARY}, dir_);
  EXPECT_EQ(r.out, "255\n");
  EXPECT_TRUE(ends_with(text_of(dir_ + "/log.txt"), kWriteError)) << text_of(dir_ + "/log.txt");
}

TEST_F(OutputFile, ALinkTheKernelWillNotFollowIsAFailedWrite) {
  if (geteuid() != 0) GTEST_SKIP() << "a link of another user needs root to make";
  std::ifstream setting("/proc/sys/fs/protected_symlinks");
  int protect = 0;
  if (!(setting >> protect) || protect != 1)
    GTEST_SKIP() << "fs.protected_symlinks is not 1 on this machine";
  // A link of another user in a sticky world-writable folder: the kernel refuses to follow it.
  const std::string sticky = dir_ + "/shared";
  ASSERT_EQ(mkdir(sticky.c_str(), 0777), 0);
  ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
  write_bytes(dir_ + "/target.wav", {'o', 'l', 'd'});
  ASSERT_EQ(symlink("../target.wav", (sticky + "/out.wav").c_str()), 0);
  ASSERT_EQ(lchown((sticky + "/out.wav").c_str(), 65534, 65534), 0);
  const ProcessResult r = render("shared/out.wav");
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(ends_with(r.out, kWriteError)) << r.out;
  EXPECT_EQ(text_of(dir_ + "/target.wav"), "old");
  EXPECT_TRUE(is_link(sticky + "/out.wav"));
  EXPECT_EQ(files_in(sticky), (std::set<std::string>{"out.wav"}));
}

TEST_F(OutputFile, TemporariesOfKilledRunsAreRemovedWhenOld) {
  const std::string old_temp = dir_ + "/.calvor-abcd1234.tmp";
  const std::string young_temp = dir_ + "/.calvor-wxyz9876.tmp";
  const std::string foreign = dir_ + "/.calvor-settings";     // not our naming: a user's file
  const std::string others = dir_ + "/.calvor-efgh5678.tmp";  // ours in form, another user's
  for (const std::string& p : {old_temp, young_temp, foreign, others}) write_bytes(p, {'x'});
  const struct timeval old_times[2] = {{std::time(nullptr) - 1200, 0},
                                       {std::time(nullptr) - 1200, 0}};
  for (const std::string& p : {old_temp, foreign, others})
    ASSERT_EQ(utimes(p.c_str(), old_times), 0);
  // Ours in form, but another user's (where root runs the tests): it stays.
  const bool other_owner = geteuid() == 0 && chown(others.c_str(), 65534, 65534) == 0;
  // About one write in sixteen looks for them: a couple of hundred notes are sure to.
  for (int i = 0; i < 200 && calvor::testing::file_exists(old_temp); ++i) {
    const ProcessResult r = render("out.wav");
    ASSERT_EQ(r.status, 0);
  }
  std::set<std::string> expected = {"voice.wav", "voice_wav.frq", "out.wav", ".calvor-wxyz9876.tmp",
                                    ".calvor-settings"};
  if (other_owner) expected.insert(".calvor-efgh5678.tmp");
  EXPECT_EQ(files_in(dir_), expected);
}

}  // namespace
}  // namespace calvor
