#pragma once
// The answer to a job, in the form both services give it and the simulator logs it.

#include "core/printer.h"

#include <nlohmann/json.hpp>

#include <string>

namespace korvane::print {

nlohmann::json ReportJson(long job, const JobReport& report);

// One log line per warning of the job (each with its command and how often it came), so that the
// log says what a printer did otherwise than the job planned, not only how often.
void LogWarnings(const char* program, long job, const JobReport& report);

// Invalid UTF-8 in a job's texts must not make an answer or a log line fail.
std::string DumpJson(const nlohmann::json& value);

}  // namespace korvane::print
