// Subcommands that share one shell: what each leaves open for the script's
// next line, the check of the whole template, where the script is back at
// its top level, a line refused when what it leaves open shows only at run
// time, prompt answers read as data, and whole scripts as /b writes them,
// generated at random, run by the shells with hostile names and directories.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "command/template.h"
#include "helpers/harness.h"
#include "helpers/hostile_names.h"
#include "helpers/script_gen.h"
#include "helpers/shell_run.h"
#include "support/ascii.h"

namespace zutest {
namespace {

namespace fs = std::filesystem;
using zu::OpenConstruct;
using zu::ParsedTemplate;
using zu::ParseTemplate;
using zu::PromptAnswer;
using zu::RenderError;
using zu::Variable;
using zu::VariableValues;
using Strings = std::vector<std::string>;

// The value of the constant is the index into NAMES, so the table has to keep the order of
// OpenConstruct without gaps: a constant added to the enum needs its name at the same position
// here, or the ones after it print under the wrong name.
std::string Describe(OpenConstruct open) {
  static const char* const NAMES[] = {"NONE",      "SINGLE_QUOTE", "DOUBLE_QUOTE",  "SUBSTITUTION", "BACKQUOTES",
                                      "PARAMETER", "ARITHMETIC",   "HERE_DOCUMENT", "CONTINUATION", "TEST",
                                      "UNCERTAIN", "DELIMITER",    "COMPOUND",      "LIST"};
  return NAMES[static_cast<size_t>(open)];
}

// Gives names rather than enum values, one per subcommand in script order, so that a failed
// comparison prints words and a wrong number of subcommands shows as well.
std::vector<std::string> LeftOpen(const ParsedTemplate& tmpl) {
  std::vector<std::string> out;
  for (const auto& sub : tmpl.subcommands) out.push_back(Describe(sub.leavesOpen));
  return out;
}

// ---------------------------------------------------------------------------
// The shape of the script

TEST(SharedScript, WhatEachSubcommandLeavesOpenForTheNextLine) {
  // Each subcommand is judged by its own text, not by what the one before it left open. The first
  // row is cut at the ';' inside its quotes: "sed -i 's/a/b/" has one quote and ends inside '...',
  // and "s/c/d/' @n" also has one, which taken alone opens a quote, so both report SINGLE_QUOTE.
  // In "echo $(date;echo @n)" the lone ')' of the second piece opens nothing, hence SUBSTITUTION
  // and then NONE.
  struct Case {
    std::string text;
    std::string separators;
    Strings open;  // per subcommand
  } cases[] = {
      {"sed -i 's/a/b/;s/c/d/' @n", ";", {"SINGLE_QUOTE", "SINGLE_QUOTE"}},
      {"echo \"done; @n\"", ";", {"DOUBLE_QUOTE", "DOUBLE_QUOTE"}},
      {"cat <<EOF >> list;@n;EOF", ";", {"HERE_DOCUMENT", "NONE", "NONE"}},
      {"cat <<EOF >> list;@n;EOF", "", {"HERE_DOCUMENT"}},
      {"cat <<EOF\n@n\nEOF", ";", {"NONE"}},
      {"echo $(date;echo @n)", ";", {"SUBSTITUTION", "NONE"}},
      {"echo `date;echo @n`", ";", {"BACKQUOTES", "BACKQUOTES"}},
      {"echo ${x:-a;b} @n", ";", {"PARAMETER", "NONE"}},
      {"echo $((1;2)) @n", ";", {"ARITHMETIC", "NONE"}},
      {"echo a \\;echo @n", ";", {"CONTINUATION", "NONE"}},
      {"[[ -f @n ;]]", ";", {"TEST", "NONE"}},
      {"cat <<@n;x", ";", {"DELIMITER", "NONE"}},  // where it ends depends on the value
      {"echo $'a\\'b' @n", "", {"UNCERTAIN"}},     // where $'...' ends depends on the shell
      {"echo @e#'", "", {"SINGLE_QUOTE"}},         // a comment only while @e is empty
      {"echo $'\\t' @n,echo \"$(case @n in x) echo;; esac)\"", ",", {"NONE", "NONE"}},
      {"echo x # it's", "", {"NONE"}},
      {"if true;then echo @n;fi", ";", {"NONE", "NONE", "NONE"}},
  };
  for (const Case& c : cases) {
    // Some of these templates hold line ends, which would break up the trace if printed raw.
    SCOPED_TRACE(testing::Message() << "template [" << zu::EscapeControls(c.text) << "]");
    EXPECT_EQ(LeftOpen(ParseTemplate(c.text, c.separators)), c.open);
  }
}

TEST(SharedScript, WhereTheScriptIsBackAtItsTopLevel) {
  // This state carries over from one subcommand to the next, unlike the quotes above. In "{ echo
  // @n,},echo" cut at ',', the group is open after the first piece, closed by "}" and still closed
  // after "echo": false, true, true. An operator that waits for a command counts too: "test -f @n
  // &&;echo" is at the top level again only after "echo".
  struct Case {
    std::string text;
    std::string separators;
    std::vector<bool> top;  // fEndsAtTopLevel per subcommand
    // COMPOUND where a group, a subshell or an "if" is not closed, LIST where the text ends after
    // "&&", "|" or "!" and a command still has to follow.
    std::string atEnd;      // openAtEnd
  } cases[] = {
      {"echo @n;echo @N", ";", {true, true}, "NONE"},
      {"if true;then echo @n;fi", ";", {false, false, true}, "NONE"},
      {"if true;then echo @n", ";", {false, false}, "COMPOUND"},
      {"case @n in,a) echo x;;,esac", ",", {false, false, true}, "NONE"},
      {"case @n in a) echo x;; esac", "", {true}, "NONE"},
      {"for f in a b,do echo $f,done", ",", {false, false, true}, "NONE"},
      {"while :,do break,done", ",", {false, false, true}, "NONE"},
      {"{ echo @n,},echo", ",", {false, true, true}, "NONE"},
      {"(echo @n;echo)", ";", {false, true}, "NONE"},
      {"(echo @n", ";", {false}, "COMPOUND"},
      {"f(),{ echo; },f", ",", {false, true, true}, "NONE"},
      {"f() (echo x);f", ";", {true, true}, "NONE"},
      {"function g,{ echo; }", ",", {false, true}, "NONE"},
      {"x=(a b);echo", ";", {true, true}, "NONE"},
      {"test -f @n &&;echo", ";", {false, true}, "NONE"},
      {"test -f @n &&", ";", {false}, "LIST"},
      {"ls @n |", ";", {false}, "LIST"},
      {"! ", ";", {false}, "LIST"},
      {"sleep 1 &;echo", ";", {true, true}, "NONE"},
      {"echo \"$(if true; then echo; fi)\",echo", ",", {true, true}, "NONE"},
      {"[[ @n == x ]] && echo", ";", {true}, "NONE"},
      {"(( 1 ));echo", ";", {true, true}, "NONE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "template [" << c.text << "]");
    const ParsedTemplate tmpl = ParseTemplate(c.text, c.separators);
    std::vector<bool> top;
    for (const auto& sub : tmpl.subcommands) top.push_back(sub.fEndsAtTopLevel);
    EXPECT_EQ(top, c.top);
    EXPECT_EQ(Describe(tmpl.openAtEnd), c.atEnd);
    // An unfinished compound command or list does not count as something a line leaves open, so
    // all rows expect NONE here, repeated once per subcommand.
    EXPECT_EQ(LeftOpen(tmpl), Strings(tmpl.subcommands.size(), "NONE"));
  }
}

TEST(SharedScript, TheCheckNamesTheSubcommandAndSuggestsSeparators) {
  struct Case {
    std::string text;
    std::string separators;
    // For a quote or here-document this is the subcommand that leaves it open; for an unfinished
    // compound command it is the whole template, since no single line is to blame.
    std::string named;  // the text the message quotes
    std::string what;
    // Expected just for the quotes that the ';' separator cut in two, where other separators would
    // keep them whole.
    bool fHint;  // the message suggests S=
  } cases[] = {
      {"sed -i 's/a/b/;s/c/d/' @n", ";", "sed -i 's/a/b/", "single quote", true},
      {"echo x;cat <<E", ";", "cat <<E", "here-document", false},
      {"cat <<EOF >> list;@n;EOF", "", "cat <<EOF >> list;@n;EOF", "here-document", false},
      {"if true;then echo @n", ";", "if true;then echo @n", "compound command", false},
      {"test -f @n &&", ";", "test -f @n &&", "&&", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "template [" << c.text << "]");
    const auto message = zu::CheckSharedScript(ParseTemplate(c.text, c.separators));
    // Fatal on failure, since the lines below dereference the message.
    ASSERT_TRUE(message.has_value());
    // The first line end has to be the last byte, so any text after it fails.
    EXPECT_EQ(message->find('\n'), message->size() - 1) << "one line: " << *message;
    EXPECT_NE(message->find("\"" + c.named + "\""), std::string::npos) << *message;
    EXPECT_NE(message->find(c.what), std::string::npos) << *message;
    // Compared as two booleans, so that a hint where none is expected fails too.
    EXPECT_EQ(message->find("S=") != std::string::npos, c.fHint) << *message;
  }
  // The check answers nullopt for a complete script. The last template holds closed quotes, a
  // substitution and an apostrophe in a comment, none of which may be taken for an open construct.
  for (const char* psz : {"echo @n;echo @N", "if true;then echo @n;fi", "echo 'a b' \"$(date)\" # it's"}) {
    EXPECT_EQ(zu::CheckSharedScript(ParseTemplate(psz, ";")), std::nullopt) << psz;
  }
}

// What the parse cannot know, such as a typed answer, shows when the line is
// rendered: as a line of a script it is refused.
TEST(SharedScript, ALineThatWouldLeaveSomethingOpenIsRefused) {
  const ParsedTemplate tmpl = ParseTemplate("echo @n @'Q?'", "");
  VariableValues values;
  values.Set(Variable::NAME, "a b");
  // Each answer opens one construct without closing it: either kind of quote, a substitution, a
  // line continuation, a here-document with no body, backquotes and a parameter expansion.
  for (const char* pszAnswer : {"'", "\"", "$(", "x \\", "<<E", "`", "${x"}) {
    SCOPED_TRACE(pszAnswer);
    // The last member says how the answer is read: false takes it as shell text typed into the
    // line, true as data to be quoted.
    const PromptAnswer typed{true, pszAnswer, false};
    RenderError error;
    // The final true asks for a line of a shared script. With the answer "'" the text would be
    // "echo 'a b' '", and its open quote would swallow the lines after it.
    EXPECT_FALSE(zu::RenderShellText(tmpl.subcommands[0], values, typed, &error, true).has_value());
    EXPECT_NE(error.message.find("line of the script"), std::string::npos) << error.message;
    // Run alone, the subcommand is its own shell's whole text.
    EXPECT_TRUE(zu::RenderShellText(tmpl.subcommands[0], values, typed, &error, false).has_value());
    // Read as data, the answer opens nothing.
    EXPECT_TRUE(zu::RenderShellText(tmpl.subcommands[0], values, PromptAnswer{true, pszAnswer, true}, &error, true)
                    .has_value());
  }
}

TEST(SharedScript, ArithmeticOperandsAreKnownBeforeTheirOperator) {
  // When the parser reads -eq, the value to its left is already a piece, so the mark has to be set
  // backwards: in "[[ @n@r -lt 2 ]]" on both pieces of the left word. It reaches no further than
  // the operand: in "[[ -n @n && @r -ne 0 ]]" the piece for @n stays unmarked.
  struct Case {
    std::string text;
    std::vector<bool> arithmetic;  // per value piece of the subcommand
  } cases[] = {
      {"[[ @n -eq 1 ]]", {true}},
      {"[[ @n@r -lt 2 ]]", {true, true}},
      {"[[ \"@n\" -ge @r ]]", {true, true}},
      {"[[ @n == 1 ]]", {false}},
      {"[[ -n @n && @r -ne 0 ]]", {false, true}},
      {"[ @n -eq 1 ]", {false}},  // test compares numbers without evaluating them
      {"echo @n -eq 1", {false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ParsedTemplate tmpl = ParseTemplate(c.text, "");
    std::vector<bool> got;
    // These templates have no prompt, so all their pieces stand in "before". Text pieces are
    // passed over, and the mask picks one bit out of rules.
    for (const auto& piece : tmpl.subcommands[0].before) {
      if (piece.kind == zu::TemplatePiece::Kind::VALUE) got.push_back((piece.rules & zu::RULE_ARITHMETIC) != 0);
    }
    EXPECT_EQ(got, c.arithmetic);
  }
}

// ---------------------------------------------------------------------------
// Answers read as data

struct AnswerCase {
  std::string text;
  // Maps the answer to the exact output the shell must give.
  std::function<std::string(const std::string&)> expected;
  // Empty where no answer may be refused. Only the here-document row sets it, because quotes do
  // not work in a body: a line end would begin a new body line there.
  std::function<bool(const std::string&)> refused;
};

TEST(DataAnswers, ReachTheProgramAsTheirOwnBytes) {
  TempTree scratch("zu-answer-");
  // The third row shows the answer twice: printf uses its format again for the second argument, so
  // the answer "a" gives "<xay><a>". In the fourth, the dot after %s keeps line ends at the end of
  // the answer, which "$(...)" would otherwise strip.
  const std::vector<AnswerCase> cases = {
      {"printf '<%s>' @'Q?'", [](const std::string& a) { return "<" + a + ">"; }, nullptr},
      {"printf '<%s>' \"@'Q?'\"", [](const std::string& a) { return "<" + a + ">"; }, nullptr},
      {"printf '<%s>' x@'Q?'y @l", [](const std::string& a) { return "<x" + a + "y><" + a + ">"; }, nullptr},
      {"printf '<%s>' \"$(printf %s. @'Q?')\"", [](const std::string& a) { return "<" + a + ".>"; }, nullptr},
      {"cat <<E\n@'Q?'.\nE", [](const std::string& a) { return a + ".\n"; },
       [](const std::string& a) { return a.find('\n') != std::string::npos || a.rfind("E\xff", 0) == 0; }},
  };
  for (const std::string& shell : Shells()) {
    for (const AnswerCase& c : cases) {
      const ParsedTemplate tmpl = ParseTemplate(c.text, "");
      ASSERT_EQ(tmpl.subcommands.size(), 1u);
      for (const std::string& answer : HostileValues()) {
        if (answer.empty()) continue;  // an empty answer is never used
        SCOPED_TRACE(testing::Message() << shell << " [" << c.text << "] answer [" << zu::EscapeControls(answer)
                                        << "]");
        RenderError error;
        const auto text =
            zu::RenderShellText(tmpl.subcommands[0], VariableValues{}, PromptAnswer{true, answer, true}, &error, true);
        // An empty std::function throws when called, hence the first test. A refused answer leaves
        // no text to run.
        if (c.refused && c.refused(answer)) {
          EXPECT_FALSE(text.has_value());
          continue;
        }
        ASSERT_TRUE(text.has_value()) << error.message;
        const ShellRun run = RunShell(shell, *text, scratch.Path());
        EXPECT_EQ(zu::EscapeControls(run.out), zu::EscapeControls(c.expected(answer))) << *text;
        EXPECT_EQ(run.err, "") << *text;
        EXPECT_TRUE(fs::is_empty(scratch.Path())) << "something ran: " << *text;
        // Emptied for the next round, so that one failure is not reported again for the answers
        // after it.
        for (const auto& entry : fs::directory_iterator(scratch.Path())) fs::remove_all(entry.path());
      }
    }
  }
}

TEST(DataAnswers, AreOneArgumentUnderSpawn) {
  // No shell reads these words, so a data answer needs no quotes: both of its blanks are kept, and
  // "x@l" stays one word.
  const ParsedTemplate tmpl = ParseTemplate("cp @'To?' x@l", "");
  const auto& sub = tmpl.subcommands[0];
  EXPECT_EQ(zu::RenderWords(sub, {}, PromptAnswer{true, "a  b", true}), (Strings{"cp", "a  b", "xa  b"}));
  // The leading '-' of an answer gets no "./" put before it.
  EXPECT_EQ(zu::RenderWords(sub, {}, PromptAnswer{true, "-rf", true}), (Strings{"cp", "-rf", "x-rf"}));
  // Typed, the answer is cut at its blanks as the template's text is.
  EXPECT_EQ(zu::RenderWords(sub, {}, PromptAnswer{true, "a  b", false}), (Strings{"cp", "a", "b", "xa", "b"}));
}

// ---------------------------------------------------------------------------
// Whole scripts, generated

// The directories the files of a generated script are in (under the start
// directory), the first one plain.
const Strings& ScriptDirs() {
  // None of the names may contain '/', as each is made by a single create_directory under the
  // root. The first has to stay plain because the first file of a script goes there.
  static const Strings dirs = {"d", "$(touch X)", "a b", "it's", "-rf", "new\nline", "`touch PWNED`", "x;touch PWNED"};
  return dirs;
}

// The parameter is the seed, so a failing script can be made again by running its test number
// alone.
class GeneratedScriptTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(GeneratedScriptTest, HostileNamesAndDirectoriesReachTheProbesAsTheirOwnBytes) {
  std::mt19937 random(GetParam());
  // n must not be 0. The remainder is taken by hand because the standard fixes the output of
  // mt19937 but not that of the library's distributions.
  const ChoiceFn choose = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
  const GeneratedTemplate gen = ScriptGenerator(choose).Make();
  const ParsedTemplate tmpl = ParseTemplate(gen.text, std::string(1, GEN_SEPARATOR));
  SCOPED_TRACE(testing::Message() << "template [" << zu::EscapeControls(gen.text) << "]");

  // The template as a whole: legal, balanced, so never refused; its shape
  // as the generator made it.
  EXPECT_EQ(zu::CheckSharedScript(tmpl), std::nullopt);
  // Fatal, because the loop below indexes both vectors by the same i.
  ASSERT_EQ(tmpl.subcommands.size(), gen.endsAtTopLevel.size());
  for (size_t i = 0; i < tmpl.subcommands.size(); ++i) {
    EXPECT_EQ(tmpl.subcommands[i].fEndsAtTopLevel, gen.endsAtTopLevel[i]) << "subcommand " << i;
  }

  TempTree tree("zu-script-");
  const std::string root = fs::canonical(tree.Path()).string();
  for (const std::string& dir : ScriptDirs()) fs::create_directory(root + "/" + dir);
  const Strings values = HostileValues();

  // A handful of files: each a value, in one of the directories.
  std::vector<std::pair<std::string, Strings>> files;
  std::string expected;
  // Two to five files, as choose(4) gives 0 to 3.
  const uint32_t cFiles = 2 + choose(4);
  for (uint32_t k = 0; k < cFiles; ++k) {
    // The first file has a plain name and directory and draws nothing from the generator. The
    // others are drawn, and a value may come up twice.
    const std::string value = k == 0 ? std::string("report-2.txt") : values[choose(values.size())];
    const std::string dir = root + "/" + ScriptDirs()[k == 0 ? 0 : choose(ScriptDirs().size())];
    SCOPED_TRACE(testing::Message() << "value [" << zu::EscapeControls(value) << "]");
    VariableValues vars;
    vars.Set(Variable::NAME, value);
    Strings lines;
    bool fRefused = false;
    // A file counts as a whole: one refused line drops those already rendered, since a part of a
    // compound command would spoil the script for the files after it.
    for (const auto& sub : tmpl.subcommands) {
      RenderError error;
      const auto text = zu::RenderShellText(sub, vars, PromptAnswer{}, &error, true);
      if (!text) {
        fRefused = true;
        break;
      }
      lines.push_back(*text);
    }
    // Checked in both directions: a value rendered though the generator says it must be refused
    // fails, and so does a needless refusal.
    EXPECT_EQ(fRefused, gen.Refuses(value));
    if (fRefused) continue;
    files.emplace_back(dir, std::move(lines));
    // Added in the order of the files, which is the order in which the joined script has to print.
    expected += gen.Output(value);
  }
  const std::string script = JoinedScript(files, root);
  for (const std::string& shell : Shells()) {
    SCOPED_TRACE(testing::Message() << shell << " script:\n" << script);
    const ShellRun run = RunShell(shell, script, root);
    EXPECT_EQ(zu::EscapeControls(run.out), zu::EscapeControls(expected));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(Markers(root), Strings{}) << "a name ran as a command";
  }
}

// The end of the range is exclusive: seeds 1 to 60.
INSTANTIATE_TEST_SUITE_P(Seeds, GeneratedScriptTest, ::testing::Range<uint32_t>(1, 61));

}  // namespace
}  // namespace zutest
