// Whether the IDE shows its user interface in German: decided once per module and kept.
#pragma once

#include <string>
#include <string_view>

namespace zant::plugin {

// Decided on the first call from the IDE's user-interface language, else from the run time's locale override
// for the IDE; anything that fails on the way counts as not German. Main thread.
bool IsGermanUI();
// SetGermanUI (IsGermanUI): the first call of the host wizard and of every plug-in's init hook.
void InitUILanguage();

// A language list as the IDE gives it ("de-DE,en-US") reduced to the first language's own code ("de"),
// lower case; empty for an empty text.
std::string NormalizeUILanguage(std::string_view AText);

// Forgets the decision, so a test can decide again for another IDE.
void ResetUILanguageForTests();

}  // namespace zant::plugin
