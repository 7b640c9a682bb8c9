#pragma once
// Child processes for tests: a program run to its end with a few variables of its own, its
// output and how it ended. The child inherits the test process's private folders.
#include <string>
#include <utility>
#include <vector>

namespace tesk::testing {

struct ProcessResult {
  bool exited = false;  // ended by exit or a return from main
  int status = -1;      // its exit status, when it exited
  int signal = 0;       // the signal that ended it otherwise
  std::string output;   // standard output and error, interleaved
};

// Runs argv[0] with the environment of this process plus `variables` (set or replaced) and
// waits for it to end.
ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::vector<std::pair<std::string, std::string>>& variables = {});

}  // namespace tesk::testing
