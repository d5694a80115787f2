// Lists of names in assertions: sorted, or joined into one line.
#pragma once
#include <algorithm>
#include <string>
#include <vector>

namespace zutest {

inline std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Each name followed by a blank: "a b " (a list of one empty name is " ").
inline std::string Joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) out += name + " ";
  return out;
}

}  // namespace zutest
