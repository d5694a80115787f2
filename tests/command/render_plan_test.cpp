// Render plans: the text a subcommand's plan gives is the text that following
// the shell's reading along the whole command gives, for templates with
// values in every kind of place and values of every kind; the plan is used
// where it holds and not where a value's text decides the reading; the
// command rendered once displays as the display forms do.
#include "command/render_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "command/template.h"
#include "helpers/hostile_names.h"

namespace zutest {
namespace {

using zu::ParsedTemplate;
using zu::ParseTemplate;
using zu::PlannedRender;
using zu::PromptAnswer;
using zu::RenderError;
using zu::Variable;
using zu::VariableValues;
using namespace std::string_view_literals;

// Every variable from one name: the root and extension cut at its last dot.
VariableValues ValuesFor(const std::string& name, const std::string& dir) {
  VariableValues values;
  const size_t dot = name.rfind('.');
  values.Set(Variable::NAME, name);
  values.Set(Variable::ROOT, name.substr(0, dot));
  values.Set(Variable::EXT, dot == std::string::npos ? std::string() : name.substr(dot + 1));
  values.Set(Variable::DIR, dir);
  values.Set(Variable::FULL, dir.empty() ? name : dir + "/" + name);
  values.Set(Variable::DRIVE, "");
  return values;
}

// Values in every kind of place: arguments, words that go on after the
// value (into an assignment, a subscript, a reserved word, a name after $),
// a command's own word, [[ ]], let and $(( )), case and for, ${ } with its
// operators, quotes, comments, redirections, $( ), and the places that are
// always followed along the text (backquotes, here-documents, ${ } within
// double quotes).
const char* const TEMPLATES[] = {
    "true @n",
    "cp -- @n @p/backup/@r.@e",
    "echo @n; test -s @f && mv -- @f @p/@r.old",
    "echo @n=x @r[1] x@n @n@r @e@N",
    "@r x; i@e x; @n",
    "X=@r; echo $X@n ${X}@e",
    "[[ -f @n && @e == c ]] && echo @n",
    "[[ @r -eq 1 ]]; let x=@e; echo $(( @r + 1 ))",
    "case @e in c) echo @n;; esac",
    "for f in @n @r; do echo \"$f\"; done",
    "echo ${x:-@n} ${x#@r} ${x/@e/@r} ${@r}",
    "echo '@n' \"@p/@r\" \"$@r\" 'a'@n\"b\"",
    "echo @n # @f",
    "cat <@n >@r.out 2>>@p/@e",
    "echo $(basename @n) $(echo @r)",
    "echo `echo @n`",
    "cat <<EOF\n@n\nEOF",
    "echo \"${x:-@n}\"",
    "\\@n x\\@r",
    "echo @n\\\n@r",
    "echo @r+=x @r\\=x @p:@n @n~ @r-@e @r.x=1",
};

std::vector<std::string> Names() {
  std::vector<std::string> names = HostileValues();
  for (const char* psz : {"f0000097.txt", "Makefile", "README", "le", "i", "if", "5", "-5", "+7", "a.b.c", ".hidden",
                          "name.", "d1", "x_1.c"}) {
    names.emplace_back(psz);
  }
  return names;
}

TEST(RenderPlan, GivesTheTextThatFollowingTheShellGives) {
  for (const char* pszTemplate : TEMPLATES) {
    const ParsedTemplate tmpl = ParseTemplate(pszTemplate, "");
    for (const std::string& name : Names()) {
      for (const char* pszDir : {"", "d", "a b", "-x"}) {
        const VariableValues values = ValuesFor(name, pszDir);
        for (const bool fScriptLine : {false, true}) {
          RenderError planned;
          RenderError tracked;
          const auto text = zu::RenderShellText(tmpl.subcommands[0], values, PromptAnswer{}, &planned, fScriptLine);
          const auto again =
              zu::RenderShellTextByTracking(tmpl.subcommands[0], values, PromptAnswer{}, &tracked, fScriptLine);
          ASSERT_EQ(text, again) << pszTemplate << " with " << name << " in " << pszDir;
          ASSERT_EQ(planned.message, tracked.message) << pszTemplate << " with " << name;
        }
      }
    }
  }
}

// Where the plan is used: its render gives a text (or a refusal) without
// following the text, unless a value's characters join a word the shell
// looks at, or the quoting depends on the values.
TEST(RenderPlan, IsUsedWhereItHolds) {
  struct Case {
    const char* text;
    std::string_view name;
    PlannedRender expected;
  };
  const Case cases[] = {
      {"true @n", "f0000097.txt", PlannedRender::RENDERED},
      {"true @n", "a b", PlannedRender::RENDERED},
      {"true @n", "-rf", PlannedRender::RENDERED},
      {"true @n", "", PlannedRender::RENDERED},
      {"cp @n @p/@r.old", "f.txt", PlannedRender::RENDERED},
      {"cp @n @r=x", "f-1.txt", PlannedRender::RENDERED},
      {"echo \"@n\" '@n' ${x:-@n} $(( @r + 1 ))", "1.2", PlannedRender::RENDERED},
      {"echo $(( @r + 1 ))", "f.txt", PlannedRender::REFUSED},
      {"echo $(( @e + 1 ))", "f", PlannedRender::REFUSED},
      {"echo @n", "a\0b"sv, PlannedRender::REFUSED},
      // An unquoted name that an '=' or '[' after it makes an assignment or
      // a subscript; a command's own word; a test's operand.
      {"cp @n @r=x", "Makefile", PlannedRender::TRACK},
      {"cp @n @r+=x", "Makefile", PlannedRender::TRACK},
      {"cp @n @r.x", "Makefile", PlannedRender::RENDERED},
      {"echo @r[1]", "Makefile", PlannedRender::TRACK},
      {"@n x", "f.txt", PlannedRender::TRACK},
      {"[[ @n ]]", "f.txt", PlannedRender::TRACK},
      {"[[ @n ]]", "a b", PlannedRender::RENDERED},
      {"let x=@r y", "-5", PlannedRender::RENDERED},
      {"let x=@r y", "+", PlannedRender::REFUSED},
      {"cat <<EOF\n@n\nEOF", "f.txt", PlannedRender::TRACK},
      {"echo `echo @n`", "f.txt", PlannedRender::TRACK},
      {"echo \"${x:-@n}\"", "f.txt", PlannedRender::TRACK},
  };
  for (const Case& c : cases) {
    const ParsedTemplate tmpl = ParseTemplate(c.text, "");
    const VariableValues values = ValuesFor(std::string(c.name), "d");
    std::string out;
    std::string message;
    EXPECT_EQ(zu::RenderByPlan(tmpl.subcommands[0], values, false, &out, &message), c.expected)
        << c.text << " with " << c.name << ": " << out << message;
  }
}

TEST(RenderPlan, NoneForASubcommandWithAPromptOrWithoutValues) {
  const ParsedTemplate tmpl = ParseTemplate("cp @n @'To?' @l;echo @n", ";");
  std::string out;
  std::string message;
  const VariableValues values = ValuesFor("f.txt", "d");
  EXPECT_EQ(zu::RenderByPlan(tmpl.subcommands[0], values, false, &out, &message), PlannedRender::TRACK);
  EXPECT_EQ(zu::RenderByPlan(tmpl.subcommands[1], values, false, &out, &message), PlannedRender::RENDERED);
  EXPECT_EQ(out, "echo f.txt");
  // A slot without a value shows itself, as template text.
  out.clear();
  EXPECT_EQ(zu::RenderByPlan(tmpl.subcommands[1], VariableValues{}, false, &out, &message), PlannedRender::TRACK);
}

// The command rendered once: the texts that run, and the display made of
// them where it shows the same; a prompt's subcommand and one that cannot
// run are shown as the display form shows them.
TEST(RenderShellCommand, DisplaysAsTheDisplayFormsAndRunsAsEachSubcommand) {
  struct Case {
    const char* text;
    const char* name;
  };
  const Case cases[] = {
      {";;?mv @n @'New name for @n?' @l;&rm @n;;", "a b"},
      {"echo @n;echo $(( @r ));cat <<E\n@n\nE", "x.c"},
      {"echo @n #;echo @n", "a\nb"},
      {"echo \"@n", "f"},
  };
  for (const Case& c : cases) {
    const ParsedTemplate tmpl = ParseTemplate(c.text, ";");
    const VariableValues values = ValuesFor(c.name, "d");
    for (const bool fScriptLine : {false, true}) {
      const zu::ShellCommand command = zu::RenderShellCommand(tmpl, values, fScriptLine);
      EXPECT_EQ(command.display, zu::RenderCommandDisplay(tmpl, values, zu::RenderMode::SHELL)) << c.text;
      ASSERT_EQ(command.parts.size(), tmpl.subcommands.size());
      for (size_t i = 0; i < tmpl.subcommands.size(); ++i) {
        const zu::ParsedSubcommand& sub = tmpl.subcommands[i];
        EXPECT_EQ(command.parts[i].Shown(), zu::RenderSubcommandDisplay(sub, values, zu::RenderMode::SHELL, false));
        if (sub.fHasPrompt) {
          EXPECT_FALSE(command.parts[i].text.has_value());
          continue;
        }
        RenderError error;
        EXPECT_EQ(command.parts[i].text, zu::RenderShellText(sub, values, PromptAnswer{}, &error, fScriptLine));
        EXPECT_EQ(command.parts[i].error.message, error.message);
      }
    }
  }
}

}  // namespace
}  // namespace zutest
