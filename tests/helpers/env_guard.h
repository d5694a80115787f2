// An environment variable set or removed for a test, put back as it was
// when the guard goes away.
#pragma once
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace zutest {

class EnvGuard {
 public:
  EnvGuard() = default;
  // Sets name to value (removes it for nullptr) at once.
  EnvGuard(const char* name, const char* value) {
    Set(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
  }
  ~EnvGuard() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

  // Sets (or, with nullopt, removes) one more variable; the first value seen
  // of each comes back at the end.
  void Set(const std::string& name, const std::optional<std::string>& value) {
    if (saved_.find(name) == saved_.end()) {
      const char* psz = std::getenv(name.c_str());
      saved_[name] = psz != nullptr ? std::optional<std::string>(psz) : std::nullopt;
    }
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace zutest
