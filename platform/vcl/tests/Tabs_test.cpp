// TTabSet: every change asks OnChange, which may refuse; clicks and SelectNext; tab hit tests.
#include "vcl/Tabs.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace vcl;

TEST(TTabSet, ChangesAskOnChangeWhichMayRefuse) {
  struct TEvents {
    std::vector<std::string> Log;
    // No tab has the index -2, and -1 already means no selection, so this value refuses nothing.
    int Refuse = -2;
    static void Change(void* self, TObject*, int newTab, bool& allow) {
      auto* e = static_cast<TEvents*>(self);
      e->Log.push_back(std::to_string(newTab));
      allow = newTab != e->Refuse;
    }
  } ev;
  auto ts = std::make_unique<TTabSet>(nullptr);
  ts->SetWidth(400);
  for (const char* t : {"Build", "Output", "Find"}) ts->Tabs()->Add(t);
  // Attached after the tabs are added, so the log holds just what the calls below ask.
  ts->OnChange = TTabSetChangeEvent(&TEvents::Change, &ev);
  ts->SetTabIndex(0);
  ev.Refuse = 2;
  ts->SetTabIndex(2);
  EXPECT_EQ(ts->TabIndex(), 0);
  TRect r = ts->ItemRect(1);
  EXPECT_EQ(ts->ItemAtPos({r.Left + 1, 5}), 1);
  input::Click(ts.get(), r.Left + 1, 5);
  EXPECT_EQ(ts->TabIndex(), 1);
  ev.Refuse = -2;
  ts->SelectNext(true);
  ts->SelectNext(true);  // wraps
  ts->SetTabIndex(9);    // out of range: ignored without asking
  EXPECT_EQ(ts->TabIndex(), 0);
  // The refused 2 is logged as well, since the handler is asked first; then come the click on 1,
  // the step to 2 and the wrap to 0. The 9 leaves no entry.
  EXPECT_EQ(ev.Log, (std::vector<std::string>{"0", "2", "1", "2", "0"}));
  // Deleting from the end keeps the remaining indexes valid. With no tabs left the index is -1.
  ts->Tabs()->Delete(2);
  ts->Tabs()->Delete(1);
  ts->Tabs()->Delete(0);
  EXPECT_EQ(ts->TabIndex(), -1);
  EXPECT_TRUE(IsPublishedProp(ts.get(), "Tabs"));
}
