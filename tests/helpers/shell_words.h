// A strict reader of POSIX shell words, for tests of generated shell text:
// the text may hold only words made of plain characters, '...', "..." and
// backslash escapes, separated by blanks, tabs and line ends. Anything the
// shell would treat as more than a word (an expansion, an operator, a glob
// or brace character, an assignment, a comment, a tilde prefix, an
// unterminated quote) makes it fail, so a passing text is known to reach the
// program as exactly the returned words.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace zutest {

struct ShellWords {
  bool fOk = false;
  std::vector<std::string> words;  // after quote removal
  std::string error;               // what was refused, when !fOk
};

namespace shell_words_detail {

inline bool IsPlain(unsigned char c) {
  if (c >= 0x80) return true;
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '_':
    case '-':
    case '.':
    case '/':
    case ',':
    case ':':
    case '+':
    case '@':
    case '%':
    case '^': return true;
    default: return false;
  }
}

inline ShellWords Refuse(std::string what, size_t offset) {
  ShellWords result;
  result.error = std::move(what) + " at offset " + std::to_string(offset);
  return result;
}

}  // namespace shell_words_detail

inline ShellWords ParseShellWords(std::string_view text) {
  using shell_words_detail::IsPlain;
  using shell_words_detail::Refuse;
  ShellWords result;
  std::string word;
  bool fInWord = false;  // something of the current word was seen (quotes count)
  size_t i = 0;
  const auto endWord = [&]() {
    if (fInWord) result.words.push_back(word);
    word.clear();
    fInWord = false;
  };
  while (i < text.size()) {
    const char c = text[i];
    const auto uc = static_cast<unsigned char>(c);
    if (c == ' ' || c == '\t' || c == '\n') {
      endWord();
      ++i;
      continue;
    }
    if (c == '\\') {
      if (i + 1 >= text.size()) return Refuse("a backslash at the end", i);
      if (text[i + 1] != '\n') {
        word.push_back(text[i + 1]);
        fInWord = true;
      }
      i += 2;
      continue;
    }
    if (c == '\'') {
      const size_t close = text.find('\'', i + 1);
      if (close == std::string_view::npos) return Refuse("an unterminated '", i);
      word.append(text.substr(i + 1, close - i - 1));
      fInWord = true;
      i = close + 1;
      continue;
    }
    if (c == '"') {
      size_t k = i + 1;
      for (;;) {
        if (k >= text.size()) return Refuse("an unterminated \"", i);
        const char d = text[k];
        if (d == '"') break;
        if (d == '$' || d == '`') return Refuse(std::string("an expansion (") + d + ") inside \"...\"", k);
        if (d == '\\' && k + 1 < text.size()) {
          const char e = text[k + 1];
          if (e == '$' || e == '`' || e == '"' || e == '\\') {
            word.push_back(e);
          } else if (e != '\n') {
            word.push_back('\\');
            word.push_back(e);
          }
          k += 2;
          continue;
        }
        word.push_back(d);
        ++k;
      }
      fInWord = true;
      i = k + 1;
      continue;
    }
    if ((c == '#' || c == '~') && fInWord) {
      // Not at a word's start: ordinary characters.
      word.push_back(c);
      ++i;
      continue;
    }
    if (!IsPlain(uc)) {
      std::string what = "an unquoted ";
      if (uc < 0x20 || uc == 0x7f) {
        what += "control character " + std::to_string(uc);
      } else {
        what += std::string(1, c);
      }
      return Refuse(std::move(what), i);
    }
    word.push_back(c);
    fInWord = true;
    ++i;
  }
  endWord();
  result.fOk = true;
  return result;
}

}  // namespace zutest
