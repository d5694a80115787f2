// A file-system service over an in-memory tree, for the faults a real tree
// cannot show on demand: a directory that cannot be opened (access denied,
// too many open files), one that vanishes or moves between its listing and
// its walk, a listing that breaks off, a depth no real file system allows.
// It also checks how the walker uses it: subdirectories of an anchored
// search must be opened while that search's directory is current, and the
// way back must lead to it.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/oserror.h"
#include "platform/wildcard.h"

namespace zutest {

class FakeFileSystem final : public zu::FileSystem {
 public:
  struct Node {
    std::string name;
    bool fDir = false;
    uint64_t cbSize = 0;
    uint32_t ulAttr = 0;      // FILE_* bits besides the directory bit
    uint32_t ulDeferred = 0;  // bits the entry's extended attribute holds
    Node* parent = nullptr;
    std::vector<std::unique_ptr<Node>> children;
    // Chosen failures of this directory's searches (NO_ERROR: none).
    uint32_t rcOpen = zu::NO_ERROR;
    uint32_t rcNext = zu::NO_ERROR;  // after cNextBefore entries
    size_t cNextBefore = 0;
    uint32_t rcTake = zu::NO_ERROR;
    uint32_t rcAnchor = zu::NO_ERROR;
    uint32_t rcReturn = zu::NO_ERROR;  // returning to it from a subdirectory
    // The entry is listed but cannot be described (NO_ERROR: it can).
    uint32_t rcDescribe = zu::NO_ERROR;
  };

  FakeFileSystem() : root_(std::make_unique<Node>()), current_(root_.get()) {
    root_->name = std::string(".");
    root_->fDir = true;
  }
  FakeFileSystem(const FakeFileSystem&) = delete;
  FakeFileSystem& operator=(const FakeFileSystem&) = delete;
  ~FakeFileSystem() override {
    for (auto& [id, search] : searches_) delete search;
  }

  // ---- The tree -------------------------------------------------------

  Node& Root() { return *root_; }
  // The directory at path ("a/b"; "" or "." the root), made with the
  // directories above it when missing.
  Node& Dir(std::string_view path, uint32_t attr = 0) {
    Node* node = root_.get();
    for (std::string_view part : Parts(path)) {
      Node* next = Child(*node, part);
      node = next != nullptr ? next : &Add(*node, part, true);
    }
    node->ulAttr |= attr;
    return *node;
  }
  Node& File(std::string_view path, uint64_t cbSize = 0, uint32_t attr = 0) {
    const size_t slash = path.rfind('/');
    Node& dir = Dir(slash == std::string_view::npos ? std::string_view() : path.substr(0, slash));
    Node& file = Add(dir, slash == std::string_view::npos ? path : path.substr(slash + 1), false);
    file.cbSize = cbSize;
    file.ulAttr = attr;
    return file;
  }
  Node& Add(Node& dir, std::string_view name, bool fDir) {
    auto node = std::make_unique<Node>();
    node->name = std::string(name);
    node->fDir = fDir;
    node->parent = &dir;
    dir.children.push_back(std::move(node));
    return *dir.children.back();
  }
  Node* Find(std::string_view path) {
    Node* node = root_.get();
    for (std::string_view part : Parts(path)) {
      node = Child(*node, part);
      if (node == nullptr) return nullptr;
    }
    return node;
  }
  // Takes the node out of the tree (searches that listed it still name it).
  void Remove(std::string_view path) {
    Node* node = Find(path);
    if (node != nullptr && node->parent != nullptr) removed_.push_back(Detach(*node));
  }
  // Moves the node into another directory.
  void Move(std::string_view path, std::string_view newDir) {
    Node* node = Find(path);
    if (node == nullptr || node->parent == nullptr) return;
    Node& target = Dir(newDir);
    std::unique_ptr<Node> owned = Detach(*node);
    owned->parent = &target;
    target.children.push_back(std::move(owned));
  }

  static std::string PathOf(const Node& node) {
    if (node.parent == nullptr) return ".";
    std::vector<const Node*> chain;
    for (const Node* up = &node; up->parent != nullptr; up = up->parent) chain.push_back(up);
    std::string path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      if (!path.empty()) path += '/';
      path += (*it)->name;
    }
    return path;
  }

  // ---- What the walker did ---------------------------------------------

  // "open P", "close P", "anchor P", "return P" (P the directory's path),
  // and "violation: ..." for a use the contract does not allow.
  const std::vector<std::string>& Log() const { return log_; }
  void SetLogging(bool fOn) { fLogging_ = fOn; }
  std::vector<std::string> Violations() const {
    std::vector<std::string> out;
    for (const std::string& line : log_) {
      if (line.rfind("violation", 0) == 0) out.push_back(line);
    }
    return out;
  }
  size_t OpenSearches() const { return searches_.size(); }
  // The most searches that held a descriptor at once.
  size_t MaxHeldDescriptors() const { return cMaxHeld_; }
  size_t cAnchors() const { return cAnchors_; }
  size_t cCompletions() const { return cCompletions_; }
  // The current directory's path ("?" once a way back went wrong).
  std::string Current() const { return current_ != nullptr ? PathOf(*current_) : "?"; }
  int LastBaseFd() const { return lastBaseFd_; }

  // ---- The service -------------------------------------------------------

  uint32_t DosFindFirst(std::string_view path, int baseFd, std::string_view pattern, uint32_t ulAttrMask,
                        zu::DirSearch** ppSearch, zu::FILEFINDBUF3* pBuf) override {
    if (ppSearch == nullptr || pBuf == nullptr) return zu::ERROR_INVALID_PARAMETER;
    *ppSearch = nullptr;
    lastBaseFd_ = baseFd;
    return Open(Find(path), pattern, ulAttrMask, ppSearch, pBuf);
  }

  uint32_t FindFirstInSubdirectory(zu::DirSearch* pParent, std::string_view name, std::string_view pattern,
                                   uint32_t ulAttrMask, zu::DirSearch** ppSearch, zu::FILEFINDBUF3* pBuf) override {
    if (ppSearch == nullptr || pBuf == nullptr || pParent == nullptr) return zu::ERROR_INVALID_PARAMETER;
    *ppSearch = nullptr;
    Search& parent = Get(pParent);
    if (parent.fAnchored && current_ != parent.dir) {
      Violation("open " + std::string(name) + " below anchored " + PathOf(*parent.dir) + " while " + Current() +
                " is current");
      return zu::ERROR_PATH_NOT_FOUND;
    }
    if (!parent.fAnchored && !parent.fHeld) {
      Violation("open below a search without its descriptor");
      return zu::ERROR_INVALID_HANDLE;
    }
    if (name.find('/') != std::string_view::npos) Violation("open of a path below a search");
    return Open(Child(*parent.dir, name), pattern, ulAttrMask, ppSearch, pBuf);
  }

  uint32_t DosFindNext(zu::DirSearch* pSearch, zu::FILEFINDBUF3* pBuf) override {
    if (pSearch == nullptr) return zu::ERROR_NO_MORE_FILES;
    return Next(Get(pSearch), pBuf);
  }

  uint32_t DosFindClose(zu::DirSearch* pSearch) override {
    if (pSearch != nullptr) Close(&Get(pSearch));
    return zu::NO_ERROR;
  }

 private:
  // Opens a search on dir (nullptr: no such directory).
  uint32_t Open(Node* dir, std::string_view pattern, uint32_t ulAttrMask, zu::DirSearch** ppSearch,
                zu::FILEFINDBUF3* pBuf) {
    if (dir == nullptr || !dir->fDir) return zu::ERROR_PATH_NOT_FOUND;
    if (dir->rcOpen != zu::NO_ERROR) return dir->rcOpen;

    auto search = std::make_unique<Search>();
    search->dir = dir;
    search->mask = ulAttrMask & ~zu::FIND_REQUEST_BITS;
    search->fDefer = (ulAttrMask & zu::FIND_DEFER_EXTENDED) != 0;
    search->fCollect = (ulAttrMask & zu::FIND_COLLECT_SUBDIRS) != 0;
    search->physical = PhysicalOf(*dir);
    // The one reading: what the directory holds now.
    const std::string pat(pattern.empty() ? std::string_view("*") : pattern);
    // A pattern beginning with '.' finds the dot names without the hidden bit.
    search->entryMask = search->mask | (pat[0] == '.' ? zu::FILE_HIDDEN : 0);
    if ((search->mask & zu::FILE_DIRECTORY) != 0) {
      for (const char* dots : {".", ".."}) {
        if (!zu::WildcardMatch(pat, dots)) continue;
        zu::FILEFINDBUF3 e;
        Name(e, dots);
        e.attrFile = zu::FILE_DIRECTORY;
        search->entries.push_back(e);
      }
    }
    for (const auto& child : dir->children) {
      // Hidden (a dot name too) and system directories are entered only
      // with their bit in the mask.
      const uint32_t dirBits = child->ulAttr | child->ulDeferred | (child->name[0] == '.' ? zu::FILE_HIDDEN : 0);
      if (child->fDir && (dirBits & (zu::FILE_HIDDEN | zu::FILE_SYSTEM) & ~search->mask) == 0) {
        search->subdirs.push_back(child->name);
      }
      if (!zu::WildcardMatch(pat, child->name)) continue;
      zu::FILEFINDBUF3 e;
      Name(e, child->name);
      e.cbFile = child->fDir ? 0 : child->cbSize;
      e.attrFile =
          child->ulAttr | (child->fDir ? zu::FILE_DIRECTORY : 0) | (child->name[0] == '.' ? zu::FILE_HIDDEN : 0);
      const bool fDirsOnly = (search->mask & zu::MUST_HAVE_DIRECTORY) != 0;
      if (fDirsOnly && !child->fDir) continue;
      if (!search->fDefer || fDirsOnly) e.attrFile |= child->ulDeferred;
      if ((e.attrFile & EXCLUDING & ~search->entryMask) != 0) continue;
      if (child->rcDescribe != zu::NO_ERROR) {
        zu::FILEFINDBUF3 undescribed;
        Name(undescribed, child->name);
        undescribed.attrFile = e.attrFile & (zu::FILE_HIDDEN | zu::FILE_DIRECTORY);
        undescribed.rcDescribe = child->rcDescribe;
        search->entries.push_back(undescribed);
        continue;
      }
      e.idDevice = 1;
      e.idInode = reinterpret_cast<uintptr_t>(child.get());
      search->entries.push_back(e);
    }
    const int id = ++lastId_;
    search->id = id;
    Search* raw = search.release();
    searches_[id] = raw;
    ++cHeld_;
    cMaxHeld_ = std::max(cMaxHeld_, cHeld_);
    if (fLogging_) Note("open " + PathOf(*dir));
    *ppSearch = reinterpret_cast<zu::DirSearch*>(raw);
    const uint32_t rc = Next(*raw, pBuf);
    if (rc != zu::NO_ERROR && rc != zu::ERROR_NO_MORE_FILES) {
      Close(raw);
      *ppSearch = nullptr;
    }
    return rc;
  }

 public:
  uint32_t TakeSubdirectories(zu::DirSearch* pSearch, std::vector<std::string>* pNames) override {
    if (pSearch == nullptr || pNames == nullptr) return zu::ERROR_INVALID_PARAMETER;
    pNames->clear();
    Search& search = Get(pSearch);
    if (!search.fCollect) {
      Violation("subdirectories of " + PathOf(*search.dir) + " not asked for");
      return zu::ERROR_INVALID_PARAMETER;
    }
    // A listing that broke off has no complete list of subdirectories.
    if (search.fBroken) return search.dir->rcNext;
    if (search.dir->rcTake != zu::NO_ERROR) return search.dir->rcTake;
    *pNames = search.subdirs;
    return zu::NO_ERROR;
  }

  bool CompleteEntry(zu::DirSearch* pSearch, const zu::FILEFINDBUF3& entry, uint32_t* pulAttr) override {
    ++cCompletions_;
    uint32_t attr = entry.attrFile;
    Node* dir = pSearch != nullptr ? Get(pSearch).dir : root_.get();
    const bool fDefer = pSearch == nullptr || Get(pSearch).fDefer;
    if (Node* node = Child(*dir, entry.achName); node != nullptr && fDefer) attr |= node->ulDeferred;
    *pulAttr = attr;
    return pSearch == nullptr || (attr & EXCLUDING & ~Get(pSearch).entryMask) == 0;
  }

  const std::string& PhysicalPath(zu::DirSearch* pSearch) override {
    static const std::string NONE;
    return pSearch != nullptr ? Get(pSearch).physical : NONE;
  }

  int DirectoryDescriptor(zu::DirSearch* pSearch) override {
    if (pSearch == nullptr) return -1;
    const Search& search = Get(pSearch);
    return search.fHeld ? 1000 + search.id : -1;
  }

  uint32_t AnchorAtCurrent(zu::DirSearch* pSearch) override {
    if (pSearch == nullptr) return zu::ERROR_INVALID_HANDLE;
    Search& search = Get(pSearch);
    if (!search.fHeld) return zu::ERROR_INVALID_HANDLE;
    if (search.dir->rcAnchor != zu::NO_ERROR) return search.dir->rcAnchor;
    current_ = search.dir;
    search.fHeld = false;
    search.fAnchored = true;
    --cHeld_;
    ++cAnchors_;
    if (fLogging_) Note("anchor " + PathOf(*search.dir));
    return zu::NO_ERROR;
  }

  uint32_t ReturnToAnchor(zu::DirSearch* pSearch) override {
    if (pSearch == nullptr) return zu::ERROR_INVALID_HANDLE;
    Search& search = Get(pSearch);
    if (!search.fAnchored) return zu::ERROR_INVALID_HANDLE;
    if (fLogging_) Note("return " + PathOf(*search.dir));
    if (search.dir->rcReturn != zu::NO_ERROR) {
      current_ = nullptr;
      return search.dir->rcReturn;
    }
    if (current_ == nullptr || current_->parent == nullptr) {
      Violation("return to " + PathOf(*search.dir) + " from " + Current());
      return zu::ERROR_PATH_NOT_FOUND;
    }
    // "..", then the check that it is the directory the search listed.
    current_ = current_->parent;
    return current_ == search.dir ? zu::NO_ERROR : zu::ERROR_PATH_NOT_FOUND;
  }

 private:
  static constexpr uint32_t EXCLUDING = zu::FILE_HIDDEN | zu::FILE_SYSTEM | zu::FILE_DIRECTORY;

  struct Search {
    Node* dir = nullptr;
    int id = 0;
    uint32_t mask = 0;
    uint32_t entryMask = 0;  // mask, with the hidden bit for a pattern beginning with '.'
    bool fDefer = false;
    bool fCollect = false;
    bool fHeld = true;
    bool fAnchored = false;
    bool fBroken = false;  // the listing broke off
    std::string physical;
    std::vector<zu::FILEFINDBUF3> entries;
    std::vector<std::string> subdirs;
    size_t next = 0;
  };

  static std::vector<std::string_view> Parts(std::string_view path) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= path.size()) {
      size_t slash = path.find('/', start);
      if (slash == std::string_view::npos) slash = path.size();
      const std::string_view part = path.substr(start, slash - start);
      if (!part.empty() && part != ".") parts.push_back(part);
      start = slash + 1;
    }
    return parts;
  }
  static Node* Child(Node& dir, std::string_view name) {
    for (auto& child : dir.children) {
      if (child->name == name) return child.get();
    }
    return nullptr;
  }
  static std::unique_ptr<Node> Detach(Node& node) {
    auto& siblings = node.parent->children;
    auto it = std::find_if(siblings.begin(), siblings.end(), [&](const auto& p) { return p.get() == &node; });
    std::unique_ptr<Node> owned = std::move(*it);
    siblings.erase(it);
    return owned;
  }
  static std::string PhysicalOf(const Node& node) {
    return node.parent == nullptr ? std::string("/fake") : "/fake/" + PathOf(node);
  }
  static void Name(zu::FILEFINDBUF3& e, std::string_view name) {
    const size_t n = std::min(name.size(), sizeof e.achName - 1);
    name.copy(e.achName, n);
    e.achName[n] = '\0';
  }

  Search& Get(zu::DirSearch* pSearch) { return *reinterpret_cast<Search*>(pSearch); }

  uint32_t Next(Search& search, zu::FILEFINDBUF3* pBuf) {
    if (search.dir->rcNext != zu::NO_ERROR && search.next >= search.dir->cNextBefore) {
      search.fBroken = true;
      return search.dir->rcNext;
    }
    if (search.next >= search.entries.size()) return zu::ERROR_NO_MORE_FILES;
    *pBuf = search.entries[search.next++];
    return zu::NO_ERROR;
  }

  void Close(Search* search) {
    if (fLogging_) Note("close " + PathOf(*search->dir));
    if (search->fHeld) --cHeld_;
    searches_.erase(search->id);
    delete search;
  }

  void Note(std::string line) { log_.push_back(std::move(line)); }
  void Violation(const std::string& what) { log_.push_back("violation: " + what); }

  std::unique_ptr<Node> root_;
  std::vector<std::unique_ptr<Node>> removed_;
  Node* current_;
  std::map<int, Search*> searches_;
  int lastId_ = 0;
  size_t cHeld_ = 0;
  size_t cMaxHeld_ = 0;
  size_t cAnchors_ = 0;
  size_t cCompletions_ = 0;
  int lastBaseFd_ = -2;
  bool fLogging_ = true;
  std::vector<std::string> log_;
};

}  // namespace zutest
