// The module-wide IMain and the JSON form of build messages.
#include "Zant.MCP.Main.Intf.h"

#include <mutex>

namespace zant::mcp {

namespace {
std::mutex gMainLock;
rtl::IntfPtr<IMain> gMain;
}  // namespace

rtl::TJson BuildMessagesToJson(const std::vector<TBuildMessage>& AMessages, int32_t ALimit) {
  rtl::TJson list = rtl::TJson::array();
  for (const TBuildMessage& m : AMessages) {
    if (ALimit >= 1 && static_cast<int32_t>(list.size()) >= ALimit) break;
    list.push_back({{"type", m.MsgType}, {"fileName", m.FileName}, {"line", m.Line}, {"column", m.Column},
                    {"message", m.Message}});
  }
  return list;
}

rtl::IntfPtr<IMain> CurrentMain() {
  std::lock_guard guard(gMainLock);
  return gMain;
}

void SetCurrentMain(const rtl::IntfPtr<IMain>& AMain) {
  rtl::IntfPtr<IMain> old;
  {
    std::lock_guard guard(gMainLock);
    old = std::exchange(gMain, AMain);
  }
  // The old main is released outside the lock: its destruction may log and call into the IDE.
}

}  // namespace zant::mcp
