// The floor for a C++ program's start-up: a statically linked hello-world
// (no shared libraries to load, libstdc++'s own set-up included), timed by
// startup_bench beside /bin/true and korvane.
#include <iostream>

int main() { std::cout << "Hello, world!\n"; }
