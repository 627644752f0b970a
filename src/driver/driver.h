// Calvor driver: the command-line entry that renders one note.
#pragma once

namespace calvor {

// Runs one note from the argument vector (argv[0] is the program name) and returns the process
// exit code: 0 success, 9 usage, -1 unreadable or not 16-bit sample, 99 no frequency table,
// 98 invalid parameter, 97 not enough samples.
int run_calvor(int argc, char** argv);

}  // namespace calvor
