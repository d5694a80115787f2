// What changes while the run goes on; owned by the driver and lent to the
// parts that change it.
#pragma once
#include <cstdint>
#include <string>

#include "command/command_settings.h"
#include "platform/filesys.h"
#include "support/ask.h"

namespace zu {

class Keyboard;
class StandardStreams;

struct RunState {
  RunState(Keyboard& keyboard, StandardStreams& streams) : asker(keyboard, streams) {}

  uint64_t cFilesDone = 0;   // files (or input lines) whose command ran
  uint64_t cbBytesDone = 0;  // their sizes
  std::string startDirPath;  // the start directory's path
  DirectoryHandle startDir;  // and the directory itself
  Asker asker;               // the questions, with the sticky "all" answer
  CommandState command;      // the last prompt answer
};

}  // namespace zu
