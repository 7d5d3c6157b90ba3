// The list-view helper (sorting, arrows, reset, layout, item hints), the dockable-window and editor sub-view
// bases in the headless IDE, and finding a module's source editor.
#include "Zant.OTAHelper.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "Zant.OTAHelper.BaseFrame.h"
#include "ZantTest.h"
#include "ide/EditWindow.h"
#include "ide/TestIde.h"
#include "rtl/Clock.h"
#include "rtl/Files.h"
#include "vcl/Hints.h"

namespace frameworktest {
namespace {

using namespace zant::plugin;
using Lines = std::vector<std::string>;

// ---- the list-view helper -----------------------------------------------------------------------------------

// A report list view on a shown form: three columns, three rows whose texts and images sort differently.
class ListView : public ::testing::Test {
 protected:
  // The helper comes last, when columns, rows and the window all exist. The form owns the list
  // view, so freeing the form frees both.
  ListView() {
    FForm = new vcl::TForm(nullptr);
    FForm->SetBounds(100, 100, 600, 400);
    FList = new vcl::TListView(FForm);
    FList->SetParent(FForm);
    FList->SetViewStyle(vcl::vsReport);
    FList->SetBounds(0, 0, 500, 300);
    for (const char* caption : {"Name", "Size", "Kind"}) FList->Columns()->Add()->SetCaption(caption);
    Add("beta", {"10", "x"}, 2);
    Add("Alpha", {"9", "y"}, 0);
    Add("gamma", {}, 1);  // no sub-items: empty texts
    FForm->Show();
    FList->HandleNeeded();
    FHelper = std::make_unique<TListViewHelper>(FList);
  }
  // The helper is destroyed while its list view still exists; the form then takes the list view
  // with it.
  ~ListView() override {
    FHelper.reset();
    FForm->Free();
  }
  void Add(const char* caption, const Lines& subItems, int image) {
    vcl::TListItem* item = FList->Items()->Add();
    item->SetCaption(caption);
    for (const auto& s : subItems) item->SubItems()->Add(s);
    item->SetImageIndex(image);
  }
  // Clicks a point 5 to the right of and 3 below the corner of the header cell, so the test goes
  // through real mouse input and not through a direct call of ColumnClick.
  void ClickHeader(int column) {
    const vcl::TRect r = FList->ColumnHeaderRect(column);
    vcl::input::Click(FList, r.Left + 5, r.Top + 3);
  }
  Lines Order() const {
    Lines order;
    for (int i = 0; i < FList->Items()->Count(); ++i) order.push_back(FList->Items()->Item(i)->Caption());
    return order;
  }
  // Per column: "^" sorted up, "v" down, "-" no arrow.
  std::string Arrows() const {
    std::string arrows;
    for (int i = 0; i < FList->Columns()->Count(); ++i) {
      const int f = FList->Column(i)->HeaderFormat();
      // A "?" stands for both flags at once. No expected string contains it, so a column with two
      // arrows fails the comparison.
      arrows += (f & vcl::HDF_SORTUP) ? (f & vcl::HDF_SORTDOWN ? "?" : "^") : (f & vcl::HDF_SORTDOWN ? "v" : "-");
    }
    return arrows;
  }

 public:
  // This has to be public: a test body is a class derived from the fixture, and C++ does not let
  // it form &ListView::Reset for a protected member of the base.
  void Reset(vcl::TObject*) { ++FResets; }

 protected:
  vcl::TForm* FForm;
  vcl::TListView* FList;
  // A pointer rather than a plain member, so that tests can replace the helper or destroy it ahead
  // of the list view.
  std::unique_ptr<TListViewHelper> FHelper;
  int FResets = 0;
};

TEST_F(ListView, ClicksSortByTheColumnAndTheHeaderShowsOneArrow) {
  // From here on column 2 sorts by image index instead of its sub-item text, which would be "y"
  // for Alpha, "x" for beta and empty for gamma.
  FHelper->SetImageIndexColumn(2);
  struct Step {
    int column;
    Lines order;
    std::string arrows;
  };
  // The steps build on each other and must stay in this order. A click on another column starts
  // ascending, and a click on the current one turns the direction round, so the second click on
  // column 0 gives "v--" and the following one on column 1 gives "-^-".
  const Step steps[] = {
      {0, {"Alpha", "beta", "gamma"}, "^--"},  // captions ignoring case
      {0, {"gamma", "beta", "Alpha"}, "v--"},  // the same column again: descending
      {1, {"gamma", "beta", "Alpha"}, "-^-"},  // sub-item texts: "" < "10" < "9"
      {2, {"Alpha", "gamma", "beta"}, "--^"},  // image indexes 0, 1, 2
      {2, {"beta", "gamma", "Alpha"}, "--v"},
  };
  for (const auto& s : steps) {
    ClickHeader(s.column);
    EXPECT_EQ(Order(), s.order) << "column " << s.column;
    EXPECT_EQ(Arrows(), s.arrows) << "column " << s.column;
  }
  // After the last step the helper must report what the arrows show: column 2, descending.
  EXPECT_EQ(FHelper->SortColumn(), 2);
  EXPECT_FALSE(FHelper->SortAscending());
}

TEST_F(ListView, TheResetColumnClearsTheSortingWithoutSorting) {
  // Column 0 no longer sorts when clicked but clears the sorting and calls the handler. Column 1
  // is sorted first so that there is something to clear. That leaves gamma, beta, Alpha, whereas
  // sorting by column 0 would give Alpha, beta, gamma, so an unwanted sort would be noticed.
  FHelper->SetResetColumn(0);
  FHelper->SetOnReset(vcl::TNotifyEvent::Bind<&ListView::Reset>(this));
  ClickHeader(1);
  const Lines sorted = Order();
  ClickHeader(0);
  EXPECT_EQ(FHelper->SortColumn(), -1);
  EXPECT_EQ(Arrows(), "---");
  EXPECT_EQ(FResets, 1);
  EXPECT_EQ(Order(), sorted) << "the rows keep their order until the owner refills them";
  FHelper->Reapply();  // unsorted: nothing moves
  EXPECT_EQ(Order(), sorted);
}

TEST_F(ListView, WithoutAWindowTheRowsSortButNoArrowIsWritten) {
  // The list view has no parent and no form, so the arrow flags have no header window to go to.
  auto* list = new vcl::TListView(nullptr);
  list->SetViewStyle(vcl::vsReport);
  list->Columns()->Add();
  for (const char* c : {"b", "a"}) list->Items()->Add()->SetCaption(c);
  {
    // The inner block ends the helper's life before the list view is freed below.
    TListViewHelper helper(list);
    // Called directly, as there is no window that could receive a header click.
    helper.ColumnClick(list, list->Column(0));
    EXPECT_EQ(list->Items()->Item(0)->Caption(), "a");
    EXPECT_EQ(list->Column(0)->HeaderFormat() & (vcl::HDF_SORTUP | vcl::HDF_SORTDOWN), 0);
  }
  list->Free();
}

TEST_F(ListView, LayoutIsReadFromTheDesktopSection) {
  struct Case {
    const char* what;
    const char* ini;
    TListViewLayout want;
  };
  // The wanted layout reads as loaded, widths, sort column, ascending. Widths are read from column
  // 0 upwards until one is missing, and without a width for column 0 the whole section is ignored:
  // the third case stays at -1 although its text says SortColumn=1. A missing sort column gives -1
  // and a missing direction gives ascending.
  const Case cases[] = {
      {"widths and sorting", "[S]\nColumn0Width=120\nColumn1Width=80\nSortColumn=1\nSortAscending=0\n",
       {true, {120, 80}, 1, false}},
      {"widths stop at the first gap", "[S]\nColumn0Width=120\nColumn2Width=80\n", {true, {120}, -1, true}},
      {"no width of column 0: nothing", "[S]\nColumn1Width=80\nSortColumn=1\n", {false, {}, -1, true}},
      {"no section", "[Other]\nColumn0Width=5\n", {false, {}, -1, true}},
      {"a width that is no number counts 0", "[S]\nColumn0Width=wide\n", {true, {0}, -1, true}},
  };
  for (const auto& c : cases) {
    const TListViewLayout got = ReadListViewLayout(rtl::TMemIniFile::FromText(c.ini), "S");
    EXPECT_EQ(got.Loaded, c.want.Loaded) << c.what;
    EXPECT_EQ(got.ColumnWidths, c.want.ColumnWidths) << c.what;
    EXPECT_EQ(got.SortColumn, c.want.SortColumn) << c.what;
    EXPECT_EQ(got.SortAscending, c.want.SortAscending) << c.what;
  }
}

TEST_F(ListView, LayoutRoundTripsAndRestoresOnlyWhatFits) {
  // Columns 0 and 2 get widths of their own while column 1 keeps its default, which is why 50 is
  // expected for it below.
  FList->Column(0)->SetWidth(140);
  FList->Column(2)->SetWidth(60);
  ClickHeader(1);
  // The second click on the same column makes the sorting descending, so the saved SortAscending
  // differs from the default true passed to ReadBool.
  ClickHeader(1);
  rtl::TMemIniFile desktop;
  FHelper->SaveTo(desktop, "Dock");
  EXPECT_EQ(desktop.ReadString("Dock", "Column0Width", ""), "140");
  EXPECT_EQ(desktop.ReadString("Dock", "Column1Width", ""), "50");
  EXPECT_EQ(desktop.ReadString("Dock", "Column2Width", ""), "60");
  EXPECT_EQ(desktop.ReadString("Dock", "SortColumn", ""), "1");
  EXPECT_FALSE(desktop.ReadBool("Dock", "SortAscending", true));

  // A fresh list view of the same kind gets it all back.
  FHelper = std::make_unique<TListViewHelper>(FList);
  // Moved away from 140 first, so that the width found after Apply can only come from the saved
  // layout.
  FList->Column(0)->SetWidth(50);
  FHelper->Apply(ReadListViewLayout(desktop, "Dock"));
  EXPECT_EQ(FList->Column(0)->Width(), 140);
  EXPECT_EQ(FHelper->SortColumn(), 1);
  EXPECT_FALSE(FHelper->SortAscending());
  EXPECT_EQ(Arrows(), "-v-");

  struct Case {
    const char* what;
    TListViewLayout layout;
    int resetColumn, wantSort;
    std::vector<int> wantWidths;
  };
  // Every case starts out sorted by column 0. A loaded layout whose sort column does not fit
  // therefore ends at -1, while one that was not loaded leaves the 0 in place. In the first case
  // the width 0 leaves column 1 at 50, and in the third the fourth width, 93, has no column and is
  // dropped.
  const Case cases[] = {
      {"sort column beyond the columns", {true, {90, 0}, 7, true}, -1, -1, {90, 50, 60}},
      {"sort column is the reset column", {true, {90}, 2, true}, 2, -1, {90, 50, 60}},
      {"more widths than columns", {true, {90, 91, 92, 93}, 0, true}, -1, 0, {90, 91, 92}},
      {"not loaded: nothing", {false, {10, 10, 10}, 0, false}, -1, 0, {50, 50, 60}},
  };
  for (const auto& c : cases) {
    // The list view is shared by all cases, so the widths set by the previous one are put back
    // first.
    FList->Column(0)->SetWidth(50);
    FList->Column(1)->SetWidth(50);
    FList->Column(2)->SetWidth(60);
    // make_unique builds the new helper before the assignment destroys the old one, so for a
    // moment two helpers exist for the same list view.
    FHelper = std::make_unique<TListViewHelper>(FList);
    FHelper->SetResetColumn(c.resetColumn);
    // Sorts by column 0 to give Apply an existing sorting that it must replace, clear or leave
    // alone.
    FHelper->ColumnClick(FList, FList->Column(0));
    FHelper->Apply(c.layout);
    EXPECT_EQ(FHelper->SortColumn(), c.wantSort) << c.what;
    std::vector<int> widths;
    for (int i = 0; i < 3; ++i) widths.push_back(FList->Column(i)->Width());
    EXPECT_EQ(widths, c.wantWidths) << c.what;
  }
}

class ItemHints : public ListView {
 protected:
  // Both parts are needed for the delayed hint: the custom hint object that shows it and the
  // handler that supplies its text.
  ItemHints() {
    FList->SetCustomHint(&FHint);
    FHelper->SetOnGetItemHint(TGetItemHintEvent::Bind<&ItemHints::GetHint>(this));
  }
  // FHint is a member of this class and is gone before the base destructor frees the list view, so
  // the list view must let go of it here. FList is null when a test has already freed the list
  // view.
  ~ItemHints() override {
    FHint.HideHint();
    if (FList) FList->SetCustomHint(nullptr);
  }

 public:
  // Item 2 leaves the text as it came in, which serves as the case of an item without a hint.
  // FAsked shows whether the helper asked again or made do with what it had.
  void GetHint(vcl::TObject* sender, int index, std::string& text) {
    EXPECT_EQ(sender, FList);
    ++FAsked;
    if (index != 2) text = "### " + FList->Items()->Item(index)->Caption();
  }

 protected:
  // Moves the mouse to 2 below the top of the item's row. The offset dx shifts it sideways within
  // the same row, which must not count as a new item.
  void MoveOver(int item, int dx = 0) {
    const vcl::TRect r = FList->Items()->Item(item)->DisplayRect(vcl::drBounds);
    vcl::input::MouseMove(FList, 10 + dx, r.Top + 2);
  }
  // Time stands under the tests' control and is moved on by AdvanceAndPump, so the delay can be
  // checked to the millisecond without waiting.
  rtl::TManualClockScope FClock;
  vcl::TBalloonHint FHint{nullptr};
  int FAsked = 0;
};

TEST_F(ItemHints, AHintComesAfterTheDelayOverTheItemsRow) {
  MoveOver(0);
  // 399 ms is just short of the delay and 1 ms more completes it, which pins it at 400 ms.
  rtl::MainLoop::AdvanceAndPump(std::chrono::milliseconds(399));
  EXPECT_FALSE(FHint.ShowingHint());
  rtl::MainLoop::AdvanceAndPump(std::chrono::milliseconds(1));
  ASSERT_TRUE(FHint.ShowingHint());
  EXPECT_EQ(FHint.Title(), "### beta");
  EXPECT_EQ(FHint.Description(), "");
  const vcl::TRect row = FList->Items()->Item(0)->DisplayRect(vcl::drBounds);
  // The x of 10 is where MoveOver put the mouse; the y is the bottom edge of the row. Both are
  // turned into screen coordinates because the hint window is placed on the screen.
  const vcl::TPoint below = FList->ClientToScreen({10, row.Bottom});
  EXPECT_EQ(FHint.HintWindow()->Left(), below.X);
  EXPECT_EQ(FHint.HintWindow()->Top(), below.Y) << "just below the row, at the mouse";

  // Moving within the item changes nothing; another item hides the hint and waits again.
  MoveOver(0, 30);
  rtl::MainLoop::AdvanceAndPump(std::chrono::milliseconds(1000));
  EXPECT_TRUE(FHint.ShowingHint());
  // One question for the item is enough, however long the mouse stays in its row.
  EXPECT_EQ(FAsked, 1);
  MoveOver(1);
  EXPECT_FALSE(FHint.ShowingHint());
  rtl::MainLoop::AdvanceAndPump(std::chrono::milliseconds(400));
  EXPECT_EQ(FHint.Title(), "### Alpha");

  // An empty text shows nothing; leaving the list hides what shows.
  MoveOver(2);
  rtl::MainLoop::AdvanceAndPump(std::chrono::milliseconds(400));
  EXPECT_FALSE(FHint.ShowingHint());
  EXPECT_EQ(FAsked, 3);
  MoveOver(1);
  rtl::MainLoop::AdvanceAndPump(std::chrono::milliseconds(400));
  ASSERT_TRUE(FHint.ShowingHint());
  vcl::input::MouseLeave(FList);
  EXPECT_FALSE(FHint.ShowingHint());
  MoveOver(1);  // asked again after leaving
  rtl::MainLoop::AdvanceAndPump(std::chrono::milliseconds(400));
  // The count so far: beta 1, Alpha 2, gamma 3, Alpha again 4, and Alpha once more after leaving
  // 5. Had the helper remembered the item across the leave, this would still be 4.
  EXPECT_EQ(FAsked, 5);
  // Takes the visible hint away at once, with no mouse movement and no time passing.
  FHelper->InvalidateItemHint();
  EXPECT_FALSE(FHint.ShowingHint());
}

TEST_F(ItemHints, WithoutCustomHintTheItemTextGoesIntoTheOrdinaryHint) {
  // The handler stays set; without a hint object the helper uses it to answer the list view's
  // ordinary hint request instead.
  FList->SetCustomHint(nullptr);
  MoveOver(1);
  rtl::MainLoop::AdvanceAndPump(std::chrono::milliseconds(1000));
  EXPECT_EQ(FAsked, 0) << "no delayed hint without a custom hint object";
  const vcl::TRect row = FList->Items()->Item(1)->DisplayRect(vcl::drBounds);
  vcl::THintInfo info;
  info.HintControl = FList;
  info.CursorPos = {10, row.Top + 2};
  // Sends the request that the VCL itself sends before showing a hint. The structure travels by
  // address, so the answer is read back from info.
  FList->Perform(vcl::CM_HINTSHOW, 0, reinterpret_cast<vcl::LPARAM>(&info));
  EXPECT_EQ(info.HintStr, "### Alpha");
  // The hint is valid for this one row: in the VCL, leaving CursorRect makes the application ask
  // anew, so the next row can get its own text.
  EXPECT_EQ(info.CursorRect, row);
  EXPECT_EQ(info.ReshowTimeout, 1);
}

TEST_F(ItemHints, RemovingTheHandlerPutsTheOldWindowProcedureBack) {
  // Clearing the handler must end the hint tracking alone; the header click at the end shows that
  // sorting still works.
  FHelper->SetOnGetItemHint(nullptr);
  MoveOver(0);
  rtl::MainLoop::AdvanceAndPump(std::chrono::milliseconds(1000));
  EXPECT_EQ(FAsked, 0);
  EXPECT_FALSE(FHint.ShowingHint());
  ClickHeader(0);  // the list view still works
  EXPECT_EQ(Order(), (Lines{"Alpha", "beta", "gamma"}));
}

TEST_F(ItemHints, EitherMayGoFirst) {
  // The helper first: the list view no longer calls it.
  FHelper.reset();
  ClickHeader(0);
  MoveOver(0);
  rtl::MainLoop::AdvanceAndPump(std::chrono::milliseconds(1000));
  EXPECT_EQ(FAsked, 0);
  // The list view first: the helper is left with nothing to do.
  FHelper = std::make_unique<TListViewHelper>(FList);
  // Bound from a test body, which is a class derived from ItemHints, so GetHint has to be public
  // there.
  FHelper->SetOnGetItemHint(TGetItemHintEvent::Bind<&ItemHints::GetHint>(this));
  // Starts the delay and then frees the list view before it has passed, so a hint is still pending
  // when its list view goes. Pumping 1000 ms afterwards would reach a timer that was left behind.
  MoveOver(0);
  // Done here because the fixture's destructor skips this step once FList is null.
  FList->SetCustomHint(nullptr);
  FList->Free();
  rtl::MainLoop::AdvanceAndPump(std::chrono::milliseconds(1000));
  EXPECT_EQ(FHelper->ListView(), nullptr);
  // With ListView() null, both this call and the destruction of the helper must do without the
  // list view.
  FHelper->Reapply();
  FHelper.reset();
  // Tells the destructor of ItemHints that the list view is gone. The base destructor still frees
  // the form, which no longer owns it.
  FList = nullptr;
}

// ---- the dockable-window base in the IDE ----------------------------------------------------------------------

class TDockFrame : public TBaseFrame {
 public:
  // The rows are added as "two", "one", so sorting by column 0 visibly changes their order.
  explicit TDockFrame(vcl::TComponent* owner) : TBaseFrame(owner) {
    List = new vcl::TListView(this);
    List->SetName("lvItems");
    List->SetParent(this);
    List->SetViewStyle(vcl::vsReport);
    for (const char* caption : {"A", "B"}) List->Columns()->Add()->SetCaption(caption);
    for (const char* caption : {"two", "one"}) List->Items()->Add()->SetCaption(caption);
    Helper = std::make_unique<TListViewHelper>(List);
  }
  // The helper is released before the inherited teardown goes on, while the list view it works on
  // still exists.
  void BeforeDestruction() override {
    Helper.reset();
    TBaseFrame::BeforeDestruction();
  }
  vcl::TListView* List;
  std::unique_ptr<TListViewHelper> Helper;
};

class TTestDock : public TDockableFormBase<TDockFrame, TTestDock> {
 public:
  // Null until the frame exists, so the base has to cope with a desktop that is loaded before the
  // first Show.
  TListViewHelper* ListHelper() override { return Frame() ? Frame()->Helper.get() : nullptr; }
  std::string GetCaption() override { return "Test list"; }
  // The same text serves twice: the tests find the dock host by it, and it names the section of
  // the desktop file that holds the list layout.
  std::string GetIdentifier() override { return "Zant.TestDock"; }
};

class DockableForm : public ::testing::Test {
 protected:
  // What TTestDock keeps is static and outlives the fixture, so it is cleared while FIde still
  // exists. Unregistering comes first, with the services still set.
  ~DockableForm() override {
    TTestDock::UnregisterClass();
    TTestDock::UseNTAServices(nullptr);
  }
  ide::TestIde FIde;
  // Declared after FIde because the service is fetched from that IDE. Members are destroyed in
  // reverse order, so this reference is released before the IDE goes.
  rtl::IntfPtr<ota::INTAServices> FNTA = IDEService<ota::INTAServices>();
};

TEST_F(DockableForm, IsRegisteredOnceAndCreatedOnceWithItsThemedFrame) {
  // The services must be handed over before registering; without them RegisterClass creates no
  // instance, as the next test shows.
  TTestDock::UseNTAServices(FNTA);
  TTestDock::RegisterClass();
  const auto instance = TTestDock::Instance();
  ASSERT_TRUE(instance);
  TTestDock::RegisterClass();
  EXPECT_EQ(TTestDock::Instance(), instance) << "a second registration changes nothing";
  // Registering creates the instance but no frame; that waits for the first Show.
  EXPECT_EQ(TTestDock::Frame(), nullptr);

  TTestDock::Show();
  TTestDock::Show();
  vcl::TCustomForm* host = FIde.Ide().FindDockHost("Zant.TestDock");
  ASSERT_NE(host, nullptr);
  // The base and the IDE must agree on the host form even after Show has been called twice.
  EXPECT_EQ(TTestDock::HostForm(), host);
  ASSERT_NE(TTestDock::Frame(), nullptr);
  EXPECT_EQ(TTestDock::Frame()->Owner(), host);
  EXPECT_EQ(TTestDock::Frame()->Color(), 0xFFFFFF) << "themed: the light theme's window colour";
  EXPECT_EQ(host->Color(), 0xFFFFFF) << "and its host form";
  // The theme changes while the window is open, so the existing frame has to be recoloured and not
  // just a newly made one.
  FIde.SetDarkTheme(true);
  EXPECT_EQ(TTestDock::Frame()->Color(), 0x1E1E1E) << "the frame follows the theme";

  // Unregistering also takes down the open window: frame, host form and instance are all gone,
  // both for the base and for the IDE.
  TTestDock::UnregisterClass();
  EXPECT_EQ(TTestDock::Frame(), nullptr);
  EXPECT_EQ(TTestDock::HostForm(), nullptr);
  EXPECT_FALSE(TTestDock::Instance());
  EXPECT_EQ(FIde.Ide().FindDockHost("Zant.TestDock"), nullptr);
  TTestDock::UnregisterClass();  // nothing left
}

TEST_F(DockableForm, WithoutPermissionForINTAServicesNothingReachesTheIde) {
  TTestDock::UseNTAServices(nullptr);
  TTestDock::RegisterClass();
  // Show without an instance must do nothing, neither create a window nor fail.
  TTestDock::Show();
  EXPECT_FALSE(TTestDock::Instance());
  EXPECT_EQ(FIde.Ide().FindDockHost("Zant.TestDock"), nullptr);
}

TEST_F(DockableForm, TheListLayoutGoesThroughTheDesktopAndWaitsForTheFrame) {
  TTestDock::UseNTAServices(FNTA);
  TTestDock::RegisterClass();
  rtl::TMemIniFile desktop = rtl::TMemIniFile::FromText(
      "[Zant.TestDock]\nColumn0Width=150\nColumn1Width=0\nSortColumn=0\nSortAscending=1\n");
  // No frame exists yet, so the layout has to be kept and applied when Show creates one. Its
  // ascending sort on column 0 then turns "two", "one" into "one", "two".
  FIde.Ide().LoadDesktop(desktop);  // before the frame exists
  TTestDock::Show();
  vcl::TListView* list = TTestDock::Frame()->List;
  EXPECT_EQ(list->Column(0)->Width(), 150);
  EXPECT_EQ(list->Column(1)->Width(), 50) << "a stored width of 0 leaves the column alone";
  EXPECT_EQ(list->Items()->Item(0)->Caption(), "one");

  list->Column(1)->SetWidth(75);
  // The restored layout already sorts by column 0 ascending, so a single click on that column
  // turns it round.
  TTestDock::Frame()->Helper->ColumnClick(list, list->Column(0));  // now descending
  rtl::TMemIniFile saved;
  FIde.Ide().SaveDesktop(saved);
  EXPECT_EQ(saved.ReadInteger("Zant.TestDock", "Column0Width", 0), 150);
  EXPECT_EQ(saved.ReadInteger("Zant.TestDock", "Column1Width", 0), 75);
  EXPECT_EQ(saved.ReadInteger("Zant.TestDock", "SortColumn", -1), 0);
  EXPECT_FALSE(saved.ReadBool("Zant.TestDock", "SortAscending", true));
}

TEST_F(DockableForm, AHostFormFreedElsewhereIsForgotten) {
  TTestDock::UseNTAServices(FNTA);
  TTestDock::RegisterClass();
  TTestDock::Show();
  ASSERT_NE(TTestDock::HostForm(), nullptr);
  // Frees the host form behind the base's back, as opposed to through UnregisterClass. Both
  // pointers must become null, or the later unregistering would work on freed memory.
  TTestDock::HostForm()->Free();
  EXPECT_EQ(TTestDock::HostForm(), nullptr);
  EXPECT_EQ(TTestDock::Frame(), nullptr);
  TTestDock::UnregisterClass();  // must not free it again
  EXPECT_FALSE(TTestDock::Instance());
}

// ---- editor sub-views and source editors ----------------------------------------------------------------------

class TViewFrame : public TBaseFrame {
 public:
  using TBaseFrame::TBaseFrame;
};

// The comparison ignores case, so "Notes.TXT" counts. The length test asks for at least one
// character before the extension and also keeps size() - 4 from wrapping round for short names.
bool EndsWithTxt(const std::string& name) {
  return name.size() > 4 && rtl::SameText(name.substr(name.size() - 4), ".txt");
}

class TTextView : public TEditorSubViewBase<TViewFrame, TTextView> {
 public:
  std::string GetCaption() override { return "Text"; }
  std::string GetViewIdentifier() override { return "Zant.TestTextView"; }
  // The order of the conditions matters: without the service the answer is false, and name is
  // looked at after ContextToFilename has filled it.
  bool Handles(const rtl::IntfPtr<rtl::IInterface>& AContext) override {
    std::string name;
    rtl::IntfPtr<ota::IOTAEditorViewServices> views = GetEditorViewServices();
    return views && views->ContextToFilename(AContext, name) && EndsWithTxt(name);
  }
  // The inherited step runs first; the frame is then noted in a static list, because it is the IDE
  // that creates it and the test has no other way to get hold of it.
  void FrameCreated(vcl::TCustomFrame* AFrame) override {
    TEditorSubViewBase::FrameCreated(AFrame);
    Frames.push_back(AFrame);
  }
  static inline std::vector<vcl::TCustomFrame*> Frames;
};

class EditorSubView : public ::testing::Test {
 protected:
  // The list is static, and its pointers from an earlier test would belong to an IDE that no
  // longer exists.
  EditorSubView() { TTextView::Frames.clear(); }
  ~EditorSubView() override { TTextView::UnregisterClass(); }
  // Returns the full path, ready to be passed to OpenFile.
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = FDir / name;
    rtl::WriteFileAtomic(path, text);
    return path;
  }
  // Declared before FIde, so the IDE and its open modules are gone before the directory object is
  // destroyed.
  zant::test::TTempDir FDir{"framework-subview"};
  ide::TestIde FIde;
};

TEST_F(EditorSubView, RegistersOnceAndShowsItsTabOnlyForItsFiles) {
  TTextView::UnregisterClass();  // never registered: nothing
  TTextView::RegisterClass();
  TTextView::RegisterClass();
  // Two registrations must leave one sub-view, or text files would show the tab twice.
  EXPECT_EQ(FIde.Ide().EditorSubViewCount(), 1u);
  ASSERT_TRUE(FIde.Modules().OpenFile(Write("Notes.TXT", "one\ntwo\n")));
  EXPECT_EQ(FIde.Modules().EditWindow()->ViewCaptions(), (Lines{"Code", "Text"}));
  ASSERT_TRUE(FIde.Modules().OpenFile(Write("Unit1.pas", "unit Unit1;\n")));
  // The captions are those of the module opened last: the tab shown for Notes.TXT is missing for
  // the .pas file.
  EXPECT_EQ(FIde.Modules().EditWindow()->ViewCaptions(), (Lines{"Code"}));

  // Module 0 is Notes.TXT, the first file opened, although Unit1.pas is in front by now. View 1 is
  // "Text", after "Code" at 0, and selecting it makes the IDE create the frame.
  ide::TModule* notes = FIde.Modules().Module(0);
  FIde.Modules().EditWindow()->SelectView(*notes, 1);
  ASSERT_EQ(TTextView::Frames.size(), 1u);
  EXPECT_EQ(TTextView::Frames[0]->Color(), 0xFFFFFF) << "the frame the IDE made is themed";

  TTextView::UnregisterClass();
  EXPECT_EQ(FIde.Ide().EditorSubViewCount(), 0u);
  EXPECT_FALSE(TTextView::Registered());
}

TEST_F(EditorSubView, WithoutEditorViewServicesNothingIsRegistered) {
  FIde.Ide().SetServiceEnabled(ota::IOTAEditorViewServices::IID, false);
  TTextView::RegisterClass();
  EXPECT_FALSE(TTextView::Registered());
  // Switched on again before counting, so that the 0 means nothing was registered rather than that
  // the service could not be reached.
  FIde.Ide().SetServiceEnabled(ota::IOTAEditorViewServices::IID, true);
  EXPECT_EQ(FIde.Ide().EditorSubViewCount(), 0u);
}

// A module made of the editors given, in that order.
class TFakeModule : public rtl::TInterfacedObject<ota::IOTAModule> {
 public:
  explicit TFakeModule(std::vector<rtl::IntfPtr<ota::IOTAEditor>> editors) : FEditors(std::move(editors)) {}
  int AddNotifier(const rtl::IntfPtr<ota::IOTAModuleNotifier>&) override { return -1; }
  void RemoveNotifier(int) override {}
  bool CloseModule(bool) override { return false; }
  std::string GetFileName() override { return "Fake.pas"; }
  int GetModuleFileCount() override { return static_cast<int>(FEditors.size()); }
  // at() throws on an index outside the list, so a search that runs past GetModuleFileCount fails
  // the test instead of reading foreign memory.
  rtl::IntfPtr<ota::IOTAEditor> GetModuleFileEditor(int index) override { return FEditors.at(static_cast<size_t>(index)); }
  void MarkModified() override {}
  void Refresh(bool) override {}
  bool Save(bool, bool) override { return false; }
  void Show() override {}

 private:
  std::vector<rtl::IntfPtr<ota::IOTAEditor>> FEditors;
};

// Implements the form editor interface but not the source editor one, so FindSourceEditor has to
// pass over it.
class TFakeFormEditor : public rtl::TInterfacedObject<ota::IOTAFormEditor> {
 public:
  std::string GetFileName() override { return "Fake.dfm"; }
  bool GetModified() override { return false; }
  bool MarkModified() override { return false; }
  void Show() override {}
  rtl::IntfPtr<ota::IOTAModule> GetModule() override { return nullptr; }
};

TEST_F(EditorSubView, FindSourceEditorTakesTheFirstSourceEditorOfTheModule) {
  ASSERT_TRUE(FIde.Modules().OpenFile(Write("Unit2.pas", "unit Unit2;\n")));
  rtl::IntfPtr<ota::IOTAModule> real(FIde.Modules().Module(0));
  rtl::IntfPtr<ota::IOTASourceEditor> source = FindSourceEditor(real);
  ASSERT_TRUE(source);
  EXPECT_EQ(source->GetFileName(), FDir / "Unit2.pas");

  rtl::IntfPtr<ota::IOTAEditor> form(new TFakeFormEditor);
  // The same editor seen through the general editor interface, the type that a module's list
  // holds.
  rtl::IntfPtr<ota::IOTAEditor> sourceEditor = source.As<ota::IOTAEditor>();
  EXPECT_FALSE(FindSourceEditor(rtl::IntfPtr<ota::IOTAModule>(new TFakeModule({form}))));
  // The form editor stands first on purpose: the search must go on past it and return the very
  // editor found in the real module.
  EXPECT_EQ(FindSourceEditor(rtl::IntfPtr<ota::IOTAModule>(new TFakeModule({form, sourceEditor}))), source);
  // A null module gives a null editor, so callers may pass on what they have without checking it
  // first.
  EXPECT_FALSE(FindSourceEditor(nullptr));
}

}  // namespace
}  // namespace frameworktest
