#pragma once
// The local asset and file server: the asset tree under "/", the folder `root` under "/file/".

#include <string>

#include "assets/asset_tree.h"

namespace korvane {

class Server {
 public:
  std::string root;
  std::string listenAddress;

  // Serves `tree` below `prefix` and the folder `root` on `listenAddress`. Never returns: when
  // listening or serving fails, the error is logged and the process ends with exit status 1.
  [[noreturn]] void Start(std::string root, std::string listenAddress, std::string prefix, const AssetTree& tree);
};

}  // namespace korvane
