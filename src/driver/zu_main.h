// The run driver: the option loop, the run sequence and the per-file dispatch.
#pragma once

namespace zu {

class Clock;
class Directories;
class Environment;
class FileSystem;
class Keyboard;
class ProcessLauncher;
class RecordInput;
class Reporter;
class ScriptFileHost;
class StandardStreams;
class SystemInfo;

// The services a run works with; the host's in zu itself, fakes in tests.
struct Services {
  const Clock& clock;
  Keyboard& keyboard;
  ProcessLauncher& launcher;
  FileSystem& fs;
  RecordInput& input;
  Reporter& reporter;        // every line zu writes about the run
  StandardStreams& streams;  // what the reporter, the help text and the jobs write to
  ScriptFileHost& files;
  SystemInfo& sysinfo;
  const Environment& env;
  Directories& dirs;  // the start directory, held
};

// The whole program with the host's services; its result is the process's
// exit status.
int ZuMain(int argc, char** argv);

// One run with the given services. Its result is the exit status: 0, 1,
// 255, the return code of a failing call on the batch file's path, or
// 128 + N when a command's end (or the loss of standard output's reader)
// stopped the run with signal N; *pnStopSignal (when given) is N then, else
// 0, and ZuMain ends with that signal.
int RunZu(int argc, char** argv, Services& services, int* pnStopSignal = nullptr);

}  // namespace zu
