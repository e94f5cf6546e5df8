#include <cstdio>

int main() {
  std::fputs("korvane: command-line layer not built yet\n", stderr);
  return 1;
}
