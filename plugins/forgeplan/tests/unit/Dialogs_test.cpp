// The project and group profile dialogs: the grid of cells with stale platforms and configurations, the version
// options at OK, naming profiles, and choosing a project profile per project of the group.
#include <deque>
#include <functional>

#include "ForgeplanTest.h"
#include "Zant.Forgeplan.GroupProfilesForm.h"
#include "Zant.Forgeplan.ProjectProfilesForm.h"
#include "vcl/Graphics.h"

namespace forgeplantest {
namespace {

using namespace zant::forgeplan;

// Runs the project and group profile dialogs without a user and checks what they show and what
// they store. A test fills a settings object and passes Drive an edit call and a script; the
// script acts on the shown form, and after the edit call returns, the test checks that same
// settings object. The fixture opens its group before a test body starts, because Project and
// Group look things up there. Render leaves pictures in an output folder for people to look at;
// nothing compares them.
std::string OutputDir() {
  const char* dir = std::getenv("ZANT_TEST_OUTPUT");
  std::string d = dir && *dir ? dir : rtl::GetTempDir() + "/forgeplan-test-output";
  rtl::ForceDirectories(d);
  return d;
}

void Render(vcl::TCustomForm& form, const std::string& name) {
  vcl::TBitmap bmp(form.Width(), form.Height());
  {
    vcl::TRasterCanvas canvas(&bmp);
    form.PaintTo(canvas, 0, 0);
  }
  bmp.SaveToFile(OutputDir() + "/" + name);
}

// Drives a dialog: the script runs when it shows; names asked for come from Names, boxes are answered with
// Answer and their texts kept in Boxes.
class Dialogs : public TForgeplanTest {
 protected:
  void SetUp() override { OpenGroup(); }
  // Returns what edit returns. The driver scope outlives the edit call, so it also meets the
  // prompts and message boxes that the script itself opens: the callback is then entered again
  // while the script is still running.
  template <class TDialog>
  bool Drive(const std::function<bool()>& edit, const std::function<void(TDialog&)>& script) {
    bool ok = false;
    vcl::TDialogDriverScope driver([&](vcl::TCustomForm& form) {
      if (auto* dialog = dynamic_cast<TDialog*>(&form)) {
        script(*dialog);
        // A script may end without closing the dialog, because it merely looks or because a failed
        // ASSERT returned early. Cancel then ends the modal dialog, which would otherwise keep
        // edit from returning.
        if (dialog->ModalResult() == vcl::mrNone) dialog->btnCancel->Click();
      } else if (auto* query = dynamic_cast<vcl::TInputQueryForm*>(&form)) {
        Titles.push_back(query->Caption());
        if (Names.empty()) {
          vcl::ClickButton(form, "Cancel");
          return;
        }
        query->Edit(0)->SetText(Names.front());
        Names.pop_front();
        vcl::ClickButton(form, "OK");
      } else if (auto* box = dynamic_cast<vcl::TMessageForm*>(&form)) {
        Boxes.push_back(box->Message());
        // A box without the Answer button is closed with OK. With Answer set to "Yes", a question
        // is accepted and a plain notice still goes away.
        if (!vcl::ClickButton(form, Answer)) vcl::ClickButton(form, "OK");
      }
    });
    ok = edit();
    return ok;
  }
  // Clicks inside the item's rectangle instead of setting ItemIndex, so the selection changes the
  // way it does for a user. The handle is created first because the rectangle is asked of the list
  // itself.
  static void Pick(vcl::TListBox* list, int index) {
    list->HandleNeeded();
    const vcl::TRect r = list->ItemRect(index);
    vcl::input::Click(list, r.Left + 4, r.Top + 2);
  }
  std::deque<std::string> Names;
  Lines Titles, Boxes;
  std::string Answer = "OK";
};

TEST_F(Dialogs, TheGridKeepsStaleCellsVisibleAndOnlyLetsThemBeRemoved) {
  TProjectSettings s;
  TProjectProfile* p = s.AddProfile("Release");
  p->SetCell("Win64", "Release", true);
  // This cell alone brings Android64 and Gone into the grid. They follow the project's own entries
  // as index 2 on each axis, so CellBox(2, 2) is its box.
  p->SetCell("Android64", "Gone", true);
  s.AddProfile("Debug");
  const bool ok = Drive<TfrmProjectProfiles>([&] { return EditProjectProfiles(Project("App.dproj"), s); },
                                             [&](TfrmProjectProfiles& d) {
    EXPECT_EQ(d.Caption(), "Build profiles of App.dproj");
    EXPECT_EQ(d.Platforms(), (Lines{"Win32", "Win64", "Android64"}));
    EXPECT_EQ(d.Configs(), (Lines{"Debug", "Release", "Gone"}));
    ASSERT_EQ(d.lbProfiles->ItemIndex(), 0);
    vcl::TCheckBox* stale = d.CellBox(2, 2);
    ASSERT_NE(stale, nullptr);
    EXPECT_TRUE(stale->Checked());
    EXPECT_TRUE(stale->Enabled()) << "a ticked cell of a platform that is not enabled can be removed";
    EXPECT_FALSE(d.CellBox(2, 0)->Enabled()) << "but none can be added";
    EXPECT_TRUE(d.CellBox(1, 1)->Checked());
    Render(d, "forgeplan-project-profiles.png");
    stale->SetChecked(false);
    EXPECT_FALSE(stale->Enabled());
    // Release is still selected, so this tick adds Win32/Debug to it. Switching to the other
    // profile must not lose the edits: after OK, Release holds Win64/Release and then Win32/Debug.
    d.CellBox(0, 0)->SetChecked(true);
    Pick(d.lbProfiles, 1);
    EXPECT_EQ(d.lbProfiles->ItemIndex(), 1);
    EXPECT_FALSE(d.CellBox(1, 1)->Checked()) << "the grid shows the selected profile";
    d.btnOK->Click();
  });
  EXPECT_TRUE(ok);
  const std::vector<TBuildCell> cells = s.FindProfile("Release")->Cells();
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_EQ(cells[1].Platform + "/" + cells[1].Config, "Win32/Debug");
}

TEST_F(Dialogs, WithoutAProfileTheGridIsEmptyAndDisabled) {
  TProjectSettings s;
  Drive<TfrmProjectProfiles>([&] { return EditProjectProfiles(Project("App.dproj"), s); }, [&](TfrmProjectProfiles& d) {
    EXPECT_EQ(d.lbProfiles->ItemIndex(), -1);
    EXPECT_FALSE(d.btnRename->Enabled());
    EXPECT_FALSE(d.btnDelete->Enabled());
    // Two by two covers Win32 and Win64 against Debug and Release; without a profile no stale
    // entry widens the grid.
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 2; ++c) {
        EXPECT_FALSE(d.CellBox(c, r)->Checked());
        EXPECT_FALSE(d.CellBox(c, r)->Enabled());
      }
  });
}

TEST_F(Dialogs, TheVersionOptionsAreTakenAtOk) {
  TProjectSettings s;
  s.SetHasVersion(true);
  s.SetVersion({2, 0, 0, 7});
  s.SetCountBuild(cbPerStep);
  bool ok = Drive<TfrmProjectProfiles>([&] { return EditProjectProfiles(Project("App.dproj"), s); },
                                       [&](TfrmProjectProfiles& d) {
    EXPECT_EQ(d.edtVersion->Text(), "2.0.0.7");
    EXPECT_EQ(d.cmbCountBuild->ItemIndex(), 2);
    EXPECT_EQ(d.cmbCountBuild->Items()->Strings(2), "once per built cell");
    // OK validates before it closes. 1.5.x brings up the message box and leaves the dialog open,
    // so the same script can try again; 1.5 then passes and is stored as 1.5.0.0.
    d.edtVersion->SetText("1.5.x");
    d.btnOK->Click();
    EXPECT_EQ(d.ModalResult(), vcl::mrNone) << "a bad version keeps the dialog open";
    d.edtVersion->SetText("1.5");
    d.cmbCountBuild->SetItemIndex(1);
    d.btnOK->Click();
  });
  EXPECT_TRUE(ok);
  EXPECT_EQ(Boxes, (Lines{"The version must have the form Major.Minor.Release.Build, each part 0 to 65535, e.g. 1.5.0.0."}));
  EXPECT_EQ(s.Version(), (TBuildVersion{1, 5, 0, 0}));
  EXPECT_EQ(s.CountBuild(), cbPerRun);

  ok = Drive<TfrmProjectProfiles>([&] { return EditProjectProfiles(Project("App.dproj"), s); }, [&](TfrmProjectProfiles& d) {
    d.chkHasVersion->SetChecked(false);
    EXPECT_FALSE(d.edtVersion->Enabled());
    EXPECT_FALSE(d.cmbCountBuild->Enabled());
    d.chkDisableIdeAutoInc->SetChecked(true);
    d.btnOK->Click();
  });
  EXPECT_TRUE(ok);
  EXPECT_FALSE(s.HasVersion());
  EXPECT_EQ(s.Version(), TBuildVersion{}) << "even with text left in the edit";
  EXPECT_EQ(s.CountBuild(), cbNone);
  EXPECT_TRUE(s.DisableIdeAutoInc());
}

TEST_F(Dialogs, ProfilesAreAddedRenamedAndDeletedByName) {
  TProjectSettings s;
  s.AddProfile("Release");
  // Each prompt uses up one name even if the name is refused, and a refusal does not ask again.
  // Two adds and three renames take these five, which leaves the sixth prompt to be cancelled.
  Names = {"  Nightly ", "release", "NIGHTLY", "Release", "nightly"};
  Answer = "Yes";
  const bool ok = Drive<TfrmProjectProfiles>([&] { return EditProjectProfiles(Project("App.dproj"), s); },
                                             [&](TfrmProjectProfiles& d) {
    d.btnAdd->Click();  // Nightly
    EXPECT_EQ(d.lbProfiles->Items()->Strings(d.lbProfiles->ItemIndex()), "Nightly");
    d.btnAdd->Click();  // release: taken
    d.btnRename->Click();  // Nightly -> NIGHTLY: only the letter case
    EXPECT_EQ(d.lbProfiles->Items()->Strings(1), "NIGHTLY");
    d.btnRename->Click();  // NIGHTLY -> Release: taken
    d.btnRename->Click();  // -> nightly
    d.btnDelete->Click();
    EXPECT_EQ(d.lbProfiles->Items()->Count(), 1);
    d.btnAdd->Click();  // cancelled: no names left
    d.btnOK->Click();
  });
  EXPECT_TRUE(ok);
  EXPECT_EQ(Titles, (Lines{"New profile", "New profile", "Rename profile", "Rename profile", "Rename profile", "New profile"}));
  // The first message quotes the name as typed, not the spelling of the existing profile. The
  // delete question carries the name from the last rename.
  EXPECT_EQ(Boxes, (Lines{"A profile named \"release\" already exists.", "A profile named \"Release\" already exists.",
                          "Delete profile \"nightly\"?"}));
  ASSERT_EQ(s.Profiles().size(), 1u);
  EXPECT_EQ(s.Profiles()[0]->Name(), "Release");
}

TEST_F(Dialogs, TheGroupDialogChoosesAProfilePerProjectAndListsProjectsThatLeft) {
  TSettingsStore store;
  TProjectSettings app;
  app.AddProfile("Debug");
  app.AddProfile("Release");
  // The edit call below gets the group and g but no project settings, so App's profile names have
  // to be in the store for the combo box to offer them.
  store.SaveProject(Project("App.dproj"), app);
  TGroupSettings g;
  TGroupProfile* all = g.AddProfile("All");
  // Entered first, yet its row comes last, after the projects the group still has.
  all->SetProfileFor("Gone\\Gone.dproj", "Release");
  all->SetProfileFor("App\\App.dproj", "Debug");
  g.SetVersionOverride(voMajorMinor);
  g.SetOverrideVersion({3, 1, 0, 0});
  const bool ok = Drive<TfrmGroupProfiles>([&] { return EditGroupProfiles(Group(), g); }, [&](TfrmGroupProfiles& d) {
    EXPECT_EQ(d.Caption(), "Build profiles of Group.groupproj");
    ASSERT_EQ(d.lvProjects->Items()->Count(), 4);
    auto row = [&](int i) { return d.lvProjects->Items()->Item(i)->Caption() + " | " + d.lvProjects->Items()->Item(i)->SubItems()->Strings(0); };
    EXPECT_EQ(row(0), "App | Debug");
    EXPECT_EQ(row(1), "Tool | (none)");
    EXPECT_EQ(row(3), "Gone (not in the group) | Release");
    EXPECT_EQ(d.edtOverrideVersion->Text(), "3.1.0.0");
    EXPECT_TRUE(d.edtOverrideVersion->Enabled());
    EXPECT_FALSE(d.cmbCountBuild->Enabled());
    EXPECT_FALSE(d.cmbItemProfile->Enabled()) << "until a project is selected";
    d.lvProjects->Items()->Item(0)->SetSelected(true);
    // The entries are (none), Debug and Release, so index 2 below picks Release. Index 0 takes a
    // project out of the profile, which is why one item is left after OK.
    EXPECT_EQ(d.cmbItemProfile->Items()->Count(), 3);
    EXPECT_EQ(d.cmbItemProfile->Items()->Strings(d.cmbItemProfile->ItemIndex()), "Debug");
    d.cmbItemProfile->SelectByUser(2);
    EXPECT_EQ(row(0), "App | Release");
    d.lvProjects->Items()->Item(3)->SetSelected(true);
    EXPECT_EQ(d.cmbItemProfile->Items()->Strings(1), "Release") << "a named profile the project lacks is offered";
    Render(d, "forgeplan-group-profiles.png");
    d.cmbItemProfile->SelectByUser(0);
    EXPECT_EQ(row(3), "Gone (not in the group) | (none)");
    d.chkOverrideCount->SetChecked(true);
    EXPECT_TRUE(d.cmbCountBuild->Enabled());
    d.cmbCountBuild->SetItemIndex(2);
    d.cmbOverride->SelectByUser(0);
    EXPECT_FALSE(d.edtOverrideVersion->Enabled());
    d.btnOK->Click();
  });
  EXPECT_TRUE(ok);
  // The pointer taken before the dialog is used again here, so OK has to update the existing
  // profile object and must not replace it.
  ASSERT_EQ(all->Items().size(), 1u);
  EXPECT_EQ(all->ProfileFor("App\\App.dproj"), "Release");
  EXPECT_EQ(g.VersionOverride(), voNone);
  EXPECT_EQ(g.OverrideVersion(), TBuildVersion{}) << "no override, no version";
  EXPECT_TRUE(g.OverrideCountBuild());
  EXPECT_EQ(g.CountBuild(), cbPerStep);
}

TEST_F(Dialogs, AGermanIdeShowsTheDialogsInGerman) {
  // The language switch is global. The fixture's destructor turns it off again, also after a
  // failed expectation, so other tests keep the English texts.
  zant::plugin::SetGermanUI(true);
  TProjectSettings s;
  Drive<TfrmProjectProfiles>([&] { return EditProjectProfiles(Project("App.dproj"), s); }, [&](TfrmProjectProfiles& d) {
    EXPECT_EQ(d.Caption(), "Build-Profile von App.dproj");
    EXPECT_EQ(d.btnRename->Caption(), "Umbenennen...");
    EXPECT_EQ(d.grpVersion->Caption(), " Version des Projekts ");
    EXPECT_EQ(d.cmbCountBuild->Items()->Strings(1), "einmal je Lauf");
  });
  TGroupSettings g;
  Drive<TfrmGroupProfiles>([&] { return EditGroupProfiles(Group(), g); }, [&](TfrmGroupProfiles& d) {
    EXPECT_EQ(d.lvProjects->Column(1)->Caption(), "Projektprofil");
    EXPECT_EQ(d.cmbOverride->Items()->Strings(3), "alle vier Stellen");
  });
}

}  // namespace
}  // namespace forgeplantest
