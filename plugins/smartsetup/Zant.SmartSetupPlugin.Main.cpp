// The Smart Setup plug-in object: start and stop, commands, actions and their progress, and the answers to the
// product window's details and UI requests.
#include "Zant.SmartSetupPlugin.Main.h"

#include <filesystem>

#include "Zant.OTAHelper.Loc.h"
#include "Zant.OTAHelper.UILanguage.h"
#include "Zant.SmartSetup.ActionSteps.h"
#include "Zant.SmartSetup.Cli.h"
#include "Zant.SmartSetup.Errors.h"
#include "Zant.SmartSetup.Options.h"
#include "Zant.SmartSetup.Servers.h"
#include "Zant.SmartSetup.FolderDetect.h"
#include "Zant.SmartSetup.Settings.h"
#include "Zant.SmartSetup.Snapshot.h"
#include "Zant.SmartSetup.WelcomePage.h"
#include "form.SmartSetupProgress.h"
#include "rtl/Files.h"
#include "rtl/Format.h"
#include "rtl/Json.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "vcl/Dialogs.h"
#include "vcl/ShellApi.h"

namespace zant::smartsetup {

using plugin::Loc;
using plugin::LocFmt;
using plugin::PluginLogError;
using plugin::PluginLogInfo;
using plugin::PluginLogWarning;

namespace {

// Connects the IDE, the product window, the catalog refresher and the tms runs. Init wires them
// with callbacks that capture this, and Done has to cut those again. RunAction confirms and starts
// a run, PollRun follows it on the loader's timer tick, and a finished run leads to the SBOM
// report and a new refresh, whose snapshots arrive in CatalogChanged. Short window requests take
// another path: HandleUiRequest runs tms and waits for it, at most the 120000 ms set here, which
// is two minutes.
constexpr uint32_t kRequestTimeoutMs = 120000;
// Limits only the file names that are logged; the counting goes on. With 23 written files, 20 are
// named and the rest appear as "3 more".
constexpr int kMaxNamedSboms = 20;

std::string NoFolderText() {
  return Loc("Refresh.NoFolder", "No TMS Smart Setup folder configured - set it under Tools > Options > Zant > SmartSetup.");
}

// The "*.cdx.json" files directly in a folder, in name order.
std::vector<std::string> SbomFilesIn(const std::string& AFolder) {
  std::vector<std::string> files;
  std::error_code ec;
  // With the error code passed in, a folder that cannot be opened gives an empty list instead of
  // an exception.
  for (const auto& entry : std::filesystem::directory_iterator(AFolder, ec)) {
    if (!entry.is_regular_file(ec)) continue;
    const std::string name = entry.path().filename().string();
    // The suffix has 9 characters, so a file called just ".cdx.json" is left out while
    // "a.cdx.json" with 10 is taken.
    if (name.size() > 9 && rtl::EndsText(".cdx.json", name)) files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

bool IsWebAddress(const std::string& ATarget) {
  return rtl::StartsText("http://", ATarget) || rtl::StartsText("https://", ATarget);
}

}  // namespace

// ---- start and stop ----

void TSmartSetupPlugin::Init() {
  // The base class starts first and is stopped last in Done. The UI language is set up before the
  // first Loc text, the menu caption, is built.
  plugin::TPluginBase::Init();
  plugin::SetPluginName("SmartSetup");
  plugin::InitUILanguage();
  RegisterSmartSetupOptionsPage();
  FRefresher = CreateSmartSetupRefresher();
  FLoader = CreateSmartSetupUILoader();
  FActions = CreateSmartSetupActions();
  SetTmsLogSink([](const std::string& ALine) { PluginLogInfo("> " + ALine); });
  // These callbacks hold a bare this pointer, so the loader must not call them once the plug-in
  // has stopped. Done therefore resets each of them before it lets go of the loader.
  FLoader->SetOnRefreshRequested([this] { StartRefresh(); });
  FLoader->SetOnActionRequested([this](int AId, const std::string& AItems) { RunAction(AId, AItems); });
  FLoader->SetDetailsHandler([this](const std::string& AId) { return DetailsRequest(AId); });
  FLoader->SetRequestHandler([this](const std::string& ARequest) { return HandleUiRequest(ARequest); });
  FLoader->SetOnTick([this] { PollRun(); });
  FRefresher->Subscribe(this, [this](const TCatalogSnapshot& ASnapshot) { CatalogChanged(ASnapshot); });
  if (auto main = plugin::GetMainFunctions()) {
    FMenuProducts = main->AddMenuItem(Loc("Menu.Products", "TMS-SmartSetup"));
    if (FMenuProducts) FMenuProducts->OnClick = vcl::TNotifyEvent::Bind<&TSmartSetupPlugin::MenuClick>(this);
  }
  RegisterSmartSetupWelcomePage([this] { return GetSummary(); }, [this] { OpenProducts(); }, [this] { StartRefresh(); });
  PluginLogInfo("SmartSetup loaded.");
  // Comes last so that the subscription, the window callbacks and the tile are in place before the
  // first results arrive.
  if (CreateSmartSetupSettings()->GetRefreshOnStartup()) StartRefresh();
}

void TSmartSetupPlugin::Done() {
  // The ways in from the IDE go first, the menu item and the tile, so that no new command arrives
  // while the rest is taken apart.
  vcl::FreeAndNil(FMenuProducts);
  UnregisterSmartSetupWelcomePage();
  FreeProgress();
  if (FRefresher) {
    // Unsubscribing before the cancel keeps a notification caused by the cancel from reaching
    // CatalogChanged. The pointer is then cleared because GetSummary, DetailsRequest and others
    // test it.
    FRefresher->Unsubscribe(this);
    FRefresher->Cancel();
    FRefresher = nullptr;
  }
  if (FLoader) {
    // The handlers are removed before Close, so neither a timer tick nor the closing window can
    // call back into the plug-in.
    FLoader->SetOnRefreshRequested(nullptr);
    FLoader->SetOnActionRequested(nullptr);
    FLoader->SetOnTick(nullptr);
    FLoader->SetDetailsHandler(nullptr);
    FLoader->SetRequestHandler(nullptr);
    FLoader->Close();
    FLoader = nullptr;
  }
  if (FActions) {
    FActions->Cancel();
    FActions = nullptr;
  }
  SetTmsLogSink(nullptr);
  UnregisterSmartSetupOptionsPage();
  plugin::TPluginBase::Done();
}

void TSmartSetupPlugin::MenuClick(vcl::TObject*) {
  try {
    OpenProducts();
  } catch (...) {
    // A menu command is an entry from the IDE: nothing escapes into it.
    const TErrorInfo error = CurrentError();
    PluginLogError(error.ClassName + ": " + error.Message);
  }
}

// ---- small helpers ----

std::string TSmartSetupPlugin::FormatFetchedAt(rtl::TDateTime AValue) {
  // Zero or less stands for "never fetched" and gives an empty text instead of a date at the start
  // of the calendar.
  if (AValue <= 0) return {};
  // Without a locale layer the short date and time are the ISO forms.
  return rtl::FormatDateTime("yyyy-mm-dd hh:nn", AValue);
}

std::string TSmartSetupPlugin::LanguageCode() { return plugin::IsGermanUI() ? "de" : "en"; }

rtl::HWND TSmartSetupPlugin::IdeWindowHandle() {
  auto services = plugin::GetHostWindowService();
  return services ? services->GetParentHandle() : nullptr;
}

std::string TSmartSetupPlugin::ResolveFolder() {
  // A stored folder wins. A detected one is written to the settings, because RunTmsRequest,
  // HandleUiRequest, DetailsRequest and the SBOM code read the setting directly and do not detect
  // anything themselves.
  const std::string stored = CreateSmartSetupSettings()->GetFolder();
  if (!stored.empty()) return stored;
  const std::string found = DetectSmartSetupFolder("Win32");
  if (found.empty()) return {};
  CreateSmartSetupSettings()->SetFolder(found);
  PluginLogInfo(LocFmt("Refresh.FolderDetected", "TMS Smart Setup folder taken from the IDE library path: %s", found));
  return found;
}

// ---- commands ----

void TSmartSetupPlugin::StartRefresh() {
  const std::string folder = ResolveFolder();
  if (!folder.empty()) {
    // An earlier "no folder" hint is dropped as soon as a folder is found; otherwise GetSummary
    // would go on reporting it as the error text.
    FStatusHint.clear();
    if (FRefresher) FRefresher->Start(folder);
    return;
  }
  // The hint is stored before the tile is refreshed, since GetSummary hands it out. The same text
  // goes to the log and, if the window is open, into the window.
  FStatusHint = NoFolderText();
  PluginLogWarning(FStatusHint);
  if (FLoader && FLoader->IsOpen()) FLoader->ShowNotice(FStatusHint);
  RefreshWelcomeTile();
}

void TSmartSetupPlugin::OpenProducts() {
  if (!FLoader || !FLoader->Open(LanguageCode())) return;
  const TCatalogSnapshot snapshot = FRefresher->GetSnapshot();
  // The subscription reports changes only, so a window opened later is fed the current snapshot by
  // hand. If that snapshot is a failed one, its error is logged again on each opening.
  CatalogChanged(snapshot);
  // Started before ShowModal, which returns only when the user has closed the window. The results
  // reach the open window through CatalogChanged.
  if (!snapshot.HasCatalog()) StartRefresh();
  FLoader->ShowModal();
  FLoader->Close();
}

void TSmartSetupPlugin::CatalogChanged(const TCatalogSnapshot& ASnapshot) {
  if (ASnapshot.State == csFailed)
    PluginLogError(LocFmt("Refresh.Failed", "Fetching the product list failed: %s", ASnapshot.ErrorText));
  if (ASnapshot.EncodingFlawed)
    PluginLogWarning(Loc("Refresh.EncodingFlawed",
                         "The tms output contained bytes that are not valid UTF-8. They were replaced, so single "
                         "characters in product descriptions may be wrong - the rest of the list is intact."));
  RefreshWelcomeTile();
  // A fetch in progress leaves the displayed list alone. A failed one is passed on as well, with
  // whatever lists and fetch time the snapshot holds.
  if (FLoader && FLoader->IsOpen() && (ASnapshot.State == csReady || ASnapshot.State == csFailed))
    FLoader->ShowCatalog(ASnapshot.InstalledJson, ASnapshot.RemoteJson, FormatFetchedAt(ASnapshot.FetchedAt));
}

TSmartSetupSummary TSmartSetupPlugin::GetSummary() {
  TSmartSetupSummary summary;
  if (!FRefresher) return summary;
  const TCatalogSnapshot s = FRefresher->GetSnapshot();
  summary.HasData = s.HasCatalog();
  summary.Fetching = s.State == csFetching;
  summary.Total = s.Counts.Total;
  summary.Installed = s.Counts.Installed;
  summary.Updatable = s.Counts.Updatable;
  summary.Pinned = s.Counts.Pinned;
  summary.FetchedAt = FormatFetchedAt(s.FetchedAt);
  // The error of a failed fetch comes before the folder hint. The hint is empty once a folder has
  // been found, so normally no error text remains.
  summary.ErrorText = s.State == csFailed ? s.ErrorText : FStatusHint;
  summary.RestartPending = FPackagesChangedSinceStart;
  return summary;
}

void TSmartSetupPlugin::OpenExternal(const std::string& ATarget) {
  // The trimmed text is what gets opened. An empty target is no error and does nothing, which is
  // how a product without documentation or help file ends up here.
  const std::string target = rtl::Trim(ATarget);
  if (target.empty()) return;
  PluginLogInfo(LocFmt("Action.Opening", "Opening: %s", ATarget));
  const intptr_t result = vcl::ShellExecute(nullptr, "open", target, "", "", 1);
  // ShellExecute signals success with a value above 32; anything up to and including 32 is an
  // error code.
  if (result <= 32) PluginLogError(LocFmt("Action.OpenFailed", "Could not open %s (code %d).", ATarget, static_cast<int>(result)));
}

void TSmartSetupPlugin::RunAction(int AId, const std::string& AItems) {
  // Actions 3 (documentation) and 4 (help file) only open something, so they are handled before
  // the busy check and work during a run. AItems is taken as one product id here and is not split.
  if (AId == 3 || AId == 4) {
    if (!FRefresher) return;
    const TCatalogSnapshot snapshot = FRefresher->GetSnapshot();
    TProductInfo product;
    if (!snapshot.HasCatalog() || !snapshot.Catalog->TryGetProduct(AItems, product)) return;
    const std::string folder = CreateSmartSetupSettings()->GetFolder();
    rtl::IntfPtr<IProductMeta> meta;
    if (folder.empty() || !TryOpenProductMeta(ProductFolder(folder, product.Id), meta)) return;
    if (AId == 3) {
      const std::string docs = meta->GetDocs();
      // Only web addresses: the documentation link comes from a downloaded file and must not start programs.
      if (!docs.empty() && !IsWebAddress(rtl::Trim(docs))) {
        PluginLogError(LocFmt("Action.OpenFailed", "Could not open %s (code %d).", docs, 5));
        return;
      }
      OpenExternal(docs);
    } else {
      OpenExternal(meta->HelpFilePath());
    }
    return;
  }

  if (!FActions) return;
  // Only one run at a time: a second request is logged and dropped, not queued.
  if (FActions->IsBusy()) {
    PluginLogWarning(LocFmt("Action.Busy", "A run is already in progress: %s", FActions->CurrentStep()));
    return;
  }
  const std::string folder = ResolveFolder();
  if (folder.empty()) {
    PluginLogWarning(NoFolderText());
    return;
  }
  // An id without a mapping ends here, before any question is asked or process started.
  TSmartSetupActionKind kind;
  if (!ActionKindFromUiId(AId, kind)) {
    PluginLogError(LocFmt("Action.Unknown",
                          "The product window asked for action %d, which this plugin does not know - nothing was run. "
                          "This is a programming error in the plugin: the action has no assignment.",
                          AId));
    return;
  }
  const bool sbom = CreateSmartSetupSettings()->GetSbomAfterBuild();
  std::vector<std::string> items;
  if (!rtl::Trim(AItems).empty()) {
    // For the snapshot and restore kinds AItems is one file name and stays whole, as it may
    // contain a semicolon: "a;b" is one item here but two products for a build. The test is a
    // range over the enumeration, so the order of its values matters.
    if (kind >= akSnapshot && kind <= akRestoreLatestSkipRegister) {
      items.push_back(AItems);
    } else {
      for (const std::string& part : rtl::SplitString(AItems, ";"))
        if (!part.empty()) items.push_back(part);
    }
  }
  // The question lists the steps made from the same kind, items and SBOM setting that are passed
  // to Start below. A change to one of them in between would make the user confirm something else
  // than what runs.
  std::string text = Loc("Action.Confirm", "The following will be run against your TMS Smart Setup installation:") +
                     "\r\n\r\n" + ActionStepsText(kind, items, sbom) + "\r\n\r\n" +
                     LocFmt("Action.ConfirmFolder", "Folder: %s", folder);
  if (kind >= akRestoreRegister && kind <= akRestoreLatestSkipRegister) {
    if (items.empty()) {
      PluginLogWarning("No file name given.");
      return;
    }
    // Read only to inform the user. A file that cannot be read changes the question but does not
    // stop the run; the user still decides.
    const TSnapshotInfo snapshot = ReadSnapshotFile(items[0]);
    if (snapshot.IsUsable()) {
      text += "\r\n\r\n" + LocFmt("Restore.Contents", "The file lists %d products, %d of which are not installed here.",
                                  static_cast<int>(snapshot.Entries.size()), snapshot.CountMissing(InstalledProductIds()));
    } else {
      text += "\r\n\r\n" + LocFmt("Restore.Unreadable",
                                  "The contents of the file could not be read (%s), so it is unknown how many products "
                                  "it contains.",
                                  snapshot.ErrorText);
    }
  }
  if (kind == akBuildFull)
    text += "\r\n\r\n" + Loc("Action.FullWarning",
                             "This rebuilds every installed product, including unchanged ones, and can take a long time.");
  if (kind == akUninstall)
    text += "\r\n\r\n" + Loc("Action.UninstallWarning",
                             "This DELETES the product files from disk and unregisters the product from the IDEs.");
  if (kind != akDoctor) {
    // Uninstalling deletes files, so No is the default there and a hasty Enter does not confirm
    // it. The doctor run gets no question at all because it only checks.
    const vcl::TMsgDlgBtn defaultButton = kind == akUninstall ? vcl::mbNo : vcl::mbYes;
    if (vcl::MessageDlg(text, vcl::mtConfirmation, vcl::mbYesNo, 0, defaultButton) != vcl::mrYes) {
      PluginLogInfo(Loc("Action.Cancelled", "The run was not started."));
      return;
    }
  }
  // The fields below are set only after a successful start, so a refused one leaves the values of
  // the previous run untouched.
  if (!FActions->Start(kind, folder, items, sbom)) return;
  if (kind == akDoctor)
    PluginLogInfo(LocFmt("Doctor.FixHint",
                         "Checking only - nothing is changed. To apply the fixes, run \"tms doctor -fix\" in a console "
                         "in %s: it asks before every change, and those questions cannot be answered from within the IDE.",
                         folder));
  // Kept for the end of the run: PollRun reads the restart flag, ReportSbomResults the other
  // three. An empty id list means that the run covers all installed products.
  FActionChangesPackages = ActionNeedsRestart(kind);
  FSbomExpected = ActionWritesSbom(kind, sbom);
  FSbomIds = items;
  FSbomStartedAt = rtl::Now();
  PluginLogInfo(Loc("Action.Started", "The run has been started - output follows."));
  ShowProgress(ActionStepsText(kind, items, sbom), IdeWindowHandle(), FActionChangesPackages);
  // Shows the busy state at once instead of with the next timer tick.
  if (FLoader) FLoader->SetBusy(FActions->CurrentStep());
}

void TSmartSetupPlugin::PollRun() {
  if (!FActions) return;
  // Read once, so the whole tick works with the same step. An empty step means that nothing is
  // running.
  const std::string step = FActions->CurrentStep();
  if (!step.empty()) ShowProgress(step, IdeWindowHandle(), FActionChangesPackages);
  // The waiting lines are appended before FinishProgress, so they appear ahead of the outcome.
  for (const std::string& line : FActions->TakeLines()) AppendProgressLine(line);
  if (step.empty()) FinishProgress(FActions->Outcome());
  if (TakeProgressCancel()) {
    PluginLogWarning(Loc("Action.CancelRequested", "Cancelling the run at the user request."));
    FActions->Cancel();
  }
  if (FLoader) {
    FLoader->SetBusy(step);
    FLoader->SetRestartPending(FPackagesChangedSinceStart);
    FLoader->SetFetching(FRefresher && FRefresher->GetSnapshot().State == csFetching);
  }
  // The restart flag is set whatever the outcome, since a failed or cancelled run may already have
  // changed packages. Nothing here resets it. The window's copy was passed above, so the window
  // learns of it on the next tick. The refresh comes last, after the SBOM report has used the
  // present catalog.
  if (FActions->TakeFinished()) {
    if (FActionChangesPackages) FPackagesChangedSinceStart = true;
    ReportSbomResults();
    StartRefresh();
  }
}

void TSmartSetupPlugin::ReportSbomResults() {
  if (!FSbomExpected) return;
  // Cleared at once, so one run is reported once even if the method returns early below.
  FSbomExpected = false;
  const std::string folder = CreateSmartSetupSettings()->GetFolder();
  if (folder.empty()) return;
  // Without explicit ids the report covers the installed products of the current snapshot; without
  // a catalog that is none.
  std::vector<std::string> ids = FSbomIds.empty() ? InstalledProductIds() : FSbomIds;
  // File systems stamp with a coarse clock (a tick late, or 2 s on FAT): a file written right after the start can
  // carry a time a little before it, so the start is taken two seconds early.
  const rtl::TDateTime startedAt = rtl::LocalToUniversal(FSbomStartedAt) - 2.0 / 86400.0;
  int written = 0, unchanged = 0, without = 0;
  for (const std::string& id : ids) {
    const std::string dir = ProductFolder(folder, id);
    const std::vector<std::string> files = rtl::DirectoryExists(dir) ? SbomFilesIn(dir) : std::vector<std::string>{};
    if (files.empty()) {
      ++without;
      continue;
    }
    for (const std::string& file : files) {
      // Files are told apart by time alone, with both sides in universal time. For a start at
      // 10:00:00 the limit is 09:59:58, so a file stamped 09:59:59 counts as written and one from
      // 09:59:57 as unchanged.
      if (rtl::TimePointToDateTime(rtl::FileLastWriteTime(file)) >= startedAt) {
        ++written;
        if (written <= kMaxNamedSboms) PluginLogInfo(LocFmt("Sbom.Written", "SBOM written: %s", file));
      } else {
        ++unchanged;
      }
    }
  }
  if (written > kMaxNamedSboms)
    PluginLogInfo(LocFmt("Sbom.More", "... and %d more SBOM files.", written - kMaxNamedSboms));
  PluginLogInfo(LocFmt("Sbom.Summary",
                       "%d SBOM file(s) written, %d left unchanged, %d product(s) without one. They lie next to the "
                       "product under %s.",
                       written, unchanged, without, rtl::CombinePath(folder, "Products")));
  // Shown only if nothing was written although files exist. If no product has a file, the count in
  // the summary says enough.
  if (written == 0 && unchanged > 0)
    PluginLogInfo(Loc("Sbom.KeptHint", "Existing files are kept - use the variant with -force to rewrite them."));
}

// ---- the product window's requests ----

std::vector<std::string> TSmartSetupPlugin::InstalledProductIds() {
  std::vector<std::string> ids;
  if (!FRefresher) return ids;
  const TCatalogSnapshot snapshot = FRefresher->GetSnapshot();
  if (!snapshot.HasCatalog()) return ids;
  for (const TProductInfo& p : snapshot.Catalog->All())
    if (p.Installed) ids.push_back(p.Id);
  return ids;
}

bool TSmartSetupPlugin::ProductHasSbom(const std::string& AId) {
  const std::string folder = CreateSmartSetupSettings()->GetFolder();
  if (folder.empty()) return false;
  const std::string dir = ProductFolder(folder, AId);
  // An existing folder is not enough; at least one matching file has to lie directly in it.
  return rtl::DirectoryExists(dir) && !SbomFilesIn(dir).empty();
}

bool TSmartSetupPlugin::RunTmsRequest(const TTmsArgs& AArgs, bool ALogOutput, const std::string& ASecret,
                                      std::string& AOutput) {
  AOutput.clear();
  const std::string folder = CreateSmartSetupSettings()->GetFolder();
  if (folder.empty()) return false;
  // Blocks the caller until tms ends or the time limit is reached.
  const TTmsResult result = CreateTmsCli(folder)->Run(AArgs, kRequestTimeoutMs, nullptr);
  if (result.TimedOut) {
    AOutput = Loc("Request.TimedOut", "tms did not answer in time.");
    PluginLogWarning(AOutput);
    return false;
  }
  // Masked before anything is logged or returned, so the log and the answer to the window get the
  // same masked text.
  AOutput = MaskSecret(result.Output, ASecret);
  const bool ok = result.Succeeded();
  const std::string trimmed = rtl::Trim(AOutput);
  if (ALogOutput && !trimmed.empty()) {
    if (ok) PluginLogInfo(trimmed);
    else PluginLogWarning(trimmed);
  }
  // Callers that pass false for ALogOutput, the server list and the credentials query, keep their
  // output out of the log; a failure leaves just the exit code there.
  if (!ok && !ALogOutput) PluginLogWarning(LocFmt("Request.Failed", "tms ended with exit code %d.", result.ExitCode));
  return ok;
}

std::string TSmartSetupPlugin::HandleUiRequest(const std::string& ARequest) {
  rtl::TJson answer = rtl::TJson::object();
  rtl::TJson request;
  if (!rtl::JsonTryParse(ARequest, request) || !request.is_object()) {
    answer["ok"] = false;
    answer["message"] = "malformed request";
    return rtl::JsonToString(answer);
  }
  const std::string cmd = rtl::JsonGetStr(request, "cmd");
  // Checked once for all commands, against the stored folder only. Each way out of this method
  // returns an object with "ok", and the refusals add a message the window can show.
  if (CreateSmartSetupSettings()->GetFolder().empty()) {
    answer["ok"] = false;
    answer["message"] = NoFolderText();
    return rtl::JsonToString(answer);
  }
  // Requests are refused during a run, even sbom-list, which starts no process itself.
  if (FActions && FActions->IsBusy()) {
    answer["ok"] = false;
    answer["message"] = LocFmt("Action.Busy", "A run is already in progress: %s", FActions->CurrentStep());
    return rtl::JsonToString(answer);
  }
  auto str = [&](const char* name) { return rtl::JsonGetStr(request, name); };
  auto flag = [&](const char* name, bool def) { return rtl::JsonGetBool(request, name, def); };
  std::string output;
  bool ok = false;
  if (cmd == "server-list") {
    ok = RunTmsRequest(ServerListArgs(), false, "", output);
    if (ok) answer["servers"] = output;
  } else if (cmd == "server-add") {
    ok = RunTmsRequest(ServerAddArgs(str("name"), str("type"), str("url"), flag("enabled", true)), true, "", output);
  } else if (cmd == "server-enable") {
    ok = RunTmsRequest(ServerEnableArgs(str("name"), flag("enabled", true)), true, "", output);
  } else if (cmd == "server-remove") {
    ok = RunTmsRequest(ServerRemoveArgs(str("name")), true, "", output);
  } else if (cmd == "credentials-get") {
    ok = RunTmsRequest(CredentialsPrintArgs(str("server")), false, "", output);
    // The window gets the address and whether a code exists, not the printed text. Clearing output
    // on success matters because whatever remains in it is sent as the message below; on a parse
    // error the error text takes its place.
    if (ok) {
      TCredentialsInfo info;
      std::string error;
      if (ParseCredentials(output, info, error)) {
        answer["email"] = info.Email;
        answer["hasCode"] = info.HasCode;
        output.clear();
      } else {
        ok = false;
        output = error;
      }
    }
  } else if (cmd == "credentials-set") {
    // Needed twice: as an argument for tms and as the text to be masked in its output.
    const std::string code = str("code");
    ok = RunTmsRequest(CredentialsSetArgs(str("server"), str("email"), code, flag("check", false)), true, code, output);
  } else if (cmd == "sbom-list") {
    std::string ids;
    for (const std::string& id : InstalledProductIds())
      if (ProductHasSbom(id)) ids += id + "\n";
    answer["ids"] = ids;
    ok = true;
  } else {
    answer["ok"] = false;
    answer["message"] = rtl::Format("unknown request \"%s\"", cmd);
    PluginLogWarning(LocFmt("Request.Unknown",
                            "The product window asked for \"%s\", which this plugin does not know - nothing was run. "
                            "This is a programming error in the plugin: the request has no handler.",
                            cmd));
    return rtl::JsonToString(answer);
  }
  answer["ok"] = ok;
  const std::string trimmed = rtl::Trim(output);
  if (!trimmed.empty()) answer["message"] = trimmed;
  return rtl::JsonToString(answer);
}

std::string TSmartSetupPlugin::DetailsRequest(const std::string& AProductId) {
  if (!FRefresher) return "{}";
  const TCatalogSnapshot snapshot = FRefresher->GetSnapshot();
  TProductInfo product;
  if (!snapshot.HasCatalog() || !snapshot.Catalog->TryGetProduct(AProductId, product)) return "{}";
  const std::string folder = CreateSmartSetupSettings()->GetFolder();
  rtl::IntfPtr<IProductMeta> meta;
  // Metadata is read only for installed products. In every other case the pointer is set to null,
  // the one sign by which the members below and BuildDetailsMarkdown recognise that there is none.
  if (!(product.Installed && !folder.empty() && TryOpenProductMeta(ProductFolder(folder, AProductId), meta))) meta = nullptr;
  rtl::TJson answer = rtl::TJson::object();
  answer["docs"] = meta ? meta->GetDocs() : std::string();
  answer["helpFile"] = meta ? meta->HelpFilePath() : std::string();
  answer["installed"] = product.Installed;
  answer["updatable"] = product.Status() == psUpdateAvailable;
  answer["details"] = BuildDetailsMarkdown(product, meta, [this](const std::string& id) { return ProductHasSbom(id); });
  return rtl::JsonToString(answer);
}

std::string BuildDetailsMarkdown(const TProductInfo& P, const rtl::IntfPtr<IProductMeta>& M,
                                 const std::function<bool(const std::string&)>& AHasSbom) {
  // Two spaces before the line end force a line break in Markdown. With a plain CRLF the status
  // lines would flow together into one paragraph.
  const std::string CRLF = "\r\n", BR = "  \r\n";
  std::string md;
  if (!P.Name.empty()) md += "### " + P.Name + CRLF + "`" + P.Id + "`" + CRLF;
  else md += "### `" + P.Id + "`" + CRLF;
  md += CRLF;
  if (P.Installed) md += LocFmt("Details.Installed", "Installed: %s", "**" + P.InstalledVersion + "**") + BR;
  else md += "*" + Loc("Details.NotInstalled", "Not installed") + "*" + BR;
  if (!P.RemoteVersion.empty()) md += LocFmt("Details.Available", "Available: %s", P.RemoteVersion) + BR;
  if (!P.Server.empty()) md += LocFmt("Details.Server", "Server: %s", P.Server) + BR;
  if (!P.LicenseStatus.empty()) md += LocFmt("Details.License", "License: %s", P.LicenseStatus) + BR;
  if (P.Installed)
    md += (AHasSbom && AHasSbom(P.Id) ? Loc("Details.SbomPresent", "SBOM: present") : Loc("Details.SbomMissing", "SBOM: none yet")) + BR;
  if (P.Pinned) md += "*" + Loc("Details.Pinned", "Pinned to this version") + "*" + BR;
  // Without metadata the text ends here. The hint appears only for products that are not
  // installed; for an installed one whose metadata could not be opened it would be wrong.
  if (!M) {
    if (!P.Installed)
      md += CRLF + "*" + Loc("Details.OnlyWhenInstalled", "More details are available once the product is installed.") + "*";
    return md;
  }
  // Collected first, so that the heading appears only if there is at least one link. The sections
  // below likewise test for an empty list before writing their heading.
  std::string links;
  if (!M->GetDocs().empty()) links += "- [" + Loc("Details.OnlineDocs", "Online documentation") + "](" + M->GetDocs() + ")" + CRLF;
  // The resolved path decides whether the line appears, but the file name from the metadata is
  // what is shown.
  if (!M->HelpFilePath().empty()) links += "- " + Loc("Details.HelpFile", "Help file") + ": `" + M->GetHelpFile() + "`" + CRLF;
  if (!links.empty()) md += CRLF + "#### " + Loc("Details.Documentation", "Documentation") + CRLF + links;
  const auto dependencies = M->GetDependencies();
  if (!dependencies.empty()) {
    md += CRLF + "#### " + Loc("Details.Dependencies", "Depends on") + CRLF;
    for (const TProductDependency& d : dependencies)
      md += d.Name.empty() ? "- `" + d.Id + "`" + CRLF : "- " + d.Name + " (`" + d.Id + "`)" + CRLF;
  }
  const auto frameworks = M->GetFrameworks();
  if (!frameworks.empty()) {
    md += CRLF + "#### " + Loc("Details.Frameworks", "Frameworks") + CRLF;
    for (const TProductFramework& f : frameworks) {
      md += "- **" + f.Name + "**";
      if (!f.Platforms.empty()) {
        md += ": ";
        for (size_t i = 0; i < f.Platforms.size(); ++i) md += (i ? ", " : "") + f.Platforms[i];
      }
      // With since 10 and until 12 this gives "(10-12)", with since alone "(since 10)". An end
      // without a beginning is not shown.
      if (!f.IdeSince.empty() && !f.IdeUntil.empty()) md += " (" + f.IdeSince + "-" + f.IdeUntil + ")";
      else if (!f.IdeSince.empty()) md += " (" + LocFmt("Details.IdeSince", "since %s", f.IdeSince) + ")";
      md += CRLF;
    }
  }
  const auto packages = M->GetPackages();
  if (!packages.empty()) {
    md += CRLF + "#### " + Loc("Details.Packages", "Packages") + CRLF;
    // From the second package on the comma goes before the opening quote, so each name is quoted
    // on its own and no comma trails.
    for (size_t i = 0; i < packages.size(); ++i) md += (i ? ", `" : "`") + packages[i] + "`";
    md += CRLF;
  }
  return md;
}

}  // namespace zant::smartsetup
