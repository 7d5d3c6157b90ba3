// file_encoding.
#include "Zant.MCP.Tool.FileEncoding.h"

#include "Zant.MCP.Files.Helper.h"
#include "Zant.MCP.Tools.Helper.h"
#include "Zant.OTAHelper.IDEServices.h"
#include "rtl/Files.h"
#include "rtl/MainLoop.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"

namespace zant::mcp {

using rtl::IntfPtr;

namespace {

const char* const kAnsiText = "ANSI (no BOM, not valid UTF-8 - probably cp1252/ISO-8859-1)";

struct TEncodingAnalysis {
  std::string Encoding, Bom, LineEnding;
  int64_t CrLf = 0, Lf = 0, Cr = 0, LineCount = 0, SizeBytes = 0;
};

// Counts the breaks over code units read by AUnit (bytes, or 16-bit units of a UTF-16 file).
template <class F>
void CountBreaks(size_t AFirst, size_t ALast, size_t AStep, F&& AUnit, TEncodingAnalysis& A) {
  for (size_t i = AFirst; i + AStep <= ALast; i += AStep) {
    const uint32_t c = AUnit(i);
    if (c == '\r') {
      if (i + 2 * AStep <= ALast && AUnit(i + AStep) == '\n') {
        ++A.CrLf;
        i += AStep;
      } else {
        ++A.Cr;
      }
    } else if (c == '\n') {
      ++A.Lf;
    }
  }
}

TEncodingAnalysis AnalyzeFileEncoding(const std::string& APath) {
  const std::string bytes = rtl::ReadFileBytes(APath);
  const auto b = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  TEncodingAnalysis a;
  a.SizeBytes = static_cast<int64_t>(bytes.size());
  if (bytes.size() >= 3 && b(0) == 0xEF && b(1) == 0xBB && b(2) == 0xBF) a.Bom = "UTF-8";
  else if (bytes.size() >= 2 && b(0) == 0xFF && b(1) == 0xFE) a.Bom = "UTF-16LE";
  else if (bytes.size() >= 2 && b(0) == 0xFE && b(1) == 0xFF) a.Bom = "UTF-16BE";
  else a.Bom = "none";
  if (a.Bom != "none") {
    a.Encoding = a.Bom;
  } else {
    bool high = false;
    for (char c : bytes) high = high || (static_cast<unsigned char>(c) & 0x80);
    a.Encoding = !high ? "ASCII/ANSI" : rtl::IsValidUtf8(bytes) ? "UTF-8 (no BOM)" : kAnsiText;
  }
  if (a.Bom == "UTF-16LE") CountBreaks(2, bytes.size(), 2, [&](size_t i) { return b(i) | (b(i + 1) << 8); }, a);
  else if (a.Bom == "UTF-16BE") CountBreaks(2, bytes.size(), 2, [&](size_t i) { return (b(i) << 8) | b(i + 1); }, a);
  else CountBreaks(0, bytes.size(), 1, [&](size_t i) { return static_cast<uint32_t>(b(i)); }, a);
  const int kinds = (a.CrLf > 0) + (a.Lf > 0) + (a.Cr > 0);
  a.LineEnding = kinds > 1 ? "mixed" : a.CrLf ? "CRLF" : a.Lf ? "LF" : a.Cr ? "CR" : "none";
  a.LineCount = a.CrLf + a.Lf + a.Cr + (bytes.empty() ? 0 : 1);
  return a;
}

rtl::TJson AnalysisJson(const std::string& APath, const TEncodingAnalysis& A, bool AFixed) {
  return rtl::TJson{{"file", APath},
                    {"encoding", A.Encoding},
                    {"bom", A.Bom},
                    {"lineEnding", A.LineEnding + (AFixed ? " (fixed)" : "")},
                    {"lineEndingCounts", rtl::TJson{{"crlf", A.CrLf}, {"lf", A.Lf}, {"cr", A.Cr}}},
                    {"lineCount", A.LineCount},
                    {"sizeBytes", A.SizeBytes}};
}

IntfPtr<ota::IOTAModule> FindOpenModule(const std::string& APath) {
  IntfPtr<ota::IOTAModuleServices> services = plugin::IDEService<ota::IOTAModuleServices>();
  return services ? services->FindModule(rtl::ExpandFileName(APath)) : nullptr;
}

TMcpToolResult FileEncoding(const std::string&, const std::string&) {
  const std::string arg = GetParamStr("filePath");
  if (arg.empty()) return ToolErrorResult("Error: filePath is required");
  const std::string path = ResolvePathAgainstProject(arg);
  if (std::string refusal = NotRegularFileError(path, "nothing was read or changed."); !refusal.empty())
    return ToolErrorResult(refusal);
  if (!rtl::FileExists(path)) return ToolErrorResult("Error: File not found: " + path);
  const bool fix = GetParamBool("fix", false);
  TEncodingAnalysis analysis;
  try {
    analysis = AnalyzeFileEncoding(path);
  } catch (const std::exception& e) {
    return ToolErrorResult(std::string("Error: cannot read file: ") + e.what());
  }
  const std::string encoding = GetParamStr("encoding");
  const std::string bom = GetParamStr("bom");
  const bool fixApplies = fix && analysis.Lf > 0;
  const bool rewrite = fixApplies || !encoding.empty() || !bom.empty();
  if (rewrite && analysis.Encoding == kAnsiText)
    return ToolErrorResult("Error: " + path +
                           " has no BOM and is not valid UTF-8 (probably cp1252/ISO-8859-1). The tools read such "
                           "files as UTF-8 and cannot convert it - nothing was changed. Convert it in the IDE or an "
                           "editor that knows the codepage.");
  if (rewrite) {
    TEncodingChoice choice;
    try {
      choice = ParseEncodingParams(encoding, bom, path, true);
    } catch (const std::exception& e) {
      return ToolErrorResult(std::string("Error: ") + e.what());
    }
    const bool open = IsFileOpenInIDESync(path);
    if (open) {
      const std::string ext = rtl::LowerCase(rtl::ExtractFileExt(path));
      if (ext == ".groupproj" || ext == ".dproj" || ext == ".dpr" || ext == ".dpk")
        return ToolErrorResult("Error: " + path +
                               " belongs to an open project or project group - rewriting it here would mean closing "
                               "the whole project. Nothing was changed.");
      // Closing a module with unsaved edits by force would throw them away: refuse instead.
      std::string closeError;
      rtl::MainLoop::Send([&] {
        IntfPtr<ota::IOTAModule> module = FindOpenModule(path);
        if (!module) return;
        if (ModuleHasModifiedEditor(module))
          closeError = "Error: " + path +
                       " is open in the IDE with unsaved changes - save them (editor_save_current_file) or discard "
                       "them (editor_reload_file) first. Nothing was changed.";
        else if (!module->CloseModule(true))
          closeError = "Error: the IDE did not close " + path + " - nothing was changed.";
      });
      if (!closeError.empty()) return ToolErrorResult(closeError);
    }
    try {
      std::string text = ReadTextDetectEncoding(path);
      if (fix) text = NormalizeLineBreaks(text);
      WriteTextWithEncoding(path, text, choice);
    } catch (const std::exception& e) {
      return ToolErrorResult(std::string("Error: cannot rewrite file: ") + e.what());
    }
    if (open) {
      rtl::MainLoop::Send([&] {
        if (IntfPtr<ota::IOTAActionServices> actions = plugin::IDEService<ota::IOTAActionServices>())
          actions->OpenFile(path);
      });
    }
    try {
      analysis = AnalyzeFileEncoding(path);
    } catch (const std::exception& e) {
      return ToolErrorResult(std::string("Error: file was rewritten but re-reading it failed: ") + e.what());
    }
  }
  return JsonResult(AnalysisJson(path, analysis, rewrite && fixApplies));
}

}  // namespace

void RegisterFileEncoding(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "file_encoding";
  def.Description =
      "Check file encoding, BOM, and line endings. Returns encoding info (UTF-8, UTF-16LE, UTF-16BE, ASCII/ANSI), "
      "BOM presence, line ending type (CRLF/LF/CR/mixed), and line count. A file without BOM is reported as UTF-8 "
      "only if its bytes decode as UTF-8; otherwise it is reported as ANSI (probably cp1252), and fix/encoding/bom "
      "are refused for it - the tools cannot read it as text. With fix=true, converts LF-only line endings to CRLF "
      "(important for Delphi compiler) - preserving the file's existing encoding. Pass encoding to rewrite the file "
      "in a specific encoding.";
  def.Idempotent = true;
  def.ReturnType = mrtJson;
  def.AddParam("filePath",
               "Full or relative path to the file to check (relative resolves against the active project directory)",
               mptString, true);
  def.AddParam("fix", "If true, convert LF to CRLF and save (default: false)", mptString, false);
  def.AddParam("encoding",
               "If set, rewrite the file in this encoding family (utf-8, utf-8-bom, utf-16le, utf-16be; any other "
               "value is rejected). Without it, the existing encoding is preserved.",
               mptString, false);
  def.AddParam("bom",
               "Byte-order mark: auto (preserve; utf-16 always gets a BOM), true, false. With encoding/bom set, the "
               "file is rewritten accordingly (even without fix).",
               mptString, false);
  def.Func = FileEncoding;
}

}  // namespace zant::mcp
