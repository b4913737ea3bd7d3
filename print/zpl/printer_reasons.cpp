/*
 * Sorts what went wrong at the printer into a reason code and a sentence for the operator. A link
 * failure arrives only as text and is sorted by phrases found in it, so the wording of the links'
 * errors is part of the contract: rewording one there can change the code given here. A host
 * status is sorted by its flags. In both functions the first test that matches decides.
 */
#include "zpl/printer_reasons.h"

namespace korvane::print::zpl {
namespace {

bool Has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// With 3 confirmed and 5 sent: "; 5 labels were sent, the printer confirmed up to label 3".
// Without a confirmation it ends in "none confirmed".
std::string After(std::optional<long> confirmed, long sent) {
  return "; " + std::to_string(sent) + " labels were sent, " +
         (confirmed ? "the printer confirmed up to label " + std::to_string(*confirmed) : "none confirmed");
}

}  // namespace

print::Reason LinkFailureReason(const std::string& error, const std::string& printer, std::optional<long> confirmed,
                                long sent) {
  namespace r = print::reason;
  // Must stay ahead of the next test, which takes any "cannot connect" and would report a refusal
  // as unreachable.
  if (Has(error, "cannot connect") && Has(error, "refused"))
    return {std::string(r::kRefused),
            "printer " + printer + " refused the connection: is the printer on, and is this its address and port?",
            confirmed};
  if (Has(error, "cannot connect") || Has(error, "cannot find") || Has(error, "cannot open"))
    return {std::string(r::kUnreachable),
            "printer " + printer + " cannot be reached (" + error + "): check its cable or network and its address",
            confirmed};
  if (Has(error, "closed the connection"))
    return {std::string(r::kClosed), "printer " + printer + " closed the connection" + After(confirmed, sent),
            confirmed};
  // The error is used as it stands because it already names the printer and the wait, as in
  // FileLink's "took no data for 10 s".
  if (Has(error, "took no data"))
    return {std::string(r::kNoStatus), error + ": it may be paused or out of labels" + After(confirmed, sent),
            confirmed};
  return {std::string(r::kOther), error + After(confirmed, sent), confirmed};
}

std::optional<print::Reason> StatusReason(const HostStatus& status, const std::string& printer) {
  namespace r = print::reason;
  // Lists all the problems, while the code and the advice follow the first match: paper out and
  // paused together give "reports paper out, paused: load labels". A full buffer alone matches no
  // test and gives nullopt.
  const std::string words = "printer " + printer + " reports " + status.Problems();
  if (status.paperOut) return print::Reason{std::string(r::kPaperOut), words + ": load labels", std::nullopt};
  if (status.ribbonOut) return print::Reason{std::string(r::kRibbonOut), words + ": load a ribbon", std::nullopt};
  if (status.headUp) return print::Reason{std::string(r::kHeadOpen), words + ": close the print head", std::nullopt};
  if (status.paused) return print::Reason{std::string(r::kPaused), words + ": press its pause key", std::nullopt};
  return std::nullopt;
}

}  // namespace korvane::print::zpl
