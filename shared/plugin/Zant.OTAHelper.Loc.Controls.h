// Localising a form or frame: captions, text hints, hints, list items and column titles by keys built from the
// class name of the form or frame and the names of the components it owns.
#pragma once

#include "vcl/Classes.h"

namespace zant::plugin {

// Each form and frame calls it at the end of its own constructor. Keys: "<Class>.<Name>" for the component's own
// caption, "<Class>.<Component>" for an owned component's caption, with ".TextHint", ".Hint", ".Item<i>" and
// ".Column<i>" for the rest. Missing properties, empty texts and unnamed components are skipped; nil does nothing.
void LocalizeComponent(vcl::TComponent* AComponent);
// Only the list items of the frame's components, again (a frame put on an options page).
void LocalizeFrameItems(vcl::TComponent* AFrame);

}  // namespace zant::plugin
