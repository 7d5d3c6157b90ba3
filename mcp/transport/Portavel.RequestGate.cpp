// The request gate (local clients only, session id for the tool closure) and the client probe log lines.
#include <cctype>
#include <cstdio>

#include "Portavel.McpHost.h"
#include "rtl/Json.h"

namespace zant::mcp {

namespace {

using mcpkit::TJson;

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// A JSON value as the log shows it: strings without quotes, anything else as JSON text.
std::string ValueText(const TJson& v) { return v.is_string() ? v.get<std::string>() : rtl::JsonToString(v); }

const TJson* ObjectMember(const TJson* obj, const char* key) {
  if (obj == nullptr || !obj->is_object()) return nullptr;
  auto it = obj->find(key);
  return it != obj->end() && it->is_object() ? &*it : nullptr;
}

bool HasMember(const TJson* obj, const char* key) { return obj != nullptr && obj->is_object() && obj->contains(key); }

std::string MemberText(const TJson* obj, const char* key, const std::string& def) {
  if (!HasMember(obj, key)) return def;
  return ValueText((*obj)[key]);
}

std::string NameAndVersion(const TJson* info) {
  return MemberText(info, "name", "?") + "/" + MemberText(info, "version", "?");
}

bool SameTextAscii(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != 0; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return i == a.size() && b[i] == 0;
}

bool IsOctet(const std::string& part) {
  if (part.empty() || part.size() > 3) return false;
  int value = 0;
  for (char c : part) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value <= 255;
}

}  // namespace

void TMcpHost::CheckLocalRequest(const mcpkit::TMcpHttpRequest& ARequest, bool& AAllow, std::string& AError) {
  std::string address = ARequest.RemoteAddress;
  if (address == "0.0.0.0" || address == "::") address.clear();
  if (!address.empty() && IsLoopbackAddress(address)) {
    // Cleared when absent, so a reused worker thread never carries an earlier request's session.
    SetCurrentSessionId(ARequest.HasHeader("Mcp-Session-Id") ? ARequest.Header("Mcp-Session-Id") : std::string());
    return;
  }
  AAllow = false;
  AError = "Forbidden";
  std::string shown = address.empty() ? std::string("<unknown>") : address;
  FLog->Warning("Access denied (not local): " + shown + " " + ARequest.Target);
}

bool TMcpHost::IsLoopbackAddress(const std::string& AAddress) {
  // What the transport gives for nearly every request, without taking the text apart.
  if (AAddress == "127.0.0.1" || AAddress == "::1") return true;
  std::string a = Trim(AAddress);
  for (char& c : a) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (a.empty()) return false;
  if (a.size() >= 2 && a.front() == '[' && a.back() == ']') a = a.substr(1, a.size() - 2);
  if (size_t zone = a.find('%'); zone != std::string::npos) a.resize(zone);
  if (a.rfind("::ffff:", 0) == 0 && a.find('.') != std::string::npos) a = a.substr(7);
  if (a == "::1" || a == "0:0:0:0:0:0:0:1") return true;
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t dot = a.find('.', start);
    parts.push_back(a.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  if (parts.size() != 4 || parts[0] != "127") return false;
  for (auto& p : parts)
    if (!IsOctet(p)) return false;
  return true;
}

std::string TMcpHost::JsonKeyList(const TJson* AValue, const std::string& ADefault) {
  if (AValue == nullptr || !AValue->is_object() || AValue->empty()) return ADefault;
  std::string list;
  for (auto it = AValue->begin(); it != AValue->end(); ++it) {
    if (!list.empty()) list += ",";
    list += it.key();
  }
  return list;
}

std::string TMcpHost::ProcessMessageWithProbe(const std::string& ASessionId, const std::string& AMessage) {
  ProbeClientMessage(ASessionId, AMessage);
  return FInnerProcessMessage ? FInnerProcessMessage(ASessionId, AMessage) : std::string();
}

void TMcpHost::ProbeClientMessage(const std::string& ASessionId, const std::string& AMessage) {
  {
    rtl::TScopedLock lock(FProbeLock);
    auto it = FProbeStates.find(ASessionId);
    if (it == FProbeStates.end()) {
      if (FProbeOrder.size() >= kMaxProbeSessions) {
        FProbeStates.erase(FProbeOrder.front());
        FProbeOrder.pop_front();
      }
      FProbeStates.emplace(ASessionId, TProbeState{});
      FProbeOrder.push_back(ASessionId);
    } else if (it->second.HandshakeDone && it->second.CallDone) {
      return;
    }
  }
  std::string label = ASessionId.empty() ? std::string("stateless") : ASessionId;
  std::string firstLine, callLine;
  try {
    TJson m;
    if (!rtl::JsonTryParse(AMessage, m) || !m.is_object()) return;
    std::string method = MemberText(&m, "method", "");
    if (method.empty()) method = "-";
    bool isCall = SameTextAscii(method, "tools/call");
    const TJson* params = ObjectMember(&m, "params");
    const TJson* meta = params != nullptr ? ObjectMember(params, "_meta") : nullptr;
    if (meta == nullptr) meta = ObjectMember(&m, "_meta");

    std::string protocol = MemberText(params, "protocolVersion", "-");
    const TJson* clientInfo = ObjectMember(params, "clientInfo");
    std::string client = clientInfo != nullptr ? NameAndVersion(clientInfo) : std::string("-");
    const TJson* caps = ObjectMember(params, "capabilities");
    std::string extensions = JsonKeyList(ObjectMember(caps, "extensions"), "none");

    if (protocol == "-" && HasMember(meta, "io.modelcontextprotocol/protocolVersion"))
      protocol = MemberText(meta, "io.modelcontextprotocol/protocolVersion", "-");
    if (const TJson* info = ObjectMember(meta, "io.modelcontextprotocol/clientInfo"); client == "-" && info != nullptr)
      client = NameAndVersion(info);
    if (const TJson* mc = ObjectMember(meta, "io.modelcontextprotocol/clientCapabilities"))
      if (const TJson* ext = ObjectMember(mc, "extensions")) extensions = JsonKeyList(ext, "none");

    std::string metaKeys = JsonKeyList(meta, "none");
    firstLine = "client probe [" + label + "] first message: method=" + method + " protocol=" + protocol +
                " client=" + client + " extensions=" + extensions + " meta=" + metaKeys;
    if (isCall) {
      std::string tool = MemberText(params, "name", "-");
      std::string progress = HasMember(meta, "progressToken") ? "present" : "absent";
      std::string task = HasMember(params, "task") ? "present" : "absent";
      callLine = "client probe [" + label + "] tools/call: tool=" + tool + " progressToken=" + progress +
                 " task=" + task + " meta=" + metaKeys;
    }
  } catch (const std::exception& e) {
    FLog->Debug(std::string("client probe failed: ") + e.what());
    return;
  }
  bool logFirst = false, logCall = false;
  {
    rtl::TScopedLock lock(FProbeLock);
    auto it = FProbeStates.find(ASessionId);
    if (it != FProbeStates.end()) {
      if (!it->second.HandshakeDone) {
        it->second.HandshakeDone = true;
        logFirst = true;
      }
      if (!callLine.empty() && !it->second.CallDone) {
        it->second.CallDone = true;
        logCall = true;
      }
    }
  }
  if (logFirst) FLog->Info(firstLine);
  if (logCall) FLog->Info(callLine);
}

}  // namespace zant::mcp
