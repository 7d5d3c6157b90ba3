// The debugger's part of the code editor's gutter: breakpoints and the execution point of a line.
#include "ide/CodeEditor.h"

namespace ide {

// No debugger model marks lines yet.
uint32_t DebuggerLineFlags(const std::string&, int) { return 0; }

}  // namespace ide
