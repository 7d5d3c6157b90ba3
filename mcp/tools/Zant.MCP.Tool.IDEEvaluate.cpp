// ide_evaluate.
#include "Zant.MCP.Tool.IDEEvaluate.h"

#include "Zant.MCP.Tools.Helper.Debugger.h"
#include "Zant.MCP.Tools.Helper.h"
#include "rtl/Format.h"
#include "rtl/Json.h"
#include "rtl/Strings.h"

namespace zant::mcp {

namespace {

// Evaluates one expression in the paused debugger and answers with its value plus two flags,
// canModify and deferred. Evaluate copies the request parameters into a TEvaluateCall created for
// that call, passes them to EvaluateOnCurrentThread and turns the result or its error text into a
// tool result. Registration only describes the tool and binds Evaluate as its handler.
struct TEvaluateCall {
  bool lAllowSide = false;
  std::string lExpr;
};

TMcpToolResult Evaluate(const std::string&, const std::string&) {
  TEvaluateCall c;
  c.lExpr = GetParamStr("expression");
  // The trimmed copy serves only this test. A blank expression is refused, while "  Count " goes
  // to the evaluator and into the answer with its spaces.
  if (rtl::Trim(c.lExpr).empty()) return ToolErrorResult("Error: expression is required");
  c.lAllowSide = GetParamBool("allowSideEffects", false);
  std::string error;
  const TDebugEvalResult r = EvaluateOnCurrentThread(c.lExpr, c.lAllowSide, "Evaluation", error);
  // Failure arrives through the error string, so it has to be tested before the fields of r are
  // used.
  if (!error.empty()) return ToolErrorResult("Error: " + error);
  rtl::TJson j{{"expression", c.lExpr}, {"value", r.Text}, {"canModify", r.CanModify}, {"deferred", r.Deferred}};
  return TMcpToolResult(rtl::JsonToString(j));
}

}  // namespace

void RegisterIDEEvaluate(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "ide_evaluate";
  // The wait quoted to the client is derived from DeferredEvalWaitMs, so text and behaviour stay
  // in step. The integer division drops fractions: 2500 ms would read as 2 s.
  def.Description = rtl::Format(
      "Evaluates a Delphi expression in the context of the currently paused debugger (current stack frame) and "
      "returns its value as a string. Requires an active debug session halted at a breakpoint - use ide_pause_app "
      "if the application is running. Variables and fields are read directly. A function call or a property with an "
      "access method (getter or setter) needs code to run in the debuggee: the evaluator then delivers the value "
      "asynchronously, and the tool waits up to %d s for it - deferred=true marks such a value, and the code has run "
      "in the debuggee. Function calls need allowSideEffects=true; without it the evaluator refuses them. canModify "
      "tells whether the evaluator could assign to the expression; ide_modify_value only assigns values that are "
      "read directly (deferred=false).",
      static_cast<int>(DeferredEvalWaitMs / 1000));
  def.ReturnType = mrtJson;
  def.RefuseIfDialogOpen = true;
  def.AddParam("expression", "The Delphi expression to evaluate (e.g. a variable name or expression).", mptString, true);
  def.AddParam("allowSideEffects",
               "Let the evaluator call functions and property access methods in the debuggee to compute the value - "
               "such code can change the program state. Default false.",
               mptBoolean, false);
  def.Func = Evaluate;
}

}  // namespace zant::mcp
