// Standard input read record by record, in bounded memory.
#pragma once
#include <cstddef>
#include <string>

namespace zu {

enum class RecordStatus {
  RECORD,    // a whole record (its delimiter removed)
  TOO_LONG,  // a record longer than the limit: read to its end; the first bytes are kept
  END,       // the end of the input, nothing read
  ERROR,     // a read error, nothing more is read
};

// The input service: the names of standard input and the answers typed at
// prompts come from the same stream.
class RecordInput {
 public:
  virtual ~RecordInput() = default;
  // The next record up to (not including) the delimiter byte, or to the end of
  // the input. A record of more than cbMax bytes is consumed to its end and
  // reported TOO_LONG, with its first cbMax bytes in *pRecord.
  virtual RecordStatus ReadRecord(char cDelimiter, size_t cbMax, std::string* pRecord) = 0;
  // True when the records come from a terminal, that is, a person types them.
  virtual bool IsTerminal() const { return false; }
  // On a terminal: drops what was typed and not read yet. Elsewhere nothing.
  virtual void DiscardTypeAhead() {}
};

// Standard input (descriptor 0), read in large pieces.
class StandardInput final : public RecordInput {
 public:
  RecordStatus ReadRecord(char cDelimiter, size_t cbMax, std::string* pRecord) override;
  bool IsTerminal() const override;
  void DiscardTypeAhead() override;

 private:
  static constexpr size_t BUFFER_SIZE = 65536;
  char buf_[BUFFER_SIZE];
  size_t pos_ = 0;
  size_t len_ = 0;
  bool fEnd_ = false;
  bool fError_ = false;
};

}  // namespace zu
