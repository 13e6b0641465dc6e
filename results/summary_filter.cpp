#include "results/summary_filter.h"

#include "results/row_filter.h"

namespace {

// The filter-by choice whose caption is this column's; the list's order is
// the grid's, so it is looked up rather than counted.
int choiceOf(const std::string& caption) {
  for (int choice = 1; !filterChoiceCaption(choice).empty(); ++choice)
    if (filterChoiceCaption(choice) == caption) return choice;
  return 0;
}

}  // namespace

std::optional<BarFilter> filterForStatusClass(StatusClass statusClass) {
  switch (statusClass) {
    case StatusClass::Success: return BarFilter{choiceOf("Status Code"), "2", statusClass};
    case StatusClass::Redirect: return BarFilter{choiceOf("Status Code"), "3", statusClass};
    case StatusClass::ClientError: return BarFilter{choiceOf("Status Code"), "4", statusClass};
    case StatusClass::ServerError: return BarFilter{choiceOf("Status Code"), "5", statusClass};
    case StatusClass::TimedOut: return BarFilter{choiceOf("Reason"), kTimeoutReason, statusClass};
    default: return std::nullopt;
  }
}

std::optional<BarFilter> filterForChainLength(int lengthClass) {
  if (lengthClass == 0) return BarFilter{choiceOf("Redirects"), "0"};
  if (lengthClass == 4) return BarFilter{choiceOf("Redirects"), "Loop"};
  return std::nullopt;
}
