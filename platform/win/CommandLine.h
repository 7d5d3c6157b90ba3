// Windows command lines: splitting by the CommandLineToArgvW rules and the quoting that is their exact inverse.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "rtl/Platform.h"

ZANT_PLATFORM_BEGIN
namespace win {

// Splits a command line as CommandLineToArgvW does. The first argument is the program: up to the next double
// quote when it starts with one, else up to the first blank or tab, with backslashes taken literally. The others
// are separated by blanks and tabs; double quotes group; 2n backslashes before a quote give n backslashes and
// the quote groups, 2n+1 give n backslashes and a literal quote; backslashes before anything else are literal;
// inside a group a doubled quote gives a literal quote and ends the group. An empty or blank line gives no
// arguments.
std::vector<std::string> CommandLineToArgv(std::string_view commandLine);

// Quotes one argument so that CommandLineToArgv gives it back unchanged (never as the first argument): inside
// double quotes, backslashes before a quote or the closing quote doubled, quotes escaped with a backslash.
// Without `always`, an argument that needs no quotes (non-empty, no blank, tab, line break or quote) is kept
// as it is.
std::string QuoteArgument(std::string_view argument, bool always = false);

// The command line of a program and its arguments: the program in double quotes, then each argument quoted as
// needed, separated by one blank. Raises rtl::EArgumentException for a program name holding a double quote,
// which no command line can carry.
std::string BuildCommandLine(std::string_view program, const std::vector<std::string>& arguments);

}  // namespace win
ZANT_PLATFORM_END
