#ifndef CONSOLE_DIALOGUE_H_
#define CONSOLE_DIALOGUE_H_

#include <functional>
#include <iosfwd>
#include <string>

namespace diffci {

// The whole computation for one design: returns false with a message in
// `err` when it could not be done.
using ComputeFn = std::function<bool(int n1, int n2, double alpha, std::string* err)>;

// The console dialogue: prompts for the two sample sizes and alpha on `out`
// (each prompt on its own line, flushed), reads the three values from `in`
// (on one line or several), calls `compute` once, prints "Press ENTER to
// exit" and waits for one more line after the one that held alpha.
// A value that cannot serve (not a whole number, a negative size, a size
// beyond int, alpha not strictly between 0 and 1 or so close to 0 or 1 that
// double precision loses it, a value over 1000 characters, end of input)
// stops the dialogue with a message on `err` before `compute` is called;
// nothing is asked again. Returns the exit status: 0 after a completed run, 1 otherwise.
int run_dialogue(std::istream& in, std::ostream& out, std::ostream& err, const ComputeFn& compute);

}  // namespace diffci

#endif  // CONSOLE_DIALOGUE_H_
