// The resource compiler's library: a module's resource list turned into the blob of its zant_rsrc section.
#pragma once

#include <string>
#include <vector>

#include "win/Resources.h"

namespace zant::zres {

// A resource list is a JSON object beside the module's CMakeLists.txt; paths in it are relative to its folder.
//   {
//     "version": {                       version information (RT_VERSION, name 1)
//       "fileVersion": "1.2.3.4",        fixed file information; left out: the block has none
//       "productVersion": "1.2.3.4",     default: fileVersion
//       "fileType": "dll",               "dll" (default) or "app"
//       "translations": [                one StringFileInfo table each, listed in this order in
//         {"language": "0407", "codePage": "04E4",          \VarFileInfo\Translation (hex text or number)
//          "strings": {"ProductName": "...", "FileVersion": "..."}}
//       ]
//     },
//     "rcdata": {"ZANTPLUGINICON": "icon.png"},   named RCDATA resources from files, bytes as they are
//     "germanTexts": "de.txt"            KEY=text lines (UTF-8) → RCDATA "DE." + KEY in upper case;
//                                        or a list of such files, read in order (a key only once in all)
//   }
// German text files: one KEY=text per line; blank lines and lines starting with "#" are skipped; the key is
// trimmed, the text is everything after the first "=" up to the line end (a CR before the LF is dropped) and
// "\n" in it stays as the two characters. Stored as UTF-16LE without BOM or terminator.
struct TCompiledResources {
  std::vector<win::TResourceItem> Items;
  std::vector<std::string> Inputs;  // every file read, the list first (for the build's dependency file)
};

// Raises rtl::Exception with the file and the place ("de.txt:4: ...") on a bad list, a missing file, a
// malformed version, a bad text line or a duplicate name.
TCompiledResources CompileResourceList(const std::string& listFile);
std::vector<win::TResourceItem> ParseGermanTexts(const std::string& text, const std::string& fileName);

// The C++ source that places blob in the zant_rsrc section of the module it is compiled into.
std::string GenerateResourceSource(const std::string& blob, const std::string& listFile);
// A Makefile-style dependency line for Ninja: output depends on inputs.
std::string GenerateDepfile(const std::string& output, const std::vector<std::string>& inputs);

}  // namespace zant::zres
