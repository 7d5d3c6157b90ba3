// Drives the signing progress dialog in tests on the manual clock: each stage's child is waited for (real
// time, the child is the fake program), then the poll timer is let to see it.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "form.InksealProgress.h"
#include "rtl/Clock.h"
#include "rtl/MainLoop.h"
#include "vcl/Dialogs.h"
#include "vcl/Windows.h"

namespace inksealtest {

// What the dialog showed when it failed or closed.
struct TProgressSeen {
  int Dialogs = 0;
  std::string Caption;
  std::string Step;
  std::string Output;
  std::string Button;
  bool Failed = false;
};

// Answers every progress dialog while it lives. Before each child is waited for, beforeWait may act (cancel,
// let time pass); afterExit runs once a child has ended (to change the next stage's script). A dialog that
// fails and stays open is closed with its button; one that closes by itself is left alone.
class TProgressDriver {
 public:
  using TAction = std::function<void(zant::inkseal::TfrmInksealProgress&)>;
  explicit TProgressDriver(TAction beforeWait = {}, TAction afterExit = {})
      : FBeforeWait(std::move(beforeWait)), FAfterExit(std::move(afterExit)),
        FScope([this](vcl::TCustomForm& form) { Drive(form); }) {}
  TProgressSeen Seen;
  // A picture of the dialog is saved here when it fails or is done (empty: none).
  std::string PictureFile;

 private:
  void Drive(vcl::TCustomForm& form) {
    auto* dialog = dynamic_cast<zant::inkseal::TfrmInksealProgress*>(&form);
    if (!dialog) return;
    ++Seen.Dialogs;
    Seen.Caption = dialog->Caption();
    for (int guard = 0; guard < 100000 && dialog->ModalResult() == vcl::mrNone && !dialog->Failed(); ++guard) {
      rtl::MainLoop::ProcessMessages();
      zant::inkseal::TSignToolProcess* process = dialog->Process();
      if (process && process->Running()) {
        if (FBeforeWait) FBeforeWait(*dialog);
        if (dialog->Process() && dialog->Process()->Running() && !dialog->Failed() && dialog->ModalResult() == vcl::mrNone) {
          process->WaitForExit();
          if (FAfterExit) FAfterExit(*dialog);
        }
      }
      if (dialog->ModalResult() != vcl::mrNone) break;
      rtl::Clock::Advance(std::chrono::milliseconds(100));
      rtl::MainLoop::ProcessMessages();
    }
    Seen.Step = dialog->lblStep->Caption();
    Seen.Output = dialog->memOutput->Text();
    Seen.Button = dialog->btnCancel->Caption();
    Seen.Failed = dialog->Failed();
    if (!PictureFile.empty()) {
      std::unique_ptr<vcl::TBitmap> shot(vcl::CaptureWindow(dialog->Handle()));
      if (shot) shot->SaveToFile(PictureFile);
    }
    if (dialog->ModalResult() == vcl::mrNone) dialog->btnCancel->Click();
  }

  TAction FBeforeWait, FAfterExit;
  vcl::TDialogDriverScope FScope;
};

}  // namespace inksealtest
