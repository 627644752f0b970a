// The platform layer's own logic: text conversion, the environment lookup and the temporary
// naming, which every system shares.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/portable.h"

namespace calvor {
namespace {

TEST(Utf8Text, RoundTripsEveryPlane) {
  // ASCII, accented Latin, Japanese, Korean, and a character beyond U+FFFF (a surrogate pair
  // where wchar_t holds 16 bits).
  for (const std::string& s : {std::string("voice_a.wav"), std::string("\xc3\xa9t\xc3\xa9"),
                               std::string("\xe3\x81\x82\xe5\xa3\xb0"), std::string("\xea\xb0\x80"),
                               std::string("\xf0\x9f\x8e\xb5 note")}) {
    EXPECT_EQ(wide_to_utf8(utf8_to_wide(s)), s);
  }
  EXPECT_EQ(utf8_to_wide("\xe3\x81\x82"), std::wstring(1, static_cast<wchar_t>(0x3042)));
  EXPECT_EQ(utf8_to_wide("\xf0\x9f\x8e\xb5").size(), sizeof(wchar_t) == 2 ? 2u : 1u);
}

TEST(Utf8Text, InvalidSequencesBecomeReplacementCharacters) {
  const std::string replacement = "\xef\xbf\xbd";
  struct Case {
    const char* what;
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"stray continuation byte", "a\x80z", "a" + replacement + "z"},
      {"cut-off sequence", "a\xe3\x81", "a" + replacement},
      {"overlong form of '/'", "\xc0\xaf", replacement},
      {"encoded surrogate", "\xed\xa0\x80", replacement},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", replacement},
      {"byte that never starts a sequence", "\xff", replacement},
  };
  for (const Case& c : cases) EXPECT_EQ(wide_to_utf8(utf8_to_wide(c.in)), c.out) << c.what;
}

TEST(Environment, NamesMatchWithoutRegardToCase) {
  std::vector<std::string> block = {"PATH=/bin", "LoadModule=/x/prov.so", "loadmodules=no",
                                    "loadmodule=second"};
  std::vector<char*> env;
  for (std::string& e : block) env.push_back(&e[0]);
  env.push_back(nullptr);
  const char* v = environment_value(env.data(), "loadmodule");
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ(v, "/x/prov.so");  // the first match, not a longer name
  EXPECT_EQ(environment_value(env.data(), "loadmod"), nullptr);
  EXPECT_EQ(environment_value(env.data(), "HOME"), nullptr);
}

TEST(TemporaryNames, AreShortOfFixedLengthAndRecognised) {
  const std::string a = make_temporary_name(1);
  const std::string b = make_temporary_name(1);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.size(), 20u);
  EXPECT_TRUE(is_temporary_name(a.c_str()));
  EXPECT_TRUE(is_temporary_name(".calvor-abcd1234.tmp"));
  // A name a person might give a file of their own is never ours.
  for (const char* other :
       {".calvor-", ".calvor-abcdefg", ".calvor-abcdefghi", ".calvor-ABCDEFGH", ".calvor-settings",
        ".calvor-abcdefgh", ".calvor-abcdefgh.tm", ".calvor-abcdefgh.tmpx", ".calvor-abcdefg.tmp",
        ".calvor-abcdefgh.TMP", "x.calvor-abcdefgh.tmp", "out.wav"}) {
    EXPECT_FALSE(is_temporary_name(other)) << other;
  }
}

TEST(ProcessorLoad, RunnableCountOfTheLoadAverageText) {
  struct Case {
    const char* text;
    int want;
  };
  const Case cases[] = {
      {"0.52 0.58 0.59 3/1024 4321\n", 3},
      {"15.00 9.10 4.00 31/2000 1", 31},
      {"0.00 0.00 0.00 1/90 7", 1},
      {"0.52 0.58 0.59 /1024 4321", -1},
      {"0.52 0.58 3/1024 4321", -1},
      {"0.52 0.58 0.59 3", -1},
      {"", -1},
      {"0.52 0.58 0.59 99999999999/1 1", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(runnable_of_loadavg(c.text), c.want) << c.text;
  // The live reading: the caller is running, so at least it is counted where a count exists.
  const ProcessorLoad now = processor_load();
  EXPECT_EQ(now.usable, processor_count());
#if defined(__linux__)
  EXPECT_GE(now.runnable, 1);
#endif
}

}  // namespace
}  // namespace calvor
