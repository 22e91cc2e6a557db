#pragma once
// The process's command line: --help and --version, the options that take
// a value (--replay, --digest, --shot, --export with its --from, --to,
// --size and --fps), the move into the data folder, and what the first
// plain argument names. The top level reads it once at start-up; main
// thread.

// --help and --version answer on standard output before a window, the log
// file, the configuration or an asset is touched, so they work without a
// display and from any folder; true when one was answered and the program
// ends. False for any other command line.
bool cmdline_answer_only(int argc, char** argv);
// Takes the options with a value out of argv, anywhere on the line, and
// returns the new argc; what remains keeps its order. Paths are made
// absolute here, before the move into the data folder. An option without
// its value ends the program with a message.
int cmdline_parse(int argc, char** argv);
// The assets are read relative to the working directory: moves there (see
// paths_data_dir), first making a map named relative to the caller's
// folder absolute so that it still opens.
void cmdline_enter_run_dir(int argc, char** argv);
// What the first plain argument names: a map file named as it is ("client
// maps/hills.vxl") as it is; anything else without its first character,
// the leading "-" (an empty argument has nothing to drop).
const char* cmdline_target(const char* argument);
// Opens the digest and starts the replay the options ask for (after init).
void cmdline_start(void);
// A replay was asked for: the first plain argument connects to nothing.
bool cmdline_replaying(void);
// --export was given: the program writes the video and ends.
bool cmdline_exporting(void);
// Writes the replay as the video --export names, without the frame loop,
// with its progress on standard error; the exit status says whether it
// was written.
int cmdline_export(void);
