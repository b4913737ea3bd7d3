#pragma once
// Reading the job endpoints' targets: /postek/jobs/{id}, /postek/jobs/{id}/cancel and their query
// strings; and the answer to a job just taken.

#include "core/job_record.h"
#include "core/printer.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::print {

struct Target {
  std::string_view path, query;
};
Target SplitTarget(std::string_view target);

// The id of /postek/jobs/{id}, of /postek/jobs/{id}/cancel; nullopt for any other path.
std::optional<long> JobIdIn(std::string_view path);
std::optional<long> CancelIdIn(std::string_view path);

// Every value of `name` in the query, percent-decoded ("+" is a blank).
std::vector<std::string> QueryValues(std::string_view query, std::string_view name);
// The first value of `name` as a whole number from 0 up; nullopt when absent or not one.
std::optional<long> QueryNumber(std::string_view query, std::string_view name);

// POST /postek/print's answer: the job's id and link, its labels and those left out at once
// (with today's counts and errors, so that a client that reads those still works).
nlohmann::json AcceptedJson(const JobRecord& job);

// Why a job stopped when the printer model itself refused labels (a budget spent, a full folder),
// by the kind of its first problem.
Reason ModelFailure(const std::string& why, ProblemKind kind);

}  // namespace korvane::print
