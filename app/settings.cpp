/*
 * Turns thread settings into a checked count, with the environment variable and the option sharing
 * one parser and one message.
 */
#include "app/settings.h"

#include <cstdlib>

#include "app/design_text.h"

namespace diffci {

bool parse_thread_count(const std::string& text, const std::string& what, int* threads, std::string* err) {
  long long value = 0;
  // parse_whole_number enforces the upper limit and this line the lower one, so 0 and 1025 are
  // both refused and *threads stays unchanged.
  if (!parse_whole_number(text, MAX_THREADS, &value) || value < 1) {
    *err = what + " must be a whole number from 1 to " + std::to_string(MAX_THREADS) + ", not " + quoted(text);
    return false;
  }
  *threads = static_cast<int>(value);
  return true;
}

bool thread_setting(int* threads, std::string* err) {
  const char* setting = std::getenv("DIFFCI_THREADS");
  if (setting == nullptr || *setting == '\0') {
    *threads = 0;
    return true;
  }
  return parse_thread_count(setting, "DIFFCI_THREADS", threads, err);
}

}  // namespace diffci
