#pragma once
// The one window of the label program, as every entry opens it.

#include "app/app.h"
#include "assets/asset_tree.h"
#include "shell/settings.h"

namespace korvane::program {

// Title, size, background, `app`'s hooks and bound methods, and the pages of `tree`. `app` and
// `tree` must outlive the run of the window.
shell::Settings WindowSettings(App& app, const AssetTree& tree);

}  // namespace korvane::program
