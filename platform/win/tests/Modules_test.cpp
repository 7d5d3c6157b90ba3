// Module loading, export probing without running code, and module names.
#include "win/Modules.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <filesystem>

#include "TestSupport.h"

namespace {

// Exercises module loading with two test libraries, whose paths come from macros. Probing reads
// exports from the file, while LoadLibrary runs the library's code and hands out a handle that
// each successful load must balance with one FreeLibrary. The tests share one process and its
// loaded modules, so a reference left behind by one would show in another. Failures leave a code
// in GetLastError, and SysErrorMessage can add details for the latest one.
const std::string kPlugin = ZANT_TEST_PLUGIN;
const std::string kSupport = ZANT_TEST_SUPPORT;

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

TEST(Modules, ProbeAnswersFromTheFileWithoutRunningIt) {
  wintest::TTempDir markers;
  wintest::TEnvironmentScope env;
  // Set before anything is loaded, because the libraries' constructors leave their marker files in
  // this folder.
  env.Set("ZANT_TEST_MARKER_DIR", markers.Path());

  EXPECT_TRUE(win::ProbeExport(kPlugin, "InitPlugin"));
  EXPECT_TRUE(win::ProbeExport(kPlugin, "Shutdown"));
  // The support library defines InitPlugin, but keeps it hidden: nothing could bind to it.
  EXPECT_FALSE(win::ProbeExport(kSupport, "InitPlugin"));
  EXPECT_EQ(win::GetLastError(), win::ERROR_PROC_NOT_FOUND);
  EXPECT_TRUE(win::ProbeExport(kSupport, "SupportVersion"));
  // One letter longer than the real export PluginInstance, so a comparison that stops at the
  // shorter name would be caught.
  EXPECT_FALSE(win::ProbeExport(kPlugin, "PluginInstanceX"));

  // Missing markers show that no constructor ran. That proves something only if markers work at
  // all, which the load below confirms.
  EXPECT_FALSE(Exists(markers / "Zant_TestPlugin.loaded"));
  EXPECT_FALSE(Exists(markers / "Zant_TestSupport.loaded"));

  // The markers do work: loading runs the constructor.
  win::HMODULE module = win::LoadLibrary(kSupport);
  ASSERT_NE(module, nullptr) << win::SysErrorMessage(win::GetLastError());
  EXPECT_TRUE(Exists(markers / "Zant_TestSupport.loaded"));
  EXPECT_TRUE(win::FreeLibrary(module));
}

TEST(Modules, ProbeOfFilesThatAreNoModule) {
  wintest::TTempDir dir;
  // The text begins with MZ, the signature of Windows executables, yet is refused: only an ELF
  // object counts as a module here.
  rtl::WriteFileAtomic(dir / "notes.dll", "MZ this is not an ELF object");
  EXPECT_FALSE(win::ProbeExport(dir / "notes.dll", "InitPlugin"));
  EXPECT_EQ(win::GetLastError(), win::ERROR_BAD_EXE_FORMAT);
  EXPECT_FALSE(win::ProbeExport(dir / "missing.dll", "InitPlugin"));
  EXPECT_EQ(win::GetLastError(), win::ERROR_FILE_NOT_FOUND);
  // The message names the file, so details of the last failure are kept beside its code.
  EXPECT_NE(win::SysErrorMessage(win::ERROR_FILE_NOT_FOUND).find("missing.dll"), std::string::npos);
}

TEST(Modules, LoadResolveAndFree) {
  win::HMODULE module = win::LoadLibrary(kPlugin);
  ASSERT_NE(module, nullptr) << win::SysErrorMessage(win::GetLastError());
  EXPECT_EQ(win::GetModuleFileName(module), kPlugin);

  using TInstance = win::HMODULE (*)();
  // GetProcAddress knows nothing of the signature; the cast must match the real function, which
  // takes nothing and returns a handle.
  auto instance = reinterpret_cast<TInstance>(win::GetProcAddress(module, "PluginInstance"));
  ASSERT_NE(instance, nullptr);
  // The module's own view of itself is the handle LoadLibrary gave.
  EXPECT_EQ(instance(), module);
  EXPECT_NE(win::GetProcAddress(module, "InitPlugin"), nullptr);
  EXPECT_EQ(win::GetProcAddress(module, "NoSuchExport"), nullptr);
  EXPECT_EQ(win::GetLastError(), win::ERROR_PROC_NOT_FOUND);

  // A second load is the same module.
  win::HMODULE again = win::LoadLibrary(kPlugin);
  EXPECT_EQ(again, module);
  // Two loads gave the same handle but two references, hence two frees.
  EXPECT_TRUE(win::FreeLibrary(again));
  EXPECT_TRUE(win::FreeLibrary(module));
}

TEST(Modules, HiddenSymbolsAreNotFound) {
  win::HMODULE module = win::LoadLibrary(kSupport);
  ASSERT_NE(module, nullptr);
  // Same answer as ProbeExport gives for this library: a symbol that is defined but hidden can't
  // be looked up.
  EXPECT_EQ(win::GetProcAddress(module, "InitPlugin"), nullptr);
  EXPECT_NE(win::GetProcAddress(module, "SupportVersion"), nullptr);
  win::FreeLibrary(module);
}

TEST(Modules, LoadFailureKeepsTheLoaderText) {
  wintest::TTempDir dir;
  std::string missing = dir / "Velmora.dll";
  EXPECT_EQ(win::LoadLibrary(missing), nullptr);
  EXPECT_EQ(win::GetLastError(), win::ERROR_MOD_NOT_FOUND);
  EXPECT_NE(win::SysErrorMessage(win::ERROR_MOD_NOT_FOUND).find("Velmora.dll"), std::string::npos);

  // This file exists, so the failure lies in its content and the code differs from that of a
  // missing one.
  rtl::WriteFileAtomic(dir / "broken.dll", std::string(64, 'x'));
  EXPECT_EQ(win::LoadLibrary(dir / "broken.dll"), nullptr);
  EXPECT_EQ(win::GetLastError(), win::ERROR_BAD_EXE_FORMAT);

  // Another code than the last error gets the system's own text.
  EXPECT_EQ(win::SysErrorMessage(win::ERROR_MOD_NOT_FOUND), "The specified module could not be found.");
  // A code without a known text gives an empty string rather than an invented message.
  EXPECT_EQ(win::SysErrorMessage(0xDEADu), "");
}

TEST(Modules, NamesOfTheCallingModuleAndOfBadHandles) {
  char self[4096];
  // The call returns the length and writes no terminating zero, so the strings below are built
  // from n.
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  EXPECT_EQ(win::GetModuleFileName(win::HInstance()), std::string(self, static_cast<size_t>(n)));
  EXPECT_EQ(win::GetModuleFileName(nullptr), std::string(self, static_cast<size_t>(n)));

  // The address of a local variable is a valid pointer that lies in no module. The name query and
  // the free both reject it, each with its own code.
  int local = 0;
  EXPECT_EQ(win::GetModuleFileName(reinterpret_cast<win::HMODULE>(&local)), "");
  EXPECT_EQ(win::GetLastError(), win::ERROR_MOD_NOT_FOUND);
  EXPECT_FALSE(win::FreeLibrary(reinterpret_cast<win::HMODULE>(&local)));
  EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_HANDLE);
}

}  // namespace

TEST(Modules, HandleByPathOrNameWithoutAReference) {
  // Holds only if every earlier test in this process has freed the plugin.
  EXPECT_EQ(win::GetModuleHandle(kPlugin), nullptr);
  EXPECT_EQ(win::GetLastError(), win::ERROR_MOD_NOT_FOUND);
  win::HMODULE module = win::LoadLibrary(kPlugin);
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(win::GetModuleHandle(kPlugin), module);
  const std::string name = std::filesystem::path(kPlugin).filename().string();
  std::string upper = name;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(win::GetModuleHandle(upper), module);  // a bare name, in any letter case
  // The "/./" spells the same file differently, so paths can't be compared as plain text.
  EXPECT_EQ(win::GetModuleHandle(std::filesystem::path(kPlugin).parent_path().string() + "/./" + name), module);
  // An empty name stands for the program itself, as a null handle does.
  EXPECT_EQ(win::GetModuleFileName(win::GetModuleHandle("")), win::GetModuleFileName(nullptr));
  // One free undoes the one load. Had any lookup above added a reference, the module would still
  // be found on the next line.
  EXPECT_TRUE(win::FreeLibrary(module));
  EXPECT_EQ(win::GetModuleHandle(kPlugin), nullptr);  // no reference was taken
}

TEST(Modules, AReferenceTakenByGetModuleHandleExAndAPinThatOutlastsEveryFree) {
  // Copies of the support library: a pinned module stays for the rest of this process, the original must not.
  wintest::TTempDir dir;
  const std::string counted = dir / "Counted.dll", pinned = dir / "Pinned.dll";
  // Each copy is a file of its own, so the loader counts its references apart from kSupport.
  std::filesystem::copy_file(kSupport, counted);
  std::filesystem::copy_file(kSupport, pinned);

  win::HMODULE module = win::LoadLibrary(counted);
  ASSERT_NE(module, nullptr);
  win::HMODULE again = nullptr;
  // With flags 0 the call adds a reference: the count goes from 1 to 2, the first free leaves 1
  // and the second unloads the module.
  ASSERT_TRUE(win::GetModuleHandleEx(0, counted.c_str(), &again));
  EXPECT_EQ(again, module);
  EXPECT_TRUE(win::FreeLibrary(module));
  EXPECT_EQ(win::GetModuleHandle(counted), module) << "the second reference keeps it";
  EXPECT_TRUE(win::FreeLibrary(again));
  EXPECT_EQ(win::GetModuleHandle(counted), nullptr);

  module = win::LoadLibrary(pinned);
  ASSERT_NE(module, nullptr);
  // Any address inside the module will serve for the lookup below; an exported function is one
  // that is easy to get.
  const void* code = reinterpret_cast<const void*>(win::GetProcAddress(module, "SupportVersion"));
  ASSERT_NE(code, nullptr);
  win::HMODULE self = nullptr;
  // With the address flag, the second argument is a place in memory and not a name.
  ASSERT_TRUE(win::GetModuleHandleEx(win::GET_MODULE_HANDLE_EX_FLAG_PIN | win::GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                     code, &self));
  EXPECT_EQ(self, module);
  EXPECT_TRUE(win::FreeLibrary(module));
  EXPECT_EQ(win::GetModuleHandle(pinned), module) << "pinned: loaded until the process ends";

  int local = 0;
  EXPECT_FALSE(win::GetModuleHandleEx(win::GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, &local, &self));
  EXPECT_EQ(win::GetLastError(), win::ERROR_MOD_NOT_FOUND);
  // self held the pinned module until now, so null proves that a failed call resets the result.
  EXPECT_EQ(self, nullptr);
  EXPECT_FALSE(win::GetModuleHandleEx(0, (dir / "Missing.dll").c_str(), &self));
  EXPECT_EQ(win::GetLastError(), win::ERROR_MOD_NOT_FOUND);
  // Pinning and leaving the count unchanged exclude each other. The counted copy is already
  // unloaded, so getting this code instead of ERROR_MOD_NOT_FOUND shows that flags are checked
  // before the name.
  EXPECT_FALSE(win::GetModuleHandleEx(win::GET_MODULE_HANDLE_EX_FLAG_PIN | win::GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                      counted.c_str(), &self));
  EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_PARAMETER);
}
