// ide_modify_value.
#include "Zant.MCP.Tool.IDEModifyValue.h"

#include "Zant.MCP.Tools.Helper.Debugger.h"
#include "Zant.MCP.Tools.Helper.h"
#include "rtl/Format.h"
#include "rtl/Json.h"
#include "rtl/Strings.h"

namespace zant::mcp {

namespace {

// Assigns a new value to an expression in the halted debuggee and reports the value before and
// after. ModifyValue checks the parameters, then hands ModifyStep to the evaluator helper; the
// step reads the expression and, if that read allows it, assigns at once. This struct carries the
// inputs into the step and brings the old value and any refusal text back out, since the step
// itself returns just the modify result. The order matters: the assignment targets the last
// evaluated expression, so nothing may be evaluated between read and write. A separate read-back
// supplies valueAfter.
struct TModifyCall {
  std::string lNewValue;
  std::string lRefusal;
  bool lAllowSide = false;
  std::string lExpr;
  TDebugEvalResult lBefore;
};

// On the main thread: read the expression, then assign to what was read when the evaluator allows it.
TDebugEvalResult ModifyStep(TModifyCall& c, const rtl::IntfPtr<ota::IOTAThread>& AThread) {
  TDebugEvalResult result;  // an error outcome: a refusal never counts as success
  // This read also selects the target: ModifyExpression is given the new value but not the
  // expression.
  c.lBefore = EvaluateExpression(AThread, c.lExpr, c.lAllowSide);
  if (c.lBefore.Outcome == ota::erDeferred) {
    c.lRefusal = "Reading " + c.lExpr +
                 " needs code to run in the debuggee (a function call or a property with an access method), so the "
                 "evaluator delivers it asynchronously. This tool does not assign such an expression: Modify targets "
                 "the last evaluated expression, and until the value arrives, another evaluation could move that "
                 "target. For a property, call its setter with ide_evaluate and allowSideEffects=true (e.g. "
                 "Self.SetLeft(100)), or assign the backing field (e.g. Self.FLeft) - that bypasses the setter.";
  } else if (c.lBefore.Outcome != ota::erOK) {
    c.lRefusal = DescribeEvalResult(c.lBefore, "Evaluation");
  } else if (c.lBefore.CanModify) {
    result = ModifyExpression(AThread, c.lNewValue);
  } else {
    c.lRefusal = "The expression is not assignable - the evaluator reports canModify=false: " + c.lExpr;
  }
  return result;
}

TMcpToolResult ModifyValue(const std::string&, const std::string&) {
  TModifyCall c;
  c.lExpr = GetParamStr("expression");
  // Trimming serves the emptiness test alone; the evaluator gets the expression as the caller sent
  // it.
  if (rtl::Trim(c.lExpr).empty()) return ToolErrorResult("Error: expression is required");
  c.lNewValue = GetParamStr("newValue");
  // Tested untrimmed, so a single space passes here and is left for the evaluator to judge.
  if (c.lNewValue.empty()) return ToolErrorResult("Error: newValue is required");
  c.lAllowSide = GetParamBool("allowSideEffects", false);
  c.lRefusal.clear();
  std::string error;
  const TDebugEvalResult modified = RunEvaluatorStep(
      [&c](const rtl::IntfPtr<ota::IOTAThread>& AThread) { return ModifyStep(c, AThread); }, dkModify, error);
  // The first failure found wins: the helper's own error, then the refusal, then the outcome of
  // the assignment. The refusal has to come before the outcome, because a refused step returns a
  // default result that would otherwise be described as a failed modification.
  if (error.empty()) error = c.lRefusal;
  if (error.empty()) error = DescribeEvalResult(modified, "Modification");
  if (!error.empty()) return ToolErrorResult("Error: " + error);
  // The assignment has gone through by now, so an error from here on concerns the read-back and
  // does not mean that the old value still stands.
  const TDebugEvalResult after = EvaluateOnCurrentThread(c.lExpr, c.lAllowSide, "Read-back", error);
  if (!error.empty()) return ToolErrorResult("Error: " + error);
  // changed compares the texts of the two reads: going from 5 to 5 gives false although the
  // assignment succeeded. requestedValue is the caller's raw input and may be spelled differently
  // from valueAfter.
  rtl::TJson j{{"expression", c.lExpr},          {"oldValue", c.lBefore.Text},
               {"requestedValue", c.lNewValue},  {"valueAfter", after.Text},
               {"changed", after.Text != c.lBefore.Text}, {"deferred", modified.Deferred}};
  return TMcpToolResult(rtl::JsonToString(j));
}

}  // namespace

void RegisterIDEModifyValue(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "ide_modify_value";
  // The wait is computed from DeferredEvalWaitMs, so the text follows the constant; integer
  // division drops part seconds, and 2500 ms would read as 2 s.
  def.Description = rtl::Format(
      "Assigns a new value to a variable or property in the halted debuggee (the IDE's Evaluate/Modify). Requires "
      "a debug session halted at a breakpoint - use ide_pause_app if the application is running. Evaluates the "
      "expression and assigns to it in one atomic step, then reads the value back, and returns oldValue, "
      "requestedValue and the re-evaluated valueAfter, so the caller can judge the outcome; changed reports whether "
      "the value now differs from before (false is also the correct answer when the new value equals the old one). "
      "An assignment that needs code to run in the debuggee completes asynchronously, and the tool waits up to %d s "
      "for it - deferred=true marks such a result. It refuses cleanly when the expression is not assignable "
      "(canModify=false) or can only be read by running code (a function call or a property with an access method): "
      "call the property's setter with ide_evaluate and allowSideEffects=true, or assign its backing field instead. "
      "Use ide_evaluate to read a value without changing it.",
      static_cast<int>(DeferredEvalWaitMs / 1000));
  def.Destructive = true;
  def.Idempotent = true;
  def.ReturnType = mrtJson;
  def.RefuseIfDialogOpen = true;
  def.AddParam("expression",
               "The variable or property path to assign to (e.g. \"lRetryCount\", \"Self.FCaption\"). Must be "
               "assignable - check canModify via ide_evaluate if unsure.",
               mptString, true);
  def.AddParam("newValue",
               "The new value in IDE evaluator syntax (e.g. 0, True, 'text'). Note the camelCase spelling, matching "
               "allowSideEffects on ide_evaluate.",
               mptString, true);
  def.AddParam("allowSideEffects",
               "Passed to the evaluator for reading the expression before and after the assignment. An expression that "
               "needs code to run for reading is refused either way, so this hardly matters; the assignment itself may "
               "run code regardless (e.g. for a string). Default false.",
               mptBoolean, false);
  def.Func = ModifyValue;
}

}  // namespace zant::mcp
