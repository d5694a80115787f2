// The command template, parsed once into subcommands and, inside each, the
// template's own text and variable slots; rendered for one file at a time.
//
// A value put into a slot is data: a separator, '?', '&', '@' or a quote in it
// never splits, prefixes, prompts or substitutes. For the shell the value is
// quoted for the quoting context where its slot stands, and only when it holds
// a character the shell would treat specially there, so that ordinary names
// give the same text as a plain paste would.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zu {

// The six kinds of variable; each has a lower-case and an upper-case form
// (@n @N, @r @R, @e @E, @p @P, @f @F, @d @D).
enum class Variable : uint8_t { NAME, ROOT, EXT, DIR, FULL, DRIVE };
inline constexpr size_t VARIABLE_KINDS = 6;

struct VariableSlot {
  Variable var = Variable::NAME;
  bool fUpper = false;
  friend bool operator==(const VariableSlot&, const VariableSlot&) = default;
};

// The slot's place in tables of 2 * VARIABLE_KINDS entries: each kind's
// lower-case form, then its upper-case one.
constexpr size_t SlotIndex(VariableSlot slot) { return static_cast<size_t>(slot.var) * 2 + (slot.fUpper ? 1 : 0); }

// "@n" for {NAME, false}, "@N" for {NAME, true}, and so on.
std::string_view SlotName(VariableSlot slot);

// What the shell would leave open where a script's next line begins.
enum class OpenConstruct : uint8_t {
  NONE,
  SINGLE_QUOTE,
  DOUBLE_QUOTE,
  SUBSTITUTION,   // $( ... )
  BACKQUOTES,     // ` ... `
  PARAMETER,      // ${ ... }
  ARITHMETIC,     // $(( )), (( )), $[ ], a subscript
  HERE_DOCUMENT,  // a body still being read
  CONTINUATION,   // a trailing backslash joins the next line
  TEST,           // [[ ... ]]
  UNCERTAIN,      // quoting that the shells read differently
  DELIMITER,      // a here-document whose delimiter holds a value (its end depends on the value)
  COMPOUND,       // if, case, for, while, until, { }, ( ) or a function's body
  LIST,           // a | && || ! or time waiting for its command
};

// What the parse found about where a value stands: the renderer applies it
// together with what following the text up to the value shows (which, for an
// operand before [[ ]]'s -eq -ne -lt -le -gt -ge, is too early to tell).
inline constexpr uint8_t RULE_ARITHMETIC = 1;  // the value is read as arithmetic

// One piece of a subcommand's text.
struct TemplatePiece {
  enum class Kind : uint8_t {
    TEXT,    // the template's own characters
    VALUE,   // a variable slot
    ANSWER,  // "@l" in a subcommand that holds a prompt: the prompt's answer
  };
  Kind kind = Kind::TEXT;
  std::string text;   // TEXT only
  VariableSlot slot;  // VALUE only
  uint8_t rules = 0;  // VALUE and ANSWER: RULE_* flags
};

// One subcommand: its prefix, and its pieces with the first complete
// @'prompt' cut out. Without a prompt, every piece is in `before`, and an
// "@l" is ordinary text.
struct ParsedSubcommand {
  char cPrefix = '\0';                // '?', '&' or '\0' (the subcommand's first template character)
  std::vector<TemplatePiece> before;  // pieces before the prompt (after the prefix)
  bool fHasPrompt = false;
  std::vector<TemplatePiece> promptText;  // between "@'" and the closing "'" (text and values; no ANSWER)
  std::vector<TemplatePiece> after;       // pieces after the closing "'"
  uint8_t answerRules = 0;                // RULE_* flags of the answer in the prompt's place
  // Where subcommands share one shell (a script), whether the shell is back
  // at the top level of a command list after this subcommand: no compound
  // command (if, case, for, while, until, { }, ( )) is left open there and
  // no | && || waits for a command, so a line of zu's own may follow it.
  bool fEndsAtTopLevel = true;
  // What this subcommand, as a line of a script, leaves open for the next
  // line whatever the values (NONE: nothing).
  OpenConstruct leavesOpen = OpenConstruct::NONE;
};

struct ParsedTemplate {
  std::vector<ParsedSubcommand> subcommands;  // in template order; separator runs skipped
  // gaps[i] is the run of separator characters before subcommands[i];
  // gaps[subcommands.size()] the run after the last one. Always
  // subcommands.size() + 1 entries.
  std::vector<std::string> gaps;
  std::array<bool, 2 * VARIABLE_KINDS> aUsed{};  // which slots occur anywhere (prompt texts included)
  size_t cchSource = 0;                          // length of the template text
  // What the last subcommand leaves open in the grammar of a script (a
  // compound command, a list): NONE when the script is back at its top level.
  OpenConstruct openAtEnd = OpenConstruct::NONE;

  bool Uses(VariableSlot slot) const { return aUsed[SlotIndex(slot)]; }
};

// Parses a template. The variables are recognised first, left to right ("@"
// followed by one of n N r R e E p P f F d D; any other "@" is text); then the
// template's own text is split at every character of pszSeparators (an empty
// set: one subcommand). Runs of separators are skipped, so ";;a;;b;" gives the
// subcommands "a" and "b". Within a subcommand: a first template character '?'
// or '&' is its prefix; the first "@'" of its text with a later "'" in its
// text is its prompt (values never open or close one; the prompt's text may
// hold values); every "@l" outside the prompt text becomes ANSWER when there
// is a prompt. Never fails.
//
// Each subcommand is then read as the line of a script that follows the
// lines of the subcommands before it, with values of every kind, empty or
// not: leavesOpen, fEndsAtTopLevel, openAtEnd and the rules are set so.
ParsedTemplate ParseTemplate(std::string_view text, std::string_view separators);

// Where the subcommands share one shell (the batch script, w=, the job
// list's lines): nullopt when each subcommand, as a line of the script,
// leaves nothing open and the template ends at the top level of the script;
// else the message (one line, ending in a line end) naming the subcommand
// and what it leaves open.
std::optional<std::string> CheckSharedScript(const ParsedTemplate& tmpl);

// The values one file gives the variables. A slot without a value stands for
// itself: it renders as its own two characters, as template text would.
// Upper-case values are
// the lower-case ones with ASCII letters raised, computed when first asked for.
class VariableValues {
 public:
  void Set(Variable var, std::string_view value);
  // Sets only this one slot (the upper-case form given as it is).
  void SetSlot(VariableSlot slot, std::string_view value);
  // nullopt when the slot has no value. The view stays valid until the next
  // Set or SetSlot.
  std::optional<std::string_view> Get(VariableSlot slot) const;

 private:
  std::array<std::string, 2 * VARIABLE_KINDS> aValue_;
  std::array<uint8_t, 2 * VARIABLE_KINDS> aState_{};  // 0 unset, 1 set, 2 to be raised from lower case
  mutable std::array<std::string, VARIABLE_KINDS> aRaised_;
  mutable std::array<bool, VARIABLE_KINDS> aRaisedReady_{};
};

// How a subcommand reaches its program.
enum class RenderMode : uint8_t {
  SHELL,  // one text for /bin/sh (shell mode, the batch script, job lists)
  WORDS,  // an argument vector (/x): words cut at blanks of the template's text
};

// The answer to a subcommand's prompt, when it has been asked, in place of
// the prompt and of every ANSWER piece. Typed at a terminal it is the user's
// own text and goes in as typed; read from anything else (fData) it is data,
// quoted for where it lands as a value is (without "./": it need not be a
// path).
struct PromptAnswer {
  bool fGiven = false;
  std::string_view text;
  bool fData = false;
};

// A value that begins with '-' and starts a word (@n @N @f @F @p @P only) gets
// "./" in front, so no command takes a name for an option; so does one that
// begins the word operand of a ${v:-...} (- = +, with or without ':') that
// begins its word. Such a value that follows only expansions in its word
// (which may be empty, as in $U@n) cannot be made safe and is refused.
//
// Shell quoting. The renderer follows the POSIX shell's quoting along the text
// it emits (the template's text and a typed answer): outside quotes, inside
// '…', inside "…", inside $(…), ${…} and backquotes (nested), inside a comment
// and inside a here-document's body, with the grammar that decides where those
// end (case patterns, (( )), [[ ]]). Each value is quoted for the context it
// lands in, only when it holds a character special there:
//   outside quotes: wrapped in '…', each ' written as '\'' (an empty value
//     stays empty);
//   inside '…': each ' written as '\'' (close, escaped quote, reopen);
//   inside "…": a backslash before " $ ` and \ (and, within ${ }, before }
//     and, in a pattern, before * ? [ ( );
//   inside backquotes, additionally a backslash before \ ` and $ (and " when
//     the backquotes stand inside "…") for each enclosing backquote level;
//   inside a comment or a here-document body, a value that holds a line end
//     cannot be made safe: the rendering fails;
//   in arithmetic (and [[ ]]'s -eq ... operands, let's arguments) only a
//     decimal integer passes, a sign kept in parentheses.
// Special outside quotes: blanks, tabs, line ends and every other control
// character, | & ; < > ( ) $ ` \ " ' * ? [ ] { } , ! = and a leading # or ~ (or
// a ~ after : or = in the value). Letters, digits, _ - . / : + @ % ^ and bytes
// from 0x80 up are not, except where the place makes them so: letters that
// could make a reserved word where a command begins, a name character right
// after $NAME, .. in a word holding {, regular-expression characters after
// [[ =~, the characters that would lengthen a ${v#...} operator.

struct RenderError {
  std::string message;  // what could not be rendered and why (for one line on standard error)
};

// The text for /bin/sh. nullopt (with *pError set) when a value cannot be made
// safe where it stands.
// With fScriptLine the text is a line of a script that more lines follow:
// it is refused, too, when it would leave anything open for them (what the
// parse could not know, such as a typed answer, makes it so).
std::optional<std::string> RenderShellText(const ParsedSubcommand& sub, const VariableValues& values,
                                           const PromptAnswer& answer, RenderError* pError, bool fScriptLine = false);

// The argument vector for /x: the template's text (and the answer) cut into
// words at blanks (the character 32 only); a value is always part of one word
// and never split; words left empty are dropped. Quotes have no meaning.
std::vector<std::string> RenderWords(const ParsedSubcommand& sub, const VariableValues& values,
                                     const PromptAnswer& answer);

// Display forms, for questions, the command echo and messages: values rendered
// as `mode` would run them (quoted for the shell in SHELL, as they are in
// WORDS), a prompt not yet answered shown as written (@'text', its values as
// they are, unquoted) and ANSWER pieces as "@l". Control characters are NOT
// escaped here (see EscapeControls in support/ascii.h).
//   RenderSubcommandDisplay: the subcommand with its prefix character when
//     fWithPrefix, else without.
//   RenderCommandDisplay: every subcommand with its prefix, joined by the
//     template's separator runs (gaps) exactly as written.
std::string RenderSubcommandDisplay(const ParsedSubcommand& sub, const VariableValues& values, RenderMode mode,
                                    bool fWithPrefix);
std::string RenderCommandDisplay(const ParsedTemplate& tmpl, const VariableValues& values, RenderMode mode);

// The prompt's own text with its values as they are (shown before the typed
// answer).
std::string RenderPromptText(const ParsedSubcommand& sub, const VariableValues& values);

// Appends the text as one single-quoted shell word, always quoted ('' for an
// empty text), each ' written as '\''.
void AppendShellQuoted(std::string& out, std::string_view text);

}  // namespace zu
