// Build-time tool: packs a folder into one blob that the executable links with .incbin.
//   korvane-asset-pack <folder> <mount prefix> <output file>

#include <cstdio>
#include <fstream>
#include <string>

#include "assets/asset_pack.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <folder> <mount prefix> <output file>\n", argv[0]);
    return 2;
  }
  const auto blob = korvane::assets::PackDirectory(argv[1], argv[2]);
  if (!blob) {
    std::fprintf(stderr, "korvane-asset-pack: %s\n", blob.error().c_str());
    return 1;
  }
  const std::string out = argv[3];
  const std::string tmp = out + ".tmp";
  {
    std::ofstream file(tmp, std::ios::binary | std::ios::trunc);
    file.write(blob->data(), static_cast<std::streamsize>(blob->size()));
    if (!file) {
      std::fprintf(stderr, "korvane-asset-pack: cannot write %s\n", tmp.c_str());
      return 1;
    }
  }
  // Replace atomically so an interrupted build never leaves a half-written blob behind.
  if (std::rename(tmp.c_str(), out.c_str()) != 0) {
    std::perror("korvane-asset-pack: rename");
    return 1;
  }
  return 0;
}
