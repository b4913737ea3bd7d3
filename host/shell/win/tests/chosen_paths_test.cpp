// What the page gets from a file dialog's answer, read from real shell items of files made here:
// the chosen paths in order and whole in UTF-8, items without a file-system path left out.
#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "base/utf.h"
#include "shell/win/chosen_paths.h"
#include "shell/win/com.h"
#include "shell/win/temp_folder.h"

namespace korvane::shell::win {
namespace {

// Gives each test a folder of its own and real shell item lists for the files made in it. The
// helpers note whatever they create, so that TearDown can remove it even when a test stops early
// at a failed ASSERT.
class ChosenPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    const auto temp = TempFolder();
    ASSERT_TRUE(temp.has_value()) << temp.error();
    // The process id keeps test processes running at the same time apart; CreateDirectoryW fails
    // if the folder is already there.
    folder_ = *temp + L"korvane-chosen-" + std::to_wstring(::GetCurrentProcessId());
    ASSERT_TRUE(::CreateDirectoryW(folder_.c_str(), nullptr));
  }
  void TearDown() override {
    // The files go first, because RemoveDirectoryW removes only an empty folder.
    for (const auto& file : files_) ::DeleteFileW(file.c_str());
    ::RemoveDirectoryW(folder_.c_str());
    for (auto* list : lists_) ::CoTaskMemFree(list);
    ::CoUninitialize();
  }

  // A file made in the folder, and its item list.
  PIDLIST_ABSOLUTE File(const std::wstring& name) {
    files_.push_back(folder_ + L"\\" + name);
    // CREATE_NEW fails on an existing file, so one test cannot use the same name twice.
    const HANDLE h = ::CreateFileW(files_.back().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    ::CloseHandle(h);
    // Stays null if parsing fails; it is still noted below, which is harmless because
    // CoTaskMemFree accepts null.
    PIDLIST_ABSOLUTE list = nullptr;
    EXPECT_TRUE(SUCCEEDED(::SHParseDisplayName(files_.back().c_str(), nullptr, &list, 0, nullptr)));
    lists_.push_back(list);
    return list;
  }

  // "This PC": a shell item with no file-system path.
  PIDLIST_ABSOLUTE Computer() {
    PIDLIST_ABSOLUTE list = nullptr;
    EXPECT_TRUE(SUCCEEDED(::SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, &list)));
    lists_.push_back(list);
    return list;
  }

  std::string Utf8Folder() const { return *WideToUtf8(folder_); }

  std::wstring folder_;
  std::vector<std::wstring> files_;
  std::vector<PIDLIST_ABSOLUTE> lists_;
};

TEST_F(ChosenPathsTest, GiveTheChosenFilesInTheirOrderWithoutItemsThatHaveNoPath) {
  // The initialisers run from left to right. "b.txt" comes before "a.txt", so a sorted result
  // would fail, and the item without a path sits in the middle, so leaving it out must not disturb
  // its neighbours.
  PCIDLIST_ABSOLUTE chosen[] = {File(L"b.txt"), Computer(), File(L"\u6807\u7b7e \u4e00.txt"), File(L"a.txt")};
  ComPtr<IShellItemArray> items;
  ASSERT_TRUE(SUCCEEDED(::SHCreateShellItemArrayFromIDLists(4, chosen, items.put())));
  const auto paths = ChosenPaths(items.get());
  ASSERT_TRUE(paths.has_value()) << paths.error();
  EXPECT_EQ(*paths, (std::vector<std::string>{Utf8Folder() + "\\b.txt", Utf8Folder() + "\\标签 一.txt",
                                              Utf8Folder() + "\\a.txt"}));
}

TEST_F(ChosenPathsTest, AnItemWithoutAPathIsNotChosen) {
  struct Case {
    PIDLIST_ABSOLUTE list;
    std::optional<std::string> path;
  };
  // The same two kinds of item, asked one at a time: a file gives its path, an item without one
  // gives nullopt.
  const Case cases[] = {{File(L"\u6807\u7b7e.xlsx"), Utf8Folder() + "\\标签.xlsx"}, {Computer(), std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.value_or("(no path)"));
    ComPtr<IShellItem> item;
    ASSERT_TRUE(SUCCEEDED(::SHCreateItemFromIDList(c.list, IID_IShellItem, reinterpret_cast<void**>(item.put()))));
    EXPECT_EQ(ChosenPath(item.get()), c.path);
  }
}

}  // namespace
}  // namespace korvane::shell::win
