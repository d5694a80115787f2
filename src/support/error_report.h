// A message on standard error for the code that has no Reporter at hand:
// the walker, until it hands its errors to its visitor as values.
#pragma once
#include <string_view>

namespace zu {

// One message of zu's own on standard error (its line end included), after
// whatever standard output holds, so that the two keep their order.
void WriteMessage(std::string_view text);

}  // namespace zu
