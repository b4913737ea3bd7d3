#pragma once
// The host's own UTF-8 ⇄ UTF-16 conversion, under the stand-in's names.

#include "shell/win/wide.h"

namespace standin {

using korvane::shell::win::Narrow;
using korvane::shell::win::Wide;

}  // namespace standin
