// Random templates that are legal shell text in every shell, made of probes
// (small commands that print what a value gave them) inside compound
// commands, $( ) and pipelines, cut into subcommands where a line of a
// script may end, and the batch script zu would write from them: the header,
// a checked directory line wherever the directory changes, each subcommand's
// text on its own line, the line back to the start directory.
//
// For any value the generator knows what the script prints, which values a
// probe must refuse, and after which subcommands the script is back at its
// top level, so a test (or the fuzzer) can check rendering and the whole
// script's shape against it.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "command/batch_script.h"
#include "command/template.h"

namespace zutest {

// Where the choices come from: a function giving a number in [0, n), n > 0.
using ChoiceFn = std::function<uint32_t(uint32_t)>;

// The separator the generated templates use between subcommands (it never
// occurs in their text).
inline constexpr char GEN_SEPARATOR = '\x1f';

// A decimal integer as the shells' arithmetic takes it unchanged: a sign,
// digits without a leading zero, short enough to stay exact.
inline bool IsInteger(const std::string& v) {
  size_t i = !v.empty() && (v[0] == '-' || v[0] == '+') ? 1 : 0;
  if (i == v.size() || v.size() - i > 18 || (v.size() - i > 1 && v[i] == '0')) return false;
  for (; i < v.size(); ++i) {
    if (v[i] < '0' || v[i] > '9') return false;
  }
  return true;
}

// Values refused inside ${ } within "...": a single quote (a quote to some
// shells and versions, a character to others), and <( or >( (a process
// substitution to one shell), also made with the text after the value.
inline bool RefusedInDqBrace(const std::string& v) {
  return v.find('\'') != std::string::npos || v.find("<(") != std::string::npos || v.find(">(") != std::string::npos ||
         (!v.empty() && (v.back() == '<' || v.back() == '>'));
}

// Values refused in "..." inside ${ } within "...": braces, commas and ".."
// (one shell expands braces there), and <( or >( as above.
inline bool RefusedInNestedDq(const std::string& v) {
  return v.find_first_of("{},") != std::string::npos || v.find("..") != std::string::npos ||
         v.find("<(") != std::string::npos || v.find(">(") != std::string::npos ||
         (!v.empty() && (v.back() == '<' || v.back() == '>'));
}

namespace script_gen_detail {

inline std::string DotSlash(const std::string& v) { return !v.empty() && v[0] == '-' ? "./" + v : v; }

inline std::string Upper(std::string v) {
  for (char& c : v) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return v;
}

inline bool Has(const std::string& v, std::string_view chars) { return v.find_first_of(chars) != std::string::npos; }

// One probe: its text ({V} stands for the slot), what it prints for the
// slot's value, whether it must refuse the value, whether a line end must
// follow it.
struct ProbeKind {
  const char* text;
  std::function<std::string(const std::string&)> output;
  std::function<bool(const std::string&)> refuses;
  bool fLineEndAfter = false;
};

inline const std::vector<ProbeKind>& Probes() {
  using S = const std::string&;
  static const std::vector<ProbeKind> probes = {
      {"printf '<%s>' {V}", [](S v) { return "<" + DotSlash(v) + ">"; }, nullptr},
      {"printf '<%s>' '{V}'", [](S v) { return "<" + DotSlash(v) + ">"; }, nullptr},
      {"printf '<%s>' \"{V}\"", [](S v) { return "<" + DotSlash(v) + ">"; }, nullptr},
      {"printf '<%s>' x{V}", [](S v) { return "<x" + v + ">"; }, nullptr},
      {"printf '<%s>' \"x{V}\"", [](S v) { return "<x" + v + ">"; }, nullptr},
      {"printf '<%s>' \"$(printf %s. {V})\"", [](S v) { return "<" + DotSlash(v) + ".>"; }, nullptr},
      {"printf '<%s>' \"`printf %s. {V}`\"", [](S v) { return "<" + DotSlash(v) + ".>"; }, nullptr},
      {"printf '<%s>' ${zq_none:-{V}}", [](S v) { return "<" + DotSlash(v) + ">"; }, nullptr},
      {"printf '<%s>' \"${zq_none:-{V}}\"", [](S v) { return "<" + DotSlash(v) + ">"; }, RefusedInDqBrace},
      {"zq_s={V}.t; printf '<%s>' \"${zq_s#{V}}\"", [](S) { return std::string("<.t>"); }, RefusedInDqBrace},
      {"zq_s={V}.t; printf '<%s>' ${zq_s##{V}}", [](S) { return std::string("<.t>"); }, nullptr},
      {"zq_s={V}.t; printf '<%s>' \"${zq_s%.t}\"", [](S v) { return "<" + v + ">"; }, nullptr},
      {"zq_s={V}.t; printf '<%s>' \"${zq_s#\"{V}\"}\"", [](S) { return std::string("<.t>"); }, RefusedInNestedDq},
      {"case Z{V}q in Z{V}) printf '<bad>';; *) printf '<ok>';; esac", [](S) { return std::string("<ok>"); }, nullptr},
      {"printf '<%s>' {{V}}", [](S v) { return "<{" + v + "}>"; }, nullptr},
      // A line that begins "E" and then a byte 0xff is refused: one shell drops that byte.
      {"cat <<E\n{V}.\nE", [](S v) { return v + ".\n"; },
       [](S v) { return Has(v, "\n") || (v.size() > 1 && v[0] == 'E' && v[1] == '\xff'); }, true},
      {"printf '<%s>' x # {V}", [](S) { return std::string("<x>"); }, [](S v) { return Has(v, "\n"); }, true},
      {"zq_e=; printf '<%s>' \"$zq_e{V}\"", [](S v) { return "<" + v + ">"; },
       [](S v) { return !v.empty() && v[0] == '-'; }},
      {"printf '<%s>' $(({V} + 0))",
       [](S v) { return "<" + (IsInteger(v) ? std::to_string(std::stoll(v)) : "") + ">"; },
       [](S v) { return !IsInteger(v); }},
  };
  return probes;
}

}  // namespace script_gen_detail

// A generated template and what it does for a value.
struct GeneratedTemplate {
  std::string text;  // subcommands separated by GEN_SEPARATOR
  // For each subcommand, whether the script is back at its top level after
  // it (what ParsedSubcommand::fEndsAtTopLevel must say).
  std::vector<bool> endsAtTopLevel;

  // What one file's subcommands print for a value of @n (@N prints it raised).
  std::string Output(const std::string& v) const {
    std::string out;
    for (const auto& f : pieces_) out += f(v);
    return out;
  }
  // Whether a probe must refuse the value (then the file's command is not run).
  bool Refuses(const std::string& v) const {
    for (const auto& f : refusals_) {
      if (f(v)) return true;
    }
    return false;
  }

  std::vector<std::function<std::string(const std::string&)>> pieces_;
  std::vector<std::function<bool(const std::string&)>> refusals_;
};

class ScriptGenerator {
 public:
  explicit ScriptGenerator(ChoiceFn choose) : choose_(std::move(choose)) {}

  GeneratedTemplate Make() {
    GeneratedTemplate g;
    gen_ = &g;
    std::vector<Segment> top;
    const uint32_t cStatements = 1 + choose_(4);
    for (uint32_t i = 0; i < cStatements; ++i) {
      std::vector<Segment> statement = Statement(0, true, false, g.pieces_);
      statement.back().fTopAfter = true;
      top.insert(top.end(), statement.begin(), statement.end());
    }
    // Each boundary: the end of a subcommand (a line of the script), or the
    // two segments joined within one.
    std::string current;
    for (size_t i = 0; i < top.size(); ++i) {
      current += top[i].text;
      if (i + 1 == top.size()) break;
      if (choose_(2) == 0) {
        g.text += current;
        g.text += GEN_SEPARATOR;
        g.endsAtTopLevel.push_back(top[i].fTopAfter);
        current.clear();
      } else {
        current += Join(top[i]);
      }
    }
    g.text += current;
    g.endsAtTopLevel.push_back(true);
    gen_ = nullptr;
    return g;
  }

 private:
  using Pieces = std::vector<std::function<std::string(const std::string&)>>;

  // A piece of a statement after which a line of the script may end, and
  // how it joins the next piece within one line.
  struct Segment {
    std::string text;
    std::string join = "; ";
    bool fLineEnd = false;   // a line end must follow it (a here-document, a comment)
    bool fTopAfter = false;  // after it the script is at its top level
  };

  std::string Join(const Segment& s) {
    if (s.fLineEnd) return "\n";
    if (s.join == "; " && choose_(4) == 0) return "\n";
    return s.join;
  }

  Segment Probe(Pieces& pieces, bool fOneLine) {
    using script_gen_detail::Probes;
    const auto& all = Probes();
    const script_gen_detail::ProbeKind* p = &all[choose_(static_cast<uint32_t>(all.size()))];
    if (fOneLine && p->fLineEndAfter) p = &all[0];
    const bool fUpper = choose_(3) == 0;
    std::string text = p->text;
    for (size_t at; (at = text.find("{V}")) != std::string::npos;) text.replace(at, 3, fUpper ? "@N" : "@n");
    const auto slot = [fUpper](const std::string& v) { return fUpper ? script_gen_detail::Upper(v) : v; };
    pieces.push_back([out = p->output, slot](const std::string& v) { return out(slot(v)); });
    if (p->refuses) gen_->refusals_.push_back([ref = p->refuses, slot](const std::string& v) { return ref(slot(v)); });
    Segment s;
    s.text = std::move(text);
    s.fLineEnd = p->fLineEndAfter;
    return s;
  }

  // The body of a compound command, its first segment after `head`. Within
  // $( ) no here-document or comment: one shell misreads a here-document in
  // a command substitution that goes on after it.
  std::vector<Segment> Body(int depth, bool fCapture, Pieces& pieces, const std::string& head) {
    std::vector<Segment> body;
    const uint32_t c = 1 + choose_(2);
    for (uint32_t i = 0; i < c; ++i) {
      std::vector<Segment> s = Statement(depth + 1, false, fCapture, pieces);
      body.insert(body.end(), s.begin(), s.end());
    }
    body.front().text = head + body.front().text;
    return body;
  }

  static void Add(std::vector<Segment>& out, std::string text, std::string join = "; ") {
    Segment s;
    s.text = std::move(text);
    s.join = std::move(join);
    out.push_back(std::move(s));
  }
  static void Add(std::vector<Segment>& out, const std::vector<Segment>& more) {
    out.insert(out.end(), more.begin(), more.end());
  }

  std::vector<Segment> Statement(int depth, bool fTop, bool fCapture, Pieces& pieces) {
    const uint32_t kind = depth >= 2 ? 0 : choose_(11);
    std::vector<Segment> out;
    switch (kind) {
      case 1:
        Add(out, "if true");
        Add(out, Body(depth, fCapture, pieces, "then "));
        Add(out, "fi");
        break;
      case 2:
        Add(out, "for zq_i in 1");
        Add(out, Body(depth, fCapture, pieces, "do "));
        Add(out, "done");
        break;
      case 3:
        Add(out, "while :");
        Add(out, Body(depth, fCapture, pieces, "do "));
        Add(out, "break");
        Add(out, "done");
        break;
      case 4:
        Add(out, Body(depth, fCapture, pieces, "{ "));
        Add(out, "}");
        break;
      case 5:
        Add(out, Body(depth, fCapture, pieces, "( "));
        Add(out, ")");
        break;
      case 6:
        Add(out, "case k in", " ");
        Add(out, Body(depth, fCapture, pieces, "k) "));
        out.back().join = "";
        Add(out, ";; esac");
        break;
      case 7: {
        const std::string name = "zq_f" + std::to_string(functions_++);
        Add(out, Body(depth, fCapture, pieces, name + "() { "));
        Add(out, "}");
        Add(out, name);
        // The definition is complete before the call.
        for (Segment& seg : out) seg.fTopAfter = false;
        out[out.size() - 2].fTopAfter = fTop;
        return out;
      }
      case 8: {
        // The body's output captured: one field, its trailing line ends cut.
        Pieces inner;
        const std::vector<Segment> body = Body(depth, true, inner, "");
        std::string text;
        for (size_t i = 0; i < body.size(); ++i) {
          text += body[i].text;
          if (i + 1 < body.size() || body[i].fLineEnd) text += Join(body[i]);
        }
        // "$( (": "$((" would begin arithmetic.
        Add(out, "printf '<%s>' \"$( " + text + ")\"");
        pieces.push_back([inner](const std::string& v) {
          std::string got;
          for (const auto& f : inner) got += f(v);
          while (!got.empty() && got.back() == '\n') got.pop_back();
          return "<" + got + ">";
        });
        break;
      }
      case 9: {
        Segment p = Probe(pieces, true);
        p.text += " | cat";
        out.push_back(p);
        break;
      }
      case 10: {
        Segment p = Probe(pieces, true);
        p.text += " &&";
        p.join = " ";
        out.push_back(p);
        Add(out, ":");
        break;
      }
      default: out.push_back(Probe(pieces, fCapture)); break;
    }
    for (Segment& s : out) s.fTopAfter = false;
    return out;
  }

  ChoiceFn choose_;
  GeneratedTemplate* gen_ = nullptr;
  int functions_ = 0;
};

// The batch script zu writes for files (directory, value) in that order, of
// the subcommands' rendered texts per file; files whose command is refused
// are left out, as zu leaves out a refused file's lines from then on.
inline std::string JoinedScript(const std::vector<std::pair<std::string, std::vector<std::string>>>& files,
                                const std::string& startDir) {
  std::string script = zu::BATCH_HEADER;
  std::string current = startDir;
  for (const auto& [dir, lines] : files) {
    if (dir != current) {
      script += zu::AbsoluteDirLine(dir);
      current = dir;
    }
    for (const std::string& line : lines) script += line + "\n";
  }
  std::string end = "cd -- ";
  zu::AppendShellQuoted(end, startDir);
  return script + end + "\n";
}

}  // namespace zutest
