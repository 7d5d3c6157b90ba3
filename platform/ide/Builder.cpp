// The scriptable builder, the compile progress dialog and the compile services.
#include "ide/Builder.h"

#include <elf.h>
#include <link.h>

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "ide/CodeEditor.h"
#include "ide/Guarded.h"
#include "ide/ScriptJson.h"
#include "ide/Ide.h"
#include "ide/Projects.h"
#include "rtl/Exception.h"
#include "rtl/Files.h"
#include "rtl/Format.h"
#include "rtl/Json.h"
#include "rtl/MainLoop.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "win/Resources.h"
#include "win/VersionInfo.h"

namespace ide {
namespace {

using detail::Guarded;
using detail::Log;

// Picks the language of the build messages. Without an IDE instance they are English; "de" as well
// as longer tags such as "de-DE" select German.
bool German() { return TIde::Instance() && rtl::StartsText("de", TIde::Instance()->UILanguage()); }

const char* KindWord(ota::TOTAMessageKind kind) {
  const bool de = German();
  switch (kind) {
    case ota::otamkHint: return de ? "Hinweis" : "Hint";
    case ota::otamkWarn: return de ? "Warnung" : "Warning";
    case ota::otamkError: return de ? "Fehler" : "Error";
    case ota::otamkFatal: return de ? "Fataler Fehler" : "Fatal Error";
    case ota::otamkInfo: return "Info";
  }
  // Reached only by a value outside the listed kinds, which then reads as an error.
  return "Error";
}

// Names the compiler shown in the messages. For C++ the platform becomes a suffix: Win64 gives
// "bcc64", Win64x gives "bcc64x", and Win32 is the exception with "bcc32c". For Delphi the table
// decides, with exact case, and an unlisted platform falls back to "dcc32".
std::string ToolName(const TProjectFile& file, const std::string& platform) {
  if (file.IsCpp()) {
    if (platform == "Win32") return "bcc32c";
    return "bcc" + rtl::LowerCase(platform == "Win64" ? "64" : platform == "Win64x" ? "64x" : platform);
  }
  static const std::pair<const char*, const char*> kTools[] = {
      {"Win32", "dcc32"},          {"Win64", "dcc64"},       {"Win64x", "dcc64"},         {"WinARM64EC", "dccarm64ec"},
      {"OSX64", "dccosx64"},       {"OSXARM64", "dccosxarm64"}, {"iOSDevice64", "dcciosarm64"},
      {"iOSSimARM64", "dcciossimarm64"}, {"Android", "dccaarm"}, {"Android64", "dccaarm64"}, {"Linux64", "dcclinux64"}};
  for (auto& [p, tool] : kTools)
    if (platform == p) return tool;
  return "dcc32";
}

// Windows does not let a build replace or delete a module that is loaded; the stand-in keeps that rule.
bool IsLoadedModule(const std::string& path) {
  // Compares canonical paths, so links and relative parts do not hide a match. weakly_canonical
  // also accepts a path that does not exist, hence the separate test for the file.
  std::error_code ec;
  std::filesystem::path wanted = std::filesystem::weakly_canonical(path, ec);
  if (ec || !rtl::FileExists(path)) return false;
  struct TSearch {
    std::filesystem::path Wanted;
    bool Found = false;
  } search{wanted};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) -> int {
        auto* s = static_cast<TSearch*>(data);
        // Entries without a name, such as the main program with glibc, cannot be compared and are
        // passed over.
        if (!info->dlpi_name || !*info->dlpi_name) return 0;
        std::error_code e;
        // The error-code overload keeps file system errors from being thrown through the C
        // function that runs this callback. The error is looked at after the comparison, when e
        // has been set.
        if (std::filesystem::weakly_canonical(info->dlpi_name, e) == s->Wanted && !e) s->Found = true;
        // A nonzero result ends the iteration, so the search stops at the first match.
        return s->Found ? 1 : 0;
      },
      &search);
  return search.Found;
}

// Formats as hours:minutes:seconds.tenths, cutting off the rest. For example 3723456 ms are 37234
// tenths and give "01:02:03.4". Hours do not wrap at 24.
std::string ElapsedText(rtl::Clock::Duration d) {
  int64_t tenths = std::chrono::duration_cast<std::chrono::milliseconds>(d).count() / 100;
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%lld", static_cast<long long>(tenths / 36000),
                static_cast<long long>(tenths / 600 % 60), static_cast<long long>(tenths / 10 % 60),
                static_cast<long long>(tenths % 10));
  return text;
}

// The build value of a property for the run's configuration and platform.
std::string BuildValue(const TProjectFile& file, const std::string& key, const std::string& platform,
                       const std::string& name) {
  // The key is a configuration's key, not its display name; callers get it from ConfigByName or
  // use RootKey. Trimming lets the callers compare or convert the value directly.
  return rtl::Trim(file.Evaluate(file.BuildChain(key, platform), name));
}

// An output module as the stand-in's modules are: an ELF file whose resource section carries the version
// information the project's VerInfo_* values describe, so that readers of version resources find it.
std::string ModuleWithVersion(const TProjectFile& file, const std::string& key, const std::string& platform) {
  auto part = [&](const char* name) {
    return static_cast<win::DWORD>(std::clamp(rtl::StrToIntDef(BuildValue(file, key, platform, name), 0), 0, 0xFFFF));
  };
  win::VS_FIXEDFILEINFO fixed;
  fixed.dwFileVersionMS = part("VerInfo_MajorVer") << 16 | part("VerInfo_MinorVer");
  fixed.dwFileVersionLS = part("VerInfo_Release") << 16 | part("VerInfo_Build");
  // The product version follows the file version unless a ProductVersion entry that can be parsed
  // replaces it below.
  fixed.dwProductVersionMS = fixed.dwFileVersionMS;
  fixed.dwProductVersionLS = fixed.dwFileVersionLS;
  fixed.dwFileType = file.OutputExtension() == ".exe" ? win::VFT_APP : win::VFT_DLL;
  const auto locale = static_cast<win::WORD>(rtl::StrToIntDef(BuildValue(file, key, platform, "VerInfo_Locale"), 1033));
  win::TVersionStringTable table{locale, 1200, {}};
  for (auto& entry : rtl::SplitString(BuildValue(file, key, platform, "VerInfo_Keys"), ";")) {
    size_t eq = entry.find('=');
    // Entries have the form Name=Value. Those without "=" or with a blank name are dropped. The
    // split is at the first "=", so a value may itself contain one; only the name is trimmed.
    if (eq == std::string::npos || rtl::Trim(entry.substr(0, eq)).empty()) continue;
    table.Strings.emplace_back(rtl::Trim(entry.substr(0, eq)), entry.substr(eq + 1));
    if (table.Strings.back().first == "ProductVersion") {
      win::DWORD ms = 0, ls = 0;
      if (win::ParseVersionNumber(rtl::Trim(table.Strings.back().second), ms, ls)) {
        fixed.dwProductVersionMS = ms;
        fixed.dwProductVersionLS = ls;
      }
    }
  }
  win::TVersionInfoData data;
  data.Fixed = fixed;
  data.Tables.push_back(table);
  // Must name the same locale and code page as the table above, because readers of version
  // resources use this pair to find the string table.
  data.Translations.emplace_back(locale, win::WORD(1200));
  std::string blob = win::BuildResourceBlob(
      {win::TResourceItem{win::RT_VERSION.Id, win::VS_VERSION_INFO, "", win::BuildVersionInfoBlock(data)}});
  // ELF header, the resource section, the section names, then the three section headers.
  const std::string names = std::string("\0zant_rsrc\0.shstrtab\0", 21);
  const size_t dataOffset = sizeof(Elf64_Ehdr), namesOffset = dataOffset + blob.size();
  // Rounds up to a multiple of 8, the alignment of 64-bit section headers. With a blob of 100
  // bytes the names end at 64 + 100 + 21 = 185 and the headers start at 192.
  const size_t headersOffset = (namesOffset + names.size() + 7) / 8 * 8;
  Elf64_Ehdr header{};
  std::memcpy(header.e_ident, ELFMAG, SELFMAG);
  header.e_ident[EI_CLASS] = ELFCLASS64;
  header.e_ident[EI_DATA] = ELFDATA2LSB;
  header.e_ident[EI_VERSION] = EV_CURRENT;
  header.e_type = ET_DYN;
  header.e_machine = EM_X86_64;
  header.e_version = EV_CURRENT;
  header.e_shoff = headersOffset;
  header.e_ehsize = sizeof(Elf64_Ehdr);
  header.e_shentsize = sizeof(Elf64_Shdr);
  // Counts the null section that ELF requires at index 0; sections[0] stays zeroed for it. Index 2
  // below is the section holding the names.
  header.e_shnum = 3;
  header.e_shstrndx = 2;
  Elf64_Shdr sections[3]{};
  // Offsets into names: the leading zero is at 0, "zant_rsrc" starts at 1 and ".shstrtab" at 11.
  // Renaming a section means changing these numbers and the length 21 with it.
  sections[1].sh_name = 1;
  sections[1].sh_type = SHT_PROGBITS;
  sections[1].sh_offset = dataOffset;
  sections[1].sh_size = blob.size();
  sections[1].sh_addralign = 1;
  sections[2].sh_name = 11;
  sections[2].sh_type = SHT_STRTAB;
  sections[2].sh_offset = namesOffset;
  sections[2].sh_size = names.size();
  sections[2].sh_addralign = 1;
  std::string out(reinterpret_cast<const char*>(&header), sizeof header);
  out += blob;
  out += names;
  // Fills the gap left by the rounding, so that the section headers really begin at the offset
  // stored in e_shoff.
  out.resize(headersOffset, '\0');
  out.append(reinterpret_cast<const char*>(sections), sizeof sections);
  return out;
}

// The IDE's own build-number increment: the node that switches it on gets the next build number.
void AutoIncrementBuild(TProject& project, const std::string& key, const std::string& platform) {
  TProjectFile& file = project.File();
  if (!rtl::SameText(BuildValue(file, key, platform, "VerInfo_AutoIncVersion"), "true")) return;
  std::string node;
  // No break here: when several nodes of the chain set the switch themselves, the last one is
  // taken.
  for (auto& n : file.BuildChain(key, platform))
    if (file.HasOwn(n, "VerInfo_AutoIncVersion")) node = n;
  if (node.empty()) return;
  // Starts from the evaluated number, which may come from another node, but stores the result in
  // the node found above. An absent number counts as 0, so the first increment gives 1.
  const int build = rtl::StrToIntDef(BuildValue(file, key, platform, "VerInfo_Build"), 0) + 1;
  file.SetOwn(node, "VerInfo_Build", std::to_string(build));
  if (file.HasOwn(node, "VerInfo_Keys")) {
    auto part = [&](const char* name) { return std::to_string(rtl::StrToIntDef(BuildValue(file, key, platform, name), 0)); };
    const std::string version =
        part("VerInfo_MajorVer") + "." + part("VerInfo_MinorVer") + "." + part("VerInfo_Release") + "." + std::to_string(build);
    std::string keys;
    for (auto& entry : rtl::SplitString(file.Own(node, "VerInfo_Keys"), ";")) {
      // Without "=" the find gives npos and the whole entry is the name, so a bare "FileVersion"
      // gets its value too.
      std::string name = rtl::Trim(entry.substr(0, entry.find('=')));
      keys += (keys.empty() ? "" : ";") + (rtl::SameText(name, "FileVersion") ? name + "=" + version : entry);
    }
    file.SetOwn(node, "VerInfo_Keys", keys);
  }
  project.Changed();
}

// Holds its own copy of the script message, so it stays valid after the run that reported it is
// gone.
class TCompilerMessage : public rtl::TInterfacedObject<ota::IOTACompilerMessage> {
 public:
  TCompilerMessage(const TScriptMessage& m, std::string tool, std::string fullFile)
      : FMessage(m), FTool(std::move(tool)), FFullFile(std::move(fullFile)) {}
  int GetColumnNumber() override { return FMessage.Column; }
  std::string GetFileName() override { return FFullFile; }
  int GetLineNumber() override { return FMessage.Line; }
  // Builds a line like "[dcc32 Error] Unit1.pas(12): text". It shows the file as the script spells
  // it, whereas GetFileName gives the resolved path. Without a line number the parentheses go,
  // without a file the whole place goes.
  std::string GetLineText() override {
    std::string place;
    if (!FMessage.File.empty())
      place = FMessage.File + (FMessage.Line > 0 ? "(" + std::to_string(FMessage.Line) + ")" : "") + ": ";
    return "[" + FTool + " " + KindWord(FMessage.Kind) + "] " + place + FMessage.Text;
  }
  void ShowHelp() override {}
  ota::TOTAMessageKind GetKind() override { return FMessage.Kind; }
  std::string GetToolName() override { return FTool; }
  std::string GetMessageText() override { return FMessage.Text; }

 private:
  TScriptMessage FMessage;
  std::string FTool, FFullFile;
};

// Reference-counted, so a client may still hold it after the builder is gone. The builder's
// destructor clears both pointers, and each method checks FBuilder before using either.
class TCompileServicesObj : public rtl::TInterfacedObject<ota::IOTACompileServices> {
 public:
  TCompileServicesObj(TBuilder* builder, TProjectManager* manager) : FBuilder(builder), FManager(manager) {}
  int AddNotifier(const rtl::IntfPtr<ota::IOTACompileNotifier>& notifier) override {
    return FBuilder ? FBuilder->AddNotifier(notifier) : -1;
  }
  void RemoveNotifier(int index) override {
    if (FBuilder) FBuilder->RemoveNotifier(index);
  }
  ota::TOTACompileResult CompileProjects(const std::vector<rtl::IntfPtr<ota::IOTAProject>>& projects,
                                         ota::TOTACompileMode mode, bool wait, bool clearMessages) override {
    if (!FBuilder) return ota::crOTAFailed;
    std::vector<TProject*> own;
    bool all = true;
    for (auto& intf : projects) {
      TProject* found = nullptr;
      for (TProject* p : FManager->OpenProjects())
        if (static_cast<ota::IOTAProject*>(p) == intf.get()) found = p;
      if (found) own.push_back(found);
      else all = false;
    }
    // Projects that are not open here do not stop the others from compiling, but they make the
    // overall result a failure.
    ota::TOTACompileResult result = FBuilder->Compile(own, mode, wait, clearMessages);
    return all ? result : ota::crOTAFailed;
  }
  TBuilder* FBuilder;
  TProjectManager* FManager;
};

// Ignores case. The where text is the path within the script, so an unknown kind is reported as,
// say, compiles[0].messages[2].kind.
ota::TOTAMessageKind KindOf(const std::string& text, const std::string& where) {
  static const std::pair<const char*, ota::TOTAMessageKind> kKinds[] = {
      {"error", ota::otamkError}, {"fatal", ota::otamkFatal}, {"warning", ota::otamkWarn},
      {"hint", ota::otamkHint},   {"info", ota::otamkInfo}};
  for (auto& [name, kind] : kKinds)
    if (rtl::SameText(text, name)) return kind;
  throw rtl::EConvertError(where + ": unknown kind \"" + text + "\"");
}

using detail::Member;

}  // namespace

// ---- the script ------------------------------------------------------------------------------------------

TBuildScript TBuildScript::Parse(std::string_view json, const std::string& baseDir) {
  rtl::TJson root = rtl::JsonParse(json);
  if (!root.is_object()) throw rtl::EConvertError("a build script is a JSON object");
  TBuildScript script;
  auto compiles = root.find("compiles");
  // A script without compiles is valid and empty; NextCompile then supplies a default compile.
  if (compiles == root.end()) return script;
  if (!compiles->is_array()) throw rtl::EConvertError("compiles is not an array");
  for (size_t i = 0; i < compiles->size(); ++i) {
    const rtl::TJson& c = (*compiles)[i];
    const std::string where = "compiles[" + std::to_string(i) + "]";
    if (!c.is_object()) throw rtl::EConvertError(where + " is not an object");
    TScriptedCompile compile;
    // Success stays unset unless the script states it. The difference matters in RunEffects, which
    // otherwise derives the outcome from the number of errors.
    if (c.contains("success")) compile.Success = Member<bool>(c, "success", where, true);
    compile.DurationMs = Member<int64_t>(c, "durationMs", where, 0);
    if (compile.DurationMs < 0) throw rtl::EConvertError(where + ".durationMs is negative");
    std::string from = Member<std::string>(c, "outputFrom", where, "");
    if (!from.empty()) compile.OutputFrom = IdeFullPath(baseDir, from);
    for (auto& u : Member<std::vector<std::string>>(c, "units", where, {})) compile.Units.push_back(u);
    auto messages = c.find("messages");
    if (messages != c.end()) {
      if (!messages->is_array()) throw rtl::EConvertError(where + ".messages is not an array");
      for (size_t j = 0; j < messages->size(); ++j) {
        const rtl::TJson& m = (*messages)[j];
        const std::string mw = where + ".messages[" + std::to_string(j) + "]";
        if (!m.is_object()) throw rtl::EConvertError(mw + " is not an object");
        TScriptMessage message;
        message.Kind = KindOf(Member<std::string>(m, "kind", mw, "error"), mw + ".kind");
        message.File = Member<std::string>(m, "file", mw, "");
        message.Line = Member<int>(m, "line", mw, 0);
        message.Column = Member<int>(m, "column", mw, 0);
        message.Text = Member<std::string>(m, "text", mw, "");
        compile.Messages.push_back(std::move(message));
      }
    }
    script.Compiles.push_back(std::move(compile));
  }
  return script;
}

// ---- the progress dialog ---------------------------------------------------------------------------------

TProgressForm::TProgressForm(vcl::TComponent* owner) : vcl::TForm(owner) {
  SetName("ProgressForm");
  SetBorderStyle(vcl::bsDialog);
  SetBounds(0, 0, 360, 200);
  // The form is both owner and parent of each label: as owner it frees them, as parent it displays
  // them.
  auto label = [this](const char* name, int top) {
    auto* l = new vcl::TLabel(this);
    l->SetName(name);
    l->SetParent(this);
    l->SetBounds(12, top, 320, 18);
    return l;
  };
  FProject = label("ProjectLabel", 12);
  FStatus = label("StatusLabel", 36);
  FHints = label("HintsLabel", 60);
  FWarnings = label("WarningsLabel", 84);
  FErrors = label("ErrorsLabel", 108);
  FOK = new vcl::TButton(this);
  FOK->SetName("OKButton");
  FOK->SetParent(this);
  FOK->SetCaption("OK");
  // Clicking the button ends ShowModal in CompileOne without a handler of its own.
  FOK->SetModalResult(vcl::mrOk);
  FOK->SetDefault(true);
  FOK->SetBounds(140, 140, 80, 26);
}

void TProgressForm::Start(const std::string& projectName, bool clean) {
  SetCaption(clean ? "Clean" : "Compiling");
  FProject->SetCaption("Project: " + projectName);
  FStatus->SetCaption(clean ? "Cleaning..." : "Compiling...");
  FHints->SetCaption("Hints: 0");
  FWarnings->SetCaption("Warnings: 0");
  FErrors->SetCaption("Errors: 0");
  // Hidden until Finish, so during the compile the button cannot end the dialog; a dialog closed
  // earlier in some other way counts as a cancel.
  FOK->SetVisible(false);
}

// The counts are those gathered by RunEffects, which therefore has to run first.
void TProgressForm::Finish(bool succeeded, int hints, int warnings, int errors) {
  SetCaption(succeeded ? "Compiled" : "Failed");
  FStatus->SetCaption(succeeded ? "Done: Compiled." : "Done: There are errors.");
  FHints->SetCaption("Hints: " + std::to_string(hints));
  FWarnings->SetCaption("Warnings: " + std::to_string(warnings));
  FErrors->SetCaption("Errors: " + std::to_string(errors));
  FOK->SetVisible(true);
}

// ---- the builder -----------------------------------------------------------------------------------------

struct TBuilder::TRun {
  // The state of one compile, shared between CompileOne and the callbacks it queues. The project
  // is a plain pointer, kept alive by the list in Compile.
  TProject* Project = nullptr;
  ota::TOTACompileMode Mode = ota::cmOTAMake;
  bool Wait = false;
  TScriptedCompile Script;
  // Not empty when the project's script could not be read. The run then skips the scripted delay
  // and ends with this text as a fatal message.
  std::string ScriptError;
  std::string Tool, Config, Platform, Target;
  rtl::Clock::SteadyTime Start;
  // Null when no progress dialog is shown, and again once CompileOne takes the dialog down.
  TProgressForm* Form = nullptr;
  // Nonzero only while the timer is pending, which tells CompileOne whether there is one to kill.
  rtl::UINT_PTR Timer = 0;
  // Done means the run has ended, whether by RunEffects or by Cancel; Ok says how. The wait loop
  // and the finish callback look at Done.
  bool Done = false;
  bool Ok = false;
  int Hints = 0, Warnings = 0, Errors = 0;
};

TBuilder::TBuilder(TProjectManager& manager) : FManager(manager) {
  FServices = static_cast<ota::IOTACompileServices*>(new TCompileServicesObj(this, &manager));
}

TBuilder::~TBuilder() {
  // Goes back over the same interface that the constructor stored, so that the cast down to the
  // class starts from the right base.
  auto* services = static_cast<TCompileServicesObj*>(static_cast<ota::IOTACompileServices*>(FServices.get()));
  services->FBuilder = nullptr;
  services->FManager = nullptr;
}

// Scripts are keyed by the full path in lower case. Resetting the count makes the new script start
// with its first compile, and dropping the last compile keeps CurrentMessages from returning
// messages of the old script.
void TBuilder::SetScript(const std::string& projectFile, TBuildScript script) {
  FScripts[rtl::LowerCase(rtl::ExpandFileName(projectFile))] = std::move(script);
  FCompileCounts.erase(rtl::LowerCase(rtl::ExpandFileName(projectFile)));
  FLastCompiles.erase(rtl::LowerCase(rtl::ExpandFileName(projectFile)));
}

void TBuilder::ClearScripts() {
  FScripts.clear();
  FCompileCounts.clear();
  FLastCompiles.clear();
}

// Indexes are not reused after a removal, so an outdated index cannot remove somebody else's
// notifier. Null is refused with -1.
int TBuilder::AddNotifier(const rtl::IntfPtr<ota::IOTACompileNotifier>& notifier) {
  if (!notifier) return -1;
  int index = FNextNotifier++;
  FNotifiers[index] = notifier;
  return index;
}

// An unknown index, including the -1 from a refused notifier, removes nothing.
void TBuilder::RemoveNotifier(int index) { FNotifiers.erase(index); }

// Calls f for a snapshot of the notifiers, each call inside Guarded. One that is removed during
// the round is still called and stays alive through the copy; one that is added waits for the next
// round.
template <class F>
void TBuilder::EachNotifier(const char* what, F&& f) {
  auto notifiers = FNotifiers;  // a notifier may remove itself
  for (auto& [index, n] : notifiers) Guarded(what, [&] { f(*n); });
}

TBuildScript TBuilder::ScriptFor(TProject& project, std::string& scriptError) const {
  // FileName is looked up without expanding it, so a script given to SetScript is found only if
  // the project's name is already the full path.
  auto it = FScripts.find(rtl::LowerCase(project.FileName()));
  if (it != FScripts.end()) return it->second;
  const std::string file = rtl::CombinePath(project.File().Dir(), project.File().Name() + ".build.json");
  // No file means no script, which is not an error. The file is read anew on each call, so changes
  // to it take effect with the next compile.
  if (!rtl::FileExists(file)) return {};
  try {
    return TBuildScript::Parse(detail::ReadFileText(file), project.File().Dir());
  } catch (const std::exception& e) {
    // The problem is returned as text instead of being raised, so that the compile can report it
    // as a fatal message.
    scriptError = "build script " + file + ": " + e.what();
    return {};
  }
}

TScriptedCompile TBuilder::NextCompile(TProject& project, std::string& scriptError) {
  const TBuildScript script = ScriptFor(project, scriptError);
  if (!scriptError.empty()) return {};
  // Each compile moves one entry on, and the last entry repeats: with two entries the indexes are
  // 0, 1, 1, 1. The count also advances for an empty script, but not when the script could not be
  // read.
  size_t index = FCompileCounts[rtl::LowerCase(project.FileName())]++;
  if (script.Compiles.empty()) return {};
  return script.Compiles[std::min(index, script.Compiles.size() - 1)];
}

namespace {

// Stands for the text in FLastCompiles, so a later change is noticed without keeping the whole
// source.
size_t TextHash(const std::string& path) { return std::hash<std::string>()(SourceText(path)); }

}  // namespace

// Remembers the messages of a compile with hashes of the sources they apply to: the main source
// and the .pas items. Other files get no hash, so CurrentMessages does not match them with this
// compile. Earlier hashes are cleared so that removed units do not linger.
void TBuilder::RecordCompile(TProject& project, const TScriptedCompile& compile) {
  TCompiled& compiled = FLastCompiles[rtl::LowerCase(project.FileName())];
  compiled.Messages = compile.Messages;
  compiled.Sources.clear();
  const std::string main = project.File().MainSource();
  if (!main.empty()) compiled.Sources[rtl::LowerCase(main)] = TextHash(main);
  for (const TProjectItem& item : project.File().Items())
    if (rtl::SameText(rtl::ExtractFileExt(item.Path), ".pas"))
      compiled.Sources[rtl::LowerCase(item.Path)] = TextHash(item.Path);
}

// Gives the messages that fit the file as it is now. If its text is the same as at the last
// compile, those are that compile's messages. After a change they are what the next compile would
// report, looked up without using up the entry.
std::vector<TScriptMessage> TBuilder::CurrentMessages(TProject& project, const std::string& fileName) {
  const std::string key = rtl::LowerCase(project.FileName());
  if (auto last = FLastCompiles.find(key); last != FLastCompiles.end()) {
    auto source = last->second.Sources.find(rtl::LowerCase(fileName));
    if (source != last->second.Sources.end() && source->second == TextHash(fileName)) return last->second.Messages;
  }
  std::string scriptError;
  const TBuildScript script = ScriptFor(project, scriptError);
  if (!scriptError.empty()) Log(scriptError);
  if (script.Compiles.empty()) return {};
  auto count = FCompileCounts.find(key);
  // The stored count is already the index of the next compile: after one compile it is 1, so
  // Compiles[1] is shown, or the last entry if there are fewer.
  const size_t index = count == FCompileCounts.end() ? 0 : count->second;
  return script.Compiles[std::min(index, script.Compiles.size() - 1)].Messages;
}

ota::TOTACompileResult TBuilder::Compile(const std::vector<TProject*>& projects, ota::TOTACompileMode mode, bool wait,
                                         bool clearMessages) {
  assert(rtl::MainLoop::IsMainThread());
  // CompileOne keeps handling messages while it waits, so a menu command or a notifier can get
  // here again during a compile.
  if (FCompiling) {
    Log("a compile is running already; the new one does not start");
    return ota::crOTAFailed;
  }
  FCompiling = true;
  // Clears the flag on every way out, exceptions included; otherwise no further compile would ever
  // start.
  struct TReset {
    bool& Flag;
    ~TReset() { Flag = false; }
  } reset{FCompiling};
  // Counted references keep the projects alive even if one is closed while messages are handled or
  // by a notifier.
  std::vector<rtl::IntfPtr<TProject>> keep(projects.begin(), projects.end());
  TIde& ide = FManager.Ide();
  if (clearMessages)
    if (rtl::IntfPtr<ota::IOTAMessageServices> messages = ide.MessageServices())
      messages->ClearMessageGroup(messages->GetGroup("Build"));
  // Runs before the first notification and before the sources are hashed. A failed save is logged
  // and does not stop the compile.
  if (FAutoSave) {
    try {
      FManager.SaveAll();
    } catch (const std::exception& e) {
      Log(std::string("saving before the compile failed: ") + e.what());
    }
  }
  EachNotifier("ProjectGroupCompileStarted", [&](ota::IOTACompileNotifier& n) { n.ProjectGroupCompileStarted(mode); });
  bool all = true;
  for (auto& project : keep) {
    rtl::IntfPtr<ota::IOTAProject> intf = static_cast<ota::IOTAProject*>(project.get());
    // A project that was closed meanwhile or is vetoed gets neither a started nor a finished
    // notification, and makes the group fail.
    if (project->Closed() || !ide.NotifyBeforeCompile(intf)) {
      all = false;
      continue;
    }
    EachNotifier("ProjectCompileStarted", [&](ota::IOTACompileNotifier& n) { n.ProjectCompileStarted(intf, mode); });
    bool ok = false;
    // An exception becomes a failed result, so that each ProjectCompileStarted is followed by its
    // ProjectCompileFinished and the next project still gets its turn.
    try {
      ok = CompileOne(*project, mode, wait);
    } catch (const std::exception& e) {
      Log("the compile of " + project->FileName() + " raised: " + e.what());
    }
    const ota::TOTACompileResult result = ok ? ota::crOTASucceeded : ota::crOTAFailed;
    EachNotifier("ProjectCompileFinished", [&](ota::IOTACompileNotifier& n) { n.ProjectCompileFinished(intf, result); });
    ide.NotifyAfterCompile(intf, ok);
    all = all && ok;
  }
  // Compiling an empty list is a failure, not a success with nothing to do.
  const ota::TOTACompileResult result = all && !keep.empty() ? ota::crOTASucceeded : ota::crOTAFailed;
  EachNotifier("ProjectGroupCompileFinished",
               [&](ota::IOTACompileNotifier& n) { n.ProjectGroupCompileFinished(result); });
  return result;
}

// Prepares the run, queues its end on the main loop and then waits, in the modal dialog or in a
// message loop of its own. The effects happen in the queued callback; if it never ran by the time
// the waiting ends, the run counts as cancelled.
bool TBuilder::CompileOne(TProject& project, ota::TOTACompileMode mode, bool wait) {
  // Shared because the queued callbacks hold the run as well and may be destroyed later than this
  // call returns.
  auto run = std::make_shared<TRun>();
  run->Project = &project;
  run->Mode = mode;
  run->Wait = wait;
  TProjectFile& file = project.File();
  run->Config = file.ActiveConfigName();
  run->Platform = file.ActivePlatform();
  run->Tool = ToolName(file, run->Platform);
  run->Target = project.TargetFile();
  // A clean takes no entry from the script and leaves build number and recorded messages alone.
  const bool clean = mode == ota::cmOTAClean;
  if (!clean) {
    run->Script = NextCompile(project, run->ScriptError);
    // A compile that could not read its script says nothing about the sources.
    if (run->ScriptError.empty()) RecordCompile(project, run->Script);
    else FLastCompiles.erase(rtl::LowerCase(project.FileName()));
    std::optional<TConfigDef> config = file.ConfigByName(run->Config);
    // Comes before the output is written, so the version information that RunEffects puts into the
    // module already has the new number. An unknown configuration falls back to the root node.
    AutoIncrementBuild(project, config ? config->Key : file.RootKey(), run->Platform);
  }
  rtl::IntfPtr<ota::IOTAMessageServices> messages = FManager.Ide().MessageServices();
  const bool de = German();
  const std::string what = rtl::ExtractFileName(project.FileName()) + " (" + run->Config + ", " + run->Platform + ")";
  if (messages) {
    if (!clean) messages->AddTitleMessage(de ? "Projektabhängigkeiten werden überprüft..." : "Checking project dependencies...");
    std::string verb = clean ? (de ? "Bereinigen von " : "Cleaning ")
                             : mode == ota::cmOTABuild ? (de ? "Erzeugen von " : "Building ")
                                                       : (de ? "Compilieren von " : "Compiling ");
    messages->AddTitleMessage(verb + what);
    if (!clean)
      messages->AddTitleMessage(run->Tool + (de ? " Befehlszeile für \"" : " command line for \"") +
                                rtl::ExtractFileName(file.MainSource()) + "\"");
  }
  run->Start = rtl::Clock::Steady();
  // The end of the run, called from the main loop. The check of Done keeps the effects from
  // happening twice.
  auto finish = [this, run] {
    if (run->Done) return;
    RunEffects(*run);
    if (!run->Form) return;
    run->Form->Finish(run->Ok, run->Hints, run->Warnings, run->Errors);
    // A successful run closes its own dialog unless the caller asked to wait. After a failure the
    // dialog stays until it is confirmed, so the counts can be read.
    if (run->Ok && !run->Wait) run->Form->SetModalResult(vcl::mrOk);
    else vcl::TDialogDriver::Notify(*run->Form);  // the dialog now waits for its OK
  };
  // Even a run without a delay is posted rather than finished here: the dialog must be in
  // ShowModal before finish sets its modal result. The run's address marks the queued call so that
  // it can be removed again.
  auto schedule = [&] {
    if (clean || run->Script.DurationMs <= 0 || !run->ScriptError.empty()) {
      rtl::MainLoop::Post(finish, run.get());
      return;
    }
    // The script's duration is a 64-bit number and the timer takes 32 bits; longer delays are cut
    // to the maximum instead of wrapping to a short one.
    run->Timer = rtl::SetTimer(nullptr, 0, static_cast<uint32_t>(std::min<int64_t>(run->Script.DurationMs, UINT32_MAX)),
                               [run, finish](rtl::HWND, rtl::UINT, rtl::UINT_PTR id, uint32_t) {
                                 // The timer would fire again and again, so it is stopped at its
                                 // first call. Clearing the field tells CompileOne that there is
                                 // nothing left to kill.
                                 rtl::KillTimer(nullptr, id);
                                 run->Timer = 0;
                                 finish();
                               });
  };
  if (FShowProgress) {
    run->Form = vcl::CreateForm<TProgressForm>(vcl::Application);
    run->Form->Start(rtl::ExtractFileName(project.FileName()), clean);
    // Only after the form exists and has been started, as finish works on run->Form.
    schedule();
    try {
      run->Form->ShowModal();
    } catch (...) {
      run->Form->Free();
      run->Form = nullptr;
      throw;
    }
  } else {
    schedule();
    while (!run->Done && !vcl::Application->Terminated()) vcl::Application->HandleMessage();
  }
  // A dialog closed before the compile ended, or an IDE that is closing, cancels it.
  if (run->Timer) rtl::KillTimer(nullptr, run->Timer);
  // Timer and queued call both have to be gone before the project and the dialog are given up,
  // since a late finish would use them.
  rtl::MainLoop::RemoveQueued(run.get());
  TProgressForm* form = run->Form;
  run->Form = nullptr;
  // Judged only now that nothing can complete the run any more, so a run is either finished or
  // cancelled, never both.
  if (!run->Done) Cancel(*run);
  if (form) form->Free();
  return run->Ok;
}

// A cancelled compile writes nothing and says so: neither its output nor its messages, which it never got to.
void TBuilder::Cancel(TRun& run) {
  // The script entry and the build number were used up when the run was prepared, and a cancel
  // does not give them back.
  run.Ok = false;
  run.Done = true;
  Log("the compile of " + run.Project->FileName() + " was cancelled");
  if (rtl::IntfPtr<ota::IOTAMessageServices> messages = FManager.Ide().MessageServices()) {
    const bool de = German();
    messages->AddTitleMessage(de ? "Abgebrochen" : "Cancelled");
    messages->AddTitleMessage((de ? "Verstrichene Zeit: " : "Elapsed time: ") + ElapsedText(rtl::Clock::Steady() - run.Start));
  }
}

// Carries out the run: deletes files for a clean, otherwise reports the scripted messages and
// writes the output and, if switched on, the map file. Exceptions end as a fatal message, so Done
// is set and the waiting in CompileOne ends.
void TBuilder::RunEffects(TRun& run) {
  TProject& project = *run.Project;
  TProjectFile& file = project.File();
  rtl::IntfPtr<ota::IOTAMessageServices> messages = FManager.Ide().MessageServices();
  // Counts first and forwards second, so the totals are right even without message services. The
  // file is resolved against the project's directory; an empty one stays empty.
  auto report = [&](const TScriptMessage& m) {
    switch (m.Kind) {
      case ota::otamkHint: ++run.Hints; break;
      case ota::otamkWarn: ++run.Warnings; break;
      case ota::otamkError:
      case ota::otamkFatal: ++run.Errors; break;
      case ota::otamkInfo: break;
    }
    std::string full = m.File.empty() ? std::string() : IdeFullPath(file.Dir(), m.File);
    if (messages) messages->AddCustomMessage(new TCompilerMessage(m, run.Tool, full));
  };
  auto fatal = [&](const std::string& text) { report(TScriptMessage{ota::otamkFatal, "", 0, 0, text}); };
  bool ok = true;
  try {
    if (run.Mode == ota::cmOTAClean) {
      // Files that are not there are skipped, so cleaning twice succeeds. A file that cannot be
      // deleted fails the clean, but the other one is still tried.
      for (const std::string& f : {run.Target, rtl::ChangeFileExt(run.Target, ".map")}) {
        if (!rtl::FileExists(f)) continue;
        // The loaded check comes first because Linux would let a loaded file be deleted.
        if (IsLoadedModule(f) || !rtl::DeleteFile(f)) {
          report(TScriptMessage{ota::otamkError, "", 0, 0, "Could not delete \"" + f + "\": the file is in use"});
          ok = false;
        }
      }
    } else if (!run.ScriptError.empty()) {
      fatal(run.ScriptError);
      ok = false;
    } else {
      // All messages have to be reported before the next line, which uses the error count. A
      // stated success wins over it: with one error and no stated result the compile fails, with
      // success true it passes.
      for (auto& m : run.Script.Messages) report(m);
      ok = run.Script.Success ? *run.Script.Success : run.Errors == 0;
      // Only a compile that would succeed tries to write, so a failed one does not add this error
      // to its own.
      if (ok && IsLoadedModule(run.Target)) {
        fatal("F2039 Could not create output file '" + run.Target + "'");
        ok = false;
      }
      if (ok) {
        std::optional<TConfigDef> config = file.ConfigByName(run.Config);
        const std::string key = config ? config->Key : file.RootKey();
        std::string bytes;
        // The output comes from the first source that applies: the file the script names, a module
        // with version information if the project includes it, or else one line of text.
        if (!run.Script.OutputFrom.empty()) bytes = rtl::ReadFileBytes(run.Script.OutputFrom);
        else if (rtl::SameText(BuildValue(file, key, run.Platform, "VerInfo_IncludeVerInfo"), "true"))
          bytes = ModuleWithVersion(file, key, run.Platform);
        else
          bytes = "Headless build of " + rtl::ExtractFileName(project.FileName()) + " (" + run.Config + ", " +
                  run.Platform + ")\n";
        // The output directory may not exist yet, and the write below needs it.
        rtl::ForceDirectories(rtl::ExtractFileDir(run.Target));
        rtl::WriteFileAtomic(run.Target, bytes);
        // The two project types keep this setting differently: C++ as true or false, Delphi as a
        // number where anything above 0 asks for a map file.
        const bool map = file.IsCpp()
                             ? rtl::SameText(rtl::Trim(file.Evaluate(file.BuildChain(key, run.Platform), "ILINK_GenerateMapFile")), "true")
                             : rtl::StrToIntDef(rtl::Trim(file.Evaluate(file.BuildChain(key, run.Platform), "DCC_MapFile")), 0) > 0;
        if (map) {
          // The units named by the script are used as they are. Without them the list is made from
          // the project: Unit1.pas gives "Unit1", Delphi projects start with the two system units,
          // and the project's own name comes last.
          std::vector<std::string> units = run.Script.Units;
          if (units.empty()) {
            if (!file.IsCpp()) units = {"System", "SysInit"};
            for (auto& item : file.Items())
              if (rtl::SameText(rtl::ExtractFileExt(item.Path), file.IsCpp() ? ".cpp" : ".pas"))
                units.push_back(rtl::ChangeFileExt(rtl::ExtractFileName(item.Path), ""));
            units.push_back(file.Name());
          }
          std::string text = "\r\n Start         Length     Name                   Class\r\n"
                             " 0001:00401000 00010000H .text                   CODE\r\n"
                             " 0002:00411000 00001000H .data                   DATA\r\n\r\n\r\n"
                             "Detailed map of segments\r\n\r\n";
          const std::string objDir = rtl::ExtractFileDir(run.Target);
          for (size_t i = 0; i < units.size(); ++i) {
            char offset[16];
            // Each unit takes 0x100 bytes, the same as the length in its line, so the segments
            // adjoin: the first starts at 00000000, the second at 00000100. Changing one number
            // means changing the other.
            std::snprintf(offset, sizeof offset, "%08zX", i * 0x100);
            // C++ modules are listed as the path of an object file beside the output, Delphi ones
            // by unit name.
            std::string module = file.IsCpp() ? rtl::CombinePath(objDir, units[i] + ".obj") : units[i];
            text += " 0001:" + std::string(offset) + " 00000100 C=CODE     S=.text    G=(none)   M=" + module +
                    " ACBP=A9\r\n";
          }
          text += "\r\n  Address             Publics by Name\r\n\r\n";
          // Written after the output itself, so a failure here reports an error although the new
          // module is already in place.
          rtl::WriteFileAtomic(rtl::ChangeFileExt(run.Target, ".map"), text);
        }
      }
    }
  } catch (const std::exception& e) {
    // Also catches a failure to read the script's output file; the text of the exception tells the
    // cases apart.
    fatal("F2039 Could not create output file '" + run.Target + "': " + e.what());
    ok = false;
  }
  run.Ok = ok;
  run.Done = true;
  // A clean says nothing about the sources and is not passed on. After a script error the message
  // list is empty and ok is false.
  if (run.Mode != ota::cmOTAClean) NoteCompileForCodeEditor(project, run.Script.Messages, ok);
  if (messages) {
    const bool de = German();
    messages->AddTitleMessage(ok ? (de ? "Erfolg" : "Success") : (de ? "Fehlgeschlagen" : "Failed"));
    messages->AddTitleMessage((de ? "Verstrichene Zeit: " : "Elapsed time: ") + ElapsedText(rtl::Clock::Steady() - run.Start));
  }
}

}  // namespace ide
