/*
 * Checks that ReadSettings merges a settings file with command-line flags and names what it
 * refuses. Read builds an argv from strings, and WriteFile puts text where a --config flag can
 * point. Tests that write a file remove it before their assertions, so that a failed ASSERT leaves
 * nothing behind.
 */
#include "zpl/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace korvane::print::zpl {
namespace {

Result<Settings> Read(std::vector<std::string> args) {
  args.insert(args.begin(), "label-print-service");
  std::vector<char*> argv;
  // The pointers lead into the strings of args, so args must not grow or change once this loop has
  // begun.
  for (auto& arg : args) argv.push_back(arg.data());
  return ReadSettings(int(argv.size()), argv.data());
}

std::string WriteFile(const std::string& text) {
  // The process id keeps parallel runs apart, but two calls in one process write the same path,
  // the later text replacing the earlier.
  const auto path = std::filesystem::temp_directory_path() / ("print-service-settings-" + std::to_string(::getpid()));
  std::ofstream(path) << text;
  return path.string();
}

TEST(Settings, FileThenFlagsWhichWin) {
  const std::string file =
      WriteFile("# a comment\nprinter = tcp://10.0.0.5  # the hall printer\n\ndpi=203\ndarkness = 20\nverify = no\n");
  // --dpi stands before --config, yet its 600 must beat the file's 203: order on the command line
  // does not decide. --speed=6 covers the joined form.
  auto settings = Read({"--dpi", "600", "--config", file, "--speed=6"});
  std::filesystem::remove(file);
  ASSERT_TRUE(settings) << settings.error();
  EXPECT_EQ(settings->service.printer.host, "10.0.0.5");
  EXPECT_EQ(settings->service.zpl.dpi, 600);
  EXPECT_EQ(settings->service.zpl.darkness, 20);
  EXPECT_EQ(settings->service.zpl.speed, 6);
  EXPECT_FALSE(settings->service.verify);
  EXPECT_EQ(settings->file, file);
}

TEST(Settings, AWrongLineIsNamed) {
  const std::string file = WriteFile("printer = tcp://p\nspeed = fast\n");
  auto settings = Read({"--config", file});
  std::filesystem::remove(file);
  ASSERT_FALSE(settings);
  EXPECT_EQ(settings.error(), file + ":2: speed must be 1 to 14 (inches per second)");
}

struct Refusal {
  std::vector<std::string> args;
  const char* error;
};

class SettingsRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(SettingsRefusal, Refused) {
  auto settings = Read(GetParam().args);
  ASSERT_FALSE(settings);
  // The table holds only a piece of each message, so the words around it may change.
  EXPECT_NE(settings.error().find(GetParam().error), std::string::npos) << settings.error();
}

INSTANTIATE_TEST_SUITE_P(Flags, SettingsRefusal,
                         ::testing::Values(Refusal{{"--dpi", "250"}, "dpi must be 203, 300 or 600"},
                                           Refusal{{"--darkness", "31"}, "darkness must be 0 to 30"},
                                           Refusal{{"--timeout", "0"}, "timeout must be 1 to 3600"},
                                           Refusal{{"--verify", "maybe"}, "verify must be yes or no"},
                                           Refusal{{"--printer", "lpt1"}, "is not tcp://"},
                                           Refusal{{"--colour", "red"}, "unknown option --colour"},
                                           Refusal{{"--port"}, "--port needs a value"},
                                           Refusal{{"--config", "/nonexistent/settings"},
                                                   "cannot read the settings file"}));

}  // namespace
}  // namespace korvane::print::zpl
