// Return codes of failing system calls, their messages, and the services the
// error stream needs from the host.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

namespace zu {

// Return codes, as the original platform numbered them. Every code is below
// 256: a code becomes the exit status when a call on the batch file fails.
inline constexpr uint32_t NO_ERROR = 0;
inline constexpr uint32_t ERROR_FILE_NOT_FOUND = 2;
inline constexpr uint32_t ERROR_PATH_NOT_FOUND = 3;
inline constexpr uint32_t ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr uint32_t ERROR_ACCESS_DENIED = 5;
inline constexpr uint32_t ERROR_INVALID_HANDLE = 6;
inline constexpr uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr uint32_t ERROR_NOT_SAME_DEVICE = 17;
inline constexpr uint32_t ERROR_NO_MORE_FILES = 18;
inline constexpr uint32_t ERROR_WRITE_PROTECT = 19;
inline constexpr uint32_t ERROR_WRITE_FAULT = 29;
inline constexpr uint32_t ERROR_GEN_FAILURE = 31;
inline constexpr uint32_t ERROR_SHARING_VIOLATION = 32;
inline constexpr uint32_t ERROR_NOT_SUPPORTED = 50;
inline constexpr uint32_t ERROR_FILE_EXISTS = 80;
inline constexpr uint32_t ERROR_INVALID_PARAMETER = 87;
inline constexpr uint32_t ERROR_DISK_FULL = 112;
inline constexpr uint32_t ERROR_DIR_NOT_EMPTY = 145;
inline constexpr uint32_t ERROR_FILENAME_EXCED_RANGE = 206;

// Maps an errno value to a return code (general failure when none fits).
uint32_t ReturnCodeFromErrno(int err);

// One line: "SYS" and the code in four digits, ": ", the host's description,
// and a line end.
std::string SystemMessageText(uint32_t ulRc);

// The description of a code alone ("Permission denied"), for messages that
// name a path and a reason.
std::string ReasonText(uint32_t ulRc);

// What the error stream needs from the host.
class ErrorStreamHost {
 public:
  virtual ~ErrorStreamHost() = default;
  // True when the process has no controlling terminal.
  virtual bool IsDetached() const = 0;
  // The console device the stream is opened on when there is a terminal.
  virtual const char* ConsoleDevice() const = 0;
  // Opens pszName for writing in no-replace mode: a file is created and the
  // open fails when it exists; a terminal, other device or pipe is opened as
  // it is. nullptr on failure.
  virtual std::FILE* OpenNoReplace(const char* pszName) = 0;
};

class HostErrorStreamHost final : public ErrorStreamHost {
 public:
  bool IsDetached() const override;
  const char* ConsoleDevice() const override;
  std::FILE* OpenNoReplace(const char* pszName) override;
};

}  // namespace zu
