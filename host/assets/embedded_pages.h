#pragma once
// The embedded asset tree as memory: the blob linked into the executable, and giving back the
// pages of it that serving a file brought in. The blob lies in the executable's read-only image,
// so its pages are clean copies of the file on disk: nothing is read until a file is served,
// and once a file's bytes have been handed on (copied into the web view) the process need not
// keep them resident; a later read faults them in again from the executable.

#include <string_view>

#include "base/result.h"

namespace korvane::assets {

// The packed tree linked into this executable (see asset_pack.h for its format).
std::string_view EmbeddedBlob();

// Drops from the process's resident memory the whole pages of `bytes` that lie inside the
// embedded blob. Bytes anywhere else (a tree loaded from a folder lives on the heap) are left
// alone, so any file's bytes may be passed.
Status ReleaseEmbeddedPages(std::string_view bytes);

// Drops every page of the blob that the process holds: besides a served file's own pages, the
// partial pages at its edges and the neighbours the kernel maps along with each fault. Safe at
// any time, even while another thread reads the tree: those pages fault in again.
Status ReleaseEmbeddedTree();

}  // namespace korvane::assets
