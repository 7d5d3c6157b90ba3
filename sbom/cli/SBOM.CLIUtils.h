// Console routines shared by Invenca and Tallyprint: options, version texts, output lines and the log callback.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zant::sbom::cli {

// The command-line parameters after the program name, in order.
using TParams = std::vector<std::string>;

TParams ParamsFromArgv(int argc, const char* const* argv);

// The value of option name: the first parameter that starts with "-" or "/" and then with name (ignoring case)
// gives the rest after the name, with one ":" skipped and then one "=" removed. A parameter that merely begins
// with the name matches too ("-projects=x" gives "s=x" for "project"); values never come from the next
// parameter. No match, or an empty value, gives def.
std::string GetOption(const TParams& params, std::string_view name, std::string_view def = {});
// Whether a parameter is "-" or "/" followed by exactly name, ignoring case.
bool FindSwitch(const TParams& params, std::string_view name);
// No parameters at all, or the switch "help", "h" or "?".
bool WantsUsage(const TParams& params);

// The engine's version text, "?" when the engine gives none.
std::string GetEngineVersion();
// The file version of the running program's version resource as "%d.%d.%d.%d", "?" on any failure.
std::string GetProgramVersion();

// The log callback for the engine: the message as one line on standard output. Never raises.
void ConsoleLog(const char16_t* AMessage) noexcept;

// An empty value passes. Otherwise value becomes its full path; a folder that does not exist prints
// "Error: -<name> directory not found: <path>" and fails.
bool CheckDirOption(std::string_view name, std::string& value);

// The absolute form of path (see rtl::ExpandFileName). Raises rtl::EInOutError for a relative path while the
// current folder cannot be determined (it was removed), instead of resolving it against the root.
std::string FullPath(std::string_view path);

// One line on standard output, flushed, so it keeps its place among the engine's log lines.
void WriteLn(std::string_view line = {});

// The process exit status for a result: 0 stays 0, positive results are capped at 255, negative ones keep the
// low byte of their two's complement (-6 gives 250); no other result gives 0.
int ExitStatus(int64_t code);

// UTF-16 text for the engine, and the text of an engine buffer up to its first null.
std::u16string Wide(std::string_view text);
std::string BufferText(const std::u16string& buffer);

}  // namespace zant::sbom::cli
