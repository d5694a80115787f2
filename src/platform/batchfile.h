// The batch file's services: a file of the run's own, created safely in a
// possibly shared directory, written completely, saved under the user's name
// by a rename. Every call returns NO_ERROR or a return code (oserror.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace zu {

struct FileIdentity {
  uint64_t idDevice = 0;
  uint64_t idInode = 0;
  bool Matches(uint64_t dev, uint64_t ino) const { return idInode != 0 && dev == idDevice && ino == idInode; }
};

// One open file the run writes.
class ScriptFile {
 public:
  virtual ~ScriptFile() = default;
  // Writes all the bytes at the end of the file. On a failure returns its
  // code, with *pcbWritten set to how many of the bytes reached the file.
  virtual uint32_t Write(std::string_view data, size_t* pcbWritten) = 0;
  virtual const std::string& Path() const = 0;
  virtual FileIdentity Identity() const = 0;
  // True when Path() still names this very file (nobody has replaced it).
  virtual bool PathStillNamesIt() const = 0;
  // Removes the file (its name) and closes it.
  virtual uint32_t Delete() = 0;
  // Writes the file's whole content to a new temporary file in the directory
  // of pszName, created with O_EXCL and O_NOFOLLOW and the permissions the
  // umask allows, and renames it over pszName: nothing is ever written through
  // a link, and on any failure pszName keeps what it held (the temporary is
  // removed). A name that is this file itself is refused.
  virtual uint32_t SaveAs(const char* pszName) = 0;
};

// The file services a run uses to make its batch file.
class ScriptFileHost {
 public:
  virtual ~ScriptFileHost() = default;
  // Creates DIR/PREFIX + a unique part + SUFFIX with O_CREAT|O_EXCL|O_NOFOLLOW,
  // mode 0600, and an exclusive lock kept until the file is deleted or closed.
  // The name is registered for removal when a signal ends the process.
  virtual uint32_t CreateUnique(std::string_view dir, std::string_view prefix, std::string_view suffix,
                                std::unique_ptr<ScriptFile>* pFile) = 0;
};

// Standard output as the file a job list is written to (J=-): it has no name
// and is neither deleted nor saved.
std::unique_ptr<ScriptFile> StandardOutputScriptFile();

class HostScriptFileHost final : public ScriptFileHost {
 public:
  // Where the unique part of each name CreateUnique tries comes from:
  // namePart when given, else letters and digits from the kernel's random
  // source (without one, the process id, the clock and a count of the calls
  // mixed).
  explicit HostScriptFileHost(std::function<std::string()> namePart = {}) : namePart_(std::move(namePart)) {}
  uint32_t CreateUnique(std::string_view dir, std::string_view prefix, std::string_view suffix,
                        std::unique_ptr<ScriptFile>* pFile) override;

 private:
  std::function<std::string()> namePart_;
};

}  // namespace zu
