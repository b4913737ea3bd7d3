/*
 * Records a call to a method without an implementation and answers E_NOTIMPL.
 */
#include "standin/unimplemented.h"

#include <string>

#include "standin/calls.h"

namespace standin {

HRESULT Unimplemented(const char* method) {
  Enter(method);
  Record(std::string("unimplemented ") + method);
  return E_NOTIMPL;
}

}  // namespace standin
