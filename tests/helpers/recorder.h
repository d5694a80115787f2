// Reading what zu_argv_recorder wrote: one record per call, in the order the
// calls ended.
#pragma once
#include <cstddef>
#include <fstream>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace zutest {

struct Record {
  std::string cwd;                // the physical current directory of the call
  std::vector<std::string> args;  // argv[1..]

  friend bool operator==(const Record& a, const Record& b) { return a.cwd == b.cwd && a.args == b.args; }
  friend bool operator<(const Record& a, const Record& b) { return std::tie(a.cwd, a.args) < std::tie(b.cwd, b.args); }
};

// Control characters and bytes outside ASCII shown as \xHH, so a failing
// comparison stays readable on a terminal.
inline std::string Visible(std::string_view bytes) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c >= 0x7f || c == '\\') {
      out += c == '\\' ? "\\\\" : std::string{'\\', 'x', HEX[c >> 4], HEX[c & 0xf]};
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

inline void PrintTo(const Record& r, std::ostream* os) {
  *os << "{cwd \"" << Visible(r.cwd) << "\", " << r.args.size() << " args:";
  for (const auto& a : r.args) *os << " \"" << Visible(a) << "\"";
  *os << "}";
}

// The records in the file; none when the file does not exist. A truncated or
// malformed record throws (the test then fails with the reason).
inline std::vector<Record> ReadRecords(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  const std::string data = text.str();

  size_t pos = 0;
  auto field = [&](const char* what) {
    const size_t end = data.find('\0', pos);
    if (end == std::string::npos) throw std::runtime_error(std::string("record file ") + path + ": no end of " + what);
    std::string value = data.substr(pos, end - pos);
    pos = end + 1;
    return value;
  };

  std::vector<Record> records;
  while (pos < data.size()) {
    Record r;
    r.cwd = field("directory");
    const std::string count = field("argument count");
    if (count.empty() || count.size() > 6 || count.find_first_not_of("0123456789") != std::string::npos)
      throw std::runtime_error("record file " + path + ": bad argument count \"" + Visible(count) + "\"");
    const size_t n = std::stoul(count);
    for (size_t i = 0; i < n; ++i) r.args.push_back(field("argument"));
    records.push_back(std::move(r));
  }
  return records;
}

}  // namespace zutest
