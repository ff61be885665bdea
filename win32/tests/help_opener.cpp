// Stands in for the help viewer in the Help tests: appends the path it is asked to open, one a
// line, to the log file named first, and shows nothing.
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::FILE* log = std::fopen(argv[1], "ab");
  if (log == nullptr) return 1;
  std::fprintf(log, "%s\n", argv[2]);
  return std::fclose(log) == 0 ? 0 : 1;
}
