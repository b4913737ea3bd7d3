#pragma once
// Jobs whose text a printer and a job's plan could read two ways: a print before the port opens,
// print values of other shapes, tag writes in every mode, form and bank, two writes for one
// label, a write no print follows. Each service's tests run them and hold its record against
// what its printer received: label k of the record is the k-th label sent, with the EPC of the
// k-th tag write the printer got.

#include "core/print_request.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace korvane::print::testing {

struct JobVariant {
  const char* what;
  std::vector<CommandEntry> commands;
  // The EPCs of the labels the ZPL service sends, in order ("" for a label without a tag write),
  // and how many of the job's labels are left out before it starts.
  std::vector<std::string> zplSent;
  long zplLeftOut = 0;
};

inline std::vector<CommandEntry> Opened(std::vector<CommandEntry> label) {
  std::vector<CommandEntry> job = {
      {"PTK_OpenUSBPort", 255}, {"PTK_SetLabelHeight", "120,0,0,false"}, {"PTK_SetLabelWidth", 200}};
  job.insert(job.end(), label.begin(), label.end());
  job.push_back({"PTK_CloseUSBPort", ""});
  return job;
}

inline std::vector<CommandEntry> Tagged(const std::string& write, const nlohmann::json& print = "1,1") {
  return {{"PTK_DrawText_TrueType", "10,10,30,0,Sans,1,400,0,0,0,label"},
          {"PTK_RWRFIDLabel", write},
          {"PTK_PrintLabel", print}};
}

inline std::vector<CommandEntry> Join(std::initializer_list<std::vector<CommandEntry>> parts) {
  std::vector<CommandEntry> job;
  for (const auto& part : parts) job.insert(job.end(), part.begin(), part.end());
  return job;
}

inline std::vector<JobVariant> JobVariants() {
  const auto a = Tagged("1,0,0,4,1,A0010000"), b = Tagged("1,0,0,4,1,B0020000");
  std::vector<JobVariant> variants = {
      {"a print before the port opens",
       Join({{{"PTK_RWRFIDLabel", "1,0,0,4,1,00000000"}, {"PTK_PrintLabel", "1,1"}}, Opened(Join({a, b}))}),
       {"A0010000", "B0020000"},
       1},
      {"a print value without a comma",
       Opened(Join({Tagged("1,0,0,4,1,00000000", "11"), a, b})),
       {"A0010000", "B0020000"},
       1},
      {"a list as the print value",
       Opened(Join({Tagged("1,0,0,4,1,00000000", nlohmann::json::array({1, 1})), a, b})),
       {"A0010000", "B0020000"},
       1},
      {"an object as the print value",
       Opened(Join({Tagged("1,0,0,4,1,00000000", nlohmann::json::object({{"1", 1}})), a, b})),
       {"A0010000", "B0020000"},
       1},
      {"write mode 2", Opened(Join({Tagged("2,0,0,4,1,C0030000"), a})), {"A0010000"}, 1},
      {"write mode 1.0", Opened(Join({Tagged("1.0,0,0,4,1,C0030000"), a})), {"C0030000", "A0010000"}},
      {"write mode \" 1\"", Opened(Join({Tagged(" 1,0,0,4,1,C0030000"), a})), {"C0030000", "A0010000"}},
      {"write mode +1", Opened(Join({Tagged("+1,0,0,4,1,C0030000"), a})), {"C0030000", "A0010000"}},
      {"write mode 0.6", Opened(Join({Tagged("0.6,0,0,4,1,C0030000"), a})), {"A0010000"}, 1},
      {"read mode", Opened(Join({Tagged("0,0,0,4,1,C0030000"), a})), {"", "A0010000"}},
      {"lower-case hex", Opened(Join({Tagged("1,0,0,4,1,c003abcd"), a})), {"C003ABCD", "A0010000"}},
      {"form 1 (text)", Opened(Join({Tagged("1,1,0,4,1,AB12"), a})), {"41423132", "A0010000"}},
      {"bank 3", Opened(Join({Tagged("1,0,0,4,3,C0030000"), a})), {"A0010000"}, 1},
      {"two writes before one print",
       Opened(Join({{{"PTK_RWRFIDLabel", "1,0,0,4,1,D0040000"}}, Tagged("1,0,0,4,1,C0030000"), a})),
       {"C0030000", "A0010000"}},
      {"a write no print follows", Opened(Join({a, {{"PTK_RWRFIDLabel", "1,0,0,4,1,C0030000"}}})), {"A0010000"}},
      {"a cleared write",
       Opened(Join(
           {{{"PTK_RWRFIDLabel", "1,0,0,4,1,C0030000"}, {"PTK_ClearBuffer", ""}}, {{"PTK_PrintLabel", "1,1"}}, a})),
       {"", "A0010000"}},
  };
  return variants;
}

}  // namespace korvane::print::testing
