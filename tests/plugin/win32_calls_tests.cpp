// The Windows-call stand-in's module, resource, shell and path calls that the plug-in shell
// relies on: _splitpath, GetModuleHandleA / GetModuleFileNameA, resources registered by a
// module and loaded with LoadBitmapA, and ShellExecuteA through the desktop's opener.
#include <gtest/gtest.h>
#include <windows.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Each case starts all four buffers at "x", so a part expected to be "" shows that the call wrote
// a terminator. The cases cover a drive with no folder, a dot inside a folder name that must not
// start the extension, only the last dot starting the extension ("archive.tar" + ".gz"), a
// trailing separator that leaves name and extension empty, and the empty path.
TEST(SplitPath, SplitsDriveFolderNameAndExtension) {
  struct Case {
    const char* path;
    const char* drive;
    const char* dir;
    const char* fname;
    const char* ext;
  } cases[] = {
      {"C:\\Program Files\\Acrobat\\plug_ins\\Tessiva.api", "C:", "\\Program Files\\Acrobat\\plug_ins\\",
       "Tessiva", ".api"},
      {"/opt/tessiva/bin/plug_ins/Tessiva.api", "", "/opt/tessiva/bin/plug_ins/", "Tessiva", ".api"},
      {"Tessiva.api", "", "", "Tessiva", ".api"},
      {"C:Tessiva", "C:", "", "Tessiva", ""},
      {"/a.b/c", "", "/a.b/", "c", ""},
      {"/a/archive.tar.gz", "", "/a/", "archive.tar", ".gz"},
      {"/folder/", "", "/folder/", "", ""},
      {"", "", "", "", ""},
  };
  for (const Case& c : cases) {
    // These sizes come from the same _MAX_* constants the call assumes, so each buffer is exactly
    // as large as _splitpath may fill.
    char drive[_MAX_DRIVE] = "x", dir[_MAX_DIR] = "x", fname[_MAX_FNAME] = "x", ext[_MAX_EXT] = "x";
    _splitpath(c.path, drive, dir, fname, ext);
    EXPECT_STREQ(drive, c.drive) << c.path;
    EXPECT_STREQ(dir, c.dir) << c.path;
    EXPECT_STREQ(fname, c.fname) << c.path;
    EXPECT_STREQ(ext, c.ext) << c.path;
  }
  // Only the parts asked for are written.
  char dir[_MAX_DIR];
  // Null part pointers are skipped, so only the folder buffer is written; "C:" and "y.z" are split
  // off and not stored anywhere.
  _splitpath("C:\\x\\y.z", nullptr, dir, nullptr, nullptr);
  EXPECT_STREQ(dir, "\\x\\");
}

TEST(SplitPath, CutsAnOverlongFolderToItsBuffer) {
  // The folder part here is "/" + 400 'd' + "/", which is 402 characters and longer than _MAX_DIR.
  // The buffer has 16 extra '#' bytes past _MAX_DIR as a guard that any overrun would change.
  std::string path = "/" + std::string(400, 'd') + "/name.ext";
  std::vector<char> dir(_MAX_DIR + 16, '#');
  char fname[_MAX_FNAME], ext[_MAX_EXT];
  _splitpath(path.c_str(), nullptr, dir.data(), fname, ext);
  // The folder is cut to _MAX_DIR - 1 characters plus its terminator, so it exactly fills the size
  // the call assumes for the buffer.
  EXPECT_EQ(std::strlen(dir.data()), static_cast<size_t>(_MAX_DIR - 1));
  EXPECT_EQ(dir[_MAX_DIR], '#') << "_splitpath wrote past the folder buffer";
  EXPECT_STREQ(fname, "name");
  EXPECT_STREQ(ext, ".ext");
}

// The running program's absolute path, read from the /proc/self/exe link; the module calls below
// are checked against it.
std::string ProgramPath() { return fs::read_symlink("/proc/self/exe").string(); }

TEST(ModuleCalls, ModuleFileNamesAndHandles) {
  char path[MAX_PATH];
  // A null module means the program itself; the returned length leaves out the terminator, so it
  // equals the path's size.
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  EXPECT_EQ(std::string(path), ProgramPath());
  EXPECT_EQ(length, ProgramPath().size());

  // Too small a buffer: cut, terminated, and the buffer's size returned.
  char small[8];
  std::memset(small, '#', sizeof(small));
  // With 8 bytes, 7 path characters and a terminator are written and 8 is returned; a result equal
  // to the buffer size is what marks a cut, since a path that fits returns less.
  EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof(small)), sizeof(small));
  EXPECT_EQ(std::string(small), ProgramPath().substr(0, 7));
  // A zero-size buffer gets nothing written and the call returns 0.
  EXPECT_EQ(GetModuleFileNameA(nullptr, small, 0), 0u);

  // A loaded library by its file name, in any case, and its path.
  HMODULE library = GetModuleHandleA("libwin32calls.so");
  ASSERT_NE(library, nullptr);
  // Lookups ignore case and look only at the last path component, so all three names give the same
  // handle.
  EXPECT_EQ(GetModuleHandleA("LIBWIN32CALLS.SO"), library);
  EXPECT_EQ(GetModuleHandleA("/elsewhere/libwin32calls.so"), library)
      << "only the file name counts";
  ASSERT_GT(GetModuleFileNameA(library, path, MAX_PATH), 0u);
  // The library's path is returned absolute and ends in the same file name the lookup used.
  EXPECT_EQ(fs::path(path).filename(), "libwin32calls.so");
  EXPECT_TRUE(fs::path(path).is_absolute());

  EXPECT_EQ(GetModuleHandleA("Tessiva.api"), nullptr) << "no such module is loaded";
  // A name without a '.' is looked up as NAME.dll, so the plain library stem finds nothing.
  EXPECT_EQ(GetModuleHandleA("libwin32calls"), nullptr) << "a name without '.' means NAME.dll";
  // A null name gives the program's own module, as with GetModuleFileNameA above.
  EXPECT_NE(GetModuleHandleA(nullptr), nullptr);
  int notAModule = 0;
  // An address that is not a module handle gives 0 rather than a path.
  EXPECT_EQ(GetModuleFileNameA(reinterpret_cast<HMODULE>(&notAModule), path, MAX_PATH), 0u);
}

// A device-independent bitmap: header, palette, rows.
std::vector<unsigned char> Dib(int32_t width, int32_t height, uint16_t bits, uint32_t compression,
                               uint32_t coloursUsed, size_t pixelBytes) {
  // Fills a 40-byte header in little-endian order: header size at 0, width at 4, height at 8, one
  // plane at 12, bit count at 14, compression at 16 and colours used at 32. Every other field
  // stays zero.
  std::vector<unsigned char> dib(40, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) dib[at + static_cast<size_t>(i)] = static_cast<unsigned char>(v >> (8 * i));
  };
  put32(0, 40);
  put32(4, static_cast<uint32_t>(width));
  put32(8, static_cast<uint32_t>(height));
  dib[12] = 1;
  dib[14] = static_cast<unsigned char>(bits);
  put32(16, compression);
  put32(32, coloursUsed);
  // Each palette entry is 4 bytes: coloursUsed entries when that is set, otherwise 2^bits for
  // depths up to 8, and none above 8. For example, 4 bits with 0 colours gives 16 * 4 = 64 bytes.
  size_t palette = bits <= 8 ? (coloursUsed ? coloursUsed : (1u << bits)) * 4 : 0;
  dib.resize(40 + palette, 0);
  // Pixel bytes count up from 0 (wrapping at 256), so a test can tell which source row ended up
  // where.
  for (size_t i = 0; i < pixelBytes; ++i) dib.push_back(static_cast<unsigned char>(i));
  return dib;
}

// A 24-bit 1 x 1 bitmap cut to 39 bytes, one short of its 40-byte header.
std::vector<unsigned char> HeaderCutShort() {
  std::vector<unsigned char> dib = Dib(1, 1, 24, 0, 0, 4);
  dib.resize(39);
  return dib;
}

// Resources registered by this program: kept alive for the whole run, as a module's are.
std::vector<std::vector<unsigned char>> gResourceData;

// Copies the bitmap into gResourceData so its bytes outlive this call. It registers the copy under
// the key &gResourceData, which stands for the program's module here, and then loads it through
// the null (program) instance.
HBITMAP LoadRegistered(const std::vector<unsigned char>& dib, LPCSTR name) {
  gResourceData.push_back(dib);
  const std::vector<unsigned char>& data = gResourceData.back();
  EXPECT_TRUE(TessivaRegisterResource(&gResourceData, RT_BITMAP, name, data.data(),
                                      static_cast<DWORD>(data.size())));
  return LoadBitmapA(nullptr, name);
}

TEST(Resources, LoadBitmapAcceptsOnlyWellFormedUncompressedBitmaps) {
  gResourceData.reserve(64);  // registered data must not move
  // Row sizes are padded to 4 bytes. At 20 pixels and 4 bits a row is 10 bytes, padded to 12, and
  // 20 rows make 240 bytes, so 239 bytes is too short. A 3-entry palette at 1 bit exceeds the 2^1
  // = 2 entries that depth allows.
  struct Case {
    const char* what;
    std::vector<unsigned char> dib;
    bool loads;
  } cases[] = {
      {"20 x 20, 4 bits", Dib(20, 20, 4, 0, 0, 12 * 20), true},
      {"8 bits with a 3-colour palette", Dib(3, 2, 8, 0, 3, 4 * 2), true},
      {"24 bits", Dib(2, 2, 24, 0, 0, 8 * 2), true},
      {"pixels cut short", Dib(20, 20, 4, 0, 0, 12 * 20 - 1), false},
      {"run-length compressed", Dib(20, 20, 4, 2, 0, 12 * 20), false},
      {"3 bits per pixel", Dib(20, 20, 3, 0, 0, 12 * 20), false},
      {"no width", Dib(0, 20, 4, 0, 0, 12 * 20), false},
      {"palette larger than the bit depth allows", Dib(1, 1, 1, 0, 3, 4), false},
      {"header cut short", HeaderCutShort(), false},
  };
  // Each case registers under its own integer id from 500 on, so no registration replaces an
  // earlier one.
  int id = 500;
  for (const Case& c : cases) {
    HBITMAP bitmap = LoadRegistered(c.dib, MAKEINTRESOURCEA(id++));
    EXPECT_EQ(bitmap != nullptr, c.loads) << c.what;
    if (bitmap != nullptr) {
      // Each loaded bitmap is released so that no handle outlives its case.
      EXPECT_TRUE(DeleteObject(bitmap)) << c.what;
    }
  }
}

TEST(Resources, BitmapsKeepTheirFormatAndRowsBottomFirst) {
  gResourceData.reserve(64);
  // Top-down: negative height. Row 0 (top) holds bytes 0..3, row 1 bytes 4..7.
  HBITMAP bitmap = LoadRegistered(Dib(1, -2, 24, 0, 0, 8), MAKEINTRESOURCEA(600));
  ASSERT_NE(bitmap, nullptr);
  BITMAP info{};
  // GetObjectA fills only a buffer that holds a whole BITMAP; one byte short gives 0.
  EXPECT_EQ(GetObjectA(bitmap, sizeof(info) - 1, &info), 0) << "buffer too small accepted";
  ASSERT_EQ(GetObjectA(bitmap, sizeof(info), &info), static_cast<int>(sizeof(info)));
  EXPECT_EQ(info.bmWidth, 1);
  // The height is reported as 2, positive, although the header gave -2.
  EXPECT_EQ(info.bmHeight, 2);
  EXPECT_EQ(info.bmBitsPixel, 24);
  // One pixel at 24 bits is 3 bytes, padded to a row of 4.
  EXPECT_EQ(info.bmWidthBytes, 4);
  const unsigned char* bits = static_cast<const unsigned char*>(info.bmBits);
  // Once the rows are stored bottom first, the source's row 1 (bytes 4..7) comes first, so bits[0]
  // is 4, and bits[4] starts the former top row, byte 0.
  EXPECT_EQ(bits[0], 4) << "a top-down bitmap's bottom row must come first";
  EXPECT_EQ(bits[4], 0);

  // Named resources are found by name, ignoring case; other modules' and unknown names not.
  HBITMAP named = LoadRegistered(Dib(1, 1, 24, 0, 0, 4), "Toolbar");
  ASSERT_NE(named, nullptr);
  // A second load of the same name gives a handle of its own, which is deleted separately below.
  HBITMAP again = LoadBitmapA(nullptr, "TOOLBAR");
  EXPECT_NE(again, nullptr);
  EXPECT_EQ(LoadBitmapA(nullptr, "Other"), nullptr);
  // Resources registered under the program are not visible through the library's module handle.
  EXPECT_EQ(LoadBitmapA(reinterpret_cast<HINSTANCE>(GetModuleHandleA("libwin32calls.so")),
                        MAKEINTRESOURCEA(600)),
            nullptr)
      << "a resource of the program was found in another module";

  EXPECT_TRUE(DeleteObject(bitmap));
  EXPECT_FALSE(DeleteObject(bitmap)) << "a bitmap deleted twice";
  EXPECT_EQ(GetObjectA(bitmap, sizeof(info), &info), 0) << "a deleted bitmap still described";
  DeleteObject(named);
  DeleteObject(again);

  // Unregistered: gone.
  TessivaUnregisterResources(&gResourceData);
  // After the program's resources are unregistered, id 600 no longer loads.
  EXPECT_EQ(LoadBitmapA(nullptr, MAKEINTRESOURCEA(600)), nullptr);
}

// A scratch folder with an opener that logs its arguments.
class ShellExecuteTest : public ::testing::Test {
 protected:
  fs::path folder_;
  fs::path log_;
  // Makes a unique scratch folder and writes a shell-script opener into it that appends each
  // argument as "[arg]" to opened.log. It makes the script runnable by its owner and points
  // TESSIVA_SHELL_OPENER at it, so ShellExecuteA hands files to this script.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tessiva-shell-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so the pattern must be a writable buffer, not a
    // literal.
    folder_ = ::mkdtemp(&pattern[0]);
    log_ = folder_ / "opened.log";
    fs::path opener = folder_ / "opener";
    std::ofstream(opener) << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done >> '"
                          << log_.string() << "'\n";
    fs::permissions(opener, fs::perms::owner_all);
    ::setenv("TESSIVA_SHELL_OPENER", opener.c_str(), 1);
  }
  // Unsets the variable so later tests see the default opener; errors while removing the folder
  // are ignored.
  void TearDown() override {
    ::unsetenv("TESSIVA_SHELL_OPENER");
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  // Returns the whole log; it is empty when the opener never ran, because the log file then does
  // not exist.
  std::string Opened() {
    std::ifstream in(log_);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  fs::path Touch(const std::string& name) {
    fs::path file = folder_ / name;
    std::ofstream(file) << "x";
    return file;
  }
  // As with ShellExecute, a result above 32 means success and 32 or less is an error code.
  static INT_PTR Open(const std::string& file, const char* verb = "open") {
    return reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, verb, file.c_str(), "", nullptr, SW_SHOW));
  }
};

TEST_F(ShellExecuteTest, OpensTheFileWithTheOpenerAndNoShell) {
  fs::path plain = Touch("Tessiva.chm");
  EXPECT_GT(Open(plain.string()), 32);
  // Characters a shell would act on reach the opener unchanged.
  fs::path odd = Touch("help $(touch injected); 'x' *.chm");
  EXPECT_GT(Open(odd.string()), 32);
  // Each name arrives as one bracketed argument, in call order, with its quotes, '$' and '*'
  // intact.
  EXPECT_EQ(Opened(), "[" + plain.string() + "][" + odd.string() + "]");
  EXPECT_FALSE(fs::exists(folder_ / "injected")) << "the file name went through a shell";
}

TEST_F(ShellExecuteTest, ReportsThirtyTwoOrLessWhenTheFileCannotBeOpened) {
  struct Case {
    const char* what;
    std::string file;
    const char* verb;
    const char* opener;  // null: the test's recording opener
    INT_PTR result;
  } cases[] = {
      {"missing file", (folder_ / "missing.chm").string(), "open", nullptr, SE_ERR_FNF},
      {"empty name", "", "open", nullptr, SE_ERR_FNF},
      {"a folder", folder_.string(), "open", nullptr, SE_ERR_NOASSOC},
      {"unknown verb", Touch("a.chm").string(), "print", nullptr, SE_ERR_NOASSOC},
      {"opener fails", Touch("b.chm").string(), "open", "/bin/false", SE_ERR_NOASSOC},
      {"no opener program", Touch("c.chm").string(), "open", "/nonexistent/opener", SE_ERR_NOASSOC},
  };
  // A changed opener stays set for later cases, which is why the two cases that change it come
  // last.
  for (const Case& c : cases) {
    if (c.opener != nullptr) ::setenv("TESSIVA_SHELL_OPENER", c.opener, 1);
    EXPECT_EQ(Open(c.file, c.verb), c.result) << c.what;
  }
  // No case may reach the recording opener; the failing cases use other openers or none.
  EXPECT_EQ(Opened(), "") << "the opener ran for a file it should not open";
}

TEST_F(ShellExecuteTest, ANameStartingWithADashIsNotReadAsAnOption) {
  Touch("-help.chm");
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof(cwd)), nullptr);
  // The relative name must be resolved in the scratch folder. The old directory is restored before
  // the result is checked, so a failed expectation does not leave the process inside a folder
  // TearDown deletes.
  ASSERT_EQ(::chdir(folder_.c_str()), 0);
  INT_PTR result = Open("-help.chm");
  ASSERT_EQ(::chdir(cwd), 0);
  EXPECT_GT(result, 32);
  // The opener receives "./-help.chm", a path that cannot be mistaken for an option.
  EXPECT_EQ(Opened(), "[./-help.chm]");
}

}  // namespace
