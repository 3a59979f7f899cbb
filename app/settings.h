#ifndef APP_SETTINGS_H_
#define APP_SETTINGS_H_

#include <string>

namespace diffci {

// The thread count, one rule for every program: DIFFCI_THREADS or --threads
// is a whole number from 1 to MAX_THREADS (digits, an optional '+');
// anything else is refused with a message.
constexpr int MAX_THREADS = 1024;

// Reads `text` (the value of DIFFCI_THREADS or of --threads, named `what` in
// the message) as a thread count.
bool parse_thread_count(const std::string& text, const std::string& what, int* threads, std::string* err);

// The thread count that DIFFCI_THREADS sets, or 0 (every core) when it is
// unset or empty. False with a message when it is set to anything else.
bool thread_setting(int* threads, std::string* err);

}  // namespace diffci

#endif  // APP_SETTINGS_H_
