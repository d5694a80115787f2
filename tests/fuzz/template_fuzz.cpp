// The command template: parsing and every rendering, for random templates
// and values, and for generated templates whose value stands bare, in '...'
// or in "..." among plain words, where the strict word reader must find the
// value's bytes in the right word of the shell text.
//
// Input: byte 0 chooses the mode (bit 0).
//   Mode 0: fields separated by 0x1e: the separators, the template, six
//   values (@n @r @e @p @f @d; a missing field leaves the variable unset),
//   the answer (given when bit 1 of byte 0 is set). Checks: the display
//   without values gives the template back; with ordinary values (letters
//   only) the shell text is the plain paste wherever it renders; displays
//   hold no control character once escaped.
//   Mode 1: byte 1 the context (bare, '...', "...") and slot, then four
//   literal texts separated by 0x1e, mapped into characters that stay plain
//   in their place, then the value.
//   Bit 2 of byte 0 set: a whole script. The next bytes choose a generated
//   template (helpers/script_gen.h: probes in compound commands, cut into
//   subcommands) and a few files, each a value (a hostile one, or bytes of
//   the input) in a directory. Checks: the template is never refused as a
//   whole and its shape (where the script is back at its top level) is the
//   generator's; each file's command is refused exactly when a probe must
//   refuse its value. For one input in 32 (by the input's hash) the script
//   /b would write is run by /bin/sh and bash: it prints exactly what the
//   probes print for the values, and no marker file appears.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <filesystem>
#include <functional>
#include <utility>

#include "command/template.h"
#include "fuzz_support.h"
#include "helpers/hostile_names.h"
#include "helpers/script_gen.h"
#include "helpers/shell_run.h"
#include "helpers/shell_words.h"
#include "support/ascii.h"

using namespace zu;

namespace {

constexpr char FIELD = '\x1e';

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

// The template with every value and the answer pasted as they are.
std::string Paste(const ParsedSubcommand& sub, const VariableValues& values, const PromptAnswer& answer) {
  std::string out;
  const auto pieces = [&](const std::vector<TemplatePiece>& list) {
    for (const TemplatePiece& piece : list) {
      if (piece.kind == TemplatePiece::Kind::TEXT) {
        out += piece.text;
      } else if (piece.kind == TemplatePiece::Kind::ANSWER) {
        out += answer.fGiven ? answer.text : std::string_view("@l");
      } else if (const auto value = values.Get(piece.slot)) {
        out += *value;
      } else {
        out += SlotName(piece.slot);
      }
    }
  };
  pieces(sub.before);
  if (sub.fHasPrompt) {
    if (answer.fGiven) {
      out += answer.text;
    } else {
      out += "@'";
      pieces(sub.promptText);
      out += "'";
    }
  }
  pieces(sub.after);
  return out;
}

void CheckEscaped(const std::string& text) {
  for (const char c : EscapeControls(text)) {
    if (IsControl(static_cast<unsigned char>(c))) fuzz::Fail("control character after EscapeControls", text);
  }
}

void RandomTemplate(fuzz::CInput& in, uint8_t flags) {
  const std::string separators = in.Field(FIELD);
  const std::string text = in.Field(FIELD);
  VariableValues values;
  for (size_t i = 0; i < VARIABLE_KINDS && !in.Empty(); ++i) values.Set(static_cast<Variable>(i), in.Field(FIELD));
  const std::string answerText = in.Field(FIELD);
  const PromptAnswer answer{(flags & 2) != 0, answerText};

  const ParsedTemplate tmpl = ParseTemplate(text, separators);
  if (tmpl.gaps.size() != tmpl.subcommands.size() + 1) fuzz::Fail("gaps", text);
  if (tmpl.cchSource != text.size()) fuzz::Fail("cchSource", text);
  const VariableValues none;
  if (RenderCommandDisplay(tmpl, none, RenderMode::SHELL) != text) fuzz::Fail("shell display without values", text);
  if (RenderCommandDisplay(tmpl, none, RenderMode::WORDS) != text) fuzz::Fail("words display without values", text);
  CheckEscaped(RenderCommandDisplay(tmpl, values, RenderMode::SHELL));
  CheckEscaped(RenderCommandDisplay(tmpl, values, RenderMode::WORDS));

  // Ordinary names are pasted unchanged (a tilde prefix before one is the
  // exception: it is quoted so that no login name is looked up). The name
  // begins with no letter: one right after $NAME would lengthen the name,
  // and is quoted.
  VariableValues plain;
  for (size_t i = 0; i < VARIABLE_KINDS; ++i) plain.Set(static_cast<Variable>(i), ".zq");
  const bool fTilde = text.find('~') != std::string::npos;

  for (const ParsedSubcommand& sub : tmpl.subcommands) {
    RenderError error;
    const auto shell = RenderShellText(sub, values, answer, &error);
    if (!shell && error.message.empty()) fuzz::Fail("refused without a message", text);
    const std::vector<std::string> words = RenderWords(sub, values, answer);
    for (const std::string& word : words) {
      if (word.empty()) fuzz::Fail("empty word", text);
    }
    (void)RenderSubcommandDisplay(sub, values, RenderMode::SHELL, true);
    (void)RenderSubcommandDisplay(sub, values, RenderMode::WORDS, false);
    (void)RenderPromptText(sub, values);

    const auto plainShell = RenderShellText(sub, plain, answer, &error);
    if (plainShell && !fTilde && *plainShell != Paste(sub, plain, answer)) {
      fuzz::Fail("an ordinary name changed the text", *plainShell);
    }
  }
}

// Maps bytes into characters that stay plain where they stand.
std::string Literal(const std::string& raw, char context) {
  static constexpr std::string_view OUTSIDE = "abcXYZ019_-./,:+%^ \t\n";
  std::string out;
  for (size_t i = 0; i < raw.size(); ++i) {
    const auto c = static_cast<unsigned char>(raw[i]);
    if (context == '\'') {
      if (c != '\'' && c != '@' && c != '\0') out.push_back(static_cast<char>(c));
    } else if (context == '"') {
      if (c == '\\' && i + 1 < raw.size()) {
        // A complete escape of a character special in "...".
        static constexpr std::string_view ESCAPED = "\\\"$`";
        out.push_back('\\');
        out.push_back(ESCAPED[static_cast<unsigned char>(raw[++i]) % ESCAPED.size()]);
      } else if (c != '"' && c != '$' && c != '`' && c != '\\' && c != '@' && c != '\0') {
        out.push_back(static_cast<char>(c));
      }
    } else if (c == '\\' && i + 1 < raw.size()) {
      // A complete escape of a printable character other than '@'.
      char escaped = static_cast<char>(0x21 + static_cast<unsigned char>(raw[++i]) % 0x5e);
      if (escaped == '@') escaped = '#';
      out.push_back('\\');
      out.push_back(escaped);
    } else {
      out.push_back(OUTSIDE[c % OUTSIDE.size()]);
    }
  }
  return out;
}

bool TakesDotSlash(VariableSlot slot) {
  return slot.var == Variable::NAME || slot.var == Variable::FULL || slot.var == Variable::DIR;
}

// The expected words: the template's words with the mark replaced by the value.
std::vector<std::string> Expect(std::vector<std::string> words, std::string_view mark, const std::string& value,
                                VariableSlot slot, bool fBare) {
  std::vector<std::string> out;
  bool fFound = false;
  for (std::string& word : words) {
    const size_t at = word.find(mark);
    if (at == std::string::npos) {
      out.push_back(std::move(word));
      continue;
    }
    if (fFound || word.find(mark, at + 1) != std::string::npos) fuzz::Fail("mark found twice", word);
    fFound = true;
    std::string put = value;
    if (at == 0 && !value.empty() && value[0] == '-' && TakesDotSlash(slot)) put = "./" + value;
    word.replace(at, mark.size(), put);
    if (fBare && word.empty()) continue;  // an empty value outside quotes leaves no word
    out.push_back(std::move(word));
  }
  if (!fFound) fuzz::Fail("mark lost", mark);
  return out;
}

void SimpleContext(fuzz::CInput& in) {
  const uint8_t choice = in.Byte();
  static constexpr char CONTEXTS[] = {'\0', '\'', '"'};
  const char context = CONTEXTS[(choice & 0x0f) % 3];
  const VariableSlot slot{static_cast<Variable>(((choice >> 4) / 2) % VARIABLE_KINDS), ((choice >> 4) & 1) != 0};
  const std::string l1 = Literal(in.Field(FIELD), '\0');
  const std::string l2 = Literal(in.Field(FIELD), context);
  const std::string l3 = Literal(in.Field(FIELD), context);
  const std::string l4 = Literal(in.Field(FIELD), '\0');
  std::string value = in.Rest();
  std::erase(value, '\0');

  const std::string open = context == '\0' ? std::string() : std::string(1, context);
  const std::string before = l1 + open + l2;
  const std::string after = l3 + open + l4;
  const std::string text = before + std::string(SlotName(slot)) + after;
  // No literal text holds '@', so this mark is unique.
  constexpr std::string_view MARK = "@@@@";
  const zutest::ShellWords marked = zutest::ParseShellWords(before + std::string(MARK) + after);
  if (!marked.fOk) fuzz::Fail("generated text is not plain words", marked.error);

  const ParsedTemplate tmpl = ParseTemplate(text, "");
  if (tmpl.subcommands.size() != 1) fuzz::Fail("one subcommand", text);
  VariableValues values;
  values.SetSlot(slot, value);
  RenderError error;
  const auto shell = RenderShellText(tmpl.subcommands[0], values, PromptAnswer{}, &error);
  if (!shell) fuzz::Fail("refused in a plain context", error.message);
  const zutest::ShellWords got = zutest::ParseShellWords(*shell);
  if (!got.fOk) fuzz::Fail("rendered text is not plain words", got.error + " in " + *shell);
  if (got.words != Expect(marked.words, MARK, value, slot, context == '\0')) fuzz::Fail("words differ", *shell);

  // Words for /x: the template cut at its blanks, the value in one piece.
  std::vector<std::string> cut;
  std::string word;
  for (const char c : before + std::string(MARK) + after) {
    if (c == ' ') {
      cut.push_back(word);
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  cut.push_back(word);
  std::vector<std::string> expected = Expect(cut, MARK, value, slot, true);
  std::erase(expected, std::string());
  if (RenderWords(tmpl.subcommands[0], values, PromptAnswer{}) != expected) fuzz::Fail("argument words differ", text);
}

// The start directory of the scripts, with the directories of their files.
const std::string& ScriptRoot() {
  static const std::string root = [] {
    char szTemplate[] = "/tmp/zu-fuzz-script-XXXXXX";
    if (mkdtemp(szTemplate) == nullptr) std::abort();
    const std::string path = std::filesystem::canonical(szTemplate).string();
    for (const char* pszDir : {"d", "$(touch X)", "a b", "-rf", "new\nline", "x;touch PWNED"}) {
      std::filesystem::create_directory(path + "/" + pszDir);
    }
    return path;
  }();
  // Gone again when the fuzzer ends.
  static const bool fCleanup = [] {
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(ScriptRoot(), ec);
    });
    return true;
  }();
  (void)fCleanup;
  return root;
}

void WholeScript(fuzz::CInput& in, size_t hash) {
  const zutest::ChoiceFn choose = [&](uint32_t n) { return static_cast<uint32_t>(in.Byte()) % n; };
  const zutest::GeneratedTemplate gen = zutest::ScriptGenerator(choose).Make();
  const ParsedTemplate tmpl = ParseTemplate(gen.text, std::string(1, zutest::GEN_SEPARATOR));
  if (const auto message = CheckSharedScript(tmpl)) fuzz::Fail("a legal template refused as a whole", *message);
  if (tmpl.subcommands.size() != gen.endsAtTopLevel.size()) fuzz::Fail("subcommands", gen.text);
  for (size_t i = 0; i < tmpl.subcommands.size(); ++i) {
    if (tmpl.subcommands[i].fEndsAtTopLevel != gen.endsAtTopLevel[i]) fuzz::Fail("top level after", gen.text);
  }

  static const std::vector<std::string> hostile = zutest::HostileValues();
  static const std::vector<std::string> dirs = {"d", "$(touch X)", "a b", "-rf", "new\nline", "x;touch PWNED"};
  const bool fRun = hash % 32 == 0;
  const std::string& root = fRun ? ScriptRoot() : dirs[0];
  std::vector<std::pair<std::string, std::vector<std::string>>> files;
  std::string expected;
  const uint32_t cFiles = 1 + choose(4);
  for (uint32_t k = 0; k < cFiles; ++k) {
    std::string value = choose(2) == 0 ? hostile[choose(static_cast<uint32_t>(hostile.size()))] : in.Field(FIELD);
    std::erase(value, '\0');
    VariableValues values;
    values.Set(Variable::NAME, value);
    std::vector<std::string> lines;
    bool fRefused = false;
    for (const ParsedSubcommand& sub : tmpl.subcommands) {
      RenderError error;
      const auto text = RenderShellText(sub, values, PromptAnswer{}, &error, true);
      if (!text) {
        fRefused = true;
        break;
      }
      lines.push_back(*text);
    }
    if (fRefused != gen.Refuses(value)) {
      fuzz::Fail(fRefused ? "a value refused that no probe refuses" : "a value rendered that a probe refuses",
                 gen.text + " VALUE " + value);
    }
    if (fRefused) continue;
    files.emplace_back(root + "/" + dirs[choose(static_cast<uint32_t>(dirs.size()))], std::move(lines));
    expected += gen.Output(value);
  }
  if (!fRun) return;
  const std::string script = zutest::JoinedScript(files, root);
  for (const std::string& shell : zutest::Shells()) {
    const zutest::ShellRun run = zutest::RunShell(shell, script, root);
    const std::vector<std::string> markers = zutest::Markers(root);
    for (const std::string& marker : markers) std::filesystem::remove_all(root + "/" + marker);
    if (!markers.empty()) fuzz::Fail("a name ran as a command", script);
    if (run.out != expected || !run.err.empty() || run.status != 0) {
      fuzz::Fail("the script did not print what its probes print",
                 shell + ": " + script + " OUT " + run.out + " ERR " + run.err);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::CInput in(data, size);
  const uint8_t flags = in.Byte();
  if ((flags & 4) != 0) {
    WholeScript(in, std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(data), size)));
  } else if ((flags & 1) == 0) {
    RandomTemplate(in, flags);
  } else {
    SimpleContext(in);
  }
  return 0;
}
