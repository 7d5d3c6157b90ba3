// A headless IDE with a copy of the Demo project open, the editor tools registered into a registry of the test's
// own, and calls that run a tool as the call path does (arguments installed, exceptions turned into errors).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Zant.MCP.IdeLock.h"
#include "Zant.MCP.Main.Intf.h"
#include "Zant.MCP.Server.h"
#include "Zant.MCP.ToolRegistry.h"
#include "Zant.MCP.Tools.Helper.h"
#include "Zant.MCP.Tools.Registration.h"
#include "ZantTest.h"
#include "ide/TestIde.h"
#include "rtl/Files.h"
#include "rtl/Json.h"
#include "toolsapi/ToolsAPI.h"

namespace zant::mcp::test {

// The plug-in's main object with a server that is never started, for the tools that ask the server.
class TServerOnlyMain : public rtl::TInterfacedObject<IMain> {
 public:
  TMCPServer* GetServer() override { return &FServer; }
  std::vector<TBuildMessage> GetBuildMessages() override { return {}; }
  std::string GetBuildLog() override { return {}; }
  void ClearBuildData() override {}
  void Shutdown() override {}
  void NotifyResourceUpdated(const std::string&) override {}

 private:
  TMCPServer FServer;
};

class TToolFixture : public ::testing::Test {
 protected:
  TToolFixture() {
    std::filesystem::copy(ZANT_MCP_TOOLS_FIXTURES "/Demo", Dir.Path() + "/Demo", std::filesystem::copy_options::recursive);
    RegisterAllTools(Registry);
    Ide.Ide().MainForm()->SetBounds(0, 0, 1200, 800);
    Ide.Ide().MainForm()->Show();
    EXPECT_TRUE(Actions()->OpenProject(Path("Demo.dproj"), true));
  }

  std::string Path(const std::string& AName) const { return Dir.Path() + "/Demo/" + AName; }

  // Runs the tool as the call path does: arguments installed for the readers, exceptions become errors.
  TMcpToolResult Call(const std::string& ATool, const rtl::TJson& AArgs = rtl::TJson::object(),
                      const std::string& ASession = "session-1") {
    TMCPToolDef* def = Registry.Find(ATool);
    EXPECT_NE(def, nullptr) << ATool;
    if (!def) return {};
    const std::string args = rtl::JsonToString(AArgs);
    SetCallArgs(args);
    TMcpToolResult r;
    try {
      r = def->Func(args, ASession);
    } catch (const EIdeBusy& e) {
      r = TMcpToolResult(e.Message());
      r.IsError = true;
    } catch (const std::exception& e) {
      const std::string text = std::string("Error: ") + e.what();
      r = def->ReturnType == mrtJson ? ToolErrorResult(text) : TMcpToolResult(text);
      r.IsError = true;
    }
    ClearCallArgs();
    return r;
  }

  rtl::IntfPtr<ota::IOTAActionServices> Actions() const {
    rtl::IntfPtr<ota::IOTAActionServices> s;
    rtl::Supports(ota::BorlandIDEServices, s);
    return s;
  }
  rtl::IntfPtr<ota::IOTAModuleServices> Modules() const {
    rtl::IntfPtr<ota::IOTAModuleServices> s;
    rtl::Supports(ota::BorlandIDEServices, s);
    return s;
  }
  rtl::IntfPtr<ota::IOTAModule> Module(const std::string& AName) const { return Modules()->FindModule(Path(AName)); }
  rtl::IntfPtr<ota::IOTASourceEditor> Source(const std::string& AName) const {
    rtl::IntfPtr<ota::IOTAModule> m = Module(AName);
    for (int i = 0; m && i < m->GetModuleFileCount(); ++i)
      if (auto s = m->GetModuleFileEditor(i).As<ota::IOTASourceEditor>()) return s;
    return nullptr;
  }
  // Opens a unit and returns its source editor.
  rtl::IntfPtr<ota::IOTASourceEditor> Open(const std::string& AName) {
    EXPECT_TRUE(Actions()->OpenFile(Path(AName)));
    return Source(AName);
  }
  // Types into the buffer at a byte offset, as the user would.
  static void Type(const rtl::IntfPtr<ota::IOTASourceEditor>& AEditor, int APos, const std::string& AText) {
    rtl::IntfPtr<ota::IOTAEditWriter> w = AEditor->CreateUndoableWriter();
    w->CopyTo(APos);
    w->Insert(AText.c_str());
  }
  static std::string Text(const rtl::IntfPtr<ota::IOTASourceEditor>& AEditor) {
    rtl::IntfPtr<ota::IOTAEditorContent> c = AEditor.As<ota::IOTAEditorContent>();
    return c ? c->GetContent() : std::string();
  }
  static rtl::TJson Json(const TMcpToolResult& AResult) { return rtl::JsonParse(AResult.Text); }

  zant::test::TTempDir Dir{"mcp-tools"};
  ide::TestIde Ide;
  TToolRegistry Registry;
};

}  // namespace zant::mcp::test
