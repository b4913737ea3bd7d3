#pragma once
// The page runtime: the script the shell puts into every top-level page of the start origin.
// It defines window.go.<module>.<Type>.<Method> and window.runtime.<Method>, each returning a
// promise, sends every call as JSON text through the backend's PageChannel and settles the
// promise with the reply that comes back ({"id":n,"result":…} or {"id":n,"error":"…"}).

#include <string>

#include "shell/binding.h"
#include "shell/engine.h"

namespace korvane::shell {

std::string PageRuntimeScript(const Dispatcher& dispatcher, const PageChannel& channel);

}  // namespace korvane::shell
