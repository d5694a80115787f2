// The process's environment variables, as the run reads them.
#pragma once

namespace zu {

class Environment {
 public:
  virtual ~Environment() = default;
  // The variable's value, or nullptr when it is not set. The text stays
  // valid while the environment is not changed.
  virtual const char* Get(const char* pszName) const = 0;
};

class HostEnvironment final : public Environment {
 public:
  const char* Get(const char* pszName) const override;
};

}  // namespace zu
