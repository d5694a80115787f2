// Render plans: where each value of a subcommand lands, worked out once when
// the template is parsed, so that rendering a file's command is one pass over
// its pieces with the quote function of each value's place.
//
// An empty value leaves no trace in the text, so the places of the values
// after it depend on which values are empty: a subcommand has one plan for
// each set of its kinds of variable that are empty. Every other value lands
// where the plan says whatever its text, with one exception the render
// checks for: outside quotes in a command's word, a value that goes in
// unquoted becomes part of the word the shell reads (which can make a
// reserved word, an assignment's name or a subscript with the text around
// it); there the plan holds where the value goes in quoted as the stand-in
// did, or where the word's text is not looked at when it ends (an argument,
// say) and the value leaves the word a name as the stand-in did, or the word
// ends right after it, or the text after it ends the word's name whatever
// the value. Where the plan does not hold, and where the quoting depends on
// the values themselves (here-documents, backquotes, ${ } within double
// quotes), the subcommand is rendered by following the shell's reading along
// its text instead.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "command/template.h"
#include "command/value_spot.h"

namespace zu {

struct PlannedValue {
  ValueSpot spot;               // its wordSoFar is set from aWord when used
  std::array<char, 8> aWord{};  // the letters wordSoFar shows
  uint8_t cchWord = 0;
  bool fEmpty = false;          // the plan takes the value to be empty
  bool fEmptyFails = false;     // ... where an empty value cannot stand (arithmetic)
  bool fCommandWord = false;    // outside quotes in a command's word:
  bool fQuotedStandIn = false;  //   the plan's stand-in went in quoted
  bool fInert = false;          //   the word's text is not looked at where it ends
  bool fWordEndInert = false;   //   ... and it ends right after the value
  bool fNameBefore = false;     //   the word is a name so far
  bool fNameAfter = false;      //   ... and after the stand-in
  bool fNameSettled = false;    //   the text after it ends the word's name alike (not =, [, +, \ or a name character)
};

struct RenderPlan {
  bool fUsable = false;                         // false: the subcommand is rendered by following its text
  std::vector<PlannedValue> values;             // one per VALUE piece, in order (up to one that fails when empty)
  OpenConstruct endLine = OpenConstruct::NONE;  // what the subcommand leaves open as a script's line
};

struct SubcommandPlans {
  std::array<int8_t, VARIABLE_KINDS> aBit{};  // each kind's bit in the set of empty kinds; -1: not used
  std::vector<RenderPlan> byEmpty;            // indexed by the set of empty kinds
};

// Gives every subcommand without a prompt its plans (a prompt's typed answer
// is shell text whose effect no plan can know). After AnalyseTemplate.
void BuildRenderPlans(ParsedTemplate& tmpl);

enum class PlannedRender : uint8_t {
  RENDERED,  // *pOut holds the text
  REFUSED,   // *pMessage says why the subcommand cannot run
  TRACK,     // no plan holds: render by following the text
};

// The subcommand's text for /bin/sh by its plan (see RenderShellText).
PlannedRender RenderByPlan(const ParsedSubcommand& sub, const VariableValues& values, bool fScriptLine,
                           std::string* pOut, std::string* pMessage);

// RenderShellText without plans: by following the shell's reading along the
// text (what it falls back to; also for checks that compare the two).
std::optional<std::string> RenderShellTextByTracking(const ParsedSubcommand& sub, const VariableValues& values,
                                                     const PromptAnswer& answer, RenderError* pError, bool fScriptLine);

// A first guess at the length of the subcommand's rendered text.
size_t EstimateRenderSize(const ParsedSubcommand& sub, const VariableValues& values, size_t cchAnswer);

}  // namespace zu
