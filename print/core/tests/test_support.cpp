/*
 * Builds request bodies and passes them through the job reader, keeps stored labels as PNG bytes,
 * and reads pictures back as Cairo surfaces to measure ink or decode QR codes. EncodePng and
 * ReadPng are the two directions of Cairo's PNG streams, both over a string in memory. The pixel
 * readers share Luma and step by the surface's stride, so they need an image surface with
 * four-byte pixels. LoopbackFileServer answers HTTP requests from a thread of its own.
 */
#include "core/tests/test_support.h"

#include <gtest/gtest.h>
#include <zbar.h>

#include <cstring>

namespace korvane::print::testing {
using namespace zbar;

Status MemorySink::Store(const PrintedLabel& label) {
  if (fail) return Fail("disk full");
  // The PNG bytes are copied and the kept pointer is cleared, so a stored label does not depend on
  // how long the caller's picture lives.
  StoredLabel stored{label, *label.picture};
  stored.label.picture = nullptr;
  labels.push_back(std::move(stored));
  return {};
}

std::string RequestBody(const nlohmann::json& commands) {
  // The list is dumped to text first, so "printparams" holds a JSON string and not a nested array.
  return nlohmann::json{{"reqParam", "1"}, {"printparams", commands.dump()}}.dump();
}

std::vector<CommandEntry> Commands(const nlohmann::json& commands) {
  auto parsed = ParsePrintRequest(RequestBody(commands));
  if (!parsed) {
    // ADD_FAILURE marks the test failed but does not end it, so the caller goes on with an empty
    // list.
    ADD_FAILURE() << "the job reader refused the body: " << parsed.error();
    return {};
  }
  return *std::move(parsed);
}

std::string EncodePng(cairo_surface_t* surface) {
  std::string png;
  const cairo_status_t written = cairo_surface_write_to_png_stream(
      surface,
      [](void* closure, const unsigned char* data, unsigned int length) {
        // Cairo delivers the PNG in pieces; each is appended to the string passed as the closure.
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
      },
      &png);
  return written == CAIRO_STATUS_SUCCESS ? png : std::string();
}

SurfacePtr ReadPng(const std::string& png) {
  struct Reader {
    const std::string* data;
    std::size_t at = 0;
  } reader{&png};
  cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(
      [](void* closure, unsigned char* out, unsigned int length) {
        auto* r = static_cast<Reader*>(closure);
        // A short read is an error, so truncated data cannot pass as a picture. `at` never passes
        // the size, so the subtraction cannot wrap.
        if (r->data->size() - r->at < length) return CAIRO_STATUS_READ_ERROR;
        std::memcpy(out, r->data->data() + r->at, length);
        r->at += length;
        return CAIRO_STATUS_SUCCESS;
      },
      &reader);
  // After a failed read Cairo returns a surface in an error state, not null.
  return SurfacePtr(surface, cairo_surface_destroy);
}

namespace {
int Luma(std::uint32_t pixel) {
  // The weights add up to 1000, so white stays 255. Against the limit of 128, pure red (76) counts
  // as ink and pure green (149) does not.
  return (int((pixel >> 16) & 255) * 299 + int((pixel >> 8) & 255) * 587 + int(pixel & 255) * 114) / 1000;
}
}  // namespace

long InkIn(cairo_surface_t* surface, int x0, int y0, int x1, int y1) {
  // Pending drawing must reach the pixel memory before it is read directly.
  cairo_surface_flush(surface);
  const int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  long ink = 0;
  // The box is clipped to the surface, so one wholly outside it counts 0.
  for (int y = std::max(0, y0); y < std::min(height, y1); ++y)
    for (int x = std::max(0, x0); x < std::min(width, x1); ++x) {
      std::uint32_t pixel;
      // Cairo keeps a pixel as a native-endian 32-bit value, so the shifts in Luma hold on either
      // byte order.
      std::memcpy(&pixel, data + std::size_t(y) * stride + std::size_t(x) * 4, 4);
      if (Luma(pixel) < 128) ++ink;
    }
  return ink;
}

InkBox InkBounds(cairo_surface_t* surface) {
  cairo_surface_flush(surface);
  const int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  // Starts inside out, so the first inked pixel sets all four sides: a lone one at (3, 4) gives 3,
  // 4, 4, 5.
  InkBox box{width, height, 0, 0};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      std::uint32_t pixel;
      std::memcpy(&pixel, data + std::size_t(y) * stride + std::size_t(x) * 4, 4);
      if (Luma(pixel) >= 128) continue;
      box.x0 = std::min(box.x0, x), box.y0 = std::min(box.y0, y);
      box.x1 = std::max(box.x1, x + 1), box.y1 = std::max(box.y1, y + 1);
    }
  // Any ink makes x1 at least 1, so 0 can only mean a blank surface.
  return box.x1 == 0 ? InkBox{} : box;
}

std::vector<std::string> ReadQrCodes(cairo_surface_t* surface) {
  cairo_surface_flush(surface);
  const int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  // Rows are packed at `width` bytes each, without the stride's padding, as zbar expects of Y800
  // data.
  std::vector<unsigned char> grey(std::size_t(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      std::uint32_t pixel;
      std::memcpy(&pixel, data + std::size_t(y) * stride + std::size_t(x) * 4, 4);
      grey[std::size_t(y) * width + x] = static_cast<unsigned char>(Luma(pixel));
    }
  zbar_image_scanner_t* scanner = zbar_image_scanner_create();
  // Every symbology is turned off before QR is turned on; the other order would turn QR off again.
  zbar_image_scanner_set_config(scanner, ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
  zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
  zbar_image_t* image = zbar_image_create();
  zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
  zbar_image_set_size(image, unsigned(width), unsigned(height));
  // With no cleanup handler zbar does not free the buffer, so `grey` must outlive the image.
  zbar_image_set_data(image, grey.data(), grey.size(), nullptr);
  std::vector<std::string> codes;
  // Symbols belong to the image, so their data is copied out before it is destroyed, by length so
  // that NUL bytes survive.
  if (zbar_scan_image(scanner, image) > 0)
    for (const zbar_symbol_t* symbol = zbar_image_first_symbol(image); symbol; symbol = zbar_symbol_next(symbol))
      codes.emplace_back(zbar_symbol_get_data(symbol), zbar_symbol_get_data_length(symbol));
  zbar_image_destroy(image);
  zbar_image_scanner_destroy(scanner);
  return codes;
}

std::string SolidPng(int width, int height, double r, double g, double b) {
  SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height), cairo_surface_destroy);
  cairo_t* cr = cairo_create(surface.get());
  cairo_set_source_rgb(cr, r, g, b);
  cairo_paint(cr);
  cairo_destroy(cr);
  return EncodePng(surface.get());
}

std::string Base64(const std::string& bytes) {
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    // The casts keep bytes from 0x80 up from being sign-extended over their neighbours.
    std::uint32_t v = (std::uint8_t(bytes[i]) << 16) | (std::uint8_t(bytes[i + 1]) << 8) | std::uint8_t(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out.push_back(digits[(v >> s) & 63]);
  }
  // One or two bytes are left over, padded to four digits: "A" gives "QQ==" and "AB" gives "QUI=".
  if (i < bytes.size()) {
    std::uint32_t v = std::uint8_t(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= std::uint8_t(bytes[i + 1]) << 8;
    out.push_back(digits[(v >> 18) & 63]);
    out.push_back(digits[(v >> 12) & 63]);
    out.push_back(i + 1 < bytes.size() ? digits[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

LoopbackFileServer::LoopbackFileServer(std::string body, int status) {
  // The handler shares ownership of the counter and so does not need to capture `this`.
  auto requests = requests_;
  server_ = std::make_unique<net::HttpServer>(
      [body = std::move(body), status, requests](const net::Request&) {
        ++*requests;
        return net::MakeResponse(static_cast<boost::beast::http::status>(status), "image/png", body);
      },
      net::ServerLimits{});
  // Port 0 lets the system pick a free port, which Url() asks the server for. A failure throws
  // before the thread exists, so there is nothing to join.
  if (const Status listened = server_->Listen("127.0.0.1:0"); !listened) throw std::runtime_error(listened.error());
  thread_ = std::thread([this] { (void)server_->Run(); });
}

LoopbackFileServer::~LoopbackFileServer() {
  // Run() has to return before join() can, so the server is stopped first.
  server_->Stop();
  thread_.join();
}

std::string LoopbackFileServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(server_->Port()) + path;
}

}  // namespace korvane::print::testing
