// Lists what the build laid out in the IDE tree; `make run` starts it until the stand-in IDE can run the suite.
#include <filesystem>
#include <iostream>
#include <set>

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::canonical("/proc/self/exe").parent_path();
  std::set<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) names.insert(fs::relative(e.path(), dir).string());
  std::cout << "Built in " << dir.string() << ":\n";
  for (const auto& n : names) std::cout << "  " << n << "\n";
  return 0;
}
