// The DOS attribute word a file may carry in an extended attribute.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace zu {

// The hidden, system and archive bits of the entry `name` of the directory
// open on dirFd, from its user.DOSATTRIB extended attribute ("0x" and hex
// digits at the start of its value, as Samba and Wine write it); 0 when it
// carries none. Where the system has no call relative to a descriptor and
// /proc is missing, the entry is named by dirPath, the directory's physical
// path; nullopt when that is empty then. *pfUnsupported is set when the
// entry's file system keeps no such attributes. Safe from any thread.
std::optional<uint32_t> ReadDosAttrib(int dirFd, const char* name, std::string_view dirPath,
                                      bool* pfUnsupported = nullptr);

}  // namespace zu
