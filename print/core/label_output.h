#pragma once
// PTK_PrintLabel: the label built so far goes out, under the tag rules and the job's budgets,
// as many times as asked, each copy handed to the sink.

#include "core/command_reading.h"
#include "core/job_budget.h"
#include "core/label_builder.h"
#include "core/label_renderer.h"
#include "core/printer.h"
#include "core/problem_log.h"

#include <optional>
#include <string>
#include <vector>

namespace korvane::print {

class LabelOutput {
 public:
  LabelOutput(LabelBuilder& label, LabelRenderer& renderer, LabelSink& sink, JobBudget& budget, ProblemLog& log,
              const TagRules& tagRules, JobReport& report)
      : label_(label),
        renderer_(renderer),
        sink_(sink),
        budget_(budget),
        log_(log),
        tagRules_(tagRules),
        report_(report) {}

  // Carries out one PTK_PrintLabel, read or not: the label goes out, or the sink hears that this
  // one of the job's labels printed nothing, and why. The label's drawings are gone either way.
  void PrintLabel(const ReadCommand& print);

 private:
  void Print(const ReadCommand& print);
  // How many of `count` labels the job's label budget lets out.
  long WithinLabelBudget(long count);
  // The label as the sink sees it, its tag write settled.
  PrintedLabel Describe(const std::optional<TagWriteCommand>& tag);
  struct Stop {
    std::string why;
    ProblemKind kind;
  };
  // Why no more labels can be drawn, if so: nothing is drawn that could not be stored.
  std::optional<Stop> StopReason() const;
  // Pixels of the label in the job's dots as the one who draws it draws them.
  std::uint64_t Scaled(std::uint64_t pixels) const;
  // The label's picture, when the sink wants one; none when it could not be drawn.
  std::optional<std::string> Picture(const PrintedLabel& label);
  void StoreCopies(PrintedLabel& label, long count, const std::string& picture);

  LabelBuilder& label_;
  LabelRenderer& renderer_;
  LabelSink& sink_;
  JobBudget& budget_;
  ProblemLog& log_;
  const TagRules& tagRules_;
  JobReport& report_;
  std::optional<std::string> storeError_;  // once a label could not be stored, no more are drawn
};

}  // namespace korvane::print
