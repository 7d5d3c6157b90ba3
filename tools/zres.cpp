// zres: compiles a module's resource list into the C++ source of its zant_rsrc section.
#include <iostream>
#include <string>

#include "ResourceList.h"
#include "rtl/Exception.h"
#include "rtl/Files.h"

int main(int argc, char** argv) {
  std::string list, output, depfile;
  bool usable = true;
  for (int i = 1; i < argc && usable; ++i) {
    std::string arg = argv[i];
    // An -o or -d without a value falls through to the last branch, since the list may not start
    // with a dash. A second list ends there too.
    if (arg == "-o" && i + 1 < argc) output = argv[++i];
    else if (arg == "-d" && i + 1 < argc) depfile = argv[++i];
    else if (list.empty() && !arg.empty() && arg[0] != '-') list = arg;
    else usable = false;
  }
  if (!usable || list.empty() || output.empty()) {
    std::cerr << "usage: zres <resource list> -o <output.cpp> [-d <output.d>]\n";
    return 2;
  }
  try {
    auto compiled = zant::zres::CompileResourceList(list);
    // Reached only after the list has compiled, so a bad list leaves an earlier output as it was.
    // The depfile follows, naming this output as the target.
    rtl::WriteFileAtomic(output,
                         zant::zres::GenerateResourceSource(win::BuildResourceBlob(compiled.Items), list));
    if (!depfile.empty()) rtl::WriteFileAtomic(depfile, zant::zres::GenerateDepfile(output, compiled.Inputs));
  } catch (const std::exception& e) {
    std::cerr << "zres: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
