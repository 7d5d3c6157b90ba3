// headless-ide as `make run` starts it: the host package from beside the program, the "Zant" menu and the
// host's start line in the "Zant" log group, shown on the program's error output.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "HostPackage.h"

namespace hosttest {
namespace {

// A tree of its own (the program, the host beside it, an empty "Plugins/"), so that the build's real satellites
// stay out of the test.
TEST(HeadlessIde, StartsWithTheHostFromBesideItselfAndStopsCleanly) {
  zant::test::TTempDir dir("host-run");
  std::filesystem::copy_file(ZANT_HEADLESS_IDE, dir / "headless-ide");
  std::filesystem::permissions(dir / "headless-ide", std::filesystem::perms::owner_all);
  std::filesystem::create_symlink(ZANT_HOST_PACKAGE, dir / "Zant_Corehub.bpl");
  std::filesystem::create_directory(dir / "Plugins");
  std::filesystem::create_symlink(std::string(ZANT_HOST_FIXTURES) + "/satellites/Zant_TestAlpha.dll",
                                  dir / "Plugins/Zant_TestAlpha.dll");
  const std::string log = dir / "stderr.txt";
  const std::string libs = std::filesystem::path(ZANT_HEADLESS_IDE).parent_path().string();
  // Stops the IDE as soon as the host's start line is out, with a hang guard of its own.
  const std::string command = "sh -c 'LD_LIBRARY_PATH=" + libs + " APPDATA=" + dir.Path() + " " + (dir / "headless-ide") +
                              " 2>" + log + " & pid=$!; i=0; while [ $i -lt 600 ] && ! grep -q \"Plugin loaded\" " +
                              log + "; do sleep 0.05; i=$((i+1)); done; kill -TERM $pid; wait $pid'";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string text = rtl::ReadFileText(log);
  EXPECT_NE(text.find("loaded package " + (dir / "Zant_Corehub.bpl")), std::string::npos) << text;
  EXPECT_NE(text.find("main menu: &File, &Edit, &Search, &View, &Refactor, &Project, &Run, &Component, &Tools, "
                      "&Window, Zant, &Help"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("[Zant] [Info] Zant_Corehub 1.0.0.0 started with 1 plugin(s)"), std::string::npos) << text;
  EXPECT_NE(text.find("[Zant] [Info] Plugin loaded: Zant Test Alpha 1.2.3.4"), std::string::npos) << text;
  EXPECT_NE(text.find("stopped"), std::string::npos) << text;
}

}  // namespace
}  // namespace hosttest
