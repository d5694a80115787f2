// Helpers of the directory-search tests: every entry of one search, their
// names, their order, one open search closed with the object, and the DOS
// attribute set on a file.
#pragma once
#include <sys/xattr.h>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/oserror.h"

namespace zutest {

using zu::FILEFINDBUF3;

// Every entry of one search, by name.
inline std::map<std::string, FILEFINDBUF3> Search(const std::string& dir, const std::string& pattern, uint32_t mask,
                                                  uint32_t* pFirstRc = nullptr, int baseFd = -1) {
  zu::HostFileSystem fs;
  std::map<std::string, FILEFINDBUF3> found;
  zu::DirSearch* hdir = nullptr;
  FILEFINDBUF3 buf;
  uint32_t rc = fs.DosFindFirst(dir, baseFd, pattern, mask, &hdir, &buf);
  if (pFirstRc != nullptr) *pFirstRc = rc;
  if (rc == zu::NO_ERROR || rc == zu::ERROR_NO_MORE_FILES) {
    EXPECT_NE(hdir, nullptr);
  }
  while (rc == zu::NO_ERROR) {
    EXPECT_EQ(found.count(buf.achName), 0u) << "returned twice: " << buf.achName;
    found[buf.achName] = buf;
    rc = fs.DosFindNext(hdir, &buf);
  }
  EXPECT_EQ(fs.DosFindNext(hdir, &buf), zu::ERROR_NO_MORE_FILES) << "the search does not stay at its end";
  fs.DosFindClose(hdir);
  return found;
}

inline std::set<std::string> Names(const std::map<std::string, FILEFINDBUF3>& found) {
  std::set<std::string> names;
  for (const auto& [name, buf] : found) names.insert(name);
  return names;
}

// The names of one search in the order it returns them.
inline std::vector<std::string> Order(const std::string& dir, const std::string& pattern, uint32_t mask) {
  zu::HostFileSystem fs;
  std::vector<std::string> names;
  FILEFINDBUF3 buf;
  zu::DirSearch* hdir = nullptr;
  for (uint32_t rc = fs.DosFindFirst(dir, -1, pattern, mask, &hdir, &buf); rc == zu::NO_ERROR;
       rc = fs.DosFindNext(hdir, &buf)) {
    names.push_back(buf.achName);
  }
  fs.DosFindClose(hdir);
  return names;
}

// One open search, closed with the object.
class OpenSearch {
 public:
  OpenSearch(zu::FileSystem& fs, std::string_view dir, int baseFd, std::string_view pattern, uint32_t mask) : fs_(fs) {
    rc_ = fs.DosFindFirst(dir, baseFd, pattern, mask, &hdir_, &entry_);
  }
  OpenSearch(zu::FileSystem& fs, zu::DirSearch* pParent, std::string_view name, std::string_view pattern, uint32_t mask)
      : fs_(fs) {
    rc_ = fs.FindFirstInSubdirectory(pParent, name, pattern, mask, &hdir_, &entry_);
  }
  ~OpenSearch() {
    if (hdir_ != nullptr) fs_.DosFindClose(hdir_);
  }
  OpenSearch(const OpenSearch&) = delete;
  OpenSearch& operator=(const OpenSearch&) = delete;
  zu::DirSearch* Handle() const { return hdir_; }
  uint32_t FirstRc() const { return rc_; }
  // The names of the rest of the entries, the first one included.
  std::vector<std::string> Rest() {
    std::vector<std::string> names;
    for (uint32_t rc = rc_; rc == zu::NO_ERROR; rc = fs_.DosFindNext(hdir_, &entry_)) names.push_back(entry_.achName);
    rc_ = zu::ERROR_NO_MORE_FILES;
    return names;
  }
  std::vector<std::string> Subdirectories(uint32_t* pRc = nullptr) {
    std::vector<std::string> names{"left over"};
    const uint32_t rc = fs_.TakeSubdirectories(hdir_, &names);
    if (pRc != nullptr) *pRc = rc;
    EXPECT_TRUE(rc == zu::NO_ERROR || pRc != nullptr) << rc;
    return names;
  }

 private:
  zu::FileSystem& fs_;
  zu::DirSearch* hdir_ = nullptr;
  FILEFINDBUF3 entry_;
  uint32_t rc_ = zu::ERROR_INVALID_HANDLE;
};

inline bool SetDosAttrib(const std::string& path, const std::string& value) {
  return setxattr(path.c_str(), "user.DOSATTRIB", value.data(), value.size(), 0) == 0;
}

}  // namespace zutest
