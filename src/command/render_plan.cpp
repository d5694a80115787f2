// Render plans: built by following the shell's reading of a subcommand once
// for each set of empty kinds, with a stand-in for every other value; used
// by one pass over the pieces per file.
#include "command/render_plan.h"

#include <memory>

#include "command/shell_context.h"
#include "command/value_quote.h"

namespace zu {

namespace {

// Where the plan cannot tell the quoting for every value alike: a value's
// text is then part of what decides it (a here-document's lines and
// delimiter, backquotes' escapes, the quoting one shell or another reads
// differently in ${ } within double quotes).
bool ValuesDecideQuoting(const ValueSpot& spot, const ShellTracker& tracker) {
  return tracker.HasLayers() || spot.fLost || spot.fInDelimiter || spot.fAfterLessLess ||
         spot.ctx == Context::HERE_DOC_EXPANDING || spot.ctx == Context::HERE_DOC_LITERAL ||
         spot.ctx == Context::BRACE_DOUBLE || spot.fNestedDq;
}

// The stand-in for a value the plan takes to be there: a number where
// arithmetic reads it, a name where a parameter's name stands, and else a
// text that is quoted wherever quoting can be needed.
std::string_view StandIn(const ValueSpot& spot, uint8_t rules) {
  if (spot.ctx == Context::ARITHMETIC || spot.fArithWord || (rules & RULE_ARITHMETIC) != 0) return "1";
  if (spot.ctx == Context::PARAM_NAME) return "zq";
  return "z q";
}

// Whether a value's emitted text went in between single quotes (the quote
// perhaps after the line end that ends a backslash before it).
bool WentInQuoted(std::string_view emitted) {
  if (!emitted.empty() && emitted.front() == '\n') emitted.remove_prefix(1);
  return !emitted.empty() && emitted.front() == '\'';
}

// Whether the state the value leaves its command's word in is the one the
// plan's stand-in left: its text (emitted) is part of the word.
bool PlanHolds(const PlannedValue& pv, const ValueSpot& spot, std::string_view emitted) {
  const bool fQuoted = WentInQuoted(emitted);
  if (fQuoted && pv.fQuotedStandIn) return true;
  if (!pv.fInert) return false;
  if (pv.fWordEndInert || pv.fNameSettled) return true;
  const bool fNameAfter = !fQuoted && ShellTracker::StaysName(pv.fNameBefore, spot.fTokenStart, spot.fEscape, emitted);
  return fNameAfter == pv.fNameAfter;
}

class Planner {
 public:
  Planner(const ParsedSubcommand& sub, const SubcommandPlans& plans, uint32_t emptySet)
      : sub_(sub), plans_(plans), emptySet_(emptySet) {}

  RenderPlan Plan() {
    uint32_t id = 0;
    for (const TemplatePiece& piece : sub_.before) {
      if (piece.kind == TemplatePiece::Kind::TEXT) {
        Text(piece.text);
      } else if (!Value(piece, id++)) {
        return std::move(plan_);
      }
    }
    // The script's line end ends the last word.
    plan_.endLine = tracker_.EndLine();
    plan_.fUsable = true;
    return std::move(plan_);
  }

 private:
  void Text(std::string_view text) {
    if (iOpenWord_ != NO_WORD && !text.empty()) {
      PlannedValue& pv = plan_.values[iOpenWord_];
      const char next = text.front();
      pv.fWordEndInert = pv.fWordEndInert && ShellTracker::EndsWord(next);
      pv.fNameSettled = !IsShellNameChar(next) && next != '=' && next != '[' && next != '\\' && next != '+';
      iOpenWord_ = NO_WORD;
    }
    tracker_.Feed(text);
  }

  // False when the plan ends here: it cannot be made (fUsable stays false)
  // or every file with this set of empty kinds is refused here.
  bool Value(const TemplatePiece& piece, uint32_t id) {
    PlannedValue pv;
    const int8_t bit = plans_.aBit[static_cast<size_t>(piece.slot.var)];
    if (((emptySet_ >> bit) & 1) != 0) {
      pv.fEmpty = true;
      pv.fEmptyFails = (piece.rules & RULE_ARITHMETIC) != 0 || tracker_.InArithmetic();
      plan_.values.push_back(pv);
      if (!pv.fEmptyFails) return true;
      plan_.fUsable = true;
      return false;
    }
    if (iOpenWord_ != NO_WORD) {
      plan_.values[iOpenWord_].fWordEndInert = false;
      iOpenWord_ = NO_WORD;
    }
    const ValueSpot spot = tracker_.PrepareValue(id);
    if (ValuesDecideQuoting(spot, tracker_)) return false;
    const ValueIn v{piece.slot, false, StandIn(spot, piece.rules), piece.rules, id};
    std::string_view why;
    out_.clear();
    if (!QuoteValue(spot, v, out_, &why)) return false;
    pv.spot = spot;
    pv.spot.wordSoFar = {};
    pv.spot.hereLine = {};
    pv.spot.hereDelim = {};
    if (spot.wordSoFar.size() > pv.aWord.size()) return false;
    pv.cchWord = static_cast<uint8_t>(spot.wordSoFar.copy(pv.aWord.data(), pv.aWord.size()));
    pv.fCommandWord = spot.ctx == Context::BARE && tracker_.TopIsCommandFrame();
    if (pv.fCommandWord) {
      pv.fQuotedStandIn = WentInQuoted(out_);
      pv.fInert = tracker_.WordEndIsInert();
      pv.fWordEndInert = pv.fInert;
      pv.fNameBefore = tracker_.WordIsName();
      pv.fNameAfter =
          !pv.fQuotedStandIn && ShellTracker::StaysName(pv.fNameBefore, spot.fTokenStart, spot.fEscape, out_);
    }
    // The stand-in leaves the quoting as it found it, as every value does
    // that the quote functions pass.
    const FrameKinds before = FrameKinds::Of(tracker_);
    tracker_.BeginValue();
    tracker_.Feed(out_);
    tracker_.EndValue();
    if (!(FrameKinds::Of(tracker_) == before) || tracker_.Broken()) return false;
    plan_.values.push_back(pv);
    if (pv.fCommandWord) iOpenWord_ = plan_.values.size() - 1;
    return true;
  }

  static constexpr size_t NO_WORD = SIZE_MAX;

  const ParsedSubcommand& sub_;
  const SubcommandPlans& plans_;
  uint32_t emptySet_;
  ShellTracker tracker_;
  RenderPlan plan_;
  std::string out_;
  size_t iOpenWord_ = NO_WORD;  // the last value, in a command's word that has not ended yet
};

std::shared_ptr<const SubcommandPlans> PlanSubcommand(const ParsedSubcommand& sub) {
  auto plans = std::make_shared<SubcommandPlans>();
  plans->aBit.fill(-1);
  int8_t cBits = 0;
  for (const TemplatePiece& piece : sub.before) {
    if (piece.kind != TemplatePiece::Kind::VALUE) continue;
    int8_t& bit = plans->aBit[static_cast<size_t>(piece.slot.var)];
    if (bit < 0) bit = cBits++;
  }
  plans->byEmpty.reserve(size_t{1} << cBits);
  for (uint32_t emptySet = 0; emptySet < (uint32_t{1} << cBits); ++emptySet) {
    plans->byEmpty.push_back(Planner(sub, *plans, emptySet).Plan());
  }
  return plans;
}

// The set of empty kinds the values give; false when a value is missing (its
// slot shows itself, as template text would).
bool EmptyKinds(const ParsedSubcommand& sub, const SubcommandPlans& plans, const VariableValues& values,
                uint32_t* pEmptySet) {
  uint32_t emptySet = 0;
  for (const TemplatePiece& piece : sub.before) {
    if (piece.kind != TemplatePiece::Kind::VALUE) continue;
    const auto value = values.Get(piece.slot);
    if (!value) return false;
    if (value->empty()) emptySet |= uint32_t{1} << plans.aBit[static_cast<size_t>(piece.slot.var)];
  }
  *pEmptySet = emptySet;
  return true;
}

}  // namespace

void BuildRenderPlans(ParsedTemplate& tmpl) {
  for (ParsedSubcommand& sub : tmpl.subcommands) {
    if (!sub.fHasPrompt) sub.plans = PlanSubcommand(sub);
  }
}

PlannedRender RenderByPlan(const ParsedSubcommand& sub, const VariableValues& values, bool fScriptLine,
                           std::string* pOut, std::string* pMessage) {
  if (!sub.plans) return PlannedRender::TRACK;
  uint32_t emptySet = 0;
  if (!EmptyKinds(sub, *sub.plans, values, &emptySet)) return PlannedRender::TRACK;
  const RenderPlan& plan = sub.plans->byEmpty[emptySet];
  if (!plan.fUsable) return PlannedRender::TRACK;
  std::string& out = *pOut;
  out.reserve(EstimateRenderSize(sub, values, 0));
  uint32_t id = 0;
  for (const TemplatePiece& piece : sub.before) {
    if (piece.kind == TemplatePiece::Kind::TEXT) {
      out += piece.text;
      continue;
    }
    const PlannedValue& pv = plan.values[id];
    const ValueIn v{piece.slot, false, *values.Get(piece.slot), piece.rules, id++};
    // Upper and lower case set apart (one empty, the other not): no plan.
    if (v.text.empty() != pv.fEmpty) return PlannedRender::TRACK;
    if (pv.fEmpty) {
      if (!pv.fEmptyFails) continue;
      *pMessage = ValueRefusal(v, "in arithmetic (it is empty)");
      return PlannedRender::REFUSED;
    }
    if (v.text.find('\0') != std::string_view::npos) {
      *pMessage = ValueRefusal(v, "(it holds a NUL byte)");
      return PlannedRender::REFUSED;
    }
    ValueSpot spot = pv.spot;
    spot.wordSoFar = std::string_view(pv.aWord.data(), pv.cchWord);
    const size_t mark = out.size();
    std::string_view why;
    if (!QuoteValue(spot, v, out, &why)) {
      *pMessage = ValueRefusal(v, why);
      return PlannedRender::REFUSED;
    }
    if (pv.fCommandWord && !PlanHolds(pv, spot, std::string_view(out).substr(mark))) return PlannedRender::TRACK;
  }
  if (fScriptLine && plan.endLine != OpenConstruct::NONE) {
    *pMessage = ScriptLineRefusal(plan.endLine);
    return PlannedRender::REFUSED;
  }
  return PlannedRender::RENDERED;
}

size_t EstimateRenderSize(const ParsedSubcommand& sub, const VariableValues& values, size_t cchAnswer) {
  size_t cch = 1;
  for (const auto* list : {&sub.before, &sub.promptText, &sub.after}) {
    for (const TemplatePiece& piece : *list) {
      if (piece.kind == TemplatePiece::Kind::TEXT) {
        cch += piece.text.size();
      } else if (piece.kind == TemplatePiece::Kind::ANSWER) {
        cch += cchAnswer + 2;
      } else if (const auto value = values.Get(piece.slot)) {
        cch += value->size() + value->size() / 4 + 4;
      } else {
        cch += 2;
      }
    }
  }
  return cch + cchAnswer + 4;
}

}  // namespace zu
