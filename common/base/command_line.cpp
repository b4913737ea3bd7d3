/*
 * Makes one pass over the arguments: each is split at an attached value, looked up in the caller's
 * table, checked for shape and appended, and the first refusal ends the pass without returning the
 * options already read.
 */
#include "base/command_line.h"

namespace korvane {

Result<std::vector<GivenOption>> ReadCommandLine(int argc, char** argv, std::span<const OptionSpec> table) {
  std::vector<GivenOption> given;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::optional<std::string> value;
    // Only the first equals sign splits, so "--out=a=b" gives the name "--out" and the value
    // "a=b".
    if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg.resize(eq);
    }
    if (arg == "-h") arg = "--help";
    const OptionSpec* spec = nullptr;
    for (const auto& candidate : table)
      if (candidate.name == arg) spec = &candidate;
    if (!spec) return Fail(arg.rfind("--", 0) == 0 ? "unknown option " + arg : "unexpected argument " + arg);
    const bool isFlag = spec->value.empty();
    if (isFlag && value) return Fail(arg + " takes no value");
    if (!isFlag && !value) {
      if (i + 1 >= argc) return Fail(arg + " needs " + std::string(spec->value));
      value = argv[++i];
    }
    // The name is a view of the table's text, not of the local arg, so that text must outlive the
    // result.
    given.push_back({spec->name, std::move(value)});
  }
  return given;
}

}  // namespace korvane
