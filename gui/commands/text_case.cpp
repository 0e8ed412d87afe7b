/*
 * Upper-cases text by plain character ranges, so the result does not depend on the locale.
 */
#include "gui/commands/text_case.h"

namespace orvane::gui::commands {

std::string to_upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace orvane::gui::commands
