// Interim template engine (replaced by the full one): parsing as specified,
// values quoted for a bare context only.
#include "command/template.h"

#include "support/ascii.h"

namespace zu {

namespace {

constexpr char kVarLetters[] = "nrepfd";

int SlotIndex(VariableSlot slot) { return static_cast<int>(slot.var) * 2 + (slot.fUpper ? 1 : 0); }

bool IsSpecial(char c) {
  const auto b = static_cast<unsigned char>(c);
  if (b >= 0x80) return false;
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return false;
  switch (c) {
    case '_': case '-': case '.': case '/': case ',': case ':': case '+': case '@': case '%': case '^':
      return false;
    default:
      return true;
  }
}

void AppendText(std::vector<TemplatePiece>& pieces, std::string_view text) {
  if (text.empty()) return;
  if (!pieces.empty() && pieces.back().kind == TemplatePiece::Kind::kText) {
    pieces.back().text.append(text.data(), text.size());
    return;
  }
  TemplatePiece p;
  p.kind = TemplatePiece::Kind::kText;
  p.text = std::string(text);
  pieces.push_back(std::move(p));
}

// Splits the pieces of one subcommand into prefix, before, prompt, after.
ParsedSubcommand BuildSubcommand(std::vector<TemplatePiece> pieces) {
  ParsedSubcommand sub;
  if (!pieces.empty() && pieces[0].kind == TemplatePiece::Kind::kText && !pieces[0].text.empty() &&
      (pieces[0].text[0] == '?' || pieces[0].text[0] == '&')) {
    sub.cPrefix = pieces[0].text[0];
    pieces[0].text.erase(0, 1);
    if (pieces[0].text.empty()) pieces.erase(pieces.begin());
  }
  // The first "@'" in the text with a later "'" in the text.
  size_t iOpen = pieces.size(), posOpen = 0;
  for (size_t i = 0; i < pieces.size() && iOpen == pieces.size(); ++i) {
    if (pieces[i].kind != TemplatePiece::Kind::kText) continue;
    const size_t at = pieces[i].text.find("@'");
    if (at != std::string::npos) {
      iOpen = i;
      posOpen = at;
    }
  }
  size_t iClose = pieces.size(), posClose = 0;
  if (iOpen < pieces.size()) {
    for (size_t i = iOpen; i < pieces.size(); ++i) {
      if (pieces[i].kind != TemplatePiece::Kind::kText) continue;
      const size_t from = i == iOpen ? posOpen + 2 : 0;
      const size_t at = pieces[i].text.find('\'', from);
      if (at != std::string::npos) {
        iClose = i;
        posClose = at;
        break;
      }
    }
  }
  if (iClose == pieces.size()) {
    sub.before = std::move(pieces);
    return sub;
  }
  sub.fHasPrompt = true;
  auto addWithAnswers = [](std::vector<TemplatePiece>& out, const TemplatePiece& p) {
    if (p.kind != TemplatePiece::Kind::kText) {
      out.push_back(p);
      return;
    }
    size_t start = 0;
    for (;;) {
      const size_t at = p.text.find("@l", start);
      if (at == std::string::npos) {
        AppendText(out, std::string_view(p.text).substr(start));
        return;
      }
      AppendText(out, std::string_view(p.text).substr(start, at - start));
      TemplatePiece a;
      a.kind = TemplatePiece::Kind::kAnswer;
      out.push_back(a);
      start = at + 2;
    }
  };
  for (size_t i = 0; i < iOpen; ++i) addWithAnswers(sub.before, pieces[i]);
  TemplatePiece head;
  head.text = pieces[iOpen].text.substr(0, posOpen);
  addWithAnswers(sub.before, head);
  for (size_t i = iOpen; i <= iClose; ++i) {
    if (pieces[i].kind != TemplatePiece::Kind::kText) {
      sub.promptText.push_back(pieces[i]);
      continue;
    }
    const size_t from = i == iOpen ? posOpen + 2 : 0;
    const size_t to = i == iClose ? posClose : pieces[i].text.size();
    AppendText(sub.promptText, std::string_view(pieces[i].text).substr(from, to - from));
  }
  TemplatePiece tail;
  tail.text = pieces[iClose].text.substr(posClose + 1);
  addWithAnswers(sub.after, tail);
  for (size_t i = iClose + 1; i < pieces.size(); ++i) addWithAnswers(sub.after, pieces[i]);
  return sub;
}

void AppendValue(std::string& out, std::string_view value, RenderMode mode) {
  if (mode == RenderMode::kShell) {
    bool fSpecial = false;
    for (char c : value) fSpecial = fSpecial || IsSpecial(c);
    if (fSpecial) {
      AppendShellQuoted(out, value);
      return;
    }
  }
  out.append(value.data(), value.size());
}

void RenderPieces(std::string& out, const std::vector<TemplatePiece>& pieces, const VariableValues& values,
                  const PromptAnswer& answer, RenderMode mode, bool fDisplay) {
  for (const TemplatePiece& p : pieces) {
    switch (p.kind) {
      case TemplatePiece::Kind::kText:
        out += p.text;
        break;
      case TemplatePiece::Kind::kValue: {
        const auto v = values.Get(p.slot);
        if (!v) {
          out += SlotName(p.slot);
        } else {
          const bool fDash = !v->empty() && (*v)[0] == '-' && p.slot.var != Variable::kRoot &&
                             p.slot.var != Variable::kExt && p.slot.var != Variable::kDrive;
          if (fDash) out += "./";
          AppendValue(out, *v, mode);
        }
        break;
      }
      case TemplatePiece::Kind::kAnswer:
        if (answer.fGiven && !fDisplay) {
          out += answer.text;
        } else {
          out += "@l";
        }
        break;
    }
  }
}

void RenderRaw(std::string& out, const std::vector<TemplatePiece>& pieces, const VariableValues& values) {
  for (const TemplatePiece& p : pieces) {
    if (p.kind == TemplatePiece::Kind::kValue) {
      const auto v = values.Get(p.slot);
      out += v ? std::string(*v) : std::string(SlotName(p.slot));
    } else if (p.kind == TemplatePiece::Kind::kText) {
      out += p.text;
    } else {
      out += "@l";
    }
  }
}

}  // namespace

std::string_view SlotName(VariableSlot slot) {
  static const char* const kNames[] = {"@n", "@N", "@r", "@R", "@e", "@E", "@p", "@P", "@f", "@F", "@d", "@D"};
  return kNames[SlotIndex(slot)];
}

ParsedTemplate ParseTemplate(std::string_view text, std::string_view separators) {
  ParsedTemplate tmpl;
  tmpl.cchSource = text.size();
  std::vector<TemplatePiece> current;
  std::string gap;
  bool fInSub = false;
  auto endSub = [&]() {
    if (!fInSub) return;
    tmpl.subcommands.push_back(BuildSubcommand(std::move(current)));
    current.clear();
    fInSub = false;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '@' && i + 1 < text.size()) {
      const char l = LowerAscii(text[i + 1]);
      const char* hit = nullptr;
      for (const char* p = kVarLetters; *p != '\0'; ++p) {
        if (*p == l && (text[i + 1] == l || text[i + 1] == UpperAscii(l))) hit = p;
      }
      if (hit != nullptr) {
        if (!fInSub) {
          tmpl.gaps.push_back(gap);
          gap.clear();
          fInSub = true;
        }
        TemplatePiece p;
        p.kind = TemplatePiece::Kind::kValue;
        p.slot = VariableSlot{static_cast<Variable>(hit - kVarLetters), text[i + 1] != l};
        tmpl.aUsed[static_cast<size_t>(SlotIndex(p.slot))] = true;
        current.push_back(p);
        ++i;
        continue;
      }
    }
    if (separators.find(c) != std::string_view::npos) {
      endSub();
      gap += c;
      continue;
    }
    if (!fInSub) {
      tmpl.gaps.push_back(gap);
      gap.clear();
      fInSub = true;
    }
    AppendText(current, std::string_view(&c, 1));
  }
  endSub();
  tmpl.gaps.push_back(gap);
  return tmpl;
}

void VariableValues::Set(Variable var, std::string_view value) {
  const size_t i = static_cast<size_t>(var);
  aValue_[i * 2] = std::string(value);
  aState_[i * 2] = 1;
  aState_[i * 2 + 1] = 2;
  aRaisedReady_[i] = false;
}

void VariableValues::SetSlot(VariableSlot slot, std::string_view value) {
  const size_t i = static_cast<size_t>(SlotIndex(slot));
  aValue_[i] = std::string(value);
  aState_[i] = 1;
}

std::optional<std::string_view> VariableValues::Get(VariableSlot slot) const {
  const size_t i = static_cast<size_t>(SlotIndex(slot));
  if (aState_[i] == 0) return std::nullopt;
  if (aState_[i] == 1) return std::string_view(aValue_[i]);
  const size_t k = static_cast<size_t>(slot.var);
  if (!aRaisedReady_[k]) {
    aRaised_[k] = UpperAsciiCopy(aValue_[k * 2]);
    aRaisedReady_[k] = true;
  }
  return std::string_view(aRaised_[k]);
}

std::optional<std::string> RenderShellText(const ParsedSubcommand& sub, const VariableValues& values,
                                           const PromptAnswer& answer, RenderError*) {
  std::string out;
  RenderPieces(out, sub.before, values, answer, RenderMode::kShell, false);
  if (sub.fHasPrompt) {
    if (answer.fGiven) {
      out += answer.text;
    } else {
      out += "@'";
      RenderRaw(out, sub.promptText, values);
      out += "'";
    }
  }
  RenderPieces(out, sub.after, values, answer, RenderMode::kShell, false);
  return out;
}

std::vector<std::string> RenderWords(const ParsedSubcommand& sub, const VariableValues& values,
                                     const PromptAnswer& answer) {
  std::vector<std::string> words;
  std::string word;
  bool fWord = false;
  auto text = [&](std::string_view t) {
    for (char c : t) {
      if (c == ' ') {
        if (!word.empty()) words.push_back(word);
        word.clear();
        fWord = false;
      } else {
        word += c;
        fWord = true;
      }
    }
  };
  auto pieces = [&](const std::vector<TemplatePiece>& ps) {
    for (const TemplatePiece& p : ps) {
      if (p.kind == TemplatePiece::Kind::kText) {
        text(p.text);
      } else if (p.kind == TemplatePiece::Kind::kAnswer) {
        text(answer.fGiven ? answer.text : std::string_view("@l"));
      } else {
        const auto v = values.Get(p.slot);
        if (!v) {
          text(SlotName(p.slot));
        } else {
          if (!fWord && !v->empty() && (*v)[0] == '-') word += "./";
          word += *v;
          fWord = true;
        }
      }
    }
  };
  pieces(sub.before);
  if (sub.fHasPrompt) text(answer.fGiven ? answer.text : std::string_view("@'?'"));
  pieces(sub.after);
  if (!word.empty()) words.push_back(word);
  return words;
}

std::string RenderSubcommandDisplay(const ParsedSubcommand& sub, const VariableValues& values, RenderMode mode,
                                    bool fWithPrefix) {
  std::string out;
  if (fWithPrefix && sub.cPrefix != '\0') out += sub.cPrefix;
  RenderPieces(out, sub.before, values, PromptAnswer{}, mode, true);
  if (sub.fHasPrompt) {
    out += "@'";
    RenderRaw(out, sub.promptText, values);
    out += "'";
  }
  RenderPieces(out, sub.after, values, PromptAnswer{}, mode, true);
  return out;
}

std::string RenderCommandDisplay(const ParsedTemplate& tmpl, const VariableValues& values, RenderMode mode) {
  std::string out;
  for (size_t i = 0; i < tmpl.subcommands.size(); ++i) {
    out += tmpl.gaps[i];
    out += RenderSubcommandDisplay(tmpl.subcommands[i], values, mode, true);
  }
  if (!tmpl.gaps.empty()) out += tmpl.gaps.back();
  return out;
}

std::string RenderPromptText(const ParsedSubcommand& sub, const VariableValues& values) {
  std::string out;
  RenderRaw(out, sub.promptText, values);
  return out;
}

void AppendShellQuoted(std::string& out, std::string_view text) {
  out += '\'';
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
}

}  // namespace zu
