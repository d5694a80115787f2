// Inside the host layer: how a directory's listing is read and how each of
// its entries is judged, the same for the search that lists the directory
// and for the threads that read directories ahead of it.
#pragma once
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/oserror.h"
#include "platform/wildcard.h"

namespace zu {

// What a search asks of the entries it lists. A listing read ahead serves
// only a search that asks the same.
struct SearchRules {
  WildcardMatcher wildcard;            // the pattern
  uint32_t mask = 0;                   // the attribute bits, MUST_HAVE_DIRECTORY, FIND_DEFER_EXTENDED
  uint32_t entryMask = 0;              // what the entries' own bits are held against
  uint32_t dates = 0;                  // the FIND_NO_*_DATE bits: the dates left as zero words
  bool fDeferBits = false;             // the extended attribute is read when an entry is completed
  bool fBitsAhead = false;             // ... but may be read ahead with the description
  bool fSubdirs = false;               // the subdirectories the walk enters are gathered
  bool fDirKinds = false;              // only entries that may be directories are admitted
  const NameFilter* pNames = nullptr;  // the caller's name test, applied before describing
  bool operator==(const SearchRules&) const = default;

  static SearchRules FromMask(std::string_view pattern, uint32_t ulAttrMask, const NameFilter* pNames = nullptr);
  bool DirectoriesOnly() const { return (mask & MUST_HAVE_DIRECTORY) != 0; }
};

inline bool IsDotsName(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// What is known of one listed entry once it has been judged: whether the
// listing's tests (name, the bits its name and type give) let it through,
// its description then, whether it is a subdirectory the walk may enter, and
// the bits of its extended attribute where they were read.
struct EntryVerdict {
  bool fNameFits = false;   // its name fits the pattern, the mask's hidden bit and the name test
  bool fAdmitted = false;   // the listing lets it through (its type too)
  bool fDescribed = false;  // its statx succeeded
  bool fDirectory = false;  // it is (or, a link, stands for) a directory
  int err = 0;              // why it could not be described (0: it was not asked)
  bool fSubdir = false;     // a real subdirectory the walk may enter, by name and type
  int32_t bits = -1;        // the extended attribute's bits, -1 when not read
  // The description, valid only where fDescribed. Left unset otherwise: a
  // verdict is made for every listed entry, and clearing 256 bytes for each
  // cost more than the rest of the judging.
  struct statx stx;
};

// Judges one listed entry of the directory open on dirFd (dirPath its
// physical path): the listing's tests, the description of an entry they let
// through, and, with rules.fSubdirs, whether it is a subdirectory the walk
// may enter. The attribute bits are read for such a subdirectory, and, with
// fEntryBits, for an entry whose own bits do not already exclude it. Safe
// from any thread.
EntryVerdict JudgeEntry(const SearchRules& rules, int dirFd, std::string_view dirPath, const char* name,
                        unsigned char dtype, bool fEntryBits);

// Whether the entry is a real subdirectory (never a link to one) that the
// walk may enter by its name: never "." or "..", a dot name only when the
// mask holds the hidden bit. DT_UNKNOWN is settled by a statx.
bool IsSubdirectory(const SearchRules& rules, int dirFd, const char* name, unsigned char dtype);

// Whether the bits exclude an entry from a search with this mask (hidden,
// system and directory entries only with their bit in it).
bool ExcludedByMask(uint32_t attr, uint32_t mask);
// The bits of a subdirectory that keep the walk out of it.
bool SubdirectoryExcluded(uint32_t bits, uint32_t mask);

// The size of one piece of a listing read at once (the C library's readdir
// buffer).
inline constexpr size_t LISTING_PIECE_SIZE = 32768;
// One getdents64 read of a piece: its byte count, 0 at the end, -1 with
// errno on a failure.
ssize_t ReadListingPiece(int fd, char* buf, size_t size);

// Opens the subdirectory name of the directory open on parentFd (AT_FDCWD:
// the current one) for listing, never through a symbolic link.
int OpenSubdirectory(int parentFd, const char* name);
// The return code for a directory that could not be opened.
uint32_t CodeForOpenError(int err);

// A directory read ahead: its listing in pieces, the verdicts on the entries
// of each that are admitted or subdirectories, and the descriptor to go on
// reading from when it was too long to be read whole.
struct Listing {
  struct Piece {
    std::unique_ptr<char[]> buf;
    size_t len = 0;
    std::vector<std::pair<size_t, EntryVerdict>> verdicts;  // by offset in the piece, in order
  };
  int fd = -1;
  uint32_t rcOpen = NO_ERROR;
  uint32_t rcRead = NO_ERROR;
  uint64_t cChildrenBefore = 0;  // the child processes started when its reading began
  bool fComplete = false;
  std::vector<Piece> pieces;

  Listing() = default;
  Listing(const Listing&) = delete;
  Listing& operator=(const Listing&) = delete;
  ~Listing();
};

}  // namespace zu
