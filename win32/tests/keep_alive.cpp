// Does nothing for up to an hour. scripts/windows-tests keeps one running while the tests run:
// without a Windows process, Wine's session winds down when idle and the next program can stall
// for seconds while it starts again.
#include <windows.h>

int main() {
  Sleep(3600 * 1000);
  return 0;
}
