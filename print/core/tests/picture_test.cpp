/*
 * Follows a picture from its address or Base64 text to a decoded surface: the address is parsed
 * into host, port and request target, the bytes are fetched, then decoded into a cairo surface or
 * refused for their size. Inputs are built in memory, and the fetch tests start their own loopback
 * server, so no outside file or host is needed. A size refusal arrives as a successful result,
 * which is why the tests keep it apart from a failure.
 */
#include "core/picture.h"
#include "core/picture_fetch.h"
#include "core/tests/test_support.h"

#include <gtest/gtest.h>

namespace korvane::print {
namespace {

using testing::Base64;
using testing::LoopbackFileServer;
using testing::SolidPng;

// A 2 x 1 24-bit BMP: one black and one white pixel.
std::string TinyBmp() {
  std::string bmp("BM", 2);
  // Writes the low byte first, the order a BMP header uses: the file size 14 + 40 + 8 = 62 becomes
  // 3E 00 00 00.
  auto put32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bmp.push_back(char((v >> (8 * i)) & 255));
  };
  auto put16 = [&](std::uint16_t v) {
    bmp.push_back(char(v & 255));
    bmp.push_back(char(v >> 8));
  };
  put32(14 + 40 + 8);
  put32(0);
  put32(14 + 40);
  put32(40);
  put32(2);
  put32(1);
  put16(1);
  put16(24);
  put32(0);
  put32(8);
  put32(2835);
  put32(2835);
  put32(0);
  put32(0);
  // The explicit length is needed because the row begins with zero bytes, where a plain C string
  // would end. Two pixels of 3 bytes make 6, and BMP rows are padded to a multiple of 4, hence 8.
  bmp += std::string("\0\0\0\xff\xff\xff\0\0", 8);
  return bmp;
}

// Line breaks and missing end padding are tolerated, while a foreign character, padding in the
// middle or a data address without the base64 marker fails. Empty input counts as valid and gives
// an empty string.
TEST(DecodeBase64, DecodesPlainAndDataAddressForms) {
  EXPECT_EQ(DecodeBase64("aGVsbG8="), "hello");
  EXPECT_EQ(DecodeBase64("aGVs\nbG8"), "hello");
  EXPECT_EQ(DecodeBase64("data:image/png;base64,aGVsbG8="), "hello");
  EXPECT_EQ(DecodeBase64(""), "");
  EXPECT_FALSE(DecodeBase64("aGVs*bG8="));
  EXPECT_FALSE(DecodeBase64("aG=Vs"));
  EXPECT_FALSE(DecodeBase64("data:image/png,aGVsbG8="));
}

// The surface of a picture that decoded; null, and a test failure, for any other outcome.
SurfacePtr Decoded(std::string_view bytes) {
  Result<DecodedPicture> decoded = DecodePicture(bytes);
  if (!decoded) {
    ADD_FAILURE() << decoded.error();
    return nullptr;
  }
  // A size refusal passes the check above, since the result holds a value; without this branch
  // std::get below would throw.
  if (const auto* refused = std::get_if<PictureTooLarge>(&*decoded)) {
    ADD_FAILURE() << refused->why;
    return nullptr;
  }
  return std::get<SurfacePtr>(*decoded);
}

TEST(DecodePicture, ReadsPngAndBmp) {
  SurfacePtr png = Decoded(SolidPng(30, 20, 0, 0, 0));
  ASSERT_TRUE(png);
  EXPECT_EQ(cairo_image_surface_get_width(png.get()), 30);
  EXPECT_EQ(cairo_image_surface_get_height(png.get()), 20);

  SurfacePtr bmp = Decoded(TinyBmp());
  ASSERT_TRUE(bmp);
  EXPECT_EQ(cairo_image_surface_get_width(bmp.get()), 2);
  // Ink boxes are half open, so each of these covers a single pixel: the left one is black, the
  // right one white.
  EXPECT_EQ(testing::InkIn(bmp.get(), 0, 0, 1, 1), 1);
  EXPECT_EQ(testing::InkIn(bmp.get(), 1, 0, 2, 1), 0);
}

TEST(DecodePicture, RefusesGarbageAndHugeHeadersWithoutDecoding) {
  for (const char* garbage : {"", "not a picture at all"}) {
    auto decoded = DecodePicture(garbage);
    ASSERT_FALSE(decoded) << garbage;  // a failure, not a refusal for its size
    EXPECT_NE(decoded.error().find("picture"), std::string::npos) << decoded.error();
  }
  std::string png = SolidPng(4, 4, 0, 0, 0);
  // Shows that the unpatched header reads as 4 x 4, so the refusal below comes from the patched
  // bytes.
  ASSERT_EQ(ProbePictureSize(png), std::make_pair(4L, 4L));
  // Claim 100000 x 100000 pixels in the header.
  png[16] = 0, png[17] = 1, png[18] = char(0x86), png[19] = char(0xA0);
  // Bytes 16 to 19 hold the width and 20 to 23 the height, high byte first: 00 01 86 A0 is 100000.
  png[20] = 0, png[21] = 1, png[22] = char(0x86), png[23] = char(0xA0);
  Result<DecodedPicture> huge = DecodePicture(png);
  ASSERT_TRUE(huge) << huge.error();
  const auto* refused = std::get_if<PictureTooLarge>(&*huge);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->why, "picture of 100000 x 100000 pixels is too large");
}

TEST(ParseLoopbackUrl, OnlyLoopbackHttpAddressesAreAccepted) {
  // The rows show what parsing normalises: localhost becomes the numeric loopback address, a
  // missing or empty port becomes 80, an empty path becomes a slash, brackets and the fragment go,
  // the query stays. A host name that merely starts with a loopback address is refused.
  struct Case {
    const char* url;
    const char* host;  // nullptr: refused
    unsigned short port;
    const char* target;
  } cases[] = {
      {"http://127.0.0.1:1314/img/rfid.png", "127.0.0.1", 1314, "/img/rfid.png"},
      {"http://localhost:1314/img/rfid.png?x=1#top", "127.0.0.1", 1314, "/img/rfid.png?x=1"},
      {"HTTP://LOCALHOST/a.png", "127.0.0.1", 80, "/a.png"},
      {"http://127.8.9.10:8080", "127.8.9.10", 8080, "/"},
      {"http://[::1]:1314/img/rfid.png", "::1", 1314, "/img/rfid.png"},
      {"https://127.0.0.1/a.png", nullptr, 0, nullptr},
      {"file:///etc/passwd", nullptr, 0, nullptr},
      {"C:\\labels\\rfid.png", nullptr, 0, nullptr},
      {"http://example.com/a.png", nullptr, 0, nullptr},
      {"http://10.0.0.1/a.png", nullptr, 0, nullptr},
      {"http://0.0.0.0:1314/a.png", nullptr, 0, nullptr},
      {"http://127.0.0.1.example.com/a.png", nullptr, 0, nullptr},
      {"http://user@127.0.0.1/a.png", nullptr, 0, nullptr},
      {"http://127.0.0.1@evil.example/a.png", nullptr, 0, nullptr},
      {"http://[::ffff:10.0.0.1]/a.png", nullptr, 0, nullptr},
      {"http://127.0.0.1:99999/a.png", nullptr, 0, nullptr},
      {"http://127.0.0.1:/a.png", "127.0.0.1", 80, "/a.png"},
  };
  for (const auto& c : cases) {
    auto url = ParseLoopbackUrl(c.url);
    if (!c.host) {
      ASSERT_FALSE(url) << c.url;
      EXPECT_FALSE(url.error().empty()) << c.url;
      continue;
    }
    ASSERT_TRUE(url) << c.url << ": " << url.error();
    EXPECT_EQ(url->host, c.host) << c.url;
    EXPECT_EQ(url->port, c.port) << c.url;
    EXPECT_EQ(url->target, c.target) << c.url;
  }
}

TEST(ParseLoopbackUrl, TheRequestIsBuiltFromParsedPartsAndControlCharactersAreRefused) {
  for (const char* url : {"http://127.0.0.1:1314/a.png\r\nDELETE /victim HTTP/1.1\r\nHost: x\r\n\r\n",
                          "http://127.0.0.1:1314\r\nX-Injected: 1/a.png", "http://127.0.0.1/a\n.png",
                          "http://127.0.0.1/a\t.png", "http://127.0.0.1/a\x7f.png"}) {
    auto parsed = ParseLoopbackUrl(url);
    ASSERT_FALSE(parsed) << url;
    EXPECT_EQ(parsed.error(), "addresses with control characters are not fetched") << url;
  }
  // Built by hand because a zero byte inside a literal would end the C string, and the parser
  // would see just the part before it.
  std::string withNul = "http://127.0.0.1/a";
  withNul += '\0';
  withNul += ".png";
  EXPECT_FALSE(ParseLoopbackUrl(withNul));
  // The host header carries the port even when it is the default 80, and leading zeros vanish from
  // it. In the target, characters unfit for a URL become percent escapes of their UTF-8 bytes,
  // while an existing escape such as %41 is left alone.
  const struct {
    const char *url, *hostHeader, *target;
  } cases[] = {
      {"http://LOCALHOST:1314/a.png", "127.0.0.1:1314", "/a.png"},
      {"http://[::1]/a.png", "[::1]:80", "/a.png"},
      {"http://127.0.0.1:0001314/a b.png?x=图", "127.0.0.1:1314", "/a%20b.png?x=%E5%9B%BE"},
      {"http://127.0.0.1/%41<>\"{}.png", "127.0.0.1:80", "/%41%3C%3E%22%7B%7D.png"},
  };
  for (const auto& c : cases) {
    auto url = ParseLoopbackUrl(c.url);
    ASSERT_TRUE(url) << c.url << ": " << url.error();
    EXPECT_EQ(url->hostHeader, c.hostHeader) << c.url;
    EXPECT_EQ(url->target, c.target) << c.url;
  }
}

TEST(FetchPicture, FetchesFromALoopbackServer) {
  const std::string png = SolidPng(10, 10, 0, 0, 0);
  LoopbackFileServer server(png);
  Result<std::string> fetched = FetchPicture(server.Url("/img/rfid.png"));
  ASSERT_TRUE(fetched) << fetched.error();
  EXPECT_EQ(*fetched, png);
  EXPECT_EQ(server.requests(), 1);
}

TEST(FetchPicture, ReportsAnErrorStatusALimitAndARefusedAddress) {
  LoopbackFileServer missing("gone", 404);
  Result<std::string> notFound = FetchPicture(missing.Url("/img/rfid.png"));
  ASSERT_FALSE(notFound);
  EXPECT_NE(notFound.error().find("404"), std::string::npos) << notFound.error();

  LoopbackFileServer big(std::string(5000, 'x'));
  FetchLimits limits;
  limits.maxBytes = 1000;
  Result<std::string> tooBig = FetchPicture(big.Url("/big.png"), limits);
  ASSERT_FALSE(tooBig);
  EXPECT_EQ(tooBig.error(), "picture is larger than the download limit");

  Result<std::string> outside = FetchPicture("http://192.0.2.1/a.png");
  ASSERT_FALSE(outside);
  EXPECT_NE(outside.error().find("loopback"), std::string::npos) << outside.error();
}

TEST(FetchPicture, NothingListeningFailsQuickly) {
  // Bind a port, then close it, so that nothing listens there.
  unsigned short port;
  {
    LoopbackFileServer server("x");
    std::string url = server.Url("/");
    // The last colon of the address stands before the port, and stoi stops at the slash: from
    // 1314/ it reads 1314.
    port = static_cast<unsigned short>(std::stoi(url.substr(url.rfind(':') + 1)));
  }
  Result<std::string> fetched = FetchPicture("http://127.0.0.1:" + std::to_string(port) + "/a.png");
  ASSERT_FALSE(fetched);
  EXPECT_FALSE(fetched.error().empty());
}

}  // namespace
}  // namespace korvane::print
