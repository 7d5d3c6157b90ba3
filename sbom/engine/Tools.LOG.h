// The engine's one log sink: a caller's callback, else the console of a console process.
#pragma once

#include <string>
#include <string_view>

namespace zant::sbom {

// Receives one line as a null-terminated UTF-16 text, valid only during the call.
using TSBOMLogCallback = void (*)(const char16_t* text);

void SetLogCallback(TSBOMLogCallback callback);
TSBOMLogCallback GetLogCallback();

// One line without a line break. Never raises, also when the callback does.
void LogLine(std::string_view text);

// The fallback line: "[SBOM] [hh:nn:ss.zzz] text".
std::string ConsoleLogLine(std::string_view text);

// Whether lines without a callback go to standard output: a process with an open standard output that is not the
// headless IDE (a graphical host gets no output).
bool IsConsoleProcess();

}  // namespace zant::sbom
