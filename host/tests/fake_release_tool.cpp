// Stands in for a newer release in update tests: notes in its working folder that it started,
// then stays alive a while as a real program would. `--version` prints a version of its own.
#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <thread>

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    std::cout << "Kivo 9.9.9\n";
    return 0;
  }
  std::ofstream("fake-release.started") << "started\n";
  std::this_thread::sleep_for(std::chrono::seconds(3));
  return 0;
}
