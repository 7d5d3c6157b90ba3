// The product window through its flat contract: the catalogue in groups and views, the filter, selection and
// status line, the details hint and context menu, the action ids its controls leave, and the exception sink.
#include "SmartSetupTest.h"
#include "SmartSetupWindows.h"
#include "Zant.SmartSetup.Symbols.h"
#include "form.SmartSetupProducts.h"
#include "vcl/ShellApi.h"

namespace smartsetuptest {
namespace {

using namespace zant::smartsetup;

// "local" has no dot and no remote entry, which covers both the group without a prefix and the
// state "not in repository".
const char* kInstalled = R"({"tms.vcl.uipack": {"version": "13.0", "pinned": true}, "tms.vcl.crypto": {"version": "4.1"},
                             "local": {"version": "1.0", "server": "home"}})";
// The servers "tms" and "TMS" differ only in case on purpose; the navigation and the server filter
// are checked against that.
const char* kRemote = R"({"tms.vcl.uipack": {"version": "13.1", "name": "VCL UI Pack", "server": "tms", "license_status": "registered"},
                          "tms.vcl.crypto": {"version": "4.2", "name": "Cryptography Pack", "server": "TMS"},
                          "tms.fnc.core": {"version": "2.0", "name": "FNC Core", "server": "tms"}})";

std::string GDetails;
// Stands in for the plug-in's details answer. The window gets a bare pointer, so the text lives in
// a static string that stays valid after the return, until the next call overwrites it. Ids
// without details get an empty object.
const char16_t* Details(const char16_t* AId) {
  static std::u16string answer;
  const std::string id = rtl::Utf16ToUtf8(AId);
  if (id == "tms.fnc.core") answer = u"{\"installed\": false, \"details\": \"### FNC Core\"}";
  else if (id == "tms.vcl.uipack") answer = u"{\"installed\": true, \"updatable\": true, \"docs\": \"https://d\", \"details\": \"### UI\"}";
  else answer = u"{}";
  GDetails += id + ";";
  return answer.c_str();
}

// Opens the real window for each test and drives it through the flat functions and its controls.
// Data goes in through the ProductWindowShow and Set calls; what the user chose comes out through
// the Take calls, which hand over a value once.
class ProductWindow : public TSmartSetupTest {
 protected:
  ProductWindow() {
    // The hook is set before the window opens and removed only after it has closed, so the window
    // never lacks it while it exists.
    SetProductWindowDetailsHook(&Details);
    ProductWindowOpen("en");
    // The qualified name is needed, since a plain ProductWindow inside this class means the
    // fixture itself.
    W = zant::smartsetup::ProductWindow();
  }
  ~ProductWindow() override {
    // Must tolerate a window that is already closed, because the exception test closes it before
    // the destructor runs.
    ProductWindowClose();
    SetProductWindowDetailsHook(nullptr);
  }
  // Renders each visible row as "id|group header|state", followed by "|x" when it is checked. One
  // comparison then covers order, grouping, state and selection.
  Lines Rows() {
    Lines rows;
    for (int i = 0; i < W->lvProducts->Items()->Count(); ++i) {
      vcl::TListItem* item = W->lvProducts->Items()->Item(i);
      rows.push_back(W->ItemProductId(item) + "|" + W->lvProducts->Groups()->FindItemByGroupID(item->GroupID())->Header() +
                     "|" + item->SubItems()->Strings(4) + (item->Checked() ? "|x" : ""));
    }
    return rows;
  }
  // Gives "caption=count" per entry. The "Servers" heading has no count, hence "Servers=" in the
  // expected list.
  Lines Nav() {
    Lines rows;
    for (int i = 0; i < W->lvNav->Items()->Count(); ++i)
      rows.push_back(W->lvNav->Items()->Item(i)->Caption() + "=" + W->lvNav->Items()->Item(i)->SubItems()->Strings(0));
    return rows;
  }
  // Returns null when the product is not shown, for example because of the filter. Tests look the
  // row up again for each use, since a changed view refills the list.
  vcl::TListItem* Row(const std::string& AId) {
    for (int i = 0; i < W->lvProducts->Items()->Count(); ++i)
      if (W->ItemProductId(W->lvProducts->Items()->Item(i)) == AId) return W->lvProducts->Items()->Item(i);
    return nullptr;
  }
  int TakeAction(std::string& AItems) { return ProductWindowTakeAction(AItems); }
  // Borrowed from the window module and dangling once the window has closed.
  TfrmSmartSetupProducts* W = nullptr;
};

TEST_F(ProductWindow, ShowsTheCatalogueInGroupsWithViewsPerServer) {
  ASSERT_NE(W, nullptr);
  EXPECT_TRUE(ProductWindowIsOpen());
  EXPECT_EQ(W->lblStatus->Caption(), "No data fetched yet.");
  ProductWindowShowCatalog(kInstalled, kRemote, "2026-03-05 10:00");
  // The group is the id without its last part, so tms.fnc.core falls under tms.fnc. The pinned
  // uipack still reads "update available", since 13.0 is older than 13.1.
  EXPECT_EQ(Rows(), (Lines{"local|(no prefix)|not in repository", "tms.fnc.core|tms.fnc|not installed",
                           "tms.vcl.crypto|tms.vcl|update available", "tms.vcl.uipack|tms.vcl|update available"}));
  EXPECT_EQ(Row("tms.vcl.crypto")->Caption(), "crypto");
  EXPECT_EQ(Row("local")->Caption(), "local");
  // Being pinned decides the symbol even though an update exists for this product.
  EXPECT_EQ(Row("tms.vcl.uipack")->ImageIndex(), SymbolIndex("state-pinned"));
  EXPECT_EQ(Row("tms.fnc.core")->ImageIndex(), SymbolIndex("state-notinstalled"));
  // Both spellings of the server get an entry of their own, and each counts 3 because the
  // comparison ignores case: uipack, crypto and core.
  EXPECT_EQ(Nav(), (Lines{"All=4", "Installed=3", "Updates=2", "Pinned=1", "Servers=", "    home=1", "    TMS=3", "    tms=3"}));
  EXPECT_EQ(W->lblStatus->Caption(), "4 of 4 products shown - data as of 2026-03-05 10:00");
  Row("tms.vcl.crypto")->SetChecked(true);
  ProductWindowSetRestartPending(true);
  W->Show();
  SavePicture(W, "smartsetup-products");
  // The check mark was only wanted for the picture and is taken back, so that the row texts below
  // carry no "|x".
  Row("tms.vcl.crypto")->SetChecked(false);

  // Index 6 follows from the order checked above: All, Installed, Updates, Pinned, Servers, home,
  // TMS.
  W->lvNav->Items()->Item(6)->SetSelected(true);  // TMS, which equals tms ignoring case
  EXPECT_EQ(W->NavView(), nvServer);
  EXPECT_EQ(Rows().size(), 3u);
  W->lvNav->Items()->Item(3)->SetSelected(true);  // Pinned
  EXPECT_EQ(Rows(), (Lines{"tms.vcl.uipack|tms.vcl|update available"}));
  // The new catalogue arrives while the Pinned view is active. As that view no longer has an
  // entry, the window has to fall back, and the empty time text leads to "age of the data is
  // unknown".
  ProductWindowShowCatalog(R"({"a.b": {"version": "1"}})", "", "");
  EXPECT_EQ(W->NavView(), nvAll) << "no pinned products any more: back to All";
  EXPECT_EQ(W->lblStatus->Caption(), "1 of 1 products shown - age of the data is unknown");
}

TEST_F(ProductWindow, SelectionFilterAndStatusLine) {
  ProductWindowShowCatalog(kInstalled, kRemote, "today");
  Row("tms.vcl.crypto")->SetChecked(true);
  Row("local")->SetChecked(true);
  EXPECT_TRUE(W->pnlSelection->Visible());
  EXPECT_EQ(W->lblSelected->Caption(), "2 selected");
  EXPECT_TRUE(W->tbaBuild->Enabled());
  EXPECT_FALSE(W->tbaInstall->Enabled()) << "both selected products are installed";
  EXPECT_TRUE(W->tbaUpdate->Enabled());
  // The search ignores case and finds "Cryptography Pack" by its name, although its id does not
  // contain the word.
  W->edtSearch->SetText("PACK");
  EXPECT_EQ(Rows(), (Lines{"tms.vcl.crypto|tms.vcl|update available|x", "tms.vcl.uipack|tms.vcl|update available"}));
  // "local" stays selected while the filter hides it, so it is counted among the 2 and mentioned
  // separately.
  EXPECT_EQ(W->lblStatus->Caption(), "2 of 4 products shown - 2 selected (1 of them hidden by the filter) - data as of today");
  W->tbSelectAll->Click();
  // uipack joins the two products selected earlier, while tms.fnc.core, hidden by the filter, is
  // not picked up.
  EXPECT_EQ(W->Catalog()->SelectedIds(), (Lines{"local", "tms.vcl.crypto", "tms.vcl.uipack"})) << "only shown rows are added";
  W->tbSelectNone->Click();
  EXPECT_TRUE(W->Catalog()->SelectedIds().empty()) << "hidden ones are cleared too";
  W->edtSearch->SetText("");
  Row("local")->SetChecked(true);
  // "local" is in neither list now, so its selection has lost its product. The total is 3 because
  // all remaining ids come from the remote list.
  ProductWindowShowCatalog(R"({"tms.vcl.crypto": {"version": "4.1"}})", kRemote, "later");
  EXPECT_EQ(W->lblStatus->Caption(),
            "3 of 3 products shown - data as of later  (1 selected products are no longer in the catalog)");

  ProductWindowSetBusy("tms build");
  EXPECT_EQ(W->lblStatus->Caption(), "Running: tms build  -  the output appears in the Zant tab of the message window");
  EXPECT_FALSE(W->tbUpdateAll->Enabled());
  // An empty text ends the busy state and enables the commands again.
  ProductWindowSetBusy("");
  EXPECT_TRUE(W->tbRefresh->Enabled());
  // A notice replaces the catalogue and does not just overlay the status line: the list is empty
  // afterwards.
  ProductWindowShowNotice("No folder");
  EXPECT_EQ(W->lblStatus->Caption(), "No folder");
  EXPECT_EQ(W->lvProducts->Items()->Count(), 0);
}

TEST_F(ProductWindow, DetailsHintAndContextMenu) {
  ProductWindowShowCatalog(kInstalled, kRemote, "today");
  // Takes a point just inside the row's bounds, worked out anew on each call so that it fits the
  // current layout.
  auto at = [&](const char* id) {
    const vcl::TRect r = Row(id)->DisplayRect(vcl::drBounds);
    return vcl::TPoint{r.Left + 20, r.Top + 2};
  };
  // Calls the handler directly, as a mouse move over the row would, and the hint text is then
  // ready without waiting.
  W->lvProductsMouseMove(W->lvProducts, {}, at("tms.fnc.core").X, at("tms.fnc.core").Y);
  EXPECT_EQ(W->lvProducts->Hint(), "### FNC Core");
  W->lvProductsMouseMove(W->lvProducts, {}, at("local").X, at("local").Y);
  EXPECT_EQ(W->lvProducts->Hint(), "") << "no details, no hint";

  Lines shown;
  // Receives the menu in place of a user, notes the visible items in their order and closes it at
  // once, so the popup call returns.
  vcl::TPopupHandlerScope menus([&](vcl::TPopupMenu& menu) {
    shown.clear();
    for (int i = 0; i < menu.Items()->Count(); ++i)
      if (menu.Items()->Items(i)->Visible()) shown.push_back(menu.Items()->Items(i)->Name());
    menu.CloseMenu();
  });
  bool handled = false;
  W->lvProductsContextPopup(W->lvProducts, at("tms.fnc.core"), handled);
  EXPECT_TRUE(handled);
  // Not installed and without documentation, so neither the items for installed products nor the
  // separator may show.
  EXPECT_EQ(shown, (Lines{"miInstallOne"}));
  W->lvProductsContextPopup(W->lvProducts, at("tms.vcl.uipack"), handled);
  // The answer of the details hook makes documentation and update available, and the pinned flag
  // of the catalogue turns the last item into unpinning.
  EXPECT_EQ(shown, (Lines{"miDocs", "miSep1", "miUpdateOne", "miBuildOne", "miUninstallOne", "miSbomOne", "miUnpinOne"}));
  // Clicked after the menu has closed; the action must still refer to uipack, the product it was
  // last opened for.
  W->miUninstallOne->Click();
  std::string items;
  EXPECT_EQ(TakeAction(items), 8);
  EXPECT_EQ(items, "tms.vcl.uipack");
  // Taking an action clears it: the second call gives id 0 and also empties the string, which
  // still held the product id.
  EXPECT_EQ(TakeAction(items), 0);
  EXPECT_EQ(items, "");
}

TEST_F(ProductWindow, ControlsLeaveTheirActionIds) {
  ProductWindowShowCatalog(kInstalled, kRemote, "today");
  std::string items;
  struct Case {
    const char* name;
    std::function<void()> act;
    int id;
    std::string items;
  };
  Row("tms.vcl.crypto")->SetChecked(true);
  Row("tms.fnc.core")->SetChecked(true);
  // Building the selection and building everything share id 6 and differ only in the items, where
  // an empty list stands for all products. The forced SBOM case has to follow the plain one,
  // because its first click changes what miSbomAll leaves from 9 to 10.
  const std::vector<Case> cases = {
      {"update all", [&] { W->tbUpdateAll->Click(); }, 1, ""},
      {"install selection", [&] { W->tbaInstall->Click(); }, 2, "tms.fnc.core;tms.vcl.crypto"},
      {"update selection", [&] { W->tbaUpdate->Click(); }, 5, "tms.fnc.core;tms.vcl.crypto"},
      {"build selection", [&] { W->miBuildSelection->Click(); }, 6, "tms.fnc.core;tms.vcl.crypto"},
      {"build all", [&] { W->miBuildAll->Click(); }, 6, ""},
      {"rebuild all", [&] { W->miBuildFull->Click(); }, 7, ""},
      {"sbom all", [&] { W->miSbomAll->Click(); }, 9, ""},
      {"sbom all forced", [&] { W->miSbomForce->Click(); W->miSbomAll->Click(); }, 10, ""},
      {"doctor", [&] { W->miMngDoctor->Click(); }, 18, ""},
  };
  for (const Case& c : cases) {
    c.act();
    // Each action is taken before the next control is clicked, so no case sees the id of another.
    EXPECT_EQ(TakeAction(items), c.id) << c.name;
    EXPECT_EQ(items, c.items) << c.name;
  }
  W->tbRefresh->Click();
  // A refresh is requested through a flag of its own, not as an action id, and reading it resets
  // it.
  EXPECT_TRUE(ProductWindowTakeRefreshRequest());
  EXPECT_FALSE(ProductWindowTakeRefreshRequest());

  W->tbSelectNone->Click();
  // Visibility is decided when the menu opens, so the button handler has to run after the
  // selection was cleared.
  W->btnBuildClick(nullptr);
  EXPECT_FALSE(W->miBuildSelection->Visible()) << "nothing selected: the item is hidden";
  vcl::TPopupMenu::OpenMenus();
  for (vcl::TPopupMenu* open : vcl::TPopupMenu::OpenMenus()) open->CloseMenu();

  // The proposed file name contains the computer name, so a fixed value makes its beginning
  // predictable.
  FEnv.Set("COMPUTERNAME", "PC1");
  std::string proposed;
  {
    vcl::TDialogDriverScope answer([&](vcl::TCustomForm& form) {
      auto* file = dynamic_cast<vcl::TFileDialogForm*>(&form);
      ASSERT_NE(file, nullptr);
      // Read before the next line overwrites it with a path in the test folder.
      proposed = file->FileNameEdit->Text();
      file->FileNameEdit->SetText(FDir / "state.yaml");
      vcl::ClickButton(form, "Save");
    });
    W->miMngSnapshot->Click();
  }
  // Compares just the first 16 characters, the length of "tms-snapshot-PC1"; what follows in the
  // name is left open.
  EXPECT_EQ(proposed.substr(0, 16), "tms-snapshot-PC1");
  EXPECT_EQ(TakeAction(items), 13);
  EXPECT_EQ(items, FDir / "state.yaml");
}

TEST_F(ProductWindow, TheExceptionSinkShowsTheWindowsErrorsAndPassesOthersOn) {
  ProductWindowShowCatalog(kInstalled, kRemote, "today");
  auto raise = [](vcl::TObject* sender) {
    try {
      throw rtl::EInvalidOperation("boom");
    } catch (...) {
      // Has to run inside the catch block, because HandleException gets only the sender and works
      // on the exception being handled.
      vcl::Application->HandleException(sender);
    }
  };
  raise(W->lvProducts);
  // The window adds the last step it had noted, in brackets, to the class name and message. The
  // rebuild of the list was that step here.
  EXPECT_EQ(W->lblStatus->Caption(), "EInvalidOperation: boom  [zuletzt: RebuildTree: fertig, ab hier zeichnet die Liste]");
  std::string problem;
  ProductWindowTakeException(problem);
  EXPECT_EQ(problem, W->lblStatus->Caption());

  // Another component chains to the sink while the window is open.
  struct TChain {
    vcl::TExceptionEvent Next;
    Lines Seen;
    void Handle(vcl::TObject* s, const rtl::Exception& e) {
      Seen.push_back(e.Message());
      // Records first and then passes on, as another handler in the chain would. Next holds the
      // window's sink.
      if (Next) Next(s, e);
    }
  } chain;
  chain.Next = vcl::Application->OnException;
  vcl::Application->OnException = vcl::TExceptionEvent::Bind<&TChain::Handle>(&chain);
  vcl::TComponent other(nullptr);
  raise(&other);
  // The chain still holds the sink when the window closes, so the sink must remain callable
  // afterwards.
  ProductWindowClose();
  // Clears W, which points to a closed window, and passes a null sender at the same time.
  raise(W = nullptr);
  // One entry for the foreign component and one raised after the close; the two calls on
  // lvProducts and the closing itself add none.
  EXPECT_EQ(chain.Seen.size(), 2u) << "the deactivated sink passed the last one on without touching a window";
  // The bound handler keeps the address of the local variable chain and must be gone before that
  // leaves scope.
  vcl::Application->OnException = nullptr;
}

}  // namespace
}  // namespace smartsetuptest

namespace smartsetuptest {
namespace {

// A fixture of its own, because ProductWindow already opens the window in English in its
// constructor.
class ProductWindowGerman : public TSmartSetupTest {};

TEST_F(ProductWindowGerman, ShowsTheGermanTextsWhenOpenedInGerman) {
  // The upper-case code must select German just as a lower-case one would select a language.
  zant::smartsetup::ProductWindowOpen("DE");
  zant::smartsetup::TfrmSmartSetupProducts* w = zant::smartsetup::ProductWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->Caption(), "TMS-Smart-Setup-Produkte");
  EXPECT_EQ(w->tbRefresh->Caption(), "Liste neu laden");
  EXPECT_EQ(w->lvProducts->Column(0)->Caption(), "Produkt");
  EXPECT_EQ(w->lblStatus->Caption(), "Noch keine Daten abgerufen.");
  // With no remote list and no dot in the id, one product brings up both the translated state and
  // the translated group header.
  zant::smartsetup::ProductWindowShowCatalog(R"({"x": {"version": "1"}})", "", "");
  EXPECT_EQ(w->lvProducts->Items()->Item(0)->SubItems()->Strings(4), "nicht im Repository");
  EXPECT_EQ(w->lvProducts->Groups()->Items(0)->Header(), "(ohne Präfix)");
  // This fixture has no destructor that closes the window, so the test does it.
  zant::smartsetup::ProductWindowClose();
}

}  // namespace
}  // namespace smartsetuptest
