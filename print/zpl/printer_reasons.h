#pragma once
// Why a job stopped at the printer, in words that tell the operator what to check: the link's
// failures (refused, unreachable, closed) and the faults the printer's host status reports.

#include "core/job_record.h"
#include "zpl/printer_replies.h"

#include <optional>
#include <string>

namespace korvane::print::zpl {

// A failure of the link, as its error text tells it. `confirmed`/`sent`: the last label the
// printer confirmed and the number sent, for the words.
print::Reason LinkFailureReason(const std::string& error, const std::string& printer, std::optional<long> confirmed,
                                long sent);

// The printer's reported fault, the most pressing first; nullopt when it reports none.
std::optional<print::Reason> StatusReason(const HostStatus& status, const std::string& printer);

}  // namespace korvane::print::zpl
