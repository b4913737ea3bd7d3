#pragma once
// What every generated stub answers: the call is recorded, and the method is not implemented.

#include <windows.h>

namespace standin {

HRESULT Unimplemented(const char* method);

}  // namespace standin
