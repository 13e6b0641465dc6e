// The error a failing user command raises: its message is what the user sees.
// Commands throw it; the program-wide handler (the window, or the terminal
// front end) shows the text. Expected outcomes such as a failed request are
// data, never an Error.
#pragma once

#include <stdexcept>
#include <string>

struct Error : std::runtime_error {
  explicit Error(const std::string& message) : std::runtime_error(message) {}
};
