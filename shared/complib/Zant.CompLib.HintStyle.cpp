// The Markdown hint's look: defaults, clamping of sizes and one change notification per effective change.
#include "Zant.CompLib.HintStyle.h"

#include <algorithm>

namespace zant::complib {

using namespace vcl;

TZantInfoHintStyle::TZantInfoHintStyle(TComponent* aOwner)
    : TComponent(aOwner), FMarkdownStyle(std::make_unique<TMdRenderStyle>()) {
  // Edits made directly on the owned style arrive through StyleChanged, so a holder of the
  // MarkdownStyle pointer needs no further call on this object.
  FMarkdownStyle->OnChange = TNotifyEvent::Bind<&TZantInfoHintStyle::StyleChanged>(this);
}

TZantInfoHintStyle::~TZantInfoHintStyle() = default;

void TZantInfoHintStyle::Changed() {
  if (OnChange) OnChange(this);
}

// The sender is dropped: listeners of OnChange get this hint style, not the inner render style.
void TZantInfoHintStyle::StyleChanged(TObject*) { Changed(); }

// Clamping comes before the comparison in SetValue: with 40 stored, a request for 10 also becomes
// 40 and notifies nobody.
void TZantInfoHintStyle::SetMaxWidth(int32_t value) { SetValue(FMaxWidth, std::max(value, MinMaxWidth)); }

void TZantInfoHintStyle::SetPadding(int32_t value) { SetValue(FPadding, std::max<int32_t>(value, 0)); }

void TZantInfoHintStyle::SetBackColor(TColor value) { SetValue(FBackColor, value); }

void TZantInfoHintStyle::SetBorderColor(TColor value) { SetValue(FBorderColor, value); }

namespace {

using H = TZantInfoHintStyle;

const TPropertyTable& HintStyleTable() {
  static TPropertyTable table(
      "TZantInfoHintStyle", &ComponentPropertyTable, &IsInstanceOf<TZantInfoHintStyle>,
      {props::Object<H, TMdRenderStyle>("MarkdownStyle", "TMdRenderStyle", &H::MarkdownStyle, &H::SetMarkdownStyle),
       props::Integer<H>("MaxWidth", &H::MaxWidth, &H::SetMaxWidth),
       props::Integer<H>("Padding", &H::Padding, &H::SetPadding),
       props::Integer<H>("BackColor", &H::BackColor, &H::SetBackColor, "TColor"),
       props::Integer<H>("BorderColor", &H::BorderColor, &H::SetBorderColor, "TColor"),
       props::Integer<H>("ShowDelay", &H::ShowDelay, &H::SetShowDelay)});
  return table;
}

// Calls HintStyleTable during this unit's static initialisation, so the table is built without
// waiting for a first caller; the comma expression gives the constant its value.
const bool kTables = (HintStyleTable(), true);

}  // namespace

}  // namespace zant::complib
