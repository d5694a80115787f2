// The command template: parsing into subcommands and slots, quoting values
// for the shell context where they stand (checked by running /bin/sh),
// argument words, display forms and escaping.
#include "command/template.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "helpers/harness.h"
#include "helpers/hostile_names.h"
#include "helpers/script_gen.h"
#include "helpers/shell_run.h"
#include "helpers/shell_words.h"
#include "support/ascii.h"

namespace zutest_template {
namespace {

namespace fs = std::filesystem;
using zu::ParsedSubcommand;
using zu::ParsedTemplate;
using zu::ParseTemplate;
using zu::PromptAnswer;
using zu::RenderError;
using zu::RenderMode;
using zu::TemplatePiece;
using zu::Variable;
using zu::VariableSlot;
using zu::VariableValues;
using Strings = std::vector<std::string>;
using zutest::HostileValues;
using zutest::RunShell;
using zutest::ShellRun;
using zutest::Shells;

// A subcommand as one line: the prefix, text as written, values as {@n},
// answers as {@l} and the prompt as <...>.
std::string Describe(const std::vector<TemplatePiece>& pieces) {
  std::string out;
  for (const TemplatePiece& piece : pieces) {
    // The braces tell a recognised variable from the same characters left as text: "@@n @x" comes
    // out as "@{@n} @x".
    switch (piece.kind) {
      case TemplatePiece::Kind::TEXT: out += piece.text; break;
      case TemplatePiece::Kind::VALUE: out.append("{").append(zu::SlotName(piece.slot)).append("}"); break;
      case TemplatePiece::Kind::ANSWER: out += "{@l}"; break;
    }
  }
  return out;
}

// A prefix is shown in brackets, so "?b" with a prefix reads "[?]b" while " ?x", which has none,
// reads " ?x". A cPrefix of '\0' means there is no prefix.
std::string Describe(const ParsedSubcommand& sub) {
  std::string out;
  if (sub.cPrefix != '\0') out += std::string("[") + sub.cPrefix + "]";
  out += Describe(sub.before);
  if (sub.fHasPrompt) out.append("<").append(Describe(sub.promptText)).append(">").append(Describe(sub.after));
  // Pieces of a prompt text, or after a prompt, may exist only where there is a prompt; without
  // one they would be missing from the string above, so the check makes such a parse fail instead
  // of passing unseen.
  EXPECT_TRUE(sub.fHasPrompt || (sub.promptText.empty() && sub.after.empty()));
  return out;
}

// The separators between the subcommands are not part of this; the tests compare them through
// gaps.
Strings DescribeAll(const ParsedTemplate& tmpl) {
  Strings out;
  for (const auto& sub : tmpl.subcommands) out.push_back(Describe(sub));
  return out;
}

// The name, and the same text as the root (for the slot without "./").
VariableValues NameValues(std::string_view name) {
  // Set fills the upper-case slots @N and @R as well. The other variables stay unset, so a
  // template that uses @e shows "@e" itself.
  VariableValues values;
  values.Set(Variable::NAME, name);
  values.Set(Variable::ROOT, name);
  return values;
}

// Renders a template taken as one subcommand.
std::optional<std::string> Shell(std::string_view text, const VariableValues& values, PromptAnswer answer = {},
                                 RenderError* pError = nullptr) {
  // With no separators a ';' stays in the text, so a template such as "rm;@n" reaches the shell as
  // one piece.
  const ParsedTemplate tmpl = ParseTemplate(text, "");
  if (tmpl.subcommands.size() != 1) {
    // Reported with ADD_FAILURE because the ASSERT macros return without a value and so cannot be
    // used in a function that returns one. An empty template ends here too, as it has no
    // subcommands.
    ADD_FAILURE() << "not one subcommand: " << text;
    return std::nullopt;
  }
  RenderError error;
  // A caller that gives no error gets just nullopt on refusal; the message goes to the local one
  // and is dropped.
  auto result = RenderShellText(tmpl.subcommands[0], values, answer, pError != nullptr ? pError : &error);
  return result;
}

// The expected form of a file name that begins a word: "-rf" becomes "./-rf", so that a program
// does not read it as an option. "a-b" and the empty string stay as they are. Used where the tests
// work out a result for @n, but not for @r, which gets no "./".
std::string DotSlash(const std::string& value) { return !value.empty() && value[0] == '-' ? "./" + value : value; }

// ---------------------------------------------------------------------------
// Parsing

TEST(TemplateParse, SubcommandsGapsPrefixesAndPrompts) {
  // Runs of separators make no empty subcommands: they are kept whole as gaps. ";;a @n;;?b;" gives
  // two subcommands and the gaps ";;", ";;" and ";", while ";;;" gives no subcommand and one gap.
  struct Case {
    std::string text;
    // A set of characters, each of which cuts: ",;" splits "a,b;c" into three. An empty set cuts
    // nowhere.
    std::string separators;
    Strings subs;
    // One more than there are subcommands: the gap at index i stands before subcommand i and the
    // last one after them all. Empty strings hold the places where nothing stands, so that the
    // template can be put together again from both lists.
    Strings gaps;
  } cases[] = {
      {";;a @n;;?b;", ";", {"a {@n}", "[?]b"}, {";;", ";;", ";"}},
      {"", ";", {}, {""}},
      {";;;", ";", {}, {";;;"}},
      {"a;b", "", {"a;b"}, {"", ""}},
      {"a,b;c", ",;", {"a", "b", "c"}, {"", ",", ";", ""}},
      {"a@n;b", "n", {"a{@n};b"}, {"", ""}},          // a variable is never split
      {"a@b@n", "@", {"a", "b{@n}"}, {"", "@", ""}},  // "@b" is no variable; its "@" separates
      // Prefixes: only a literal first character.
      {" ?x; &y", ";", {" ?x", " &y"}, {"", ";", ""}},
      {"&x", ";", {"[&]x"}, {"", ""}},
      {"?", ";", {"[?]"}, {"", ""}},
      {"@n?x", ";", {"{@n}?x"}, {"", ""}},
      {"??x", ";", {"[?]?x"}, {"", ""}},
      // Prompts: the first closed one; "@l" is the answer only beside a prompt.
      {"x @'P?' y @l", ";", {"x <P?> y {@l}"}, {"", ""}},
      {"@l x", ";", {"@l x"}, {"", ""}},
      {"a @'unclosed", ";", {"a @'unclosed"}, {"", ""}},
      {"@'one'@'two'", ";", {"<one>@'two'"}, {"", ""}},
      {"@'Rename @n to?' @l@N", ";", {"<Rename {@n} to?> {@l}{@N}"}, {"", ""}},
      {"@'a@l' @l", ";", {"<a@l> {@l}"}, {"", ""}},
      {"@l @'p' @@l", ";", {"{@l} <p> @{@l}"}, {"", ""}},
      {"?@'p'", ";", {"[?]<p>"}, {"", ""}},
      {"'@'x'", ";", {"'<x>"}, {"", ""}},
      {"@'a;b'", ";", {"@'a", "b'"}, {"", ";", ""}},  // a prompt never spans a separator
      {"@'@n'", ";", {"<{@n}>"}, {"", ""}},
      // Variables: "@" and one of the twelve letters; anything else is text.
      {"@@n @x @ @", ";", {"@{@n} @x @ @"}, {"", ""}},
      {"@r@R@e@E@p@P@f@F@d@D", ";", {"{@r}{@R}{@e}{@E}{@p}{@P}{@f}{@F}{@d}{@D}"}, {"", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "template [" << c.text << "] separators [" << c.separators << "]");
    const ParsedTemplate tmpl = ParseTemplate(c.text, c.separators);
    EXPECT_EQ(DescribeAll(tmpl), c.subs);
    EXPECT_EQ(tmpl.gaps, c.gaps);
    // The length of the whole source in bytes, with gaps, prefixes and prompt marks.
    EXPECT_EQ(tmpl.cchSource, c.text.size());
  }
}

TEST(TemplateParse, UsedSlotsIncludePromptTexts) {
  const ParsedTemplate tmpl = ParseTemplate("cp @n;@'to @P?' @l", ";");
  // Walks through all slots, two per variable: i / 2 is the variable and an odd i its upper-case
  // form, so 0 and 1 are the two forms of the first one. Testing them all also catches a slot
  // wrongly reported as used, such as @N when only @n is written.
  for (size_t i = 0; i < 2 * zu::VARIABLE_KINDS; ++i) {
    const VariableSlot slot{static_cast<Variable>(i / 2), i % 2 == 1};
    const bool fExpected = slot == VariableSlot{Variable::NAME, false} || slot == VariableSlot{Variable::DIR, true};
    EXPECT_EQ(tmpl.Uses(slot), fExpected) << zu::SlotName(slot);
  }
}

// With no values set, each variable renders as its own name, so the display has to be the source
// byte for byte. This holds the parser to losing nothing: gaps, prefixes, unclosed prompts and a
// "@" that begins no variable all have to come back.
TEST(TemplateParse, DisplayWithoutValuesGivesTheTemplateBack) {
  const char* apszTemplates[] = {
      ";;a @n;;?b;",
      "",
      ";",
      "?x @'P @n?' y @l;&z",
      "a @'unclosed",
      "@'one'@'two' @l",
      "@@n @x @",
      " ?x; &y",
      "echo \"$(basename @f)\" 'it''s' `x` # c\n",
      "@'a;b'",
  };
  for (const char* psz : apszTemplates) {
    // The result must not depend on where the template is cut. "; " cuts at blanks as well, which
    // takes prompts like @'P @n?' apart and leaves their "@'" as text.
    for (const char* pszSeparators : {";", "", "; "}) {
      const ParsedTemplate tmpl = ParseTemplate(psz, pszSeparators);
      const VariableValues none;
      EXPECT_EQ(RenderCommandDisplay(tmpl, none, RenderMode::SHELL), psz) << pszSeparators;
      EXPECT_EQ(RenderCommandDisplay(tmpl, none, RenderMode::WORDS), psz) << pszSeparators;
    }
  }
}

// ---------------------------------------------------------------------------
// Values

TEST(TemplateValues, UpperCaseFollowsLowerCaseAndSlotsStandAlone) {
  // Set stores a value with its raised copy, SetSlot one slot and nothing else. Get returns an
  // optional, so that an unset slot can be told from one set to an empty string.
  VariableValues values;
  const VariableSlot n{Variable::NAME, false};
  const VariableSlot N{Variable::NAME, true};
  const VariableSlot e{Variable::EXT, false};
  EXPECT_FALSE(values.Get(n).has_value());
  EXPECT_FALSE(values.Get(N).has_value());

  // The last two bytes are a letter in UTF-8. Raising works byte by byte on a to z, so they have
  // to come through unchanged.
  values.Set(Variable::NAME, "read.Me-\xc3\xa9");
  EXPECT_EQ(values.Get(n), "read.Me-\xc3\xa9");
  EXPECT_EQ(values.Get(N), "READ.ME-\xc3\xa9");  // ASCII letters only
  EXPECT_FALSE(values.Get(e).has_value());

  values.Set(Variable::NAME, "b");
  EXPECT_EQ(values.Get(N), "B");  // raised again from the new value

  // One slot alone: the upper-case form is given as it is and stays apart.
  VariableValues line;
  line.SetSlot(N, "as typed");
  EXPECT_EQ(line.Get(N), "as typed");
  EXPECT_FALSE(line.Get(n).has_value());
  line.SetSlot(n, "x");
  EXPECT_EQ(line.Get(N), "as typed");

  // Replacing the lower-case slot alone keeps the upper-case value it had.
  VariableValues both;
  both.Set(Variable::ROOT, "old");
  // Only the lower-case slot is written, so @R is not raised again from "new", in contrast to a
  // second Set.
  both.SetSlot(VariableSlot{Variable::ROOT, false}, "new");
  EXPECT_EQ(both.Get(VariableSlot{Variable::ROOT, false}), "new");
  EXPECT_EQ(both.Get(VariableSlot{Variable::ROOT, true}), "OLD");

  values.Set(Variable::EXT, "");
  EXPECT_EQ(values.Get(e), "");  // set but empty is not unset
}

// ---------------------------------------------------------------------------
// Shell text, by context

TEST(TemplateShell, QuotesOnlyWhatTheContextNeeds) {
  struct Case {
    std::string text;
    // Given to both @n and @r. A leading '-' gets "./" only on @n at the start of a word: "rm @n"
    // does and "rm x@n" does not. The row with <<@r needs quotes for its dash, as a bare <<-E
    // would be the operator that strips tabs, with the delimiter E.
    std::string name;
    // Backquotes take one level of backslashes away, so what stands inside needs more of them. For
    // "a'b" two levels deep, the plain form 'a'\''b' has one backslash; each level doubles it,
    // which makes four in the text and eight in the C++ string. A negative number in arithmetic
    // gets parentheses, since "1-" and "-5" side by side would read as "1--5"; within [[ ]] these
    // are quoted too, because a bare '(' groups there.
    std::string expected;
  } cases[] = {
      // Outside quotes.
      {"cp @n x", "report-2.txt", "cp report-2.txt x"},
      {"cp @n x", "a_b:d+e@f%g^h/i.j", "cp a_b:d+e@f%g^h/i.j x"},
      {"cp @n x", "a,b", "cp 'a,b' x"},  // a comma splits within bash's braces
      {"cp @n x", "\xff\xfe.bin", "cp \xff\xfe.bin x"},
      {"cp @n x", "a b", "cp 'a b' x"},
      {"cp @n x", "it's", "cp 'it'\\''s' x"},
      {"cp @n x", "", "cp  x"},
      {"cp @n x", "#x", "cp '#x' x"},
      {"cp @n x", "a#b", "cp a#b x"},
      {"cp @n x", "~x", "cp '~x' x"},
      {"cp @n x", "a~b", "cp a~b x"},
      {"cp @n x", "a:~b", "cp 'a:~b' x"},
      {"cp @n x", "a=b", "cp 'a=b' x"},
      {"cp @n x", "a\tb", "cp 'a\tb' x"},
      {"cp @n x", "*", "cp '*' x"},
      {"@n x", "if", "'if' x"},  // a reserved word where a command begins
      {"x@n", "if", "xif"},
      {"@nf x", "i", "'i'f x"},  // or the start of one the text after it could complete
      {"fo@n x", "r", "fo'r' x"},
      {"echo @n", "f", "echo f"},
      {"echo x{@n}y", "1..3", "echo x{'1..3'}y"},  // a sequence within bash's braces
      {"echo x@n", "1..3", "echo x1..3"},
      {"cp ~@n x", "root", "cp ~root x"},  // a tilde prefix as the plain paste makes it
      {"cp ~@n x", "a b", "cp ~'a b' x"},  // none made of a name that needs quoting
      {"cp ~@n x", "~x", "cp ~'~x' x"},
      {"cat <<@r\nx\n-E\n", "-E", "cat <<'-E'\nx\n-E\n"},
      // "./" before a leading '-' of a name that begins a word.
      {"rm @n", "-rf", "rm ./-rf"},
      {"rm x@n", "-rf", "rm x-rf"},
      {"rm '@n'", "-rf", "rm './-rf'"},
      {"rm \"@n\"", "-rf", "rm \"./-rf\""},
      {"rm ''@n", "-rf", "rm ''./-rf"},
      {"rm @n", "-a b", "rm './-a b'"},
      {"rm;@n", "-x", "rm;./-x"},
      {"rm $(ls @n)", "-x", "rm $(ls ./-x)"},
      {"rm ${U:-@n}", "-rf", "rm ${U:-./-rf}"},  // the operand that begins the word
      {"rm \"${U:+@n}\"", "-rf", "rm \"${U:+./-rf}\""},
      {"rm ${U:-x@n}", "-rf", "rm ${U:-x-rf}"},
      {"rm x${U:-@n}", "-rf", "rm x${U:--rf}"},
      {"rm ${U#@n}", "-rf", "rm ${U#-rf}"},
      // Inside '...'.
      {"echo '@n'", "a b$x", "echo 'a b$x'"},
      {"echo 'x@n'", "it's", "echo 'xit'\\''s'"},
      // Inside "...".
      {"echo \"@n\"", "a b'c", "echo \"a b'c\""},
      {"echo \"@n\"", "a\"b$c`d\\e", "echo \"a\\\"b\\$c\\`d\\\\e\""},
      // Command substitution and backquotes.
      {"echo $(basename @n)", "a b", "echo $(basename 'a b')"},
      {"echo \"$(basename @n)\"", "a\"b", "echo \"$(basename 'a\"b')\""},
      {"echo \"$(basename \"@n\")\"", "a\"b", "echo \"$(basename \"a\\\"b\")\""},
      {"echo `basename @n`", "a b$", "echo `basename 'a b\\$'`"},
      {"echo \"`basename @n`\"", "a\"b", "echo \"`basename 'a\\\"b'`\""},
      {"echo `echo \\`echo @n\\``", "a'b", "echo `echo \\`echo 'a'\\\\\\\\''b'\\``"},
      // A comment and here-documents.
      {"echo x # @n", "a;b $(c)", "echo x # a;b $(c)"},
      {"echo x#@n", "a b", "echo x#'a b'"},  // '#' inside a word starts nothing
      {"cat <<E\n@n.\nE", "$(x) `y` \\", "cat <<E\n\\$(x) \\`y\\` \\\\.\nE"},
      {"cat <<'E'\n@n.\nE", "$(x) `y` \\", "cat <<'E'\n$(x) `y` \\.\nE"},
      {"cat <<\"E\"\n@n.\nE", "$(x)", "cat <<\"E\"\n$(x).\nE"},
      {"cat <<E\n$(echo @n)\nE", "a b", "cat <<E\n$(echo 'a b')\nE"},
      // Parameter expansions.
      {"echo ${x:-@n}", "a }b", "echo ${x:-'a }b'}"},
      {"echo \"${x:-@n}\"", "a}b\"$", "echo \"${x:-a\\}b\\\"\\$}\""},
      {"echo ${@n}", "PATH", "echo ${PATH}"},
      {"echo $U@n", "x", "echo $U'x'"},  // a name character would lengthen the name before
      {"echo $U@n", ".x", "echo $U.x"},
      {"echo \"$U@n\"", "x", "echo \"$U\"\"x\""},
      // Patterns: the value matches only itself.
      {"echo \"${v#@n}\"", "*x?[(", "echo \"${v#\\*x\\?\\[\\(}\""},
      {"echo \"${v%@n}\"", "#x", "echo \"${v%#x}\""},
      {"echo \"${v#@n}\"", "#x", "echo \"${v#\\#x}\""},  // not ${v##x}
      {"echo \"${v/@n/y}\"", "a/b", "echo \"${v/a\\/b/y}\""},
      {"echo ${v/@n/y}", "a/b", "echo ${v/'a/b'/y}"},
      {"echo \"${v/y/@n}\"", "a/b*", "echo \"${v/y/a/b*}\""},
      {"echo \"${v%\"@n\"}\"", "a*", "echo \"${v%\"a*\"}\""},
      {"echo ${v#@n}", "*", "echo ${v#'*'}"},
      {"[[ x == @n ]]", "a*", "[[ x == 'a*' ]]"},
      {"[[ x =~ @n ]]", "a.b", "[[ x =~ 'a.b' ]]"},
      {"[[ x =~ @n ]]", "ab", "[[ x =~ ab ]]"},
      // Arithmetic: decimal integers, a sign kept apart from the operators.
      {"echo $((@n + 1))", "42", "echo $((42 + 1))"},
      {"echo $((1-@n))", "-5", "echo $((1-(-5)))"},
      {"echo ${x:@n}", "-2", "echo ${x:(-2)}"},
      {"x[@n]=1", "3", "x[3]=1"},
      {"[[ @n -eq 1 ]]", "7", "[[ 7 -eq 1 ]]"},
      {"[[ 1 -lt @n ]]", "-2", "[[ 1 -lt '(-2)' ]]"},
      {"let x=@n+1", "5", "let x=5+1"},
      {"(( x = @n ))", "1", "(( x = 1 ))"},
      // Grammar the shells agree on.
      {"echo \"$(case @n in x) echo;; esac)\"", "a b", "echo \"$(case 'a b' in x) echo;; esac)\""},
      {"echo \"$( (( 1 )); echo @n)\"", "a b", "echo \"$( (( 1 )); echo 'a b')\""},
      {"echo $'\\t' @n", "a b", "echo $'\\t' 'a b'"},
      // A backslash just before: a quoted value follows a line continuation.
      {"echo \\@n", "ab", "echo \\ab"},
      {"echo \\@n", "a b", "echo \\\n'a b'"},
      {"echo \"\\@n\"", "ab", "echo \"\\ab\""},
      {"echo \"\\@n\"", "$x", "echo \"\\\n\\$x\""},
      // A slot without a value stands for itself.
      {"echo @e @n", "a", "echo @e a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "template [" << c.text << "] name [" << c.name << "]");
    RenderError error;
    // Rendered as shell text but not run: these rows fix the exact spelling, while HostileRunTest
    // checks what shells make of it.
    const auto text = Shell(c.text, NameValues(c.name), {}, &error);
    ASSERT_TRUE(text.has_value()) << error.message;
    EXPECT_EQ(*text, c.expected);
  }
}

TEST(TemplateShell, TheAnswerSetsTheContextOfWhatFollows) {
  // A typed answer goes in unquoted, and the values after it are quoted for the place where it
  // leaves the line. In the second row the answer "'" opens a quote, so the name "a b'c" is
  // escaped as inside '...' and the template's last quote closes it. In the row with two uses of
  // @l, the first "'" opens, the second closes, and "x y" stands outside quotes and gets its own.
  struct Case {
    std::string text;
    std::string answer;
    std::string name;
    std::string expected;
  } cases[] = {
      {"mv @n @'To?'", "new name", "a b", "mv 'a b' new name"},  {"echo @'Q?'@n'", "'", "a b'c", "echo 'a b'\\''c'"},
      {"echo @'Q?'@n\"", "\"x", "$y", "echo \"x\\$y\""},         {"echo @'Q?' @l@n @l", "'", "x y", "echo ' ''x y' '"},
      {"echo @'Q?' @l", "@n $(a)", "v", "echo @n $(a) @n $(a)"},  // the answer goes in as typed, once
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "template [" << c.text << "] answer [" << c.answer << "]");
    // The member that would mark the answer as data is left out, so it is taken as typed.
    const auto text = Shell(c.text, NameValues(c.name), PromptAnswer{true, c.answer});
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, c.expected);
  }
  // A prompt that was never asked renders as written, its values quoted
  // for the '...' they stand in.
  EXPECT_EQ(Shell("mv @n @'New name for @n?' @l", NameValues("a'b")), "mv 'a'\\''b' @'New name for a'\\''b?' @l");
}

TEST(TemplateShell, RefusesValuesThatCannotBeMadeSafeWhereTheyStand) {
  // No quoting helps in these places, so rendering has to fail rather than give a text that means
  // something else. A line end in "echo x # @n" would end the comment and make "touch PWNED" a
  // command. In "echo $@n" the value "(touch PWNED)" would join the '$' to form a substitution.
  // For "rm $U@n" neither spelling of "-rf" fits: bare it is an option when $U is empty, and
  // "./-rf" changes the name when $U is not.
  struct Case {
    std::string text;
    // Most of the harmful values try to create a file PWNED. Others, like "5" after "x" in
    // arithmetic, are plain text that would change the meaning of what stands beside them.
    std::string name;
  } cases[] = {
      {"echo x # @n", "a\ntouch PWNED"},
      {"cat <<E\n@n\nE", "a\nb"},
      {"cat <<'E'\n@n\nE", "a\nb"},
      {"cat <<E\n@n\nE\ntouch PWNED", "E"},  // its line would end the body early
      {"cat <<-E\n\t@n\nE\ntouch PWNED", "E"},
      {"echo $((@n))", "1+$(touch PWNED)"},
      {"echo $((@n))", "x_1"},  // a name: its variable's value is evaluated in turn
      {"echo $((@n))", "010"},  // octal
      {"echo $((x@n))", "5"},   // it would lengthen the name
      {"[[ @n -eq 0 ]]", "a[$(touch PWNED)]"},
      {"[[ \"@n\" -ge 0 ]]", "x"},
      {"let x=@n", "a"},
      {"echo ${a[@n]}", "b"},
      {"rm $U@n", "-rf"},  // when $U is empty the word is an option
      {"rm \"$(echo)@n\"", "-rf"},
      {"echo \"${v/x/@n}\"", "a&b"},
      {"echo \"${x:-\"@n\"}\"", "{a,b}"},
      {"echo \"${x:-@n}\" \")\"", "<("},  // one shell reads a process substitution
      {"echo \"${x#\"@n\"}\"", "a>( )"},
      {"cat <<E\n${x:-@n}(\nE", "a<"},
      {"echo $'a @n'", "b"},
      {"cat <<E\n$U@n\nE", "x"},
      {"cat <<E\n@n\nE", "E\xffX"},  // one shell drops the 0xff
      {"cat <<'EOF'\nE@n\nEOF", "O\xff"},
      {"cat <<-E\n\t@n\nE", "E\xff"},
      {"echo $[@n]", "a-b"},
      {"x[@n]=1", "$(touch PWNED)"},
      {"\\\nx[@n]=1", "$(touch PWNED)"},  // a line continuation before changes nothing
      {"echo ${x[@n]}", "$(touch PWNED)"},
      {"echo ${x:@n}", "$(touch PWNED)"},
      {"echo ${@n}", "a-b"},
      {"echo \"${x:-@n}\"", "it's"},
      {"echo $@n", "(touch PWNED)"},
      {"echo \"$@n\"", "(touch PWNED)"},
      {"echo $'a\\'' @n", "b"},  // where $'...' ends depends on the shell
      {"echo `echo \\@n`", "a b"},
      {"echo \"${x#'a'}@n\"", "a"},
      {"echo \"${x:-<(a)}\" @n", "b"},                // so does the template's own "<(" there
      {"cat <<E\n`printf %s \\\"x\\\" @n`\nE", "a"},  // and \" in backquotes in a here-document
      {"echo \"`printf %s \"x\" @n`\"", "a"},         // where this '"' ends depends on the shell
      {"echo @n", std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "template [" << c.text << "] name [" << c.name << "]");
    RenderError error;
    EXPECT_FALSE(Shell(c.text, NameValues(c.name), {}, &error).has_value());
    // The message has to name the variable, so that the user can find the place in the template.
    EXPECT_NE(error.message.find("@n"), std::string::npos) << error.message;
  }
  // The same templates with a harmless value render.
  EXPECT_TRUE(Shell("echo x # @n", NameValues("a b")).has_value());
  // "F" differs from the delimiter, so it is an ordinary line of the body, where "E" would end it.
  EXPECT_TRUE(Shell("cat <<E\n@n\nE", NameValues("F")).has_value());
  // A sign and decimal digits make an integer, so this passes where "010" and "x_1" are refused.
  EXPECT_TRUE(Shell("echo $((@n))", NameValues("-12")).has_value());
  // "x" would lengthen the name U, but quoting it cures that; what cannot be cured there is a
  // leading '-'.
  EXPECT_TRUE(Shell("rm $U@n", NameValues("x")).has_value());
  EXPECT_TRUE(Shell("echo $@n", NameValues("")).has_value());  // an empty value changes nothing
}

// ---------------------------------------------------------------------------
// The decisive check: the rendered text run by the shell hands the program
// exactly the value's bytes, and nothing else runs.

struct RunCase {
  using Expected = std::function<std::string(const std::string&)>;
  using Refused = std::function<bool(const std::string&)>;
  // The defaults let a row give just its text and expected output. A row that sets a later
  // argument has to fill those before it: nullptr for no refusals and "" for no answer.
  RunCase(std::string text_, Expected expected_, Refused refused_ = nullptr, std::string answer_ = "",
          bool fBashOnly_ = false)
      : text(std::move(text_)),
        expected(std::move(expected_)),
        refused(std::move(refused_)),
        answer(std::move(answer_)),
        fBashOnly(fBashOnly_) {}
  // Taken as one subcommand, with no separators, so a ';' in it is the shell's own.
  std::string text;
  // Maps the name as it was given to the exact standard output. The "./" is not added beforehand:
  // a row has to call DotSlash where its template puts @n at the start of a word. It is called
  // only for names that are not refused.
  Expected expected;
  Refused refused;     // the values it must refuse
  std::string answer;  // given when not empty
  bool fBashOnly;      // bash syntax: run by bash alone
};

// A line end cannot be quoted in a comment or on a line of a here-document body, so it would end
// either one early.
bool HasLineEnd(const std::string& v) { return v.find('\n') != std::string::npos; }

// In the body of a here-document delimited by E: a line end, or a line
// beginning "E" and a byte 0xff (one shell drops that byte).
bool HereDocRefuses(const std::string& v) { return HasLineEnd(v) || v.rfind("E\xff", 0) == 0; }

// Used as the refusal rule of the arithmetic rows, where a value other than a decimal integer must
// not render.
bool NotInteger(const std::string& v) { return !zutest::IsInteger(v); }
// Goes through a number and back, because the shell prints the result of arithmetic and not the
// text it was given. std::stoll throws on text that is no number, so NotInteger has to have turned
// such names away first.
std::string Number(const std::string& v) { return std::to_string(std::stoll(v)); }

using zutest::RefusedInDqBrace;
using zutest::RefusedInNestedDq;

// Most rows print each argument with a NUL after it. No argument can contain that byte, so the
// output shows where each one ends: "x@n y" with the name "a b" must give "xa b", NUL, "y", NUL.
// For an empty name a bare @n gives no argument at all, but printf still runs its format once and
// prints a lone NUL, while the "for" loop runs zero times and prints nothing. The dot in '%s.'
// guards line ends at the end of a name, which command substitution strips.
std::vector<RunCase> RunCases() {
  // Built by count, as the literal "\0" would convert to an empty string. The lambdas that use it
  // copy it, because they are called after this function has returned.
  const std::string nul(1, '\0');
  return {
      {R"T(printf '%s\0' @n)T", [=](const std::string& v) { return DotSlash(v) + nul; }},
      {R"T(printf '%s\0' x@n y)T", [=](const std::string& v) { return "x" + v + nul + "y" + nul; }},
      {R"T(printf '%s\0' @r)T", [=](const std::string& v) { return v + nul; }},
      {R"T(printf '%s\0' "@n")T", [=](const std::string& v) { return DotSlash(v) + nul; }},
      {R"T(printf '%s\0' "x@n")T", [=](const std::string& v) { return "x" + v + nul; }},
      {R"T(printf '%s\0' '@n')T", [=](const std::string& v) { return DotSlash(v) + nul; }},
      {R"T(printf '%s\0' 'x@n')T", [=](const std::string& v) { return "x" + v + nul; }},
      {R"T(printf '%s\0' "$(printf '%s.' @n)")T", [=](const std::string& v) { return DotSlash(v) + "." + nul; }},
      {R"T(printf '%s\0' "$(printf '%s.' "@n")")T", [=](const std::string& v) { return DotSlash(v) + "." + nul; }},
      {R"T(printf '%s\0' "`printf '%s.' @n`")T", [=](const std::string& v) { return DotSlash(v) + "." + nul; }},
      {R"T(printf '%s\0' "`printf '%s.' \"@n\"`")T", [=](const std::string& v) { return DotSlash(v) + "." + nul; }},
      {R"T(x=`printf '%s' "\`printf '%s.' @n\`"`; printf '%s\0' "$x")T",
       [=](const std::string& v) { return DotSlash(v) + "." + nul; }},
      {R"T(printf '%s\0' ${x:-@n})T", [=](const std::string& v) { return DotSlash(v) + nul; }},
      {R"T(printf '%s\0' "${x:-@n}")T", [=](const std::string& v) { return DotSlash(v) + nul; }, RefusedInDqBrace},
      {R"T(printf '%s\0' \@n.)T", [=](const std::string& v) { return DotSlash(v) + "." + nul; }},
      {R"T(printf '%s\0' "\@n.")T",
       [=](const std::string& v) {
         // A character the backslash would take (or garble) comes after a
         // line continuation instead.
         const bool fTaken = !v.empty() && (std::string("$`\"\\").find(v[0]) != std::string::npos ||
                                            static_cast<unsigned char>(v[0]) < 0x20 || v[0] == 0x7f);
         // In "\@n." the template's backslash stands right before the value. Inside "..." it is
         // kept before most characters, so "ab" prints as "\ab.". Before '$' it would join with
         // the value, so the renderer puts a line end after it; the two vanish as a continuation,
         // and "$x" prints as "$x." with no backslash. A value taken this way does not begin with
         // '-', so it needs no DotSlash.
         std::string out = fTaken ? v : std::string("\\").append(DotSlash(v));
         return out.append(".").append(nul);
       }},
      {"cat <<E\n@n.\nE", [](const std::string& v) { return v + ".\n"; }, HereDocRefuses},
      {"cat <<'E'\n@n.\nE", [](const std::string& v) { return v + ".\n"; }, HereDocRefuses},
      {"cat <<E\n@n\nE", [](const std::string& v) { return v + "\n"; },
       [](const std::string& v) { return HereDocRefuses(v) || v == "E"; }},
      {"printf '%s\\0' \"$(cat <<E\n@n.\nE\n)\"", [=](const std::string& v) { return v + "." + nul; }, HereDocRefuses},
      {R"T(printf '%s\0' x # @n)T", [=](const std::string&) { return "x" + nul; }, HasLineEnd},
      {R"T(printf '%s\0' "$(printf '%s.' "${x:-@n}")")T", [=](const std::string& v) { return DotSlash(v) + "." + nul; },
       RefusedInDqBrace},
      {"cat <<E\n`printf '%s' @n`.\nE", [=](const std::string& v) { return DotSlash(v) + ".\n"; }},
      {R"T(f() { printf '%s\0' @n; }; f | cat)T", [=](const std::string& v) { return DotSlash(v) + nul; }},
      {R"T(x=@n; printf '%s\0' "$x")T", [=](const std::string& v) { return v + nul; }},
      {R"T(printf '%s\0' @n@r)T", [=](const std::string& v) { return DotSlash(v) + v + nul; }},
      {R"T(case "@n" in *) printf '%s\0' @n;; esac)T", [=](const std::string& v) { return DotSlash(v) + nul; }},
      {R"T(for f in @n; do printf '%s\0' "$f"; done)T",
       [=](const std::string& v) { return v.empty() ? std::string() : DotSlash(v) + nul; }},
      {R"T(printf '%s\0' @'Q?'x@n')T", [=](const std::string& v) { return "x" + v + nul; }, nullptr, "'"},
      {R"T(printf '%s\0' @'Q?'@n")T", [=](const std::string& v) { return DotSlash(v) + nul; }, nullptr, "\""},
      // Patterns match the value only: the tail or head is what is left.
      {R"T(S=@n"tail"; printf '%s\0' "${S#@n}")T", [=](const std::string&) { return "tail" + nul; }, RefusedInDqBrace},
      {R"T(S=@n"tail"; printf '%s\0' ${S##@n})T", [=](const std::string&) { return "tail" + nul; }},
      {R"T(S="head"@n; printf '%s\0' "${S%%@n}")T", [=](const std::string&) { return "head" + nul; }, RefusedInDqBrace},
      {R"T(S=@n"tail"; printf '%s\0' "${S#"@n"}")T", [=](const std::string&) { return "tail" + nul; },
       RefusedInNestedDq},
      {R"T(S=@n"tail"; printf '%s\0' "${S/@n/X}")T",
       [=](const std::string& v) { return (v.empty() ? "tail" : "Xtail") + nul; }, RefusedInDqBrace, "", true},
      {R"T(S=@n"tail"; printf '%s\0' ${S/@n/X})T",
       [=](const std::string& v) { return (v.empty() ? "tail" : "Xtail") + nul; }, nullptr, "", true},
      {R"T(S=x; printf '%s\0' "${S/x/@n}")T", [=](const std::string& v) { return v + nul; },
       [](const std::string& v) {
         // In the replacement of ${S/x/...} bash may read '&' as the matched text and a leading
         // '~' as a home directory, so both are refused on top of what "${...}" refuses elsewhere.
         return RefusedInDqBrace(v) || v.find('&') != std::string::npos || (!v.empty() && v[0] == '~');
       },
       "", true},
      {R"T(case Z@nq in Z@n) printf bad;; *) printf ok;; esac)T", [](const std::string&) { return "ok"; }},
      {R"T(printf '%s' "$(case Z@nq in Z@n) printf bad;; *) printf ok;; esac)")T",
       [](const std::string&) { return "ok"; }},
      {R"T([[ Z@nq == Z@n ]] && printf bad || printf ok)T", [](const std::string&) { return "ok"; }, nullptr, "", true},
      {R"T([[ Z@nq =~ ^Z@n$ ]] && printf bad || printf ok)T", [](const std::string&) { return "ok"; }, nullptr, "",
       true},
      {R"T([[ Z@n =~ ^Z@n$ ]] && printf ok || printf bad)T", [](const std::string&) { return "ok"; }, nullptr, "",
       true},
      {R"T(printf '%s\0' {@n})T", [=](const std::string& v) { return "{" + v + "}" + nul; }},
      {R"T(printf '%s\0' x{@n,}y)T", [=](const std::string& v) { return "x" + v + "y" + nul + "xy" + nul; }, nullptr,
       "", true},
      // Arithmetic takes decimal integers alone.
      {R"T(printf '%s\0' $((@n + 0)))T", [=](const std::string& v) { return Number(v) + nul; }, NotInteger},
      {R"T(printf '%s\0' $((1-@n)))T", [=](const std::string& v) { return std::to_string(1 - std::stoll(v)) + nul; },
       NotInteger},
      {R"T([[ @n -eq @n ]] && printf ok)T", [](const std::string&) { return "ok"; }, NotInteger, "", true},
      {R"T(a=(x y z); printf '%s\0' "${a[@n]-none}")T",
       [=](const std::string& v) {
         // The name is an integer here, since the refusal rule of this row has already turned the
         // others away.
         const long long i = std::stoll(v);
         // The array has three elements, and a negative subscript counts from its end. For -1, (-1
         // + 3) % 3 is 2, which gives 'z'; for 0 it is 0, which gives 'x'. A subscript of 3 or
         // more finds nothing, and the "-none" in the expansion prints "none".
         return (i >= -3 && i < 3 ? std::string(1, static_cast<char>('x' + (i + 3) % 3)) : std::string("none")) + nul;
       },
       [](const std::string& v) { return NotInteger(v) || std::stoll(v) < -3; }, "", true},
      {R"T(let x=@n+1; printf '%s\0' "$x")T",
       [=](const std::string& v) { return std::to_string(std::stoll(v) + 1) + nul; }, NotInteger, "", true},
      // A value after an expansion in its word, and after a name.
      {R"T(x=1; printf '%s\0' ${x:+@n})T", [=](const std::string& v) { return DotSlash(v) + nul; }},
      {R"T(printf '%s\0' $U@n)T", [=](const std::string& v) { return v + nul; },
       [](const std::string& v) { return !v.empty() && v[0] == '-'; }},
      {R"T(V=a; printf '%s\0' "$V@n")T", [=](const std::string& v) { return "a" + v + nul; },
       [](const std::string& v) { return !v.empty() && v[0] == '-'; }},
      {R"T(V=a; printf '%s\0' $V@n)T", [=](const std::string& v) { return "a" + v + nul; },
       [](const std::string& v) { return !v.empty() && v[0] == '-'; }},
  };
}

// One case of RunCases() by its index, so that the cases run side by side.
class HostileRunTest : public ::testing::TestWithParam<size_t> {};

TEST_P(HostileRunTest, HostileNamesReachTheProgramAsTheirOwnBytes) {
  zutest::TempTree scratch("zu-template-");
  const Strings names = HostileValues();
  // The list is built again for each test, and at() throws if an index does not fit it.
  const RunCase c = RunCases().at(GetParam());
  const ParsedTemplate tmpl = ParseTemplate(c.text, "");
  ASSERT_EQ(tmpl.subcommands.size(), 1u);
  for (const std::string& shell : Shells()) {
    // /bin/sh need not be bash, so arrays, [[ ]] and the like are left to the other shells in the
    // list.
    if (c.fBashOnly && shell == "/bin/sh") continue;
    for (const std::string& name : names) {
      SCOPED_TRACE(testing::Message() << shell << " template [" << c.text << "] name [" << zu::EscapeControls(name)
                                      << "]");
      VariableValues values;
      values.Set(Variable::NAME, name);
      values.Set(Variable::ROOT, name);
      RenderError error;
      // An empty answer in the case means that none is given. The third member is left out, so the
      // answer is typed text: the "'" of one row opens a quote that the template closes after @n.
      const PromptAnswer answer{!c.answer.empty(), c.answer};
      const auto text = RenderShellText(tmpl.subcommands[0], values, answer, &error);
      // Decided before expected is called below, which for the arithmetic rows would throw on a
      // name that is no number.
      const bool fRefused = c.refused && c.refused(name);
      if (fRefused) {
        EXPECT_FALSE(text.has_value());
        continue;
      }
      ASSERT_TRUE(text.has_value()) << error.message;
      const ShellRun run = RunShell(shell, *text, scratch.Path());
      EXPECT_EQ(zu::EscapeControls(run.out), zu::EscapeControls(c.expected(name))) << "text: " << *text;
      // An error message shows that the shell tried something else, such as a part of the name as
      // a command, even where the output happens to be right.
      EXPECT_EQ(run.err, "") << "text: " << *text;
      EXPECT_EQ(run.status, 0) << "text: " << *text;
      // A name that ran as a command such as touch would leave a file in this directory.
      EXPECT_TRUE(fs::is_empty(scratch.Path())) << "something ran; text: " << *text;
      // Cleared so that files from one name do not make the checks fail for the names after it.
      for (const auto& entry : fs::directory_iterator(scratch.Path())) fs::remove_all(entry.path());
    }
  }
}

// The upper end is exclusive and comes from the list itself, so a row added to RunCases() is run
// without a change here.
INSTANTIATE_TEST_SUITE_P(Cases, HostileRunTest, ::testing::Range<size_t>(0, RunCases().size()));

// The same names in plain word contexts, read back by the strict word parser.
TEST(TemplateShell, HostileNamesAreSingleWords) {
  for (const std::string& name : HostileValues()) {
    SCOPED_TRACE(zu::EscapeControls(name));
    // The lambda is called on the spot to build the values: @n and @N come from NAME, @f from
    // FULL. The template puts the name bare, in "...", in '...' and after a letter, so that one
    // line covers four contexts.
    const auto text = Shell("cp -- @n \"@N\" '@f' x@n dest", [&] {
      VariableValues values;
      values.Set(Variable::NAME, name);
      values.Set(Variable::FULL, name);
      return values;
    }());
    ASSERT_TRUE(text.has_value());
    // This parser accepts plain, quoted and escaped words alone, so a character left bare that a
    // shell would expand or act on fails here without any shell being run.
    const zutest::ShellWords words = zutest::ParseShellWords(*text);
    ASSERT_TRUE(words.fOk) << words.error << " in " << *text;
    Strings expected = {"cp", "--"};
    // An empty value outside quotes leaves no word behind, while "@N" and '@f' still give an empty
    // word each from the template's quotes. So only this word is left out.
    if (!name.empty()) expected.push_back(DotSlash(name));
    std::string upper = name;
    // Raised by hand for a to z alone, as VariableValues does it; toupper would depend on the
    // locale.
    for (char& ch : upper) ch = (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
    expected.push_back(DotSlash(upper));
    expected.push_back(DotSlash(name));
    // The name does not begin this word, so a leading '-' stays as it is.
    expected.push_back("x" + name);
    expected.push_back("dest");
    EXPECT_EQ(words.words, expected) << *text;
  }
}

// ---------------------------------------------------------------------------
// Words

TEST(TemplateWords, CutAtBlanksOfTheTemplateOnly) {
  // Words go to a program without a shell, so quotes and '$' in the template are ordinary
  // characters: "echo '@n'" passes 'a' with its quotes. Blanks cut only where the template or a
  // typed answer has them, so the name "a b" stays one word. Runs of blanks count as one cut and
  // an empty value alone makes no word: "cp  @n  x " gives "cp" and "x". A tab does not cut.
  struct Case {
    std::string text;
    std::string name;
    // Left as {} no answer is given, and the prompt stays in the words as written. In the last row
    // the name itself contains a prompt and "@l"; values are not parsed again, so the answer
    // beside it is not used.
    PromptAnswer answer;
    Strings expected;
  } cases[] = {
      {"cp @n x", "a b", {}, {"cp", "a b", "x"}},
      {"cp  @n  x ", "", {}, {"cp", "x"}},
      {"cp x@n", "-a", {}, {"cp", "x-a"}},
      {"cp @n", "-a", {}, {"cp", "./-a"}},
      {"cp @r", "-a", {}, {"cp", "-a"}},
      {"cp @d@n", "-a", {}, {"cp", "./-a"}},  // the empty @d leaves @n the word's start
      {"echo '@n' \"$x\"", "a", {}, {"echo", "'a'", "\"$x\""}},
      {"a\tb", "", {}, {"a\tb"}},
      {"cp @'To?' @l", "", {true, "a  b"}, {"cp", "a", "b", "a", "b"}},
      {"cp @'To?'", "", {}, {"cp", "@'To?'"}},
      {"cp @l", "", {true, "x"}, {"cp", "@l"}},  // no prompt: "@l" is text
      {"x @n y", "p@'Q?' @l;z", {true, "ANSWER"}, {"x", "p@'Q?' @l;z", "y"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "template [" << c.text << "] name [" << c.name << "]");
    const ParsedTemplate tmpl = ParseTemplate(c.text, "");
    ASSERT_EQ(tmpl.subcommands.size(), 1u);
    VariableValues values;
    values.Set(Variable::NAME, c.name);
    values.Set(Variable::ROOT, c.name);
    // Set to empty, not left unset, so that @d vanishes in "cp @d@n"; unset it would show as "@d"
    // and the name would no longer begin the word.
    values.Set(Variable::DRIVE, "");
    EXPECT_EQ(RenderWords(tmpl.subcommands[0], values, c.answer), c.expected);
  }
}

// ---------------------------------------------------------------------------
// Display forms

TEST(TemplateDisplay, ShowsWhatWouldRunWithPromptsAsWritten) {
  const ParsedTemplate tmpl = ParseTemplate(";;?mv @n @'New name for @n?' @l;&rm @n;;", ";");
  ASSERT_EQ(tmpl.subcommands.size(), 2u);
  const VariableValues values = NameValues("a b");
  const ParsedSubcommand& mv = tmpl.subcommands[0];
  // The last argument decides whether the '?' prefix is shown. The name is quoted as an argument,
  // but not within the prompt, which is text for a person to read.
  EXPECT_EQ(RenderSubcommandDisplay(mv, values, RenderMode::SHELL, true), "?mv 'a b' @'New name for a b?' @l");
  EXPECT_EQ(RenderSubcommandDisplay(mv, values, RenderMode::SHELL, false), "mv 'a b' @'New name for a b?' @l");
  EXPECT_EQ(RenderSubcommandDisplay(mv, values, RenderMode::WORDS, true), "?mv a b @'New name for a b?' @l");
  // The question alone, without the @'...' around it; a subcommand with no prompt gives an empty
  // string.
  EXPECT_EQ(RenderPromptText(mv, values), "New name for a b?");
  EXPECT_EQ(RenderPromptText(tmpl.subcommands[1], values), "");
  // The display of a whole command puts the gaps back between the subcommands, so the leading and
  // trailing ";;" are still there, and each subcommand keeps its prefix.
  EXPECT_EQ(RenderCommandDisplay(tmpl, values, RenderMode::SHELL), ";;?mv 'a b' @'New name for a b?' @l;&rm 'a b';;");
  EXPECT_EQ(RenderCommandDisplay(tmpl, values, RenderMode::WORDS), ";;?mv a b @'New name for a b?' @l;&rm a b;;");

  EXPECT_EQ(RenderCommandDisplay(ParseTemplate(";;a @n;;?b;", ";"), NameValues("NAME"), RenderMode::SHELL),
            ";;a NAME;;?b;");
  const ParsedTemplate dash = ParseTemplate("rm @n", ";");
  EXPECT_EQ(RenderCommandDisplay(dash, NameValues("-x"), RenderMode::SHELL), "rm ./-x");
  // The "./" is added in both modes, because it protects the program that gets the word and not
  // the shell.
  EXPECT_EQ(RenderCommandDisplay(dash, NameValues("-x"), RenderMode::WORDS), "rm ./-x");
  // Where the value cannot run, the display still shows it, as it is.
  const ParsedTemplate comment = ParseTemplate("echo # @n", ";");
  // Rendering this for a run is refused, since the line end would end the comment.
  EXPECT_EQ(RenderCommandDisplay(comment, NameValues("a\nb"), RenderMode::SHELL), "echo # a\nb");
}

// Line end, tab and carriage return get their letter; the other control bytes shown get three
// octal digits, so 0x1b, which is 27, becomes \033, and 0x7f becomes \177. Backslashes and bytes
// from 0x80 up are left alone, so the result is meant for reading and not for turning back.
TEST(TemplateDisplay, EscapeControls) {
  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      {"plain \\ text \xff", "plain \\ text \xff"},
      {"a\nb\tc\rd", "a\\nb\\tc\\rd"},
      {std::string("\0\x01\x1b\x1f\x7f", 5), "\\000\\001\\033\\037\\177"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(zu::EscapeControls(c.text), c.expected);
}

// Unlike the rendering of @n, which leaves plain names bare and drops empty ones, this adds quotes
// even to an empty value, so that it remains an argument. It appends: what the string already
// holds is kept.
TEST(TemplateDisplay, AppendShellQuotedAlwaysQuotes) {
  std::string out = "cd -- ";
  zu::AppendShellQuoted(out, "it's");
  EXPECT_EQ(out, "cd -- 'it'\\''s'");
  out.clear();
  zu::AppendShellQuoted(out, "");
  EXPECT_EQ(out, "''");
}

// ---------------------------------------------------------------------------
// The test helper itself

TEST(ShellWords, ReadsPlainQuotedAndEscapedWords) {
  struct Case {
    std::string text;
    Strings words;
  } cases[] = {
      {"cp a.txt  b/c\n d", {"cp", "a.txt", "b/c", "d"}},
      {"'a b'\"c d\"e\\ f", {"a bc de f"}},
      {"'' \"\" x", {"", "", "x"}},
      {"\"a\\\"b\\$c\\\\d\\e\"", {"a\"b$c\\d\\e"}},
      {"'it'\\''s'", {"it's"}},
      {"a#b c~d ''#e", {"a#b", "c~d", "#e"}},
      {"a\\\nb", {"ab"}},
      {"\xff", {"\xff"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    const zutest::ShellWords words = zutest::ParseShellWords(c.text);
    EXPECT_TRUE(words.fOk) << c.text << ": " << words.error;
    EXPECT_EQ(words.words, c.words) << c.text;
  }
}

// The parser has to be stricter than a shell, because HostileNamesAreSingleWords relies on it: a
// name left without the quotes it needs must fail there and not pass as a word. Hence it turns
// down expansions, operators, patterns and open quotes, but also "a=b", a leading '~' and a bare
// control byte.
TEST(ShellWords, RefusesAnythingBeyondWords) {
  for (const char* psz :
       {"$x", "a`b`", "\"$x\"", "\"`x`\"", "a;b", "a|b", "a&b", "a>b",   "a<b",    "(a)",   "*",
        "a?", "[a]",  "{a,b}",  "!x",      "a=b", "#c",  "~x",  "'open", "\"open", "end\\", "a\x01"}) {
    const zutest::ShellWords words = zutest::ParseShellWords(psz);
    EXPECT_FALSE(words.fOk) << psz;
    // The reason is printed by the tests that use the parser, so a refusal without one would leave
    // their failure unexplained.
    EXPECT_FALSE(words.error.empty()) << psz;
  }
}

}  // namespace
}  // namespace zutest_template
