// The signing server's client side on this machine: its installation, the rules for the server address, which
// login the client library will use, and the metadata file that tells it server, alias and options.
#pragma once

#include <string>

#include "Zant.Inkseal.Settings.h"

namespace zant::inkseal {

// The Buildhost setup's key below HKEY_LOCAL_MACHINE (64-bit view, read only).
inline constexpr const char* kSealhouseRegistryKey = "Software\\Valdrik Systems\\Zant Sealhouse";

// Each reads one registry value afresh; a missing key or value, or any registry error, gives "" (or false).
bool IsServerClientInstalled();
// The client library's path as the setup registered it (as a native path).
std::string FarquillDllPath();
// "SealhouseConfigCLI.exe" in the registered installation folder; "" without one.
std::string ConfigCliPath();
std::string InstalledClientVersion();

// Trimmed, every trailing "/" removed.
std::string TrimServerUrl(const std::string& AUrl);
// The trimmed address starts with "http://" (any case).
bool IsPlainHttpUrl(const std::string& AUrl);
// https with any host; http only with localhost, 127.0.0.1 or [::1].
bool IsValidServerUrl(const std::string& AUrl);
// The address's path ends with "/api" or "/api/v1" (trailing "/" ignored).
bool HasApiPath(const std::string& AUrl);

enum class TServerLoginKind { slkNone, slkClientCertificate, slkStoredToken, slkEnvironmentToken };
using enum TServerLoginKind;

// Which login the client library will use: the client certificate when that login is chosen (none without a
// thumbprint); otherwise a stored token before the environment's. False only when the credential store cannot
// be read ("Server.ReadFailed"); AError is empty otherwise.
bool ResolveServerLogin(const TInksealSettings& ASettings, TServerLoginKind& AKind, std::string& AError);

// Writes the metadata file for signtool /dmdf into the user's temporary folder: compact UTF-8 JSON with
// "Server", "Certificate", and when given "Description", "TimeoutSeconds" and "ClientCertificate". AMetadataFile
// is its path; the caller deletes it after the run. False with AError ("Server.ReadFailed",
// "Server.MetadataFailed") otherwise, AMetadataFile then empty.
bool WriteFarquillMetadata(const TInksealSettings& ASettings, const std::string& ADescription,
                           std::string& AMetadataFile, std::string& AError);

// The last line of a tool's output that starts with "Farquill:" (any case, after trimming), trimmed; "" for none.
std::string LastFarquillLine(const std::string& AOutput);

// "zant-sealhouse-<32 hexadecimal digits><AExtension>" in the user's temporary folder, a new name each call.
std::string NewSealhouseTempFileName(const std::string& AExtension);

}  // namespace zant::inkseal
