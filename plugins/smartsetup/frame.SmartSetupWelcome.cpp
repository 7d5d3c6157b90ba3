// The welcome-page tile.
#include "frame.SmartSetupWelcome.h"

#include <algorithm>
#include <vector>

#include "Zant.OTAHelper.Loc.Controls.h"
#include "Zant.OTAHelper.Loc.h"
#include "Zant.SmartSetup.Colors.h"
#include "Zant.SmartSetup.Symbols.h"

namespace zant::smartsetup {

using plugin::Loc;
using plugin::LocFmt;

namespace {
// Shows a product summary on each welcome-page tile, using one provider and two commands shared by
// all tiles. A tile enters itself in GFrames when built and leaves it when destroyed, and
// RefreshWelcomeTile has the registered ones ask the provider again. RefreshSummary chooses
// between four displays: no provider, first fetch running, figures present, and nothing fetched.
// When updates are available it also starts the timer that makes the accent bar pulse.
TSummaryProvider GProvider;
TTileCommand GOpen, GRefresh;
// The pointers are not owned; a tile's destructor must take its own out.
std::vector<TfrmSmartSetupWelcome*> GFrames;

// Drops the stored callables at exit, with whatever they captured. The handler is registered after
// the globals above are constructed and therefore runs before their destructors, so this
// definition must stay below them.
const bool GCleanup = [] {
  std::atexit([] {
    GProvider = nullptr;
    GOpen = GRefresh = nullptr;
  });
  return true;
}();
}  // namespace

// Only stores the provider; tiles already on screen show its figures after the next
// RefreshWelcomeTile. An empty function switches them to the "not available" text.
void SetSummaryProvider(TSummaryProvider AProvider) { GProvider = std::move(AProvider); }

void SetCommands(TTileCommand AOpen, TTileCommand ARefresh) {
  GOpen = std::move(AOpen);
  GRefresh = std::move(ARefresh);
}

void RefreshWelcomeTile() {
  // Loops over a copy, because a tile created during a refresh would change GFrames and invalidate
  // the iterators.
  const std::vector<TfrmSmartSetupWelcome*> frames = GFrames;
  for (auto it = frames.rbegin(); it != frames.rend(); ++it) (*it)->RefreshSummary();
}

std::vector<TfrmSmartSetupWelcome*> WelcomeTiles() { return GFrames; }

TfrmSmartSetupWelcome::TfrmSmartSetupWelcome(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  SetName("frmSmartSetupWelcome");
  SetWidth(333);
  SetHeight(180);
  SetColor(vcl::clWindow);
  Font()->SetName("Segoe UI");
  Font()->SetHeight(-12);
  pnlAccent = new vcl::TPanel(this);
  pnlAccent->SetName("pnlAccent");
  pnlAccent->SetParent(this);
  pnlAccent->SetAlign(vcl::alLeft);
  pnlAccent->SetWidth(6);
  pnlAccent->SetAlignWithMargins(true);
  pnlAccent->Margins()->SetLeft(12);
  pnlAccent->Margins()->SetRight(14);
  pnlAccent->SetCaption("");
  pnlAccent->SetBevelOuter(vcl::bvNone);
  pnlAccent->SetParentBackground(false);
  // Only the border is left to the active style. With the font or client element included, the
  // style could paint over the colours that ApplyColors and SetPulse set.
  pnlAccent->SetStyleElements({vcl::seBorder});
  pnlActions = new vcl::TPanel(this);
  pnlActions->SetName("pnlActions");
  pnlActions->SetParent(this);
  pnlActions->SetAlign(vcl::alBottom);
  pnlActions->SetHeight(73);
  pnlActions->SetCaption("");
  pnlActions->SetBevelOuter(vcl::bvNone);
  pnlActions->SetParentColor(true);
  pnlBody = new vcl::TPanel(this);
  pnlBody->SetName("pnlBody");
  pnlBody->SetParent(this);
  pnlBody->SetAlign(vcl::alClient);
  pnlBody->SetCaption("");
  pnlBody->SetBevelOuter(vcl::bvNone);
  pnlBody->SetParentColor(true);
  auto label = [&](vcl::TWinControl* parent, const char* name, vcl::TAlign align, const char* caption) {
    auto* l = new vcl::TLabel(this);
    l->SetName(name);
    l->SetParent(parent);
    l->SetAlign(align);
    l->SetCaption(caption);
    l->SetStyleElements({vcl::seBorder});
    return l;
  };
  // The captions given here are sample text; RefreshSummary replaces them before the constructor
  // ends.
  lblHeadline = label(pnlBody, "lblHeadline", vcl::alTop, "2 updates available");
  lblHeadline->Font()->SetHeight(-21);
  lblHeadline->SetAlignWithMargins(true);
  lblHeadline->Margins()->SetBottom(6);
  lblCounts = label(pnlBody, "lblCounts", vcl::alTop, "12 products known, 4 installed");
  lblCounts->SetWordWrap(true);
  lblCounts->SetAlignWithMargins(true);
  lblCounts->Margins()->SetBottom(8);
  lblRestart = label(pnlBody, "lblRestart", vcl::alTop, "Restart the IDE");
  lblRestart->SetWordWrap(true);
  lblRestart->SetVisible(false);
  // alTop keeps them in the order of their tops.
  lblHeadline->SetTop(0);
  lblCounts->SetTop(50);
  lblRestart->SetTop(100);
  lblAsOf = label(pnlActions, "lblAsOf", vcl::alBottom, "As of today.");
  lblAsOf->SetWordWrap(true);
  lblAsOf->SetAlignWithMargins(true);
  lblAsOf->Margins()->SetLeft(12);
  lblAsOf->Margins()->SetTop(8);
  lblAsOf->Margins()->SetRight(8);
  lblAsOf->Margins()->SetBottom(8);
  pnlButtons = new vcl::TGridPanel(this);
  pnlButtons->SetName("pnlButtons");
  pnlButtons->SetParent(pnlActions);
  pnlButtons->SetAlign(vcl::alClient);
  pnlButtons->SetCaption("");
  pnlButtons->SetBevelOuter(vcl::bvNone);
  pnlButtons->SetParentBackground(false);
  pnlButtons->SetStyleElements({vcl::seBorder});
  // A new grid panel already has columns and rows of its own; they must go before the two halves
  // and the single row are added.
  pnlButtons->ClearColumns();
  pnlButtons->ClearRows();
  pnlButtons->AddColumn(vcl::ssPercent, 50);
  pnlButtons->AddColumn(vcl::ssPercent, 50);
  pnlButtons->AddRow(vcl::ssPercent, 100);
  btnOpen = new vcl::TButton(this);
  btnOpen->SetName("btnOpen");
  btnOpen->SetParent(pnlButtons);
  btnOpen->SetCaption("Open products...");
  btnOpen->SetAlignWithMargins(true);
  // The margins mirror those of btnRefresh: 12 outside and 6 inside, so the buttons are equally
  // wide with 12 pixels between them.
  btnOpen->Margins()->SetLeft(12);
  btnOpen->Margins()->SetRight(6);
  btnOpen->SetAlign(vcl::alClient);
  pnlButtons->SetCell(btnOpen, 0, 0);
  btnOpen->OnClick = vcl::TNotifyEvent::Bind<&TfrmSmartSetupWelcome::btnOpenClick>(this);
  btnRefresh = new vcl::TButton(this);
  btnRefresh->SetName("btnRefresh");
  btnRefresh->SetParent(pnlButtons);
  btnRefresh->SetCaption("Reload list");
  btnRefresh->SetAlignWithMargins(true);
  btnRefresh->Margins()->SetLeft(6);
  btnRefresh->Margins()->SetRight(12);
  // Left as it is: whether the hint shows is up to the welcome page hosting the frame.
  btnRefresh->SetHint("Fetches the product list from the servers again. **Changes nothing on this machine.**");
  btnRefresh->SetAlign(vcl::alClient);
  pnlButtons->SetCell(btnRefresh, 1, 0);
  btnRefresh->OnClick = vcl::TNotifyEvent::Bind<&TfrmSmartSetupWelcome::btnRefreshClick>(this);
  tmrPulse = new vcl::TTimer(this);
  tmrPulse->SetName("tmrPulse");
  tmrPulse->SetEnabled(false);
  tmrPulse->SetInterval(90);
  tmrPulse->SetOnTimer(vcl::TNotifyEvent::Bind<&TfrmSmartSetupWelcome::tmrPulseTimer>(this));

  // Translation comes before RefreshSummary, so that the live captions are written last and are
  // not replaced by the translated sample texts.
  plugin::LocalizeComponent(this);
  ApplyColors();
  RefreshSummary();
  // Registered as the last step, so RefreshWelcomeTile cannot reach a half-built tile and no
  // pointer is left behind if the constructor throws.
  GFrames.push_back(this);
}

TfrmSmartSetupWelcome::~TfrmSmartSetupWelcome() {
  // Unregistered first, so no later refresh finds this tile. The timer is still alive here,
  // because owned components are freed by the base destructor.
  std::erase(GFrames, this);
  tmrPulse->SetEnabled(false);
}

// Colours are looked up again on each call, so a changed IDE theme takes effect with the next
// refresh. The accent bar is left to SetPulse, which needs the two stored colours to be current.
void TfrmSmartSetupWelcome::ApplyColors() {
  const vcl::TColor text = ThemedSystemColor(vcl::clWindowText);
  const vcl::TColor dim = ThemedSystemColor(vcl::clGrayText);
  FIdleColor = ThemedSystemColor(vcl::clWindow);
  FAccentColor = IdeAccentColor(text);
  pnlButtons->SetColor(FIdleColor);
  lblHeadline->Font()->SetColor(text);
  lblCounts->Font()->SetColor(text);
  lblAsOf->Font()->SetColor(dim);
  lblRestart->Font()->SetColor(FAccentColor);
}

void TfrmSmartSetupWelcome::SetPulse(bool AOn) {
  tmrPulse->SetEnabled(AOn);
  if (AOn) {
    // Step 8 is the peak of the pulse and matches the full accent colour set here, so the first
    // tick (step 9, 0.875) fades smoothly from it.
    FPulseStep = 8;
    pnlAccent->SetColor(FAccentColor);
    lblHeadline->Font()->SetColor(FAccentColor);
  } else {
    // The headline colour is not reset here; RefreshSummary has already restored it through
    // ApplyColors.
    FPulseStep = 0;
    pnlAccent->SetColor(FIdleColor);
  }
}

void TfrmSmartSetupWelcome::tmrPulseTimer(vcl::TObject*) {
  // Steps run 0 to 15 and wrap, giving a triangle wave: step 4 yields 0.5, step 8 yields 1, step
  // 12 yields 0.5 and step 15 yields 0.125. At 90 ms per tick a full cycle takes 1.44 seconds.
  FPulseStep = (FPulseStep + 1) % 16;
  const double t = FPulseStep <= 8 ? FPulseStep / 8.0 : (16 - FPulseStep) / 8.0;
  pnlAccent->SetColor(BlendColors(FIdleColor, FAccentColor, t));
}

void TfrmSmartSetupWelcome::RefreshSummary() {
  // Must come first: it returns the headline to the normal text colour, which SetPulse(true) may
  // override further down.
  ApplyColors();
  // A button whose command has not been set is disabled.
  btnOpen->SetEnabled(static_cast<bool>(GOpen));
  btnRefresh->SetEnabled(static_cast<bool>(GRefresh));
  if (!GProvider) {
    lblHeadline->SetCaption(Loc("Tile.NoProvider", "The product list is not available."));
    lblCounts->SetCaption("");
    lblAsOf->SetCaption("");
    SetPulse(false);
    return;
  }
  const TSmartSetupSummary s = GProvider();
  // Only a fetch without earlier figures shows this text. If data exists, the old figures stay
  // visible while the new fetch runs.
  if (s.Fetching && !s.HasData) {
    lblHeadline->SetCaption(Loc("Tile.Fetching", "Fetching the product list..."));
    lblCounts->SetCaption("");
    lblAsOf->SetCaption("");
    SetPulse(false);
  } else if (s.HasData) {
    lblHeadline->SetCaption(s.Updatable < 1 ? Loc("Tile.UpToDate", "Everything is up to date")
                                            : LocFmt("Tile.UpdatesAvailable", "%d updates available", s.Updatable));
    // With 12 known, 4 installed and none pinned the text stops after the installed count; one
    // pinned product is enough for the longer form.
    lblCounts->SetCaption(s.Pinned < 1 ? LocFmt("Tile.Counts", "%d products known, %d installed", s.Total, s.Installed)
                                       : LocFmt("Tile.CountsPinned", "%d products known, %d installed, %d with a pinned version",
                                                s.Total, s.Installed, s.Pinned));
    // The error is tested first: figures from an earlier fetch stay on display, but are marked as
    // outdated with the time they came from.
    if (!s.ErrorText.empty()) lblAsOf->SetCaption(LocFmt("Tile.Stale", "Last fetch failed - figures are from %s.", s.FetchedAt));
    else if (!s.FetchedAt.empty()) lblAsOf->SetCaption(LocFmt("Tile.AsOf", "As of %s.", s.FetchedAt));
    else lblAsOf->SetCaption(Loc("Tile.UnknownAge", "Age of the figures is unknown."));
    // Shown below the counts, not above the headline.
    if (s.RestartPending && !lblRestart->Visible()) lblRestart->SetTop(lblCounts->Top() + lblCounts->Height() + 1);
    lblRestart->SetVisible(s.RestartPending);
    if (s.RestartPending)
      lblRestart->SetCaption(Loc("Common.RestartIde",
                                 "The IDE should be restarted so it picks up the changed packages - until then it keeps "
                                 "working with the ones loaded at startup."));
    // Each refresh with at least one update restarts the pulse at its peak.
    SetPulse(s.Updatable >= 1);
  } else {
    lblHeadline->SetCaption(Loc("Tile.NoData", "No product list fetched yet."));
    lblCounts->SetCaption("");
    // An empty error text leaves this line blank, which is the state before the first fetch.
    lblAsOf->SetCaption(s.ErrorText);
    SetPulse(false);
  }
}

void TfrmSmartSetupWelcome::btnOpenClick(vcl::TObject*) {
  // Calls a copy, so the command may replace or clear GOpen while it runs without destroying the
  // function being executed. An unset command does nothing.
  if (TTileCommand open = GOpen) open();
}

void TfrmSmartSetupWelcome::btnRefreshClick(vcl::TObject*) {
  // Copied before the call for the same reason as in btnOpenClick.
  if (TTileCommand refresh = GRefresh) refresh();
}

}  // namespace zant::smartsetup
