// The command template: parsed once into subcommands, text pieces and
// variable slots. The renderers are in template_render.cpp.
#include "command/template.h"

#include "command/shell_context.h"

#include "support/ascii.h"

namespace zu {

namespace {

// The letter after "@" for each slot index.
constexpr std::string_view SLOT_LETTERS = "nNrReEpPfFdD";

// Works because the letters stand in pairs in the order of Variable: 'E' is at index 5, so 5 / 2 =
// 2 gives EXT and the remainder 1 gives upper case.
std::optional<VariableSlot> SlotForLetter(char c) {
  const size_t i = SLOT_LETTERS.find(c);
  if (i == std::string_view::npos) return std::nullopt;
  return VariableSlot{static_cast<Variable>(i / 2), (i % 2) != 0};
}

// ---------------------------------------------------------------------------
// Parsing

struct Item {
  // One character of the template, or one whole slot: "@n" takes a single Item, so item indexes
  // are not offsets into the text. c counts only when fSlot is false.
  bool fSlot = false;
  char c = '\0';
  VariableSlot slot;
};

// The bound is checked here so that callers may look ahead to k + 1 at the end of a range. A slot
// matches no character.
bool IsLiteral(const std::vector<Item>& items, size_t k, size_t end, char c) {
  return k < end && !items[k].fSlot && items[k].c == c;
}

void AppendChar(std::vector<TemplatePiece>& pieces, char c) {
  if (pieces.empty() || pieces.back().kind != TemplatePiece::Kind::TEXT) {
    pieces.push_back(TemplatePiece{});
  }
  pieces.back().text.push_back(c);
}

void AppendPieces(std::vector<TemplatePiece>& pieces, const std::vector<Item>& items, size_t begin, size_t end,
                  bool fAnswers) {
  for (size_t k = begin; k < end; ++k) {
    if (items[k].fSlot) {
      TemplatePiece piece;
      piece.kind = TemplatePiece::Kind::VALUE;
      piece.slot = items[k].slot;
      pieces.push_back(piece);
    } else if (fAnswers && IsLiteral(items, k, end, '@') && IsLiteral(items, k + 1, end, 'l')) {
      TemplatePiece piece;
      piece.kind = TemplatePiece::Kind::ANSWER;
      pieces.push_back(piece);
      // Steps over the 'l', since the answer takes two items.
      ++k;
    } else {
      AppendChar(pieces, items[k].c);
    }
  }
}

// Reads the items from begin up to but not including end. "?rm @'ok'@l" gives prefix '?', before
// "rm ", prompt text "ok" and an ANSWER in after.
ParsedSubcommand BuildSubcommand(const std::vector<Item>& items, size_t begin, size_t end) {
  ParsedSubcommand sub;
  if (IsLiteral(items, begin, end, '?') || IsLiteral(items, begin, end, '&')) {
    sub.cPrefix = items[begin].c;
    ++begin;
  }
  // The value end means "not found", for iOpen and iClose alike.
  size_t iOpen = end;
  for (size_t k = begin; k + 1 < end; ++k) {
    if (IsLiteral(items, k, end, '@') && IsLiteral(items, k + 1, end, '\'')) {
      iOpen = k;
      break;
    }
  }
  size_t iClose = end;
  if (iOpen < end) {
    // The search starts past "@'", so "@''" is a complete prompt with empty text. If no quote
    // follows the first "@'", no later "@'" can exist either, so one attempt is enough.
    for (size_t k = iOpen + 2; k < end; ++k) {
      if (IsLiteral(items, k, end, '\'')) {
        iClose = k;
        break;
      }
    }
  }
  if (iClose < end) {
    sub.fHasPrompt = true;
    AppendPieces(sub.before, items, begin, iOpen, true);
    AppendPieces(sub.promptText, items, iOpen + 2, iClose, false);
    AppendPieces(sub.after, items, iClose + 1, end, true);
  } else {
    // Without a complete prompt, an unclosed "@'" and every "@l" stay ordinary text.
    AppendPieces(sub.before, items, begin, end, false);
  }
  return sub;
}

}  // namespace

// ---------------------------------------------------------------------------

std::string_view SlotName(VariableSlot slot) {
  // The order must match SlotIndex: lower case, then upper case, for each Variable.
  static constexpr std::string_view NAMES[2 * VARIABLE_KINDS] = {"@n", "@N", "@r", "@R", "@e", "@E",
                                                                 "@p", "@P", "@f", "@F", "@d", "@D"};
  const size_t i = SlotIndex(slot);
  return i < std::size(NAMES) ? NAMES[i] : std::string_view();
}

ParsedTemplate ParseTemplate(std::string_view text, std::string_view separators) {
  std::vector<Item> items;
  items.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // A final '@' is text. In "@@n" the first '@' is text too, and the slot starts at the second.
    if (text[i] == '@' && i + 1 < text.size()) {
      if (const auto slot = SlotForLetter(text[i + 1])) {
        items.push_back(Item{true, '\0', *slot});
        ++i;
        continue;
      }
    }
    items.push_back(Item{false, text[i], {}});
  }

  ParsedTemplate tmpl;
  tmpl.cchSource = text.size();
  for (const Item& item : items) {
    if (item.fSlot) tmpl.aUsed[SlotIndex(item.slot)] = true;
  }
  const auto isSeparator = [&](const Item& item) {
    return !item.fSlot && separators.find(item.c) != std::string_view::npos;
  };
  size_t i = 0;
  // A gap is stored before the test for the end, which keeps gaps one longer than subcommands.
  // ";;a;;b;" gives the gaps ";;", ";;" and ";"; an empty template gives one empty gap and no
  // subcommand.
  for (;;) {
    std::string gap;
    while (i < items.size() && isSeparator(items[i])) gap.push_back(items[i++].c);
    tmpl.gaps.push_back(std::move(gap));
    if (i == items.size()) break;
    const size_t begin = i;
    while (i < items.size() && !isSeparator(items[i])) ++i;
    tmpl.subcommands.push_back(BuildSubcommand(items, begin, i));
  }
  AnalyseTemplate(tmpl);
  return tmpl;
}

// Replaces both forms: state 2 makes the upper one derived again, even if SetSlot had fixed it,
// and the cached raised text is marked stale.
void VariableValues::Set(Variable var, std::string_view value) {
  const size_t i = static_cast<size_t>(var) * 2;
  aValue_[i].assign(value.data(), value.size());
  aState_[i] = 1;
  aState_[i + 1] = 2;
  aRaisedReady_[static_cast<size_t>(var)] = false;
}

void VariableValues::SetSlot(VariableSlot slot, std::string_view value) {
  const size_t i = SlotIndex(slot);
  const size_t iVar = static_cast<size_t>(slot.var);
  // Must run before the assignment below, which overwrites the text the upper form is raised from.
  // State 1 then detaches it from later lower-case changes.
  if (!slot.fUpper && aState_[i + 1] == 2) {
    // The upper-case form followed the value being replaced; it keeps it.
    if (!aRaisedReady_[iVar]) {
      aRaised_[iVar] = aValue_[i];
      UpperAsciiInPlace(aRaised_[iVar]);
    }
    aValue_[i + 1] = aRaised_[iVar];
    aState_[i + 1] = 1;
  }
  aValue_[i].assign(value.data(), value.size());
  aState_[i] = 1;
}

std::optional<std::string_view> VariableValues::Get(VariableSlot slot) const {
  const size_t i = SlotIndex(slot);
  switch (aState_[i]) {
    case 1: return std::string_view(aValue_[i]);
    case 2: {
      const size_t iVar = static_cast<size_t>(slot.var);
      // Raised once and kept until the next Set. State 2 occurs only at odd indexes, so i - 1 is
      // the lower-case form.
      if (!aRaisedReady_[iVar]) {
        aRaised_[iVar] = aValue_[i - 1];
        UpperAsciiInPlace(aRaised_[iVar]);
        aRaisedReady_[iVar] = true;
      }
      return std::string_view(aRaised_[iVar]);
    }
    default: return std::nullopt;
  }
}

}  // namespace zu
