// The service operations that forward to the satellite's windows on the main thread.
#include "Zant.TLane.Manager.h"

namespace zant::tlane {

std::vector<std::string> TProjectTodoManager::GetSelectedIds() { return {}; }
void TProjectTodoManager::ShowDockForm() {}
void TProjectTodoManager::ShowEditor(const std::string&) {}
void TProjectTodoManager::ShowAndSelect(const std::string&) {}

}  // namespace zant::tlane
