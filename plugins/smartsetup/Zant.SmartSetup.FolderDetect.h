// Finding the Smart Setup folder in the IDE's library search path, where Smart Setup puts the paths of the
// products it built.
#pragma once

#include <string>

namespace zant::smartsetup {

// The IDE's "Search Path" of the platform's library key below its base registry key; empty when any step is
// missing.
std::string ReadLibrarySearchPath(const std::string& APlatform);
// The folder in front of the first "\Products\" of a search-path entry (any letter case, macro entries
// skipped) that holds tms.exe, as a native path; empty when no entry qualifies.
std::string DetectSmartSetupFolder(const std::string& APlatform);

}  // namespace zant::smartsetup
