// ShellExecuteA for documents: the desktop's opener, run directly (never through a shell, so
// no character of the file name is interpreted), waited for, and judged by its exit status.
#include <windows.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

extern char** environ;

namespace {

HINSTANCE ShellResult(INT_PTR code) { return reinterpret_cast<HINSTANCE>(code); }

const INT_PTR kOpened = 42;  // any value above 32 means success

}  // namespace

extern "C" HINSTANCE ShellExecuteA(HWND /*owner*/, LPCSTR verb, LPCSTR file,
                                   LPCSTR /*parameters*/, LPCSTR /*directory*/,
                                   int /*showCommand*/) {
  if (file == nullptr || *file == '\0') return ShellResult(SE_ERR_FNF);
  if (verb != nullptr && std::strcmp(verb, "open") != 0) return ShellResult(SE_ERR_NOASSOC);

  struct stat st;
  if (stat(file, &st) != 0) {
    return ShellResult(errno == EACCES ? SE_ERR_ACCESSDENIED : SE_ERR_FNF);
  }
  if (!S_ISREG(st.st_mode)) return ShellResult(SE_ERR_NOASSOC);
  if (access(file, R_OK) != 0) return ShellResult(SE_ERR_ACCESSDENIED);

  const char* opener = std::getenv("TESSIVA_SHELL_OPENER");
  if (opener == nullptr || *opener == '\0') opener = "xdg-open";

  // A file name that starts with '-' would read as an option to the opener.
  std::string target(file);
  if (target[0] == '-') target = "./" + target;

  std::string program(opener);
  char* argv[] = {&program[0], &target[0], nullptr};
  pid_t child = 0;
  if (posix_spawnp(&child, opener, nullptr, nullptr, argv, environ) != 0) {
    return ShellResult(SE_ERR_NOASSOC);
  }
  int status = 0;
  pid_t waited;
  do {
    waited = waitpid(child, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return ShellResult(SE_ERR_NOASSOC);
  }
  return ShellResult(kOpened);
}
