// The render pass alone: one file's command rendered for /bin/sh, as the
// pipeline does it per file, over names like those of bench/mktree.c's trees.
// Built with -DZU_BENCH=ON (needs Google Benchmark); see bench/README.md.
//
//   DisplayAndRun: the display of the whole command, then each subcommand's
//     text for the run (two renders per file).
//   Once: the command rendered once (RenderShellCommand), the display made
//     of the texts that run.
//   Tracking: each subcommand by following its text, without plans.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#if __has_include("command/render_plan.h")
#include "command/render_plan.h"
#define ZU_BENCH_HAS_PLANS 1
#endif
#include "command/template.h"

namespace {

constexpr const char* TEMPLATES[] = {
    "true @n",
    "cp -- @n \"@p/backup/@r.@e\"",
    "echo @n; test -s @f && mv -- @f @p/@r.old",
};

// Names and directories as the benchmark trees have them, a few with
// characters that need quoting.
std::vector<zu::VariableValues> Files() {
  std::vector<zu::VariableValues> files;
  files.reserve(20000);
  static constexpr const char* EXTS[] = {"c", "txt", "dat"};
  for (int i = 0; i < 20000; ++i) {
    char szName[64];
    std::snprintf(szName, sizeof szName, i % 50 == 0 ? "f %07d.%s" : "f%07d.%s", i, EXTS[i % 3]);
    char szDir[32];
    std::snprintf(szDir, sizeof szDir, "d%03d", i % 200);
    const std::string name = szName;
    const size_t dot = name.rfind('.');
    zu::VariableValues values;
    values.Set(zu::Variable::NAME, name);
    values.Set(zu::Variable::ROOT, name.substr(0, dot));
    values.Set(zu::Variable::EXT, name.substr(dot + 1));
    values.Set(zu::Variable::DIR, szDir);
    values.Set(zu::Variable::FULL, std::string(szDir) + "/" + name);
    values.Set(zu::Variable::DRIVE, "");
    files.push_back(std::move(values));
  }
  return files;
}

const std::vector<zu::VariableValues>& TheFiles() {
  static const std::vector<zu::VariableValues> files = Files();
  return files;
}

void DisplayAndRun(benchmark::State& state) {
  const zu::ParsedTemplate tmpl = zu::ParseTemplate(TEMPLATES[state.range(0)], ";");
  const auto& files = TheFiles();
  for (auto _ : state) {
    for (const zu::VariableValues& values : files) {
      std::string whole = zu::RenderCommandDisplay(tmpl, values, zu::RenderMode::SHELL);
      benchmark::DoNotOptimize(whole);
      for (const zu::ParsedSubcommand& sub : tmpl.subcommands) {
        zu::RenderError error;
        auto text = zu::RenderShellText(sub, values, zu::PromptAnswer{}, &error, true);
        benchmark::DoNotOptimize(text);
      }
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * files.size()));
}
BENCHMARK(DisplayAndRun)->DenseRange(0, std::size(TEMPLATES) - 1);

#ifdef ZU_BENCH_HAS_PLANS
void Once(benchmark::State& state) {
  const zu::ParsedTemplate tmpl = zu::ParseTemplate(TEMPLATES[state.range(0)], ";");
  const auto& files = TheFiles();
  for (auto _ : state) {
    for (const zu::VariableValues& values : files) {
      zu::ShellCommand command = zu::RenderShellCommand(tmpl, values, true);
      benchmark::DoNotOptimize(command);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * files.size()));
}
BENCHMARK(Once)->DenseRange(0, std::size(TEMPLATES) - 1);

void Tracking(benchmark::State& state) {
  const zu::ParsedTemplate tmpl = zu::ParseTemplate(TEMPLATES[state.range(0)], ";");
  const auto& files = TheFiles();
  for (auto _ : state) {
    for (const zu::VariableValues& values : files) {
      for (const zu::ParsedSubcommand& sub : tmpl.subcommands) {
        zu::RenderError error;
        auto text = zu::RenderShellTextByTracking(sub, values, zu::PromptAnswer{}, &error, true);
        benchmark::DoNotOptimize(text);
      }
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * files.size()));
}
BENCHMARK(Tracking)->DenseRange(0, std::size(TEMPLATES) - 1);
#endif

}  // namespace

BENCHMARK_MAIN();
