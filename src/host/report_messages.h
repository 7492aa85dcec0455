// The messages of the runs that wrote a period's dispatches, from the run's
// log (RUN, RMS), grouped by kind for drx74 report.
#ifndef DRX74_HOST_REPORT_MESSAGES_H_
#define DRX74_HOST_REPORT_MESSAGES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "dispatch.h"
#include "payroll/records.h"

namespace host {

// The messages of one kind ("no_salary", "fatal", ...) that a run gave, in
// the order of the first.
struct MessageGroup {
  std::string kind;
  int64_t count = 0;
  std::vector<std::string> employees;  // those the messages name, in order
  std::vector<std::string> texts;      // the texts of messages that name no employee, each once
};

// The run that wrote a dispatch: the newest committed run of the log for
// it (a later --replace writes a new one), and its messages.
struct RunMessages {
  std::string envio;
  int64_t run_id = 0;
  std::vector<MessageGroup> groups;
};

// How a kind is named for a person: "sin salario definido",
// "fatal-error prompt" for "fatal", "other messages".
std::string MessageGroupLabel(const std::string& kind);

// "1 × sin salario definido: E3, E7" or, for messages that name no
// employee, "1 × other messages: TEXT; TEXT".
std::string MessageGroupLine(const MessageGroup& group);

// For each dispatch of `dispatches` (TEV rows of `period`) that the log
// knows the writing run of, that run and its messages, by dispatch. Reads
// RUN and RMS by their keys on the thread's open database and leaves them
// closed. False with the store's reason in `why`.
[[nodiscard]] bool ReadRunMessages(const PeriodKey& period, const std::vector<payroll::TevRecord>& dispatches,
                                   std::vector<RunMessages>* out, std::string* why);

}  // namespace host

#endif  // DRX74_HOST_REPORT_MESSAGES_H_
