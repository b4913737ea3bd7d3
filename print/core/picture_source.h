#pragma once
// The pictures of one job, from an address or from Base64 data, each fetched and decoded at
// most once: later labels (and later failures) come from the job's one cache.

#include "core/job_budget.h"
#include "core/picture.h"
#include "core/printer.h"
#include "core/problem_log.h"

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace korvane::print {

class PictureSource {
 public:
  PictureSource(const PictureFetcher& fetch, JobBudget& budget, ProblemLog& log)
      : fetch_(fetch), budget_(budget), log_(log) {}

  // The picture, or null when it cannot be had (reported, once as the failure and then as
  // unavailable for each later use).
  SurfacePtr FromAddress(const std::string& address);
  SurfacePtr FromData(const std::string& base64);

 private:
  using Loader = std::function<Result<std::string>()>;
  SurfacePtr Get(const std::string& key, const std::string& what, const Loader& load);
  Result<std::string> Fetch(const std::string& address);
  SurfacePtr Decode(std::string_view bytes, const std::string& what);

  const PictureFetcher& fetch_;
  JobBudget& budget_;
  ProblemLog& log_;
  // By the address or the data, each prefixed with its kind; failures are kept too, so that a
  // job does not ask the same address again for every label.
  std::map<std::string, SurfacePtr> cache_;
};

}  // namespace korvane::print
