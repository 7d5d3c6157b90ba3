// Windows command-line splitting and quoting.
#include "win/CommandLine.h"

#include "rtl/Exception.h"

namespace win {
namespace {

bool IsSeparator(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::vector<std::string> CommandLineToArgv(std::string_view line) {
  std::vector<std::string> args;
  size_t i = 0, n = line.size();
  while (i < n && IsSeparator(line[i])) ++i;
  if (i == n) return args;

  // The program name: no escapes, a leading quote runs to the next quote.
  std::string program;
  if (line[i] == '"') {
    ++i;
    while (i < n && line[i] != '"') program.push_back(line[i++]);
    // The closing quote ends the program name even with no blank after it: "a"b gives the
    // arguments a and b.
    if (i < n) ++i;
  } else {
    while (i < n && !IsSeparator(line[i])) program.push_back(line[i++]);
  }
  args.push_back(std::move(program));

  while (true) {
    while (i < n && IsSeparator(line[i])) ++i;
    // Trailing blanks add no argument, whereas a bare pair of quotes gives an empty one, because
    // arg is stored even when nothing was added to it.
    if (i == n) break;
    std::string arg;
    bool quoted = false;
    while (i < n) {
      char c = line[i];
      if (IsSeparator(c) && !quoted) break;
      if (c == '\\') {
        size_t count = 0;
        while (i < n && line[i] == '\\') {
          ++count;
          ++i;
        }
        if (i < n && line[i] == '"') {
          // Five backslashes and a quote give two backslashes and a literal quote: 5 / 2 = 2, and
          // the odd one escapes the quote.
          arg.append(count / 2, '\\');
          if (count % 2 == 1) {
            arg.push_back('"');
            ++i;
          }
          // an even count leaves the quote to the quote rule below
        } else {
          arg.append(count, '\\');
        }
        continue;
      }
      if (c == '"') {
        ++i;
        if (quoted && i < n && line[i] == '"') {
          arg.push_back('"');
          ++i;
          quoted = false;
        } else {
          quoted = !quoted;
        }
        continue;
      }
      arg.push_back(c);
      ++i;
    }
    args.push_back(std::move(arg));
  }
  return args;
}

std::string QuoteArgument(std::string_view argument, bool always) {
  // An empty argument must be quoted, or it would vanish between two blanks.
  if (!always && !argument.empty() && argument.find_first_of(" \t\n\v\r\"") == std::string_view::npos)
    return std::string(argument);
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // The run was held back until the next character was known. One backslash and a quote come
      // out as three backslashes and a quote, which the splitter reads back as the original pair.
      out.append(2 * backslashes + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    out.push_back(c);
    backslashes = 0;
  }
  // A trailing run stands before the closing quote and is doubled so that it does not escape that
  // quote.
  out.append(2 * backslashes, '\\');
  out.push_back('"');
  return out;
}

std::string BuildCommandLine(std::string_view program, const std::vector<std::string>& arguments) {
  if (program.find('"') != std::string_view::npos)
    throw rtl::EArgumentException("a program name cannot hold a double quote: " + std::string(program));
  // Trailing backslashes are not doubled here, since the splitter takes them literally in the
  // program name.
  std::string line = "\"" + std::string(program) + "\"";
  for (const auto& arg : arguments) {
    line.push_back(' ');
    line += QuoteArgument(arg);
  }
  return line;
}

}  // namespace win
