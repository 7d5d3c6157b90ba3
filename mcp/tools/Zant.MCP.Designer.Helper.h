// What the designer tools share: a component of a form by name, published values as JSON, the form's text.
#pragma once

#include <functional>
#include <string>

#include "rtl/Interface.h"
#include "Zant.MCP.HostContract.h"
#include "rtl/Json.h"
#include "toolsapi/DesignIntf.h"
#include "toolsapi/ToolsAPI.h"

namespace zant::mcp {

// Main thread. An empty name (after trimming) gives the root; else the form's component of that name; else the
// root when its own name matches ignoring case; else nullptr.
rtl::IntfPtr<ota::IOTAComponent> ResolveComponent(const rtl::IntfPtr<ota::IOTAFormEditor>& AFormEditor,
                                                  const std::string& AName);

// One published property's value as the designer tools show it (events as their type in parentheses,
// "(writeonly)", objects as their class in parentheses, "(error: ...)" for a getter that raises).
rtl::TJson PropertyValueToJson(vcl::TObject* AObject, const vcl::TPropInfo& AProp);

// Main thread. The form of the editor as DFM text: the form resource, converted when it is binary. Empty with
// AError set ("INTAFormEditor not available", "Empty form resource") when it cannot be read.
std::string ReadFormResourceText(const rtl::IntfPtr<ota::IOTAFormEditor>& AFormEditor, std::string& AError);

// Runs a JSON-answering body on the main thread: its JSON is the answer; an error text it sets (or an
// exception's message after APrefix) becomes ToolErrorResult of that text.
TMcpToolResult RunJsonBody(const std::function<rtl::TJson(std::string& AError)>& ABody, const std::string& APrefix);

// Runs a text-answering body on the main thread; an exception becomes ErrorTextResult("Error: " + message).
TMcpToolResult RunTextBody(const std::function<TMcpToolResult()>& ABody);

// The parameter texts both collection tools declare.
inline constexpr const char* kCollectionComponentParam =
    "Name of the component owning the collection (e.g. \"lvFiles\"). Empty/omitted = the form/datamodule/frame root "
    "itself.";
inline constexpr const char* kCollectionPathParam =
    "Name of the TCollection property (e.g. \"Columns\", \"Panels\"), or a dotted path to a nested one (e.g. "
    "\"Header.Columns\").";

// The component and collection a collection tool works on; the error text without "Error: ", empty on success.
struct TCollectionTarget {
  rtl::IntfPtr<ota::IOTAFormEditor> Form;
  vcl::TComponent* Owner = nullptr;
  vcl::TCollection* Collection = nullptr;
};
std::string FindCollection(const std::string& AFile, const std::string& ACompName, const std::string& APath,
                           TCollectionTarget& ATarget);
// After a change of the form: IDesigner.Modified when there is a designer, then MarkModified.
void FormChanged(const rtl::IntfPtr<ota::IOTAFormEditor>& AForm);

// The component and event property an event tool works on.
struct TEventTarget {
  rtl::IntfPtr<ota::IOTAModule> Module;
  rtl::IntfPtr<ota::IOTAFormEditor> Form;
  rtl::IntfPtr<ota::IDesigner> Designer;
  vcl::TComponent* Component = nullptr;
  const vcl::TPropInfo* Event = nullptr;
};
// Main thread. Finds the form (shown), the component (empty name = the root) and its event property; the error
// text without "Error: ", empty on success. ANotEventSuffix(AProp) is appended to the "is not an event" text.
std::string FindEventTarget(const std::string& AFile, const std::string& ACompName, const std::string& AEventName,
                            const std::function<std::string(vcl::TObject*, const vcl::TPropInfo&)>& ANotEventSuffix,
                            TEventTarget& ATarget);

}  // namespace zant::mcp
