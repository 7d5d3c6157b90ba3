// A dock form whose host window was freed is made anew on the next request.
#include <gtest/gtest.h>

#include "ide/Ide.h"
#include "ide/TestIde.h"

namespace {

// Smallest form the IDE can dock: null for its menu and toolbar lists, empty bodies for most of
// the rest. Frames counts the FrameCreated calls, which tells the test how many frames were built
// for it.
class TFrameOnly : public rtl::TInterfacedObject<ota::INTACustomDockableForm> {
 public:
  std::string GetCaption() override { return "Frame only"; }
  std::string GetIdentifier() override { return "Test.FrameOnly"; }
  ota::TCustomFrameClass GetFrameClass() override { return ota::FrameClassOf<vcl::TFrame>(); }
  void FrameCreated(vcl::TCustomFrame*) override { ++Frames; }
  vcl::TCustomActionList* GetMenuActionList() override { return nullptr; }
  vcl::TCustomImageList* GetMenuImageList() override { return nullptr; }
  void CustomizePopupMenu(vcl::TPopupMenu*) override {}
  vcl::TCustomActionList* GetToolBarActionList() override { return nullptr; }
  vcl::TCustomImageList* GetToolBarImageList() override { return nullptr; }
  void CustomizeToolBar(vcl::TComponent*) override {}
  void LoadWindowState(rtl::TMemIniFile&, const std::string&) override {}
  void SaveWindowState(rtl::TMemIniFile&, const std::string&, bool) override {}
  uint32_t GetEditState() override { return 0; }
  bool EditAction(int) override { return false; }
  int Frames = 0;
};

TEST(TIde, AFreedDockHostIsMadeAgainOnTheNextRequest) {
  ide::TestIde t;
  rtl::IntfPtr<ota::INTAServices> nta;
  ASSERT_TRUE(rtl::Supports(ota::BorlandIDEServices, nta));
  // The test holds a reference of its own, so Frames can still be read whatever the IDE lets go
  // of.
  rtl::IntfPtr<TFrameOnly> form = new TFrameOnly;
  nta->RegisterDockableForm(form.get());
  vcl::TCustomForm* host = nta->CreateDockableForm(form.get());
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(t.Ide().FindDockHost("Test.FrameOnly"), host);
  // The host goes while its form stays registered, so the IDE has to notice by itself and not hand
  // out the dead pointer.
  host->Free();
  EXPECT_EQ(t.Ide().FindDockHost("Test.FrameOnly"), nullptr) << "the IDE forgot the freed host";
  vcl::TCustomForm* again = nta->CreateDockableForm(form.get());
  ASSERT_NE(again, nullptr);
  // One frame for the first host and one for the second. Comparing again with host would prove
  // nothing, as a new form may land at the freed address.
  EXPECT_EQ(form->Frames, 2) << "with a frame of its own";
  EXPECT_EQ(t.Ide().FindDockHost("Test.FrameOnly"), again);
  nta->UnregisterDockableForm(form.get());
}

}  // namespace
