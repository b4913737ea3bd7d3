/*
 * Gets a job's pictures and charges their cost to the job's budget. Both entry points hand Get a
 * cache key and a loader; Get runs the loader only on a miss, decodes what it returns and stores
 * the outcome, null included. Fetch time is charged for each address tried, pixels only for
 * pictures that decode.
 */
#include "core/picture_source.h"

#include "core/command_fields.h"

#include <algorithm>

namespace korvane::print {

SurfacePtr PictureSource::FromAddress(const std::string& address) {
  // Only the message is cut to 200 characters; the cache key keeps the whole address.
  const std::string what = "picture " + address.substr(0, 200);
  return Get("url " + address, what, [&]() -> Result<std::string> {
    Result<std::string> fetched = Fetch(address);
    if (!fetched) return Fail(what + " not fetched: " + fetched.error());
    return fetched;
  });
}

SurfacePtr PictureSource::FromData(const std::string& base64) {
  // The same data on every label of a job is decoded once, and counted once against the budget.
  return Get("data " + base64, "picture data", [&]() -> Result<std::string> {
    auto bytes = DecodeBase64(base64);
    if (!bytes) return Fail("picture data is not Base64");
    return *std::move(bytes);
  });
}

SurfacePtr PictureSource::Get(const std::string& key, const std::string& what, const Loader& load) {
  if (auto cached = cache_.find(key); cached != cache_.end()) {
    if (!cached->second) log_.Error(what + " unavailable (it failed earlier in this job)");
    return cached->second;
  }
  SurfacePtr surface;
  if (Result<std::string> bytes = load(); !bytes)
    log_.Error(bytes.error());
  else
    surface = Decode(*bytes, what);
  // Stored even when null, which is what the lookup above reports as an earlier failure.
  cache_.emplace(key, surface);
  return surface;
}

Result<std::string> PictureSource::Fetch(const std::string& address) {
  using namespace std::chrono;
  const milliseconds left = budget_.FetchTimeLeft();
  if (left <= milliseconds(0)) return Fail(budget_.FetchRefusal());
  FetchLimits fetchLimits;
  // The job's remaining time can shorten the default timeout but not lengthen it.
  fetchLimits.timeout = std::min(fetchLimits.timeout, left);
  const auto started = steady_clock::now();
  Result<std::string> fetched = fetch_(address, fetchLimits);
  // Charged before the result is looked at, so a failed fetch uses up time too.
  budget_.SpendFetchTime(steady_clock::now() - started);
  return fetched;
}

// Decodes within what is left of the job's pixel budget.
SurfacePtr PictureSource::Decode(std::string_view bytes, const std::string& what) {
  const long left = budget_.PixelsLeft();
  // With 1,000,000 pixels left, a 1200 x 1000 picture (1,200,000) is refused although the
  // decoder's own limit would admit it.
  Result<DecodedPicture> decoded = DecodePicture(bytes, std::min(left, kMaxPicturePixels));
  if (!decoded) {
    log_.Error(what + ": " + decoded.error());
    return nullptr;
  }
  if (const auto* refused = std::get_if<PictureTooLarge>(&*decoded)) {
    // Below the decoder's own limit, what bounds the picture is the job's budget.
    log_.Error(left < kMaxPicturePixels ? budget_.PixelsRefusal(what) : what + ": " + refused->why);
    return nullptr;
  }
  SurfacePtr surface = std::get<SurfacePtr>(*std::move(decoded));
  budget_.SpendPixels(long(cairo_image_surface_get_width(surface.get())) *
                      cairo_image_surface_get_height(surface.get()));
  return surface;
}

}  // namespace korvane::print
