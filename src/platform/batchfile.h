// The batch file's services: a file of the run's own, created safely in a
// possibly shared directory, written completely, saved under the user's name
// by a rename or written into the device it names. Every call returns
// NO_ERROR or a return code (oserror.h).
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
  // The descriptor the file is open on (read and write), so that the shell
  // that runs it reads exactly what was written; -1 when there is none.
  virtual int Descriptor() const = 0;
  // What was added to the file behind everything Write put there (by the
  // shell that ran it, through Descriptor()), at most cbMax bytes.
  virtual uint32_t ReadAppended(size_t cbMax, std::string* pText) = 0;
  // Removes the file (its name) and closes it.
  virtual uint32_t Delete() = 0;
  // Puts the file's whole content under pszName:
  //  - a character device, FIFO or socket (or a link to one that belongs to
  //    this user or to root) is opened and written into, never replaced;
  //  - a name that leads to the file or device standard output or standard
  //    error is open on (/dev/stdout, /dev/fd/2) is written through that
  //    stream;
  //  - anything else is written to a new temporary file in the directory of
  //    pszName, created with O_EXCL and O_NOFOLLOW, and renamed over the
  //    name: nothing is written through a link, and on any failure the name
  //    keeps what it held (the temporary is removed). A regular file that is
  //    replaced keeps its permission bits, and its owner and group where the
  //    process may set them; a new file gets the permissions the umask
  //    allows.
  // The batch file itself, a directory and a block device are refused.
  virtual uint32_t SaveAs(const char* pszName) = 0;
  // Writes the file's whole content to standard output (after what the
  // stream holds).
  virtual uint32_t CopyToStandardOutput() = 0;
};

// The file services a run uses to make its batch file.
class ScriptFileHost {
 public:
  virtual ~ScriptFileHost() = default;
  // Creates DIR/PREFIX + a unique part + SUFFIX with O_CREAT|O_EXCL|O_NOFOLLOW,
  // mode 0600, and an exclusive lock kept until the file is deleted or closed.
  // The name is registered for removal when a signal ends the process. A
  // directory that others may write without the sticky bit is refused
  // (ERROR_ACCESS_DENIED).
  virtual uint32_t CreateUnique(std::string_view dir, std::string_view prefix, std::string_view suffix,
                                std::unique_ptr<ScriptFile>* pFile) = 0;
  // True when users other than this one (root aside) may create, remove or
  // rename entries of dir: it has no sticky bit and its group or everyone
  // may write it, or another user owns it and may write it.
  virtual bool OthersMayReplaceFilesIn(std::string_view dir) const {
    (void)dir;
    return false;
  }
  // Standard output as the file a job list is written to (J=-): it has no
  // name and is neither deleted nor saved.
  virtual std::unique_ptr<ScriptFile> StandardOutputFile() = 0;
};

class HostScriptFileHost final : public ScriptFileHost {
 public:
  // Where the unique part of each name CreateUnique tries comes from:
  // namePart when given, else letters and digits from the kernel's random
  // source (without one, the process id, the clock and a count of the calls
  // mixed).
  explicit HostScriptFileHost(std::function<std::string()> namePart = {}) : namePart_(std::move(namePart)) {}
  uint32_t CreateUnique(std::string_view dir, std::string_view prefix, std::string_view suffix,
                        std::unique_ptr<ScriptFile>* pFile) override;
  bool OthersMayReplaceFilesIn(std::string_view dir) const override;
  std::unique_ptr<ScriptFile> StandardOutputFile() override;

 private:
  std::function<std::string()> namePart_;
};

}  // namespace zu
