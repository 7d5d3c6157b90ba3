// Test host for the end-to-end tests: loads Portavel.dll as the MCP plug-in does, registers a few tools and
// resources, serves until its standard input ends, then stops in the plug-in's order.
//   mcp-test-host [--dll PATH] [--port N] [--tools N]
// Prints "LISTENING <port>" on standard output once serving; every log line goes to standard error.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "Zant.MCP.HostContract.h"
#include "rtl/Exception.h"
#include "rtl/Json.h"

using namespace zant::mcp;

namespace {

// Held for each log line and for the LISTENING line, so that output from different threads does
// not get mixed.
std::mutex gOut;

void Log(const char* level, const std::string& text) {
  std::lock_guard g(gOut);
  std::fprintf(stderr, "[%s] %s\n", level, text.c_str());
  std::fflush(stderr);
}

// The library's entry points, nil until Load has filled them. The tools reach the library through
// the global instance when they are called, so it has to stay valid as long as calls can run.
struct TPortavel {
  void* Handle = nullptr;
  TMcpInitProc Init = nullptr;
  TMcpAddToolProc AddTool = nullptr;
  TMcpAddResourceProc AddResource = nullptr;
  TMcpStartServerProc StartServer = nullptr;
  TMcpStopServerProc StopServer = nullptr;
  TMcpBroadcastProc Broadcast = nullptr;
  TMcpClearProc Clear = nullptr;
  TMcpSetInstructionsProc SetInstructions = nullptr;
  TMcpActiveCallsProc ActiveCalls = nullptr;
  TMcpShutdownProc Shutdown = nullptr;
  TMcpSessionProtocolProc SessionProtocol = nullptr;

  // The target field determines T, so the cast follows the field's declared type. dlsym knows only
  // the name: whether the signature matches the export is not checked here and rests on the shared
  // contract header.
  template <class T>
  void Bind(T& proc, const char* name) {
    proc = reinterpret_cast<T>(dlsym(Handle, name));
    if (proc == nullptr) throw rtl::Exception(std::string("Portavel.dll: export \"") + name + "\" not found");
  }
  void Load(const std::string& path) {
    // RTLD_NOW resolves the library's symbols at once, so an unresolved one fails here with a
    // message rather than in the middle of a call. RTLD_LOCAL keeps its symbols from serving
    // libraries loaded later.
    Handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (Handle == nullptr) throw rtl::Exception(std::string("Could not load Portavel.dll (") + dlerror() + ")");
    Bind(Init, "McpInit");
    Bind(AddTool, "McpAddTool");
    Bind(AddResource, "McpAddResource");
    Bind(StartServer, "McpStartServer");
    Bind(StopServer, "McpStopServer");
    Bind(Broadcast, "McpBroadcast");
    Bind(Clear, "McpClear");
    Bind(SetInstructions, "McpSetInstructions");
    Bind(ActiveCalls, "McpActiveCalls");
    Bind(Shutdown, "McpShutdown");
    Bind(SessionProtocol, "McpSessionProtocol");
  }
} gDll;

// Gives the tools an object in every case: text that does not parse, or parses to something else
// such as [1], becomes {}, and the readers fall back to their defaults.
rtl::TJson Args(const std::string& text) {
  rtl::TJson args;
  if (!rtl::JsonTryParse(text, args) || !args.is_object()) args = rtl::TJson::object();
  return args;
}

TMcpToolDef Tool(const std::string& name, TMcpReturnType type, TMcpToolFunc func, std::vector<TMcpParamDef> params = {}) {
  TMcpToolDef d;
  d.Name = name;
  d.Description = "Test tool " + name;
  d.ReturnType = type;
  d.Func = std::move(func);
  d.Params = std::move(params);
  return d;
}

TMcpParamDef Param(const std::string& name, TMcpParamType type, bool required, std::vector<std::string> enums = {}) {
  TMcpParamDef p;
  p.Name = name;
  p.Description = "the " + name;
  p.ParamType = type;
  p.Required = required;
  p.EnumValues = std::move(enums);
  return p;
}

// The total includes the twelve fixed tools. With 450 the fillers run from filler_0012 to
// filler_0449, 438 of them; with a total of twelve or less there are none, but the fixed tools are
// still registered.
void RegisterTools(int total) {
  std::vector<TMcpToolDef> tools;
  // The function reads only "text"; "mode" adds an optional parameter with a fixed set of values
  // to the tool's declaration.
  tools.push_back(Tool("echo", mrtString, [](const std::string& a, const std::string&) {
    return TMcpToolResult(rtl::JsonGetStr(Args(a), "text"));
  }, {Param("text", mptString, true), Param("mode", mptString, false, {"plain", "loud"})}));
  // Hands the argument text back unparsed, so the answer shows the arguments exactly as they
  // arrived at the tool.
  tools.push_back(Tool("json_echo", mrtJson, [](const std::string& a, const std::string&) {
    return TMcpToolResult(a);
  }, {Param("value", mptJson, false)}));
  tools.push_back(Tool("noop", mrtString, [](const std::string&, const std::string&) { return TMcpToolResult("ok"); }));
  // Reports its failure through the result's IsError flag, in contrast to "raise" below, which
  // lets an exception leave the function.
  tools.push_back(Tool("fail", mrtString, [](const std::string&, const std::string&) {
    TMcpToolResult r("Error: deliberate failure");
    r.IsError = true;
    return r;
  }));
  tools.push_back(Tool("fail_json", mrtJson, [](const std::string&, const std::string&) {
    TMcpToolResult r(R"({"error":"deliberate JSON failure"})");
    r.IsError = true;
    return r;
  }));
  // The return type has to be spelled out: a lambda that only throws would be deduced as returning
  // void and would not fit TMcpToolFunc.
  tools.push_back(Tool("raise", mrtString, [](const std::string&, const std::string&) -> TMcpToolResult {
    throw rtl::EInvalidOperation("deliberate exception");
  }));
  // Declared as JSON but answers with plain text, which puts the handling of an invalid result on
  // the caller's side.
  tools.push_back(Tool("bad_json", mrtJson, [](const std::string&, const std::string&) {
    return TMcpToolResult("this is not JSON");
  }));
  tools.push_back(Tool("content_list", mrtJson, [](const std::string&, const std::string&) {
    return TMcpToolResult(R"([{"type":"text","text":"first"},{"type":"text","text":"second"}])");
  }));
  // A large answer in the writer's compact form, and the same as indented text, which the host writes compact.
  const auto bigAnswer = [](const std::string& a, bool indented) {
    const int64_t count = rtl::JsonGetInt(Args(a), "items", 1000);
    // Created as an array explicitly, so that a count of 0 yields [] and not null.
    rtl::TJson items = rtl::TJson::array();
    // The file names repeat after 97 items: item 97 is again run/JvUnit0.pas. The text carries
    // quotes, a tab and a two-byte UTF-8 character, so each item needs escaping and contains
    // non-ASCII bytes.
    for (int64_t i = 0; i < count; ++i)
      items.push_back({{"i", i}, {"file", "run/JvUnit" + std::to_string(i % 97) + ".pas"},
                       {"text", "inherited Create(AOwner); // \"J\xC3\xB6rg\"\t" + std::to_string(i)}});
    return TMcpToolResult(rtl::JsonToString(rtl::TJson{{"items", std::move(items)}, {"count", count}}, indented));
  };
  // The helper is captured by value because the tool function is called long after RegisterTools
  // has returned.
  tools.push_back(Tool("big_json", mrtJson, [bigAnswer](const std::string& a, const std::string&) {
    return bigAnswer(a, false);
  }, {Param("items", mptInteger, false)}));
  tools.push_back(Tool("big_json_indented", mrtJson, [bigAnswer](const std::string& a, const std::string&) {
    return bigAnswer(a, true);
  }, {Param("items", mptInteger, false)}));
  tools.push_back(Tool("session_info", mrtJson, [](const std::string&, const std::string& sid) {
    rtl::TJson r = {{"session", sid}, {"protocol", gDll.SessionProtocol(sid)}};
    return TMcpToolResult(rtl::JsonToString(r));
  }));
  tools.push_back(Tool("notify", mrtString, [](const std::string& a, const std::string&) {
    std::string uri = rtl::JsonGetStr(Args(a), "uri");
    // Calls back into the library while the library is running this tool, so Broadcast must be
    // usable from within a call.
    gDll.Broadcast("notifications/resources/updated", rtl::JsonToString(rtl::TJson{{"uri", uri}}));
    return TMcpToolResult("sent");
  }, {Param("uri", mptString, true)}));
  // Starts at the number of tools already in the list, which makes the index in a filler's name
  // its position in the registration order.
  for (int i = static_cast<int>(tools.size()); i < total; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "filler_%04d", i);
    tools.push_back(Tool(name, mrtString, [](const std::string&, const std::string&) { return TMcpToolResult("filler"); }));
  }
  for (auto& t : tools) gDll.AddTool(t);
}

// A 1x1 transparent PNG.
const char* kPngBase64 =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=";
const char* kReadme = "# Test host\r\n\r\nServes a few tools and resources.";

void RegisterResources() {
  TMcpResourceDef readme;
  readme.Name = "readme";
  readme.URI = "zant://test/readme";
  readme.Description = "A text resource";
  readme.MimeType = "text/markdown";
  readme.Title = "Test read-me";
  // The length in bytes without the terminating zero, taken from the constant itself so that it
  // follows any change to the text.
  readme.Size = static_cast<int64_t>(std::string(kReadme).size());
  readme.Loader = [](const std::string&) { return TMcpResourceResult(kReadme); };
  gDll.AddResource(readme);

  TMcpResourceDef logo;
  logo.Name = "logo";
  logo.URI = "zant://test/logo.png";
  logo.Description = "A blob resource";
  logo.MimeType = "image/png";
  logo.Loader = [](const std::string&) {
    TMcpResourceResult r(kPngBase64);
    // Marks the text as a blob: what the loader returns is the Base64 form, not the raw image
    // bytes.
    r.Kind = mrkBlob;
    return r;
  };
  gDll.AddResource(logo);

  TMcpResourceDef item;
  item.Name = "item";
  item.URITemplate = "zant://test/item/{id}";
  item.Description = "A template resource";
  item.MimeType = "application/json";
  item.Loader = [](const std::string& uri) {
    std::string id = uri.substr(uri.rfind('/') + 1);
    if (id == "missing") return TMcpResourceResult::FromError(-32002, "Item not found: " + id);
    return TMcpResourceResult(rtl::JsonToString(rtl::TJson{{"id", id}}));
  };
  gDll.AddResource(item);
}

int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port at bind; getsockname then tells which one it was. If
  // either call fails the function returns 0.
  a.sin_port = 0;
  socklen_t len = sizeof a;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  // Closed before returning, because the server has to bind this very port itself.
  close(fd);
  return port;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dll = PORTAVEL_DLL;
  int port = 0;
  int tools = 450;
  // Options are read in pairs. A last option without a value is ignored, and an unknown one is
  // skipped together with its value.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string k = argv[i];
    if (k == "--dll") dll = argv[i + 1];
    else if (k == "--port") port = std::atoi(argv[i + 1]);
    else if (k == "--tools") tools = std::atoi(argv[i + 1]);
  }
  try {
    gDll.Load(dll);
    TMcpLogSinks sinks;
    sinks.Debug = [](const std::string& t) { Log("Debug", t); };
    sinks.Info = [](const std::string& t) { Log("Info", t); };
    sinks.Warning = [](const std::string& t) { Log("Warning", t); };
    sinks.Error = [](const std::string& t) { Log("Error", t); };
    // The exit codes tell the stages apart: 2 when the library refuses the initialization, 3 when
    // no server could be started, 1 for an exception, 0 after a regular stop.
    if (!gDll.Init(sinks, McpContractVersion)) return 2;
    gDll.Clear();
    RegisterTools(tools);
    RegisterResources();
    gDll.SetInstructions("Test host: call echo, read zant://test/readme.");
    bool started = false;
    bool fixed = port != 0;
    // A free port found here may be taken before the server binds it; a few tries settle that.
    for (int attempt = 0; attempt < (fixed ? 1 : 5) && !started; ++attempt) {
      // A port given on the command line is tried once and never replaced; otherwise each attempt
      // asks for a new one, and the port that worked is the one announced.
      int p = fixed ? port : FreePort();
      started = gDll.StartServer(p, "/mcp");
      if (started) port = p;
    }
    if (!started) return 3;
    {
      std::lock_guard g(gOut);
      std::printf("LISTENING %d\n", port);
      // Standard output is buffered when it goes to a pipe, so without the flush a waiting test
      // would not see the line.
      std::fflush(stdout);
    }
    std::string line;
    // Keeps the main thread here while the library serves. The end of input or a line "quit" ends
    // the wait; other lines are discarded.
    while (std::getline(std::cin, line) && line != "quit") {
    }
    // The server is stopped first, so that the tools and resources are not cleared while it is
    // still serving.
    gDll.StopServer();
    gDll.Clear();
    gDll.Shutdown();
    // As the plug-in does: unload only once no call runs inside the library.
    for (int i = 0; i < 2000 && gDll.ActiveCalls() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The wait above lasts up to 2000 times 5 ms, about ten seconds. If a call is still running
    // then, the library stays loaded until the process ends, since unmapping it would pull the
    // code from under that call. ActiveCalls must therefore still answer after Shutdown.
    if (gDll.ActiveCalls() == 0) dlclose(gDll.Handle);
    Log("Info", "test host stopped");
    return 0;
  } catch (const std::exception& e) {
    Log("Error", e.what());
    return 1;
  }
}
