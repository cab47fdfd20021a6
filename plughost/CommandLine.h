// plughost's command line.
#pragma once

// plughost's command line, once: the subcommand it names, run to its end; its exit status.
int RunCommandLine(int argc, char** argv);
