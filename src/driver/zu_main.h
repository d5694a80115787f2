// The run driver: the option loop, the run sequence and the per-file dispatch.
#pragma once

namespace zu {

class Clock;
class ErrorStreamHost;
class FileSystem;
class Keyboard;
class ProcessLauncher;
class RecordInput;
class ScriptFileHost;
class SystemInfo;

// The services a run works with; the host's in zu itself, fakes in tests.
struct Services {
  const Clock& clock;
  Keyboard& keyboard;
  ProcessLauncher& launcher;
  FileSystem& fs;
  RecordInput& input;
  ErrorStreamHost& errorHost;
  ScriptFileHost& files;
  SystemInfo& sysinfo;
};

// The whole program with the host's services; its result is the process's
// exit status.
int ZuMain(int argc, char** argv);

// One run with the given services. Its result is the exit status: 0, 1,
// 255, or 128 + N when a command's end (or the loss of standard output's
// reader) stopped the run with signal N, which ZuMain then ends with.
int RunZu(int argc, char** argv, Services& services);

}  // namespace zu
