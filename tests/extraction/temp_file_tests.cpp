// The temporary-file rules of the C-runtime stand-in that the reading pass uses: where "temp"
// points (any spelling, then TMPDIR, then /tmp), backslashes as folder separators, and files
// created for writing safely in a shared folder.
#include <gtest/gtest.h>

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "test_pdf.h"

#include <win_crt.h>

// The process environment, walked in SetUp because getenv cannot list which spellings of a name
// are present.
extern char** environ;

namespace {

// Removes every variable that could answer for "temp", and puts them back afterwards.
class TempVariables : public ::testing::Test {
 protected:
  // Saves every variable named temp or tmp in any case, or exactly TMPDIR, under its exact
  // spelling, then unsets them all, so each case starts with none of them set.
  void SetUp() override {
    for (char** e = environ; *e != nullptr; ++e) {
      std::string entry(*e);
      // The name is the text before the first '='. The value saved below is everything after that
      // '='.
      std::string name = entry.substr(0, entry.find('='));
      if (strcasecmp(name.c_str(), "temp") == 0 || strcasecmp(name.c_str(), "tmp") == 0 ||
          name == "TMPDIR") {
        saved_[name] = entry.substr(name.size() + 1);
      }
    }
    // Unsetting happens after the walk because unsetenv changes the array being walked.
    for (const auto& v : saved_) unsetenv(v.first.c_str());
  }
  // Clears the six spellings the cases can set, then puts back the saved values under their own
  // spellings. The loop below also calls it between cases.
  void TearDown() override {
    for (const char* name : {"temp", "TEMP", "Temp", "tmp", "TMP", "TMPDIR"}) unsetenv(name);
    for (const auto& v : saved_) setenv(v.first.c_str(), v.second.c_str(), 1);
  }
  // Exact variable name to value. Repeated SetUp calls overwrite the same keys, so refilling it
  // between cases adds no duplicates.
  std::map<std::string, std::string> saved_;
};

TEST_F(TempVariables, TempIsFoundInAnySpellingThenTMPDIRThenTmp) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> set;
    const char* expected;
  };
  const Case cases[] = {
      {"lower case", {{"temp", "/a"}}, "/a"},
      {"upper case, as Windows sets it", {{"TEMP", "/b"}}, "/b"},
      {"mixed case", {{"Temp", "/c"}}, "/c"},
      {"exact spelling wins", {{"TEMP", "/upper"}, {"temp", "/lower"}}, "/lower"},
      {"an empty value counts as unset", {{"temp", ""}, {"TEMP", "/d"}}, "/d"},
      {"TMPDIR when no temp", {{"TMPDIR", "/e"}}, "/e"},
      {"temp before TMPDIR", {{"TMPDIR", "/e"}, {"TEMP", "/f"}}, "/f"},
      {"nothing set", {}, "/tmp"},
  };
  // Each case runs TearDown then SetUp, so variables set by the previous case are gone. The first
  // TearDown restores what the fixture's SetUp removed, and SetUp then removes it again.
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    for (const auto& v : c.set) setenv(v.first, v.second, 1);
    // Only the lower-case name is asked for. With TEMP=/upper and temp=/lower, the exact spelling
    // answers /lower. With temp="" and TEMP=/d, the empty value is skipped and /d answers.
    const char* value = getenv("temp");
    ASSERT_NE(value, nullptr) << c.what;
    EXPECT_STREQ(value, c.expected) << c.what;
  }
  EXPECT_EQ(getenv("TESSIVA_NO_SUCH_VARIABLE"), nullptr) << "other names have no fallback";
}

TEST(WindowsFileCalls, WritingCreatesAnOwnerOnlyFileThroughBackslashPaths) {
  testpdf::TempFolder folder;
  ASSERT_EQ(mkdir(folder.File("sub").c_str(), 0700), 0);
  const std::string windowsPath = folder.path() + "\\sub\\ZEPTemp.prc";
  const std::string linuxPath = folder.File("sub/ZEPTemp.prc");
  // With the mask at zero, a 0600 result can only come from the open call itself; the old mask
  // goes back at once for later tests.
  mode_t oldMask = umask(0);
  FILE* f = fopen(windowsPath.c_str(), "wb");
  umask(oldMask);
  ASSERT_NE(f, nullptr) << "a backslash must separate folders";
  fwrite("abc", 1, 3, f);
  fclose(f);
  EXPECT_EQ(testpdf::ReadFile(linuxPath), "abc");
  struct stat st;
  ASSERT_EQ(stat(linuxPath.c_str(), &st), 0);
  // Masking with 0777 drops the file-type bits from st_mode.
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "readable by its owner only, whatever the umask";

  // An existing file of one's own, open to others: narrowed and truncated.
  chmod(linuxPath.c_str(), 0644);
  // The file now exists and is open to others. Opening it for writing again must truncate it and
  // narrow it back to 0600.
  f = fopen(windowsPath.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fclose(f);
  ASSERT_EQ(stat(linuxPath.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0) << "the old content must be gone";
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  f = fopen(windowsPath.c_str(), "rb");
  EXPECT_NE(f, nullptr) << "reading goes through the same path rules";
  if (f != nullptr) fclose(f);
  EXPECT_EQ(_unlink(windowsPath.c_str()), 0);
  EXPECT_NE(stat(linuxPath.c_str(), &st), 0) << "_unlink left the file";
  // The file is already gone, so the same call now has to report failure.
  EXPECT_NE(_unlink(windowsPath.c_str()), 0) << "deleting a missing file must fail";
}

TEST(WindowsFileCalls, WritingRefusesLinksAndSpecialFiles) {
  testpdf::TempFolder folder;
  const std::string at = folder.File("ZEPTemp.prc");
  const std::string victim = folder.File("victim");
  struct Case {
    const char* what;
    int (*plant)(const std::string& at, const std::string& victim);
  };
  const Case cases[] = {
      {"symbolic link", [](const std::string& a, const std::string& v) { return symlink(v.c_str(), a.c_str()); }},
      {"hard link", [](const std::string& a, const std::string& v) { return link(v.c_str(), a.c_str()); }},
      {"named pipe", [](const std::string& a, const std::string&) { return mkfifo(a.c_str(), 0600); }},
  };
  for (const Case& c : cases) {
    // The victim is rewritten each round, and it must exist before the hard link can be made.
    FILE* v = (std::fopen)(victim.c_str(), "w");  // the C library's own
    std::fputs("keep", v);
    std::fclose(v);
    ASSERT_EQ(c.plant(at, victim), 0) << c.what;
    EXPECT_EQ(fopen(at.c_str(), "wb"), nullptr) << c.what << " was opened for writing";
    EXPECT_EQ(testpdf::ReadFile(victim), "keep") << c.what;
    // This removes only the planted name, so the next case can plant at the same path; for the
    // hard link, the victim keeps its content.
    unlink(at.c_str());
  }
}

}  // namespace
