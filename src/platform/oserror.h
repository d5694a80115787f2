// Return codes of failing system calls, their messages, and the error stream's
// file services.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

namespace zu {

// Return codes, as the original platform numbered them.
inline constexpr uint32_t ERROR_FILE_NOT_FOUND = 2;
inline constexpr uint32_t ERROR_PATH_NOT_FOUND = 3;
inline constexpr uint32_t ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr uint32_t ERROR_ACCESS_DENIED = 5;
inline constexpr uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr uint32_t ERROR_WRITE_FAULT = 29;
inline constexpr uint32_t ERROR_GEN_FAILURE = 31;
inline constexpr uint32_t ERROR_SHARING_VIOLATION = 32;
inline constexpr uint32_t ERROR_FILE_EXISTS = 80;
inline constexpr uint32_t ERROR_INVALID_PARAMETER = 87;
inline constexpr uint32_t ERROR_DISK_FULL = 112;
inline constexpr uint32_t ERROR_FILENAME_EXCED_RANGE = 206;

// Maps an errno value to a return code below 256 (general failure otherwise).
uint32_t ReturnCodeFromErrno(int err);

// One line: "SYS" and the code in four digits, ": ", the host's description,
// and a line end.
std::string SystemMessageText(uint32_t ulRc);

// True when the process has no controlling terminal.
bool IsDetached();

// The detached error file: the root of the host's only drive.
inline constexpr const char* DETACHED_ERROR_FILE = "/DETACHED.ERR";

// Opens pszName for writing in no-replace mode: a file is created and the open
// fails when it exists; a terminal or other device is opened as it is.
// Returns nullptr on failure.
std::FILE* OpenNoReplace(const char* pszName);

}  // namespace zu
