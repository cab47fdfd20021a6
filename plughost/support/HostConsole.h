// The console plughost runs in: whether its error stream is a terminal, Ctrl-C, and a standard
// output that carries bytes exactly as written.
#pragma once

#include <csignal>

#include "HostCore.h"

namespace plughost {

bool ErrorStreamIsTerminal();
// The first Ctrl-C sets *flag to 1 and nothing else; a second one ends the program as usual.
void CatchInterrupt(volatile std::sig_atomic_t* flag);
// No line-end translation on standard output (Windows turns "\n" into "\r\n" by default).
PLUGHOST_API void UseBinaryStandardOutput();

}  // namespace plughost
