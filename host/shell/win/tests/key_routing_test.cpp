// The keys the web view offers while the page has the focus: what the program keeps from the page
// and what it does, for sequences of key events as the runtime raises them.
#include "shell/win/key_routing.h"

#include <gtest/gtest.h>

#include <vector>

namespace korvane::shell::win {
namespace {

constexpr auto kDown = COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN;
constexpr auto kUp = COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP;
constexpr auto kSysDown = COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN;
constexpr auto kSysUp = COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP;
// An arbitrary command id; the router has to hand back the one it was given.
constexpr UINT kQuit = 7;

// One key event and the decision expected for it.
struct Step {
  OfferedKey key;
  bool handled;
  KeyAction action;
};

// A sequence of events for one router, so that a step may depend on the ones before it, as the
// release of Alt does.
struct Case {
  const char* name;
  bool hasMenuBar;
  std::vector<Step> steps;
};

// Builds an event with the modifiers as they stand at that moment: the release of Alt is therefore
// written without `alt`. The fifth member is false in every case.
OfferedKey Key(COREWEBVIEW2_KEY_EVENT_KIND kind, UINT vk, bool repeat = false, bool ctrl = false, bool alt = false) {
  return {kind, vk, repeat, ctrl, false, alt};
}

// Each case plays its steps in order. While Ctrl+Q is held, the first Q gives the command; the
// repeats are still kept from the page but do nothing more, and the release reaches the page.
// Pressing Alt is left to the page and only its release decides: it opens the menu bar if nothing
// but Alt's own repeats came between, and does nothing after X or Space.
TEST(KeyRouter, ShortcutsActOncePerPressAndTheMenusOpenByKeyboard) {
  const Case cases[] = {
      {"Ctrl+Q held down quits once",
       true,
       {{Key(kDown, VK_CONTROL, false, true), false, KeyAction::None},
        {Key(kDown, 'Q', false, true), true, KeyAction::Command},
        {Key(kDown, 'Q', true, true), true, KeyAction::None},
        {Key(kDown, 'Q', true, true), true, KeyAction::None},
        {Key(kUp, 'Q', false, true), false, KeyAction::None}}},
      {"F10 opens the menu bar, not on repeat",
       true,
       {{Key(kSysDown, VK_F10), true, KeyAction::MenuBar}, {Key(kSysDown, VK_F10, true), true, KeyAction::None}}},
      {"F10 without a menu bar goes to the page", false, {{Key(kSysDown, VK_F10), false, KeyAction::None}}},
      {"Alt pressed and released alone opens the menu bar",
       true,
       {{Key(kSysDown, VK_MENU, false, false, true), false, KeyAction::None},
        {Key(kSysDown, VK_MENU, true, false, true), false, KeyAction::None},
        {Key(kSysUp, VK_MENU), true, KeyAction::MenuBar}}},
      {"Alt with another key between does not",
       true,
       {{Key(kSysDown, VK_MENU, false, false, true), false, KeyAction::None},
        {Key(kSysDown, 'X', false, false, true), false, KeyAction::None},
        {Key(kSysUp, 'X', false, false, true), false, KeyAction::None},
        {Key(kSysUp, VK_MENU), false, KeyAction::None}}},
      {"Alt+Space opens the system menu, also without a menu bar",
       false,
       {{Key(kSysDown, VK_MENU, false, false, true), false, KeyAction::None},
        {Key(kSysDown, VK_SPACE, false, false, true), true, KeyAction::SystemMenu},
        {Key(kSysUp, VK_SPACE, false, false, true), false, KeyAction::None},
        {Key(kSysUp, VK_MENU), false, KeyAction::None}}},
      {"Escape and plain keys reach the page",
       true,
       {{Key(kDown, VK_ESCAPE), false, KeyAction::None}, {Key(kUp, VK_ESCAPE), false, KeyAction::None}}},
  };
  for (const Case& c : cases) {
    // A fresh router for each case, so that no key state carries over from the one before.
    KeyRouter router;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      const bool isQ = step.key.key == 'Q' && step.key.ctrl;
      // Stands in for the shortcut lookup. It matches on repeated key-downs as well, so acting
      // only once per press is left to the router; key-ups get no shortcut.
      const auto shortcut = isQ && (step.key.kind == kDown) ? std::optional<UINT>(kQuit) : std::nullopt;
      const KeyDecision decision = router.Route(step.key, shortcut, c.hasMenuBar);
      EXPECT_EQ(decision.handled, step.handled) << c.name << ", step " << i;
      EXPECT_EQ(decision.action, step.action) << c.name << ", step " << i;
      // The command id is compared only where a command is expected; elsewhere it has no meaning.
      if (step.action == KeyAction::Command) {
        EXPECT_EQ(decision.command, kQuit) << c.name;
      }
    }
  }
}

TEST(KeyRouter, OnlyARepeatedKeyDownIsAnAutoRepeat) {
  // Bit 30 of lParam tells that the key was already down before the message. That is also so for
  // every WM_KEYUP, so the bit alone does not make a repeat: the message must be a key-down, plain
  // or system.
  const struct {
    UINT message;
    LPARAM lParam;
    bool repeat;
  } cases[] = {
      {WM_KEYDOWN, 1, false},
      {WM_KEYDOWN, (1L << 30) | 1, true},
      {WM_SYSKEYDOWN, (1L << 30) | 1, true},
      {WM_KEYUP, (1L << 30) | 1, false},
      {WM_CHAR, (1L << 30) | 1, false},
  };
  for (const auto& c : cases) {
    MSG message{};
    message.message = c.message;
    message.lParam = c.lParam;
    EXPECT_EQ(IsAutoRepeat(message), c.repeat) << c.message;
  }
}

}  // namespace
}  // namespace korvane::shell::win
