// Calvor driver: the command line's edge. Arguments and environment in, the note's request built,
// its outcome printed and turned into the exit code; the work itself is the core's (core/core.h).
#pragma once

namespace calvor {

// Runs one note from the argument vector (argv[0] is the program name) and returns the process
// exit code of its outcome (command_line_exit_code): 0 success, 9 usage, -1 unreadable or refused
// sample or output file not written, 99 no frequency table, 98 invalid parameter, 97 not enough
// samples, 96 not enough memory, 95 internal error.
int run_calvor(int argc, char** argv);

}  // namespace calvor
