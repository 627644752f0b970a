// Cache files are replaced atomically: concurrent runs on one sample never see a torn file,
// and a failed write leaves nothing behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "freqtable/freqtable.h"
#include "support/posix_calls.h"
#include "table_fixture.h"

namespace calvor {
namespace {

class AtomicWrite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { build_pitch_scale(); }
  void SetUp() override { dir_ = testing::temp_dir("atomic"); }
  void TearDown() override { testing::remove_tree(dir_); }
  std::string dir_;
};

// Two writers with tables of different lengths and contents, so any mix would show.
struct Table {
  std::vector<double> freq, amp;
  double avg;
};

Table table_of(int writer) {
  Table t;
  const int n = writer == 0 ? 3000 : 1700;
  for (int i = 0; i < n; ++i) {
    t.freq.push_back(100.0 + writer * 50 + i * 0.01);
    t.amp.push_back(writer + 1.0);
  }
  t.avg = 150.0 + writer;
  return t;
}

bool matches(const FrequencyTable& got, const Table& t) {
  return got.freq == t.freq && got.amp == t.amp && got.freq_avg == t.avg;
}

TEST_F(AtomicWrite, ConcurrentWritersLeaveOneValidFile) {
  const std::string sample = dir_ + "/a.wav";
  const Table tables[2] = {table_of(0), table_of(1)};
  // Writer threads (processes on one system behave alike: the replacement is the file system's);
  // std::async's futures wait for them even when an assertion below ends the test early.
  std::future<bool> writers[2];
  for (int w = 0; w < 2; ++w) {
    writers[w] = std::async(std::launch::async, [&sample, &tables, w] {
      bool all = true;
      for (int k = 0; k < 200; ++k) {
        const Table& t = tables[w];
        all &= write_frq_file(sample.c_str(), t.freq.data(), t.amp.data(),
                              static_cast<int>(t.freq.size()), t.avg, 256);
        all &= write_frt_file(sample.c_str(), t.freq.data(), t.amp.data(), 40, t.avg, 256);
      }
      return all;
    });
  }
  // Meanwhile every read sees a whole file from one writer or none at all.
  int reads = 0;
  bool seen = false;
  bool running[2] = {true, true};
  while (running[0] || running[1]) {
    FrequencyTable got;
    const int n = read_frq_file(sample.c_str(), 256, &got);
    if (n > 0) {
      seen = true;
      ++reads;
      ASSERT_TRUE(matches(got, tables[0]) || matches(got, tables[1])) << "torn file, count " << n;
    } else {
      ASSERT_FALSE(seen) << "cache file vanished or damaged after read " << reads;
    }
    for (int w = 0; w < 2; ++w) {
      if (running[w] && writers[w].wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        EXPECT_TRUE(writers[w].get()) << "a writer failed";
        running[w] = false;
      }
    }
  }
  FrequencyTable got;
  ASSERT_GT(read_frq_file(sample.c_str(), 256, &got), 0);
  EXPECT_TRUE(matches(got, tables[0]) || matches(got, tables[1]));
  EXPECT_EQ(read_frt_file(sample.c_str(), 256, &got), 40);
  std::vector<std::string> names = testing::list_dir(dir_);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a_wav.frq", "a_wav.frt"}));
}

TEST_F(AtomicWrite, ReplacesExistingFileAndKeepsUsualPermissions) {
  const std::string sample = dir_ + "/a.wav";
  testing::write_bytes(dir_ + "/a_wav.frq", std::vector<uint8_t>(5000, 0xEE));
  const double f[2] = {100, 200}, a[2] = {1, 2};
  ASSERT_TRUE(write_frq_file(sample.c_str(), f, a, 2, 150, 256));
  EXPECT_EQ(testing::read_bytes(dir_ + "/a_wav.frq").size(), 72u);
  struct stat st;
  ASSERT_EQ(stat((dir_ + "/a_wav.frq").c_str(), &st), 0);
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
}

TEST_F(AtomicWrite, FailedWriteLeavesNothingBehind) {
  const double f[2] = {100, 200}, a[2] = {1, 2};
  // The folder does not exist.
  EXPECT_FALSE(write_frq_file((dir_ + "/none/a.wav").c_str(), f, a, 2, 150, 256));
  EXPECT_FALSE(write_frt_file((dir_ + "/none/a.wav").c_str(), f, a, 2, 150, 256));
  // The cache name is taken by a folder, so the rename fails after the data was written.
  ASSERT_EQ(mkdir((dir_ + "/b_wav.frq").c_str(), 0777), 0);
  ASSERT_EQ(mkdir((dir_ + "/b_wav.frt").c_str(), 0777), 0);
  EXPECT_FALSE(write_frq_file((dir_ + "/b.wav").c_str(), f, a, 2, 150, 256));
  EXPECT_FALSE(write_frt_file((dir_ + "/b.wav").c_str(), f, a, 2, 150, 256));
  std::vector<std::string> names = testing::list_dir(dir_);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"b_wav.frq", "b_wav.frt"}));
  // Nothing to write.
  EXPECT_FALSE(write_frq_file((dir_ + "/c.wav").c_str(), f, a, 0, 150, 256));
}

TEST_F(AtomicWrite, ALinkedCacheFileKeepsItsLink) {
  CALVOR_SKIP_ON_WINDOWS("symbolic links need a privilege on Windows that test runs lack");
  // Voice libraries sometimes share one cache file between sample names through links.
  ASSERT_EQ(mkdir((dir_ + "/shared").c_str(), 0755), 0);
  ASSERT_EQ(symlink("shared/real.frq", (dir_ + "/a_wav.frq").c_str()), 0);
  const Table t = table_of(0);
  ASSERT_TRUE(write_frq_file((dir_ + "/a.wav").c_str(), t.freq.data(), t.amp.data(),
                             static_cast<int>(t.freq.size()), t.avg, 256));
  struct stat st;
  ASSERT_EQ(lstat((dir_ + "/a_wav.frq").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  FrequencyTable read;
  EXPECT_EQ(read_frq_file((dir_ + "/a.wav").c_str(), 256, &read), static_cast<int>(t.freq.size()));
  EXPECT_EQ(read.freq, t.freq);
}

}  // namespace
}  // namespace calvor
