#pragma once
// Helpers shared by the simulator's tests: an in-memory label sink, PNG read-back, ink counting,
// QR decoding with zbar and a loopback HTTP server that serves one file.

#include "core/printer.h"

#include "net/http_server.h"

#include <cairo.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace korvane::print::testing {

struct StoredLabel {
  PrintedLabel label;  // picture pointer cleared
  std::string png;
};

std::string EncodePng(cairo_surface_t* surface);

// Keeps every label with its picture as PNG (Cairo's own writer).
class MemorySink : public LabelSink {
 public:
  Status Store(const PrintedLabel& label) override;
  PictureEncoder Encoder() const override { return EncodePng; }
  std::vector<StoredLabel> labels;
  bool fail = false;
};

// Builds the value of a command list body from (name, JSON value) pairs.
std::string RequestBody(const nlohmann::json& commands);
// The commands as the job reader gives them from such a body; none, and a test failure, when it
// refuses the body.
std::vector<CommandEntry> Commands(const nlohmann::json& commands);

SurfacePtr ReadPng(const std::string& png);
// Pixels darker than mid-grey inside [x0, x1) x [y0, y1).
long InkIn(cairo_surface_t* surface, int x0, int y0, int x1, int y1);
std::vector<std::string> ReadQrCodes(cairo_surface_t* surface);

// Smallest box holding every inked pixel: x0, y0 inclusive, x1, y1 exclusive; all 0 when blank.
struct InkBox {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
InkBox InkBounds(cairo_surface_t* surface);

// A solid rectangle of the given colour as PNG bytes.
std::string SolidPng(int width, int height, double r, double g, double b);
std::string Base64(const std::string& bytes);

// Serves `body` with `status` for every request, on 127.0.0.1 and a free port.
class LoopbackFileServer {
 public:
  LoopbackFileServer(std::string body, int status = 200);
  ~LoopbackFileServer();
  std::string Url(const std::string& path) const;
  int requests() const { return *requests_; }

 private:
  std::shared_ptr<std::atomic<int>> requests_ = std::make_shared<std::atomic<int>>(0);
  std::unique_ptr<net::HttpServer> server_;
  std::thread thread_;
};

}  // namespace korvane::print::testing
