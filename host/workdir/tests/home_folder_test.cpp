/*
 * Checks the choice of home folder with plain strings, and the entering of it against real
 * temporary directories. Most tests are table-driven: each case names itself, prepares a home
 * folder through a callback and states the outcome. The shared fixture provides the empty home and
 * undoes the change of working directory, which is process-wide and would otherwise leak into
 * later tests.
 */
#include "workdir/home_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <ostream>
#include <string>

namespace korvane::workdir {
namespace {
namespace fs = std::filesystem;

// One row of inputs and the path expected from them; null stands for a value that is not set.
struct ChooseHomeCase {
  // Used as the suffix of the generated test name, so it must be unique within the suite and hold
  // only letters, digits and underscores.
  const char* name;
  const char* envHome;
  const char* accountHome;
  // "" means that neither candidate was usable, which ChooseHome reports as an empty path.
  const char* expected;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case's name instead
// of its raw bytes.
void PrintTo(const ChooseHomeCase& c, std::ostream* os) { *os << c.name; }

class ChooseHomeTest : public testing::TestWithParam<ChooseHomeCase> {};

TEST_P(ChooseHomeTest, PrefersAnAbsoluteHomeVariable) {
  const auto& c = GetParam();
  EXPECT_EQ(ChooseHome(c.envHome, c.accountHome), fs::path(c.expected));
}

// The rows cover a usable variable, three unusable ones (unset, empty, relative) that fall back to
// the account entry, and two where nothing usable remains.
INSTANTIATE_TEST_SUITE_P(Cases, ChooseHomeTest,
                         testing::Values(ChooseHomeCase{"variable", "/home/ops", "/home/account", "/home/ops"},
                                         ChooseHomeCase{"unset_variable", nullptr, "/home/account", "/home/account"},
                                         ChooseHomeCase{"empty_variable", "", "/home/account", "/home/account"},
                                         ChooseHomeCase{"relative_variable", "ops", "/home/account", "/home/account"},
                                         ChooseHomeCase{"relative_account", nullptr, "account", ""},
                                         ChooseHomeCase{"neither", nullptr, nullptr, ""}),
                         [](const auto& test) { return std::string(test.param.name); });

void WriteFile(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

// Yields "" when the file cannot be opened, so a missing file fails the comparison with "kept".
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each test gets an empty home folder and has its working directory restored afterwards.
class EnterHomeFolderTest : public testing::Test {
 protected:
  void SetUp() override {
    // Saved first, because TearDown returns here and the failure tests compare against it.
    before_ = fs::current_path();
    std::string pattern = (fs::temp_directory_path() / "korvane-home-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern holds the real name afterwards and
    // must be a writable string.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    // The working directory is reported with links resolved. Resolving the home the same way keeps
    // the comparisons valid where the temporary directory is itself reached through a link.
    home_ = fs::canonical(pattern);
  }
  void TearDown() override {
    // Leaves the temporary folder before deleting it, so the process is not left in a removed
    // directory.
    fs::current_path(before_);
    fs::remove_all(home_);
  }
  fs::path before_;
  fs::path home_;
};

// A starting state in which EnterHomeFolder must succeed.
struct SuccessCase {
  const char* name;
  // Runs before EnterHomeFolder and builds what an earlier start or the operator may have left in
  // the home folder.
  std::function<void(const fs::path& home)> prepare;
  std::function<fs::path(const fs::path& home)> expectedFolder;  // the working directory afterwards
  bool keptFile = false;                                         // prepare wrote file/kept.txt
};
void PrintTo(const SuccessCase& c, std::ostream* os) { *os << c.name; }

// Combines the temporary-home fixture with a parameter; WithParamInterface is used because the
// fixture already derives from testing::Test.
class EnterHomeFolderSuccess : public EnterHomeFolderTest, public testing::WithParamInterface<SuccessCase> {};

TEST_P(EnterHomeFolderSuccess, WorksInTheFolderAndKeepsWhatIsThere) {
  const auto& c = GetParam();
  c.prepare(home_);
  const Status entered = EnterHomeFolder(home_);
  // The streamed message is evaluated only on failure, so error() is not called on a success.
  ASSERT_TRUE(entered) << entered.error();
  const fs::path expected = c.expectedFolder(home_);
  EXPECT_EQ(fs::current_path(), expected);
  EXPECT_TRUE(fs::is_directory(expected / "file"));
  // The content is compared, not just the file's presence, to show that the folder was neither
  // recreated nor emptied.
  if (c.keptFile) {
    EXPECT_EQ(ReadFile(expected / "file" / "kept.txt"), "kept");
  }
}

// The expected folder for cases where KorvaneRFID is a real directory and not a link.
const auto kInHome = [](const fs::path& home) { return home / "KorvaneRFID"; };

INSTANTIATE_TEST_SUITE_P(Cases, EnterHomeFolderSuccess,
                         testing::Values(SuccessCase{"first_start", [](const fs::path&) {}, kInHome},
                                         SuccessCase{"folder_without_file",
                                                     [](const fs::path& h) { fs::create_directory(h / "KorvaneRFID"); },
                                                     kInHome},
                                         SuccessCase{"second_start",
                                                     [](const fs::path& h) {
                                                       fs::create_directories(h / "KorvaneRFID" / "file");
                                                       WriteFile(h / "KorvaneRFID" / "file" / "kept.txt", "kept");
                                                     },
                                                     kInHome, true},
                                         SuccessCase{"folder_is_a_link",
                                                     [](const fs::path& h) {
                                                       fs::create_directories(h / "elsewhere" / "file");
                                                       WriteFile(h / "elsewhere" / "file" / "kept.txt", "kept");
                                                       // A link to a directory is accepted as the folder.
                                                       // The working directory is then reported as the
                                                       // link's target, so this case expects "elsewhere".
                                                       fs::create_directory_symlink(h / "elsewhere", h / "KorvaneRFID");
                                                     },
                                                     [](const fs::path& h) { return h / "elsewhere"; }, true}),
                         [](const auto& test) { return std::string(test.param.name); });

// Unlike the prepared second_start case, the layout here comes from a first call of
// EnterHomeFolder itself. That call also moves the working directory, which does not matter to the
// second one because home_ is absolute.
TEST_F(EnterHomeFolderTest, SecondStartKeepsTheFileFolderContents) {
  ASSERT_TRUE(EnterHomeFolder(home_));
  WriteFile(home_ / "KorvaneRFID" / "file" / "kept.txt", "kept");
  ASSERT_TRUE(EnterHomeFolder(home_));
  EXPECT_EQ(ReadFile(home_ / "KorvaneRFID" / "file" / "kept.txt"), "kept");
}

// A starting state that EnterHomeFolder must refuse.
struct FailureCase {
  const char* name;
  // Returns the path to pass, which lets a case hand over an empty, relative or missing home
  // instead of the fixture's own.
  std::function<fs::path(const fs::path& home)> prepare;  // the home folder to pass
  // Only a part of the message is matched, since the full text contains the random temporary path.
  const char* errorPart;
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class EnterHomeFolderFailure : public EnterHomeFolderTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(EnterHomeFolderFailure, ReportsAndStaysWhereItWas) {
  const auto& c = GetParam();
  const fs::path home = c.prepare(home_);
  const Status entered = EnterHomeFolder(home);
  ASSERT_FALSE(entered);
  EXPECT_NE(entered.error().find(c.errorPart), std::string::npos) << entered.error();
  // No refusal may move the process, even one that comes after the outer folder was found or
  // created.
  EXPECT_EQ(fs::current_path(), before_);
}

// The first two cases produce the same message and each looks for a different part of it. The
// others follow the order of the checks: the home itself, then KorvaneRFID, then its sub-folder.
INSTANTIATE_TEST_SUITE_P(
    Cases, EnterHomeFolderFailure,
    testing::Values(FailureCase{"no_home", [](const fs::path&) { return fs::path(); }, "HOME is unset"},
                    FailureCase{"relative_home", [](const fs::path&) { return fs::path("home/ops"); }, "not absolute"},
                    FailureCase{"missing_home", [](const fs::path& h) { return h / "gone"; }, "does not exist"},
                    FailureCase{"folder_is_a_plain_file",
                                [](const fs::path& h) {
                                  WriteFile(h / "KorvaneRFID", "x");
                                  return h;
                                },
                                "KorvaneRFID: it is not a folder"},
                    FailureCase{"file_is_a_plain_file",
                                [](const fs::path& h) {
                                  // The outer folder is valid here, so the failure comes from the
                                  // second MakeFolder call and the message names the inner path.
                                  fs::create_directory(h / "KorvaneRFID");
                                  WriteFile(h / "KorvaneRFID" / "file", "x");
                                  return h;
                                },
                                "KorvaneRFID/file: it is not a folder"},
                    FailureCase{"dangling_link",
                                [](const fs::path& h) {
                                  // The target does not exist, so the link is not a directory, yet
                                  // its name is taken. The expected text shows that it is refused
                                  // before any attempt to create a folder.
                                  fs::create_directory_symlink(h / "gone", h / "KorvaneRFID");
                                  return h;
                                },
                                "KorvaneRFID: it is not a folder"}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace korvane::workdir
