#pragma once

namespace corvana::app {

// The process's start-up routine: puts logging, the recorder state, the shell and its facilities
// in place and runs the event loop. Answers the process's exit code.
int run(int argc, char** argv);

}  // namespace corvana::app
