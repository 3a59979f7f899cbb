/*
 * Formats doubles through snprintf into a fixed buffer, so a result longer than 63 characters is
 * cut.
 */
#include "audit/text_format.h"

#include <cstdio>

namespace diffci {

std::string fixed_text(double value, int places) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", places, value);
  return text;
}

std::string short_text(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

}  // namespace diffci
