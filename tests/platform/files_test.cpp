// The platform layer's file calls with the names and states that trip up file code on some
// systems: names in any script (composed and decomposed spellings too), a path longer than 260
// characters, a read-only target, and a target another program holds open.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "support/posix_calls.h"
#include "support/wav_fixture.h"

namespace calvor {
namespace {

class PlatformFiles : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testing::temp_dir("pfiles"); }
  void TearDown() override { testing::remove_tree(dir_); }

  // Writes bytes as path and reads them back; false when either fails or they differ.
  static bool round_trip(const std::string& path, const std::vector<uint8_t>& bytes) {
    if (!write_file_atomically(path.c_str(), bytes.data(), bytes.size(), true)) return false;
    std::vector<uint8_t> back;
    return read_file_bytes(path.c_str(), &back) && back == bytes;
  }

  std::string dir_;
};

const std::vector<uint8_t> kOld = {'o', 'l', 'd'};
const std::vector<uint8_t> kNew = {'n', 'e', 'w', ' ', 'n', 'o', 't', 'e'};

TEST_F(PlatformFiles, NamesInAnyScriptAreWrittenReadAndListedAsGiven) {
  const std::vector<std::string> names = {
      "\xe3\x81\x82\xe5\xa3\xb0.wav",               // Japanese
      "\xe5\xa3\xb0\xe9\x9f\xb3_\xe4\xb8\xad.wav",  // Chinese
      "\xec\x86\x8c\xeb\xa6\xac.wav",               // Korean
      "caf\xc3\xa9_na\xc3\xafve.wav",               // accented Latin
      "\xf0\x9f\x8e\xb5 note.wav",                  // beyond the 16-bit range (a surrogate pair)
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string path = dir_ + "/" + name;
    EXPECT_TRUE(round_trip(path, kNew));
    EXPECT_TRUE(is_regular_file(path.c_str()));
    int64_t ns = 0;
    EXPECT_TRUE(file_modification_time(path.c_str(), &ns));
  }
  std::vector<std::string> expected = names;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(testing::list_dir(dir_), expected) << "a name was changed, or a temporary stayed";
}

// A name goes to the system as its bytes, never normalised: a Japanese sample name spelt composed
// (NFC) and decomposed (NFD). Where the file system keeps names as bytes (Linux, Windows) they
// are two files, each found under its own bytes only. macOS's file systems match either spelling
// to the one file, which keeps the spelling it was made with.
TEST_F(PlatformFiles, ComposedAndDecomposedSpellingsOfANameAreKeptAsGiven) {
  const std::string composed = "\xe3\x81\x8c\xe3\x81\xb1.wav";  // GA PA
  const std::string decomposed =
      "\xe3\x81\x8b\xe3\x82\x99\xe3\x81\xaf\xe3\x82\x9a.wav";  // KA + voiced mark, HA + semi-voiced
  const std::string nfc = dir_ + "/" + composed;
  const std::string nfd = dir_ + "/" + decomposed;
  ASSERT_TRUE(round_trip(nfc, kOld));
  std::vector<uint8_t> back;
#if defined(__APPLE__)
  EXPECT_TRUE(is_regular_file(nfd.c_str()));
  EXPECT_TRUE(read_file_bytes(nfd.c_str(), &back) && back == kOld);
  EXPECT_EQ(testing::list_dir(dir_), std::vector<std::string>{composed});
#else
  EXPECT_FALSE(is_regular_file(nfd.c_str()));
  EXPECT_FALSE(read_file_bytes(nfd.c_str(), &back));
  ASSERT_TRUE(round_trip(nfd, kNew));
  EXPECT_TRUE(read_file_bytes(nfc.c_str(), &back) && back == kOld) << "the other spelling's file";
  std::vector<std::string> both = {composed, decomposed};
  std::sort(both.begin(), both.end());
  EXPECT_EQ(testing::list_dir(dir_), both);
#endif
}

TEST_F(PlatformFiles, APathLongerThan260CharactersWorks) {
  // One file name of 250 characters in the test folder: past the 260 of MAX_PATH in all.
  const std::string name = std::string(246, 'n') + ".wav";
  const std::string path = dir_ + "/" + name;
  ASSERT_GT(path.size(), 260u);
  EXPECT_TRUE(round_trip(path, kOld));
  EXPECT_TRUE(round_trip(path, kNew));  // and replaced
  EXPECT_TRUE(is_regular_file(path.c_str()));
  EXPECT_EQ(testing::list_dir(dir_), std::vector<std::string>{name});
}

TEST_F(PlatformFiles, ANameThatIsNotUnicodeNamesNoFileOnWindows) {
  if (!CALVOR_ON_WINDOWS) GTEST_SKIP() << "a POSIX file name is bytes: every byte string names one";
  // A byte that is no UTF-8, and a command-line argument holding a lone surrogate.
  wchar_t lone[] = {L'a', static_cast<wchar_t>(0xd800), L'.', L'w', L'a', L'v', L'\0'};
  wchar_t* argv[] = {lone, nullptr};
  const Utf8Arguments args = utf8_arguments_from_wide(1, argv);
  for (const std::string& name : {std::string("\xff.wav"), args.texts[0]}) {
    const std::string path = dir_ + "/" + name;
    EXPECT_FALSE(write_file_atomically(path.c_str(), kNew.data(), kNew.size(), false));
    std::vector<uint8_t> back;
    EXPECT_FALSE(read_file_bytes(path.c_str(), &back));
    EXPECT_FALSE(is_regular_file(path.c_str()));
  }
  EXPECT_EQ(testing::list_dir(dir_), std::vector<std::string>{}) << "a name was made up";
}

TEST_F(PlatformFiles, OurTemporariesLeftByKilledRunsGoWhenOld) {
  namespace fs = std::filesystem;
  // A user's own file of a name like ours (".calvor-settings") is never taken.
  const std::vector<std::string> names = {".calvor-0ld0ld00.tmp", ".calvor-y0ung000.tmp",
                                          ".calvor-0ld.tmp", ".calvor-settings", "x.tmp"};
  for (const std::string& n : names) testing::write_bytes(dir_ + "/" + n, kOld);
  const auto an_hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const char* n : {".calvor-0ld0ld00.tmp", ".calvor-0ld.tmp", ".calvor-settings", "x.tmp"})
    fs::last_write_time(fs::u8path(dir_ + "/" + n), an_hour_ago);
  // A write now and then looks for them (one in sixteen on average): a few hundred are sure to.
  for (int i = 0; i < 400 && testing::file_exists(dir_ + "/.calvor-0ld0ld00.tmp"); ++i)
    ASSERT_TRUE(round_trip(dir_ + "/out.wav", kNew));
  // Only the old file of exactly our naming goes; a young one may belong to a run in progress.
  EXPECT_EQ(testing::list_dir(dir_),
            (std::vector<std::string>{".calvor-0ld.tmp", ".calvor-settings", ".calvor-y0ung000.tmp",
                                      "out.wav", "x.tmp"}));
}

TEST_F(PlatformFiles, AReadOnlyTargetIsNotReplaced) {
  if (!CALVOR_ON_WINDOWS && geteuid() == 0) GTEST_SKIP() << "the superuser may write any file";
  const std::string path = dir_ + "/out.wav";
  testing::write_bytes(path, kOld);
  namespace fs = std::filesystem;
  fs::permissions(fs::u8path(path),
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  EXPECT_FALSE(write_file_atomically(path.c_str(), kNew.data(), kNew.size(), false));
  EXPECT_EQ(testing::read_bytes(path), kOld);
  EXPECT_EQ(testing::list_dir(dir_), std::vector<std::string>{"out.wav"});
  fs::permissions(fs::u8path(path), fs::perms::owner_write, fs::perm_options::add);
}

TEST_F(PlatformFiles, ATargetHeldOpenIsWaitedForAShortWhileThenLeftAlone) {
  const std::string path = dir_ + "/out.wav";
  testing::write_bytes(path, kOld);
  ExclusiveHold hold(path);
  if (!hold.held()) GTEST_SKIP() << "files cannot be held exclusively on this system";
  // Held throughout: the write gives up, the file stays as it was, no temporary is left.
  EXPECT_FALSE(write_file_atomically(path.c_str(), kNew.data(), kNew.size(), false));
  hold.release();
  EXPECT_EQ(testing::read_bytes(path), kOld);
  EXPECT_EQ(testing::list_dir(dir_), std::vector<std::string>{"out.wav"});

  // Released after a moment, as a reader does: the write waits for it and lands.
  ExclusiveHold again(path);
  ASSERT_TRUE(again.held());
  std::thread releaser([&again] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    again.release();
  });
  const bool written = write_file_atomically(path.c_str(), kNew.data(), kNew.size(), true);
  releaser.join();
  EXPECT_TRUE(written);
  EXPECT_EQ(testing::read_bytes(path), kNew);
  EXPECT_EQ(testing::list_dir(dir_), std::vector<std::string>{"out.wav"});
}

}  // namespace
}  // namespace calvor
