// The virtual SBOM list window through its list and popup menu: what it lists, how it follows the folder, its
// commands, and a picture of it.
#include <filesystem>

#include "DockForm.VirtualSBOMs.h"
#include "SbomPluginTest.h"
#include "Tools.DM.h"
#include "rtl/Clock.h"
#include "vcl/ShellApi.h"

namespace {

using namespace sbomplugintest;
using zant::sbom::TfrmEditorStatic;
using zant::sbom::TfrmStaticEditorFrame;

class VirtualSbomWindow : public TSbomPluginTest {
 protected:
  ~VirtualSbomWindow() override {
    zant::sbom::SetPathOverrides("", "");
    TfrmEditorStatic::UnregisterClass();
    TfrmEditorStatic::UseNTAServices(nullptr);
    vcl::FreeAndNil(zant::sbom::DM());
  }
  TfrmStaticEditorFrame* Open() {
    zant::sbom::DM() = new zant::sbom::TDM(nullptr);
    TfrmEditorStatic::UseNTAServices(zant::plugin::IDEService<ota::INTAServices>());
    TfrmEditorStatic::RegisterClass();
    TfrmEditorStatic::Show();
    FIde.Pump();
    return TfrmEditorStatic::Frame();
  }
  static Lines Rows(TfrmStaticEditorFrame* frame) {
    Lines rows;
    vcl::TListItems* items = frame->lvVirtualSBOM->Items();
    for (int i = 0; i < items->Count(); ++i) {
      rtl::TStrings* sub = items->Item(i)->SubItems();
      rows.push_back(sub->Strings(0) + " | " + sub->Strings(1) + " | " + sub->Strings(2));
    }
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  static void Select(TfrmStaticEditorFrame* frame, const std::string& name) {
    vcl::TListItems* items = frame->lvVirtualSBOM->Items();
    for (int i = 0; i < items->Count(); ++i)
      if (items->Item(i)->SubItems()->Strings(0) == name) frame->lvVirtualSBOM->SetSelected(items->Item(i));
  }
  // Which popup items show, as the menu is about to open.
  static Lines Visible(TfrmStaticEditorFrame* frame) {
    frame->pmVirtualSBOMPopup(frame->pmVirtualSBOM);
    Lines shown;
    for (vcl::TMenuItem* item : {frame->miViewSBOM, frame->miShowInExplorer, frame->miSep1, frame->miDelete,
                                 frame->miSep2, frame->miRefreshAll})
      if (item->Visible()) shown.push_back(item->Caption());
    return shown;
  }

  rtl::TManualClockScope FClock;
};

TEST_F(VirtualSbomWindow, ListsTheFolderAndNamesNamelessFilesAfterThemselves) {
  CopyFixture("VirtualSBOM", "AppData/Valdrik Systems/ZANT SBOM/VirtualSBOM");
  TfrmStaticEditorFrame* frame = Open();
  ASSERT_TRUE(frame);
  EXPECT_EQ(TfrmEditorStatic::Instance()->GetCaption(), "Virtual SBOM's List");
  EXPECT_EQ(TfrmEditorStatic::Instance()->GetIdentifier(), "ZantSBOMStaticEditor");
  // notes.json is no SBOM; Broken is not JSON and is listed under its file name without a log line.
  EXPECT_EQ(Rows(frame), (Lines{"Alpha Grid | 3.2.1 | pkg:generic/acme/alpha-grid@3.2.1", "Broken |  | ",
                                "Nameless | 0.9 | "}));
  EXPECT_FALSE(LoggedPart("VirtualSBOM parse error"));
  EXPECT_EQ(frame->lvVirtualSBOM->Items()->Item(0)->ImageIndex(), zant::sbom::imgLink);
  EXPECT_EQ(frame->lvVirtualSBOM->SmallImages(), zant::sbom::DM()->Images);
  EXPECT_EQ(frame->WatchedDir(), VirtualSbomDir());
  rtl::IntfPtr<ota::INTACustomDockableForm> instance = TfrmEditorStatic::Instance();
  EXPECT_EQ(static_cast<TfrmEditorStatic*>(instance.get())->ListHelper(), frame->SortHelper());
  frame->lvVirtualSBOM->HandleNeeded();
  vcl::TCustomForm* host = TfrmEditorStatic::HostForm();
  ASSERT_TRUE(host);
  host->SetBounds(0, 0, 760, 260);
  EXPECT_TRUE(rtl::FileExists(Render(host, "sbom-virtual-sboms.png")));
}

TEST_F(VirtualSbomWindow, AMissingFolderIsCreatedAndWatched) {
  TfrmStaticEditorFrame* frame = Open();
  ASSERT_TRUE(frame);
  EXPECT_TRUE(Rows(frame).empty());
  EXPECT_TRUE(rtl::DirectoryExists(VirtualSbomDir()));
  EXPECT_EQ(frame->WatchedDir(), VirtualSbomDir());
  // A new file arrives through the folder monitor; the list follows once the changes have settled (the
  // monitor may report one copy as several changes, each restarting the wait).
  std::filesystem::copy_file(Fixture("VirtualSBOM/Alpha.cdx.json"), VirtualSbomDir() + "/Alpha.cdx.json");
  ASSERT_TRUE(FIde.PumpUntil([&] { return frame->DebounceTimer()->Enabled(); }));
  EXPECT_TRUE(Rows(frame).empty());
  ASSERT_TRUE(FIde.PumpUntil([&] {
    rtl::MainLoop::AdvanceAndPump(std::chrono::milliseconds(200));
    return !Rows(frame).empty();
  }));
  EXPECT_EQ(Rows(frame), (Lines{"Alpha Grid | 3.2.1 | pkg:generic/acme/alpha-grid@3.2.1"}));
}

TEST_F(VirtualSbomWindow, ABurstOfChangesReloadsOnceAfterTheLastAndOtherFilesNotAtAll) {
  TfrmStaticEditorFrame* frame = Open();
  ASSERT_TRUE(frame);
  // The changes come from the test alone: the list now reads a folder that no monitor watches.
  const std::string dir = FDir / "Burst";
  rtl::ForceDirectories(dir);
  zant::sbom::SetPathOverrides("", dir);
  // A change of a file that is no SBOM does not start the wait.
  frame->FolderChanged(nullptr, dir + "/x.json", zant::lib::fcModified);
  EXPECT_FALSE(frame->DebounceTimer()->Enabled());
  for (int i = 0; i < 10; ++i) {
    std::filesystem::copy_file(Fixture("VirtualSBOM/Alpha.cdx.json"), dir + "/Copy" + std::to_string(i) + ".cdx.json");
    frame->FolderChanged(nullptr, dir + "/Copy" + std::to_string(i) + ".CDX.JSON", zant::lib::fcAdded);
    rtl::MainLoop::AdvanceAndPump(std::chrono::milliseconds(150));
    ASSERT_TRUE(Rows(frame).empty()) << "reloaded before the burst ended, at file " << i;
  }
  rtl::MainLoop::AdvanceAndPump(std::chrono::milliseconds(50));
  EXPECT_EQ(Rows(frame).size(), 10u);
  zant::sbom::SetPathOverrides("", "");
}

TEST_F(VirtualSbomWindow, CommandsOpenShowAndDeleteAfterAsking) {
  CopyFixture("VirtualSBOM", "AppData/Valdrik Systems/ZANT SBOM/VirtualSBOM");
  TfrmStaticEditorFrame* frame = Open();
  ASSERT_TRUE(frame);
  vcl::ClearShellExecuteLog();
  // Nothing selected: only the folder commands, and Explorer shows the folder itself.
  EXPECT_EQ(Visible(frame), (Lines{"Show in Explorer", "-", "Refresh All"}));
  frame->miShowInExplorer->Click();
  ASSERT_EQ(vcl::ShellExecuteLog().size(), 1u);
  EXPECT_EQ(vcl::ShellExecuteLog()[0].File, VirtualSbomDir());

  Select(frame, "Alpha Grid");
  const std::string alpha = VirtualSbomDir() + "/Alpha.cdx.json";
  EXPECT_EQ(frame->SelectedPath(), alpha);
  EXPECT_EQ(Visible(frame), (Lines{"View SBOM", "Show in Explorer", "-", "Delete", "-", "Refresh All"}));
  frame->miViewSBOM->Click();
  rtl::IntfPtr<ota::IOTAModuleServices> modules = zant::plugin::IDEService<ota::IOTAModuleServices>();
  EXPECT_TRUE(modules->FindModule(alpha));
  frame->miShowInExplorer->Click();
  EXPECT_EQ(vcl::ShellExecuteLog().back().Parameters, "/select,\"" + alpha + "\"");

  // No keeps the file; Yes deletes it and the list follows at once.
  Lines asked = Dialogs([&] { frame->miDelete->Click(); }, [](vcl::TCustomForm& form) { vcl::ClickButton(form, "No"); });
  EXPECT_EQ(asked, (Lines{"Delete \"Alpha.cdx.json\"?"}));
  EXPECT_TRUE(rtl::FileExists(alpha));
  Dialogs([&] { frame->miDelete->Click(); }, [](vcl::TCustomForm& form) { vcl::ClickButton(form, "Yes"); });
  EXPECT_FALSE(rtl::FileExists(alpha));
  EXPECT_EQ(Rows(frame), (Lines{"Broken |  | ", "Nameless | 0.9 | "}));

  // Refresh by hand, and from outside through the form class.
  std::filesystem::copy_file(Fixture("VirtualSBOM/Alpha.cdx.json"), alpha);
  frame->miRefreshAll->Click();
  EXPECT_EQ(Rows(frame).size(), 3u);
  std::filesystem::remove(alpha);
  TfrmEditorStatic::RefreshList();
  EXPECT_EQ(Rows(frame).size(), 2u);
}

TEST_F(VirtualSbomWindow, AFolderThatCannotBeCreatedIsLoggedAndNotWatched) {
  rtl::ForceDirectories(FDir / "AppData/Valdrik Systems");
  rtl::WriteFileAtomic(FDir / "AppData/Valdrik Systems/ZANT SBOM", "a file where the folder belongs");
  TfrmStaticEditorFrame* frame = Open();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->WatchedDir(), "");
  EXPECT_TRUE(LoggedPart("VirtualSBOM watch: cannot create directory " + VirtualSbomDir() + ": "));
  TfrmEditorStatic::RefreshList();
  EXPECT_TRUE(Rows(frame).empty());
}

}  // namespace
