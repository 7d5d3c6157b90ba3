// Relations between todos and the manual order: set and read relations, the cycle test, moves and rebalancing.
#include <algorithm>
#include <deque>
#include <set>

#include "Zant.TLane.LexoRank.h"
#include "Zant.TLane.Manager.h"
#include "Zant.TLane.TodoFiles.h"
#include "rtl/Files.h"
#include "rtl/Strings.h"

namespace zant::tlane {
namespace {

const std::string kNoProject = "No active project";
const std::string kRebalanceAdvice = " - run RebalanceOrder (tlane_rebalance) first";

std::string ErrorText(const std::string& AMessage) { return FormatCompactJson(rtl::TJson{{"error", AMessage}}); }

// The separator goes before each item but the first: "A0003" and "A0007" with ", " give "A0003,
// A0007".
std::string Joined(const std::vector<std::string>& AItems, const std::string& ASeparator) {
  std::string text;
  for (size_t i = 0; i < AItems.size(); ++i) text += (i ? ASeparator : "") + AItems[i];
  return text;
}

// The strings of an array member, in order; none when it is no array.
std::vector<std::string> StringsOf(const rtl::TJson& ATodo, const char* AName) {
  std::vector<std::string> items;
  const rtl::TJson& array = rtl::JsonGetArray(ATodo, AName);
  // Items that are not strings are passed over, so a mixed array yields its usable ids.
  for (const rtl::TJson& item : array)
    if (item.is_string()) items.push_back(item.get<std::string>());
  return items;
}

bool HoldsIgnoringCase(const rtl::TJson& ATodo, const char* AName, const std::string& AId) {
  for (const std::string& item : StringsOf(ATodo, AName))
    if (rtl::SameText(item, AId)) return true;
  return false;
}

}  // namespace

std::string TProjectTodoManager::RelationKindKey(TTLaneRelationKind AKind) {
  switch (AKind) {
    case trkBlockedBy: return "blocked_by";
    case trkRelatesTo: return "relates_to";
    case trkDuplicateOf: return "duplicate_of";
  }
  // Reached for a value outside the enum; SetRelations turns the empty name into an error before
  // touching a file.
  return {};
}

// ---- helpers --------------------------------------------------------------------------------------------------

std::vector<std::string> TProjectTodoManager::GetBlockedByIds(const std::string& AId, const std::string& ATodoDir) {
  std::optional<rtl::TJson> todo = LoadTodoJson(AId, ATodoDir);
  if (!todo) return {};
  return StringsOf(*todo, "blocked_by");
}

bool TProjectTodoManager::WouldCreateCycle(const std::string& ATodoId, const std::string& ATodoDir,
                                           const std::vector<std::string>& ANewBlockerIds) {
  std::deque<std::string> queue(ANewBlockerIds.begin(), ANewBlockerIds.end());
  std::set<std::string> visited;
  while (!queue.empty()) {
    const std::string id = std::move(queue.front());
    queue.pop_front();
    if (rtl::SameText(id, ATodoId)) return true;
    if (!visited.insert(id).second) continue;
    for (std::string& next : GetBlockedByIds(id, ATodoDir)) queue.push_back(std::move(next));
  }
  return false;
}

std::vector<TProjectTodoManager::TOrderEntry> TProjectTodoManager::SortedOrder(const std::string& ATodoDir,
                                                                               const std::string& AExcludedId) {
  std::vector<TOrderEntry> order;
  if (ATodoDir.empty() || !rtl::DirectoryExists(ATodoDir)) return order;
  for (const std::string& name : ListTodoFiles(ATodoDir)) {
    const std::string id = TodoIdOfFile(name);
    if (!AExcludedId.empty() && rtl::SameText(id, AExcludedId)) continue;
    std::optional<rtl::TJson> todo = LoadTodoJson(id, ATodoDir);
    if (!todo) continue;
    order.push_back({MemberText(*todo, "sort_key"), id});
  }
  std::sort(order.begin(), order.end(), [](const TOrderEntry& a, const TOrderEntry& b) {
    return a.Key != b.Key ? a.Key < b.Key : a.Id < b.Id;
  });
  return order;
}

std::string TProjectTodoManager::MaxSortKey(const std::string& ATodoDir) {
  std::string highest;
  for (const std::string& name : ListTodoFiles(ATodoDir)) {
    std::optional<rtl::TJson> todo = LoadTodoJson(TodoIdOfFile(name), ATodoDir);
    if (!todo) continue;
    const std::string key = MemberText(*todo, "sort_key");
    if (!key.empty() && key > highest) highest = key;
  }
  return highest;
}

// ---- relations ------------------------------------------------------------------------------------------------

std::string TProjectTodoManager::SetRelations(const std::string& AId, TTLaneRelationKind AKind,
                                              const std::vector<std::string>& ABlockerIds) {
  // The given ids replace the stored list of this kind, they are not added to it; an empty list
  // clears it.
  TContext context;
  if (!GetProjectContext(context)) return ErrorText(kNoProject);
  const std::string member = RelationKindKey(AKind);
  if (member.empty()) return ErrorText("Unknown relation kind: " + std::to_string(static_cast<int>(AKind)));
  for (const std::string& id : ABlockerIds)
    if (rtl::SameText(id, AId)) return ErrorText("Self-reference not allowed for " + AId);
  std::string answer;
  {
    // Held from the checks to the save, so no other operation that takes this lock can delete a
    // blocker or add a link in between.
    rtl::TScopedLock lock(FLock);
    std::vector<std::string> unknown;
    for (const std::string& id : ABlockerIds) {
      const std::string path = TodoFilePath(context.TodoDir, id);
      // An id for which no path can be formed counts as unknown too. The unknown ids are collected
      // first, so one answer names them all.
      if (path.empty() || !rtl::FileExists(path)) unknown.push_back(id);
    }
    if (!unknown.empty())
      return ErrorText("Unknown todo id(s): " + Joined(unknown, ", ") +
                       ". Pass ids as a comma-separated list (e.g. \"A0003,A0007\"); "
                       "an empty string clears this relation kind.");
    if (AKind == trkBlockedBy && WouldCreateCycle(AId, context.TodoDir, ABlockerIds))
      return ErrorText("Cycle detected in blocked_by relation for " + AId);
    std::optional<rtl::TJson> loaded = LoadTodoJson(AId, context.TodoDir);
    if (!loaded) return ErrorText("Todo not found: " + AId);
    rtl::TJson& todo = *loaded;
    // duplicate_of holds one id or null, the other kinds an array. Given A0003 and A0007, it
    // stores "A0003".
    if (AKind == trkDuplicateOf) {
      ReplaceMember(todo, member, ABlockerIds.empty() ? rtl::TJson(nullptr) : rtl::TJson(ABlockerIds.front()));
    } else {
      ReplaceMember(todo, member, rtl::TJson(ABlockerIds));
    }
    ReplaceMember(todo, "updatedAt", NowStamp());
    SaveTodoJson(AId, todo, context.TodoDir);
    // The JSON is moved away here, so the save has to come first.
    answer = TodoAnswer(std::move(todo), context);
  }
  // Called after the block has released its lock, and not reached when the request was refused.
  NotifyChanged();
  return answer;
}

rtl::TJson TProjectTodoManager::GetRelations(const std::string& AId) {
  TContext context;
  if (!GetProjectContext(context)) return {{"error", kNoProject}};
  std::optional<rtl::TJson> todo = LoadTodoJson(AId, context.TodoDir);
  if (!todo) return {{"error", "Todo not found: " + AId}};
  // The result has all three members whatever the file holds: a missing or wrongly typed one
  // becomes an empty array, or null for duplicate_of.
  rtl::TJson result = rtl::TJson::object();
  for (const char* name : {"blocked_by", "relates_to"}) {
    auto it = todo->find(name);
    result[name] = it != todo->end() && it->is_array() ? *it : rtl::TJson::array();
  }
  auto duplicate = todo->find("duplicate_of");
  result["duplicate_of"] = duplicate != todo->end() && duplicate->is_string() ? *duplicate : rtl::TJson(nullptr);
  return result;
}

rtl::TJson TProjectTodoManager::GetIncomingRelations(const std::string& ATodoId) {
  rtl::TJson result = rtl::TJson::object();
  result["blocked_by_others"] = rtl::TJson::array();
  result["related_from_others"] = rtl::TJson::array();
  result["duplicate_targets"] = rtl::TJson::array();
  TContext context;
  if (!GetProjectContext(context)) {
    result["error"] = kNoProject;
    return result;
  }
  if (!rtl::DirectoryExists(context.TodoDir)) return result;
  for (const std::string& name : ListTodoFiles(context.TodoDir)) {
    const std::string id = TodoIdOfFile(name);
    if (rtl::SameText(id, ATodoId)) continue;
    std::optional<rtl::TJson> todo = LoadTodoJson(id, context.TodoDir);
    if (!todo) continue;
    if (HoldsIgnoringCase(*todo, "blocked_by", ATodoId)) result["blocked_by_others"].push_back(id);
    if (HoldsIgnoringCase(*todo, "relates_to", ATodoId)) result["related_from_others"].push_back(id);
    auto duplicate = todo->find("duplicate_of");
    if (duplicate != todo->end() && duplicate->is_string() && rtl::SameText(duplicate->get<std::string>(), ATodoId))
      result["duplicate_targets"].push_back(id);
  }
  return result;
}

// ---- order ----------------------------------------------------------------------------------------------------

std::string TProjectTodoManager::MoveTodo(const std::string& ATodoId, const std::string& ABeforeId,
                                          const std::string& AAfterId) {
  TContext context;
  if (!GetProjectContext(context)) return ErrorText(kNoProject);
  if (ATodoId.empty()) return ErrorText("MoveTodo: ATodoId is empty");
  if (ABeforeId.empty() && AAfterId.empty())
    return ErrorText("MoveTodo: give ABeforeId, AAfterId or both - the todo goes directly after ABeforeId and/or "
                     "directly before AAfterId");
  if (rtl::SameText(ABeforeId, ATodoId) || rtl::SameText(AAfterId, ATodoId))
    return ErrorText("MoveTodo: cannot place " + ATodoId + " next to itself");
  std::string answer;
  {
    rtl::TScopedLock lock(FLock);
    const std::vector<TOrderEntry> order = SortedOrder(context.TodoDir, ATodoId);
    // Returns -1 both for an anchor not given and for one not found; the two checks below tell
    // these apart.
    auto indexOf = [&](const std::string& AAnchor) -> int {
      if (AAnchor.empty()) return -1;
      for (size_t i = 0; i < order.size(); ++i)
        if (rtl::SameText(order[i].Id, AAnchor)) return static_cast<int>(i);
      return -1;
    };
    const int beforeIndex = indexOf(ABeforeId);
    const int afterIndex = indexOf(AAfterId);
    if (!ABeforeId.empty() && beforeIndex < 0) return ErrorText("Todo not found: " + ABeforeId);
    if (!AAfterId.empty() && afterIndex < 0) return ErrorText("Todo not found: " + AAfterId);
    const int last = static_cast<int>(order.size()) - 1;
    std::string lower, upper;
    if (beforeIndex >= 0) lower = order[static_cast<size_t>(beforeIndex)].Key;
    else if (afterIndex > 0) lower = order[static_cast<size_t>(afterIndex - 1)].Key;
    if (afterIndex >= 0) upper = order[static_cast<size_t>(afterIndex)].Key;
    else if (beforeIndex >= 0 && beforeIndex < last) upper = order[static_cast<size_t>(beforeIndex + 1)].Key;
    const bool following = afterIndex >= 0 || (beforeIndex >= 0 && beforeIndex < last);
    if (following && upper.empty())
      return ErrorText("MoveTodo: the todo that should follow has no sort_key" + kRebalanceAdvice);
    // Equal keys leave no room between them, and anchors given the wrong way round have no valid
    // key either.
    if (!lower.empty() && !upper.empty() && !(lower < upper))
      return ErrorText("MoveTodo: anchor sort_keys not strictly ordered (before \"" + lower + "\", after \"" + upper +
                       "\")" + kRebalanceAdvice);
    std::string key;
    try {
      key = TLexoRank::KeyBetween(lower, upper);
    } catch (const ELexoRankExhausted& e) {
      return ErrorText("MoveTodo: " + e.Message());
    }
    // Nothing has been written up to here, so each refusal above leaves the files as they were.
    std::optional<rtl::TJson> loaded = LoadTodoJson(ATodoId, context.TodoDir);
    if (!loaded) return ErrorText("Todo not found: " + ATodoId);
    ReplaceMember(*loaded, "sort_key", key);
    ReplaceMember(*loaded, "updatedAt", NowStamp());
    SaveTodoJson(ATodoId, *loaded, context.TodoDir);
    answer = TodoAnswer(std::move(*loaded), context);
  }
  NotifyChanged();
  return answer;
}

std::string TProjectTodoManager::RebalanceOrder() {
  TContext context;
  if (!GetProjectContext(context)) return ErrorText(kNoProject);
  if (!rtl::DirectoryExists(context.TodoDir))
    return FormatCompactJson(rtl::TJson{{"rebalanced", 0}, {"project", context.ProjectName}});
  size_t count = 0;
  {
    rtl::TScopedLock lock(FLock);
    const std::vector<TOrderEntry> order = SortedOrder(context.TodoDir, "");
    const std::vector<std::string> keys = TLexoRank::InitialKeys(static_cast<int>(order.size()));
    for (size_t i = 0; i < order.size(); ++i) {
      std::optional<rtl::TJson> todo = LoadTodoJson(order[i].Id, context.TodoDir);
      if (!todo) continue;
      ReplaceMember(*todo, "sort_key", keys[i]);
      ReplaceMember(*todo, "updatedAt", NowStamp());
      SaveTodoJson(order[i].Id, *todo, context.TodoDir);
    }
    count = order.size();
  }
  NotifyChanged();
  return FormatCompactJson(rtl::TJson{{"rebalanced", count}, {"project", context.ProjectName}});
}

}  // namespace zant::tlane
