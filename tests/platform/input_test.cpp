// Standard input read record by record in bounded memory.
#include "platform/input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "helpers/harness.h"
#include "platform_fixture.h"

namespace zutest {
namespace {

using zu::RecordStatus;

struct Read {
  RecordStatus status;
  std::string record;
  bool operator==(const Read&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Read& r) {
  static const char* const NAMES[] = {"RECORD", "TOO_LONG", "END", "ERROR"};
  return os << NAMES[static_cast<int>(r.status)] << " \"" << r.record << "\" (" << r.record.size() << " bytes)";
}

// Every record of the input (read from a file as standard input) up to and
// including the first END or ERROR.
std::vector<Read> ReadAll(const std::string& input, char delimiter, size_t cbMax) {
  TempTree tree;
  tree.Write("in", input);
  const int fd = open(tree.Abs("in").c_str(), O_RDONLY);
  EXPECT_GE(fd, 0);
  StdinGuard in(fd);
  close(fd);
  auto reader = std::make_unique<zu::StandardInput>();
  std::vector<Read> reads;
  for (;;) {
    Read r{RecordStatus::ERROR, "left over"};
    r.status = reader->ReadRecord(delimiter, cbMax, &r.record);
    reads.push_back(r);
    if (r.status == RecordStatus::END || r.status == RecordStatus::ERROR || reads.size() > 1000) break;
  }
  return reads;
}

constexpr RecordStatus RECORD = RecordStatus::RECORD;
constexpr RecordStatus TOO_LONG = RecordStatus::TOO_LONG;
constexpr RecordStatus END = RecordStatus::END;

TEST(StandardInput, Records) {
  struct Case {
    const char* what;
    std::string input;
    char delimiter;
    size_t cbMax;
    std::vector<Read> expected;
  };
  const Case cases[] = {
      {"lines", "a.txt\nsub dir/b c\n", '\n', 100, {{RECORD, "a.txt"}, {RECORD, "sub dir/b c"}, {END, ""}}},
      {"empty input", "", '\n', 100, {{END, ""}}},
      {"empty records", "\n\nx\n", '\n', 100, {{RECORD, ""}, {RECORD, ""}, {RECORD, "x"}, {END, ""}}},
      {"last record without delimiter", "one\ntwo", '\n', 100, {{RECORD, "one"}, {RECORD, "two"}, {END, ""}}},
      {"NUL delimiter keeps line ends in names",
       std::string("a\nb\0c d\0", 8),
       '\0',
       100,
       {{RECORD, "a\nb"}, {RECORD, "c d"}, {END, ""}}},
      {"NUL delimiter, last record without one",
       std::string("x\0y", 3),
       '\0',
       100,
       {{RECORD, "x"}, {RECORD, "y"}, {END, ""}}},
      {"exactly the limit", "12345\n123456\n", '\n', 5, {{RECORD, "12345"}, {TOO_LONG, "12345"}, {END, ""}}},
      {"too long: consumed to its end, the next record whole",
       "abcdefghij\nnext\n",
       '\n',
       4,
       {{TOO_LONG, "abcd"}, {RECORD, "next"}, {END, ""}}},
      {"too long as the last record", "ok\nabcdefghij", '\n', 4, {{RECORD, "ok"}, {TOO_LONG, "abcd"}, {END, ""}}},
      {"limit 0", "a\n\n", '\n', 0, {{TOO_LONG, ""}, {RECORD, ""}, {END, ""}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadAll(c.input, c.delimiter, c.cbMax), c.expected) << c.what;
  }
}

// Records longer than the reader's own buffer, and records that cross the
// buffer's boundary, come out whole or cut at the limit.
TEST(StandardInput, RecordsAcrossTheBuffer) {
  const std::string longName(200000, 'n');
  const std::string straddling = std::string(65530, 's');
  std::string input = longName + "\nshort\n" + straddling + "\n" + "tail";
  const std::vector<Read> cut = ReadAll(input, '\n', 4095);
  const std::vector<Read> expectCut = {{TOO_LONG, std::string(4095, 'n')},
                                       {RECORD, "short"},
                                       {TOO_LONG, std::string(4095, 's')},
                                       {RECORD, "tail"},
                                       {END, ""}};
  EXPECT_EQ(cut, expectCut);
  const std::vector<Read> whole = ReadAll(input, '\n', 300000);
  const std::vector<Read> expectWhole = {
      {RECORD, longName}, {RECORD, "short"}, {RECORD, straddling}, {RECORD, "tail"}, {END, ""}};
  EXPECT_EQ(whole, expectWhole);
}

// A pipe delivers a record in pieces; the reader joins them, and keeps
// reading after the first piece of the next record.
TEST(StandardInput, RecordInPiecesFromAPipe) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::thread writer([w = fds[1]] {
    for (const char* piece : {"fir", "st\nsec", "ond", "\nthird"}) {
      if (write(w, piece, std::strlen(piece)) < 0) break;
      // The next piece once the reader has taken this one, so that each
      // comes by a read of its own.
      WaitUntil([w] {
        int cb = 0;
        return ioctl(w, FIONREAD, &cb) == 0 && cb == 0;
      });
    }
    close(w);
  });
  std::vector<Read> reads;
  {
    StdinGuard in(fds[0]);
    close(fds[0]);
    zu::StandardInput reader;
    for (int i = 0; i < 5; ++i) {
      Read r{RecordStatus::ERROR, ""};
      r.status = reader.ReadRecord('\n', 100, &r.record);
      reads.push_back(r);
    }
  }
  writer.join();
  const std::vector<Read> expected = {{RECORD, "first"}, {RECORD, "second"}, {RECORD, "third"}, {END, ""}, {END, ""}};
  EXPECT_EQ(reads, expected);
}

// Standard input whose reading fails after the given text: the process's
// own memory read through /proc/self/mem, the text at the end of a page
// whose successor is not mapped.
class FailingAfter {
 public:
  explicit FailingAfter(const std::string& text) {
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    map_ = static_cast<char*>(mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (map_ == MAP_FAILED || text.size() > page_) return;
    munmap(map_ + page_, page_);
    std::memcpy(map_ + page_ - text.size(), text.data(), text.size());
    fd_ = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    if (fd_ >= 0 &&
        lseek(fd_, static_cast<off_t>(reinterpret_cast<uintptr_t>(map_ + page_ - text.size())), SEEK_SET) < 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~FailingAfter() {
    if (fd_ >= 0) close(fd_);
    if (map_ != MAP_FAILED) munmap(map_, page_);
  }
  FailingAfter(const FailingAfter&) = delete;
  FailingAfter& operator=(const FailingAfter&) = delete;
  int Descriptor() const { return fd_; }

 private:
  size_t page_ = 0;
  char* map_ = static_cast<char*>(MAP_FAILED);
  int fd_ = -1;
};

std::vector<Read> ReadUntilFailure(const std::string& text) {
  FailingAfter source(text);
  EXPECT_GE(source.Descriptor(), 0);
  StdinGuard in(source.Descriptor());
  zu::StandardInput reader;
  std::vector<Read> reads;
  for (int i = 0; i < 4; ++i) {
    Read r{RecordStatus::END, ""};
    r.status = reader.ReadRecord('\n', 100, &r.record);
    reads.push_back(r);
  }
  return reads;
}

TEST(StandardInput, ReadErrorEndsTheInput) {
  const std::vector<Read> reads = ReadUntilFailure("one\ntwo\n");
  const std::vector<Read> expected = {
      {RECORD, "one"}, {RECORD, "two"}, {RecordStatus::ERROR, ""}, {RecordStatus::ERROR, ""}};
  EXPECT_EQ(reads, expected);
}

// A record the read error cut off is not a whole record: it must not reach a
// command as a name.
TEST(StandardInput, RecordCutOffByAReadErrorIsAnError) {
  const std::vector<Read> reads = ReadUntilFailure("one\ncut-of");
  ASSERT_EQ(reads.size(), 4u);
  EXPECT_EQ(reads[0], (Read{RECORD, "one"}));
  EXPECT_EQ(reads[1].status, RecordStatus::ERROR) << reads[1];
  EXPECT_EQ(reads[2].status, RecordStatus::ERROR) << reads[2];
}

TEST(StandardInput, ClosedStandardInputIsAnError) {
  StdinGuard in(-1);
  zu::StandardInput reader;
  std::string record = "stale";
  EXPECT_EQ(reader.ReadRecord('\n', 100, &record), RecordStatus::ERROR);
  EXPECT_EQ(record, "");
  EXPECT_EQ(reader.ReadRecord('\n', 100, &record), RecordStatus::ERROR) << "nothing more is read";
}

}  // namespace
}  // namespace zutest
