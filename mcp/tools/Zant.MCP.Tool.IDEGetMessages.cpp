// ide_get_messages.
#include "Zant.MCP.Tool.IDEGetMessages.h"

#include <algorithm>

#include "Zant.MCP.IdeTools.Common.h"
#include "Zant.MCP.Tool.MessageView.Helper.h"
#include "Zant.MCP.Tools.Helper.h"
#include "rtl/Strings.h"
#include "vcl/Forms.h"
#include "vcl/Tabs.h"

namespace zant::mcp {

namespace {

// The captions of the Messages window's tabs, one per tree in tree order.
std::vector<std::string> TabCaptions(vcl::TCustomForm* AForm) {
  // A form without a TTabSet of this name gives an empty list, because dynamic_cast turns both a
  // missing component and one of another type into null. Callers must cope with fewer captions
  // than trees.
  std::vector<std::string> captions;
  if (auto* tabs = dynamic_cast<vcl::TTabSet*>(AForm->FindComponent("MessageGroups")))
    for (int i = 0; i < tabs->Tabs()->Count(); ++i) captions.push_back(tabs->Tabs()->Strings(i));
  return captions;
}

// Treats each message tree as one tab: it is matched against the filter, measured, sliced and
// read, and becomes one entry in "tabs". All of that happens in the lambda on the main thread,
// where setting lError and returning ends the call as an error. The lambda refers to this
// function's locals, so it must have finished before the function returns.
TMcpToolResult GetMessages(const std::string&, const std::string&) {
  const std::string lTabFilter = rtl::Trim(GetParamStr("tab"));
  const int32_t lLimit = GetParamInt("limit", 200, 0, MaxInt);
  const int32_t lOffset = GetParamInt("offset", 0, 0, MaxInt);
  return JsonOnMainThread([&](rtl::TJson& lJson, std::string& lError) {
    vcl::TCustomForm* form = GetMessageViewForm();
    if (!form) {
      lError = "MessageViewForm not found (IDE has no Messages window open)";
      return;
    }
    const std::vector<vcl::TComponent*> trees = GetMessageTreeViews(form);
    if (trees.empty()) {
      lError = "No MessageTreeView components found on MessageViewForm";
      return;
    }
    const std::vector<std::string> captions = TabCaptions(form);
    // Trees and captions are paired by position alone. A tree beyond the last caption gets an
    // empty string, which the code below takes as "no caption".
    auto captionOf = [&](size_t i) { return i < captions.size() ? captions[i] : std::string(); };
    rtl::TJson tabs = rtl::TJson::array();
    for (size_t i = 0; i < trees.size(); ++i) {
      const std::string name = trees[i]->Name();
      const std::string caption = captionOf(i);
      // A tab is kept if the filter equals its component name or caption, ignoring case, or its
      // index as text: "1" selects the second tree, "01" does not. Several tabs can match.
      if (!lTabFilter.empty() && !rtl::SameText(lTabFilter, name) && lTabFilter != std::to_string(i) &&
          !(!caption.empty() && rtl::SameText(lTabFilter, caption)))
        continue;
      // Only the slice is read: a long-running IDE's log costs what the answer holds.
      const int64_t total = std::max<int64_t>(MessageViewLineCount(trees[i]), 0);
      // A negative line count has been raised to 0 by now, so the slice is computed from a valid
      // size.
      const TTailSlice slice = TailSlice(total, lLimit, lOffset);
      std::vector<std::string> lines;
      // The second argument is the number of newest lines to skip: with 1000 lines and a slice
      // ending at 950 it is 50. Taking it from the slice and not from lOffset makes the read cover
      // the range that the answer reports.
      const bool read = ReadMessageViewTail(trees[i], total - slice.End, slice.Count(), lines);
      rtl::TJson tab{{"index", i},          {"component", name},     {"totalLines", total},
                     {"offset", lOffset},   {"limit", lLimit},       {"returnedLines", slice.Count()},
                     {"hasMore", slice.HasMore()}};
      // One unreadable tree does not fail the call. Its entry stays in the answer with a warning,
      // and the other tabs still come back.
      if (!read) tab["warning"] = "RTTI access failed for this tree";
      rtl::TJson json = rtl::TJson::array();
      for (std::string& line : lines) json.push_back(std::move(line));
      tab["lines"] = std::move(json);
      tabs.push_back(std::move(tab));
    }
    // Only a filter can lead here, since trees is not empty and without a filter each tree adds an
    // entry.
    if (!lTabFilter.empty() && tabs.empty()) {
      std::string valid;
      for (size_t i = 0; i < trees.size(); ++i) {
        // Builds the list of accepted values, for example: 0 "Build" (MessageTreeView0), 1
        // (MessageTreeView1). The caption part is left out for a tree that has none.
        valid += (i ? ", " : "") + std::to_string(i);
        if (!captionOf(i).empty()) valid += " \"" + captionOf(i) + "\"";
        valid += " (" + trees[i]->Name() + ")";
      }
      lError = "No tab matched filter: " + lTabFilter + " - pass a tab's index, caption or component name: " + valid;
      return;
    }
    lJson["tabs"] = std::move(tabs);
  });
}

}  // namespace

void RegisterIDEGetMessages(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "ide_get_messages";
  def.Description =
      "Returns the text content of the IDE Messages window (Build, Warning, Error, Search tabs) as structured JSON. "
      "Uses RTTI on TMessageViewForm since OTA has no official API for reading the messages. Pagination is "
      "tail-based: \"limit\" counts from the END (newest first), \"offset\" skips N lines from the end. Default "
      "limit 200 returns the 200 most recent lines per tab. Lines within a slice are returned in chronological order "
      "(oldest of the slice first).";
  def.ReadOnly = true;
  def.ReturnType = mrtJson;
  def.AddParam("tab",
               "Tab filter: component name (e.g. \"MessageTreeView0\"), short index (e.g. \"0\", \"1\"). Default: all "
               "tabs",
               mptString, false);
  def.AddParam("limit",
               "Max lines per tab, counted from the END (newest first). Pass 0 for all lines. Default: 200",
               mptInteger, false);
  def.AddParam("offset",
               "Skip N lines from the end (for paging back through history). Default: 0 (start from the newest)",
               mptInteger, false);
  def.Func = GetMessages;
}

}  // namespace zant::mcp
