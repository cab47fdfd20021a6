// Every status plughost ends with; --help and the README list them.
#pragma once

enum ExitStatus : int {
  ExitOk = 0,
  ExitPluginFailed = 1,  // the plug-in failed or was cancelled; in a batch, any file failed
  ExitUsage = 2,         // a bad command line, or an output that is the same file as an input
  ExitHostError = 3,     // the host failed: a file it could not read or write, or a fault in the plug-in
  ExitInterrupted = 130  // SIGINT (SIGTERM 143, SIGHUP 129): cancelled and cleaned up, then ended by the signal
};
