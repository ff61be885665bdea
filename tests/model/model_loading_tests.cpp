// Loading the 3D library when it is absent, planted in the current directory, or incomplete.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "common/error_text.h"
#include "model/a3d_binding.h"

namespace {

#if defined(LOADING_CASE_MISSING)

// Runs a function with the current directory set to a fresh temporary folder.
class InTemporaryFolder : public ::testing::Test {
 protected:
  // The folder is created with a unique name under /tmp and made the current directory; the
  // previous directory is saved so TearDown can return to it.
  void SetUp() override {
    char templ[] = "/tmp/tessiva-load-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    oldCwd_ = cwd;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }
  void TearDown() override {
    EXPECT_EQ(chdir(oldCwd_.c_str()), 0);
    // The planted library is removed before rmdir, which only removes an empty folder.
    std::remove((dir_ + "/A3DLIB.dll").c_str());
    rmdir(dir_.c_str());
  }
  std::string dir_, oldCwd_;
};

TEST_F(InTemporaryFolder, MissingLibraryFailsWithTheLoadMessage) {
  gErrorText = "";
  EXPECT_EQ(LoadA3DLibrary(), nullptr);
  EXPECT_EQ(std::string(gErrorText), "Unable to load Acrobat 3D Library (A3DLIB.DLL)");
}

// A copy of the test library in the current directory must not be picked up by LoadA3DLibrary.
TEST_F(InTemporaryFolder, LibraryPlantedInTheCurrentDirectoryIsNotLoaded) {
  {
    std::ifstream in(FAKE_A3DLIB_FILE, std::ios::binary);
    std::ofstream out("A3DLIB.dll", std::ios::binary);
    ASSERT_TRUE(in && out);
    out << in.rdbuf();
  }
  gErrorText = "";
  HMODULE m = LoadA3DLibrary();
  EXPECT_EQ(m, nullptr) << "a library in the current directory was loaded";
  if (m) UnloadA3DLibrary(m);
  EXPECT_EQ(std::string(gErrorText), "Unable to load Acrobat 3D Library (A3DLIB.DLL)");

  // Not through a relative LD_LIBRARY_PATH entry either.
  const char* old = std::getenv("LD_LIBRARY_PATH");
  std::string saved = old ? old : "";
  // The path is given an empty entry and ".", both of which name the current directory.
  setenv("LD_LIBRARY_PATH", ":.", 1);
  HMODULE viaPath = LoadLibraryExA("A3DLIB.dll", nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  EXPECT_EQ(viaPath, nullptr);
  if (viaPath) FreeLibrary(viaPath);
  // Restores the variable, or unsets it if it was unset before, so later tests in the process are
  // unaffected.
  if (old) setenv("LD_LIBRARY_PATH", saved.c_str(), 1); else unsetenv("LD_LIBRARY_PATH");
}

#elif defined(LOADING_CASE_PARTIAL)

// Built against a library that lacks A3DTess3DGet: the load must fail and name the first missing
// operation.
TEST(PartialLibrary, LibraryLackingANeededOperationIsRefusedByName) {
  gErrorText = "";
  HMODULE m = LoadA3DLibrary();
  EXPECT_EQ(m, nullptr);
  if (m) UnloadA3DLibrary(m);
  EXPECT_EQ(std::string(gErrorText), "Incompatible Acrobat 3D Library [Missing A3DTess3DGet]");
}

#endif

}  // namespace
