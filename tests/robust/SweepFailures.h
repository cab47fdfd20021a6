// What a sweep of thousands of cases found wrong: the first few messages in full and a count of
// the rest, so that one broken rule does not flood the test's output.
#pragma once

#include <string>
#include <vector>

namespace robust {

struct SweepFailures {
  std::vector<std::string> first;
  int count = 0;

  // Notes `fault` for the case `what` when it is not empty; answers whether it was.
  bool Note(const std::string& what, const std::string& fault) {
    if (fault.empty()) return false;
    if (first.size() < 10) first.push_back(what + ": " + fault);
    ++count;
    return true;
  }

  std::string Report() const {
    std::string text = std::to_string(count) + " cases broke a rule";
    for (const std::string& line : first) text += "\n  " + line;
    return text;
  }
};

}  // namespace robust
