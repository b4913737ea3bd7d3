// The programs' one command-line reader: both value forms, flags, "-h", and every refusal.

#include "base/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvane {
namespace {

// An entry with no second text is a flag; the text of the others ends the refusal when their value
// is missing.
constexpr OptionSpec kTable[] = {
    {"--port", "a number from 0 to 65535"},
    {"--out", "a folder"},
    {"--verbose"},
    {"--help"},
};

// The reader starts at index 1, so a placeholder has to fill index 0. It is inserted before the
// pointers are taken, because argv points into the strings of args and an insertion afterwards
// could leave those pointers dangling.
Result<std::vector<GivenOption>> Read(std::vector<std::string> args) {
  args.insert(args.begin(), "program");
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  return ReadCommandLine(int(argv.size()), argv.data(), kTable);
}

// Keeps an empty value apart from no value: "--out=" shows as "--out=;" and a bare flag as
// "--verbose;".
std::string Shown(const Result<std::vector<GivenOption>>& read) {
  if (!read) return "error: " + read.error();
  std::string out;
  for (const auto& option : *read) out += std::string(option.name) + (option.value ? "=" + *option.value : "") + ";";
  return out;
}

TEST(CommandLine, ReadsOrRefusesEachShape) {
  struct Case {
    std::vector<std::string> args;
    std::string shown;
  };
  // Both "--bogus" and "--bogus=1" expect the same error, since the value is split off before the
  // lookup.
  const Case cases[] = {
      {{}, ""},
      {{"--port", "888", "--out=a=b"}, "--port=888;--out=a=b;"},
      {{"--out", "--verbose"}, "--out=--verbose;"},  // a value may look like an option
      {{"--out="}, "--out=;"},
      {{"--verbose", "-h", "--port=0"}, "--verbose;--help;--port=0;"},
      {{"--port", "1", "--port", "2"}, "--port=1;--port=2;"},
      {{"--port"}, "error: --port needs a number from 0 to 65535"},
      {{"--bogus"}, "error: unknown option --bogus"},
      {{"--bogus=1"}, "error: unknown option --bogus"},
      {{"stray"}, "error: unexpected argument stray"},
      {{"-x"}, "error: unexpected argument -x"},
      {{"--verbose=yes"}, "error: --verbose takes no value"},
  };
  for (const auto& c : cases) EXPECT_EQ(Shown(Read(c.args)), c.shown) << ::testing::PrintToString(c.args);
}

}  // namespace
}  // namespace korvane
