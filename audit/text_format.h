#ifndef AUDIT_TEXT_FORMAT_H_
#define AUDIT_TEXT_FORMAT_H_

#include <string>

namespace diffci {

// Numbers as the audit prints them, in the table and in the picture.

// `value` with `places` digits after the point.
std::string fixed_text(double value, int places);

// Up to 6 significant digits, as a user would type it: 0.05, not 0.050000.
std::string short_text(double value);

}  // namespace diffci

#endif  // AUDIT_TEXT_FORMAT_H_
