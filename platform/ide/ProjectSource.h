// How the IDE changes a Delphi project's main source (".dpr", ".dpk") when files come and go: it writes the
// whole uses (contains) clause anew in its own layout, one entry per line, without the comments and blank lines
// that were in it; it adds and removes the Application.CreateForm line of an auto-created form and the {$R}
// directive of a resource script.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "rtl/Platform.h"

ZANT_PLATFORM_BEGIN
namespace ide::source {

// The clause's keyword: "contains" for a package source, "uses" for a program.
bool IsPackageSource(const std::string& fileName);

// The entry as the IDE writes it: Name in 'path' {Form} (path relative to the source's folder).
std::string UsesEntry(const std::string& unitName, const std::string& relativePath, const std::string& formName);

// The text with the clause rewritten and the entry appended / the unit's entry dropped / renamed; nullopt when
// the text has no clause (or, for the last two, no entry of that unit).
std::optional<std::string> WithUsesEntry(std::string_view text, bool package, const std::string& entry);
std::optional<std::string> WithoutUsesEntry(std::string_view text, bool package, const std::string& unitName);
std::optional<std::string> WithRenamedUsesEntry(std::string_view text, bool package, const std::string& oldUnit,
                                                const std::string& newEntry);

// The clause written anew in the IDE's layout with the entries it has (what the IDE does to it whenever the project's
// files change); nullopt when the text has no clause.
std::optional<std::string> WithUsesClauseRewritten(std::string_view text, bool package);

// "Application.CreateForm(TForm2, Form2);" added after the last such line (else before Application.Run), or
// every such line of the form dropped. Unchanged when there is no place for it.
std::string WithFormCreation(std::string_view text, const std::string& formClass, const std::string& formName);
std::string WithoutFormCreation(std::string_view text, const std::string& formName);

// "{$R 'x.res' 'x.rc'}" added after the {$R *.res} line, or dropped.
std::string WithResourceDirective(std::string_view text, const std::string& resName, const std::string& rcName);
std::string WithoutResourceDirective(std::string_view text, const std::string& rcName);

// The form a ".dfm"/".fmx" text declares: the name and class of its first "object", "inherited" or "inline"
// line; empty for a binary or unreadable form.
struct TFormDecl {
  std::string Name, ClassName;
};
TFormDecl ReadFormDecl(std::string_view formText);

// The unit's text with its "unit Old;" heading renamed (the first one, letter case of the keyword kept);
// unchanged when it has none.
std::string WithUnitName(std::string_view text, const std::string& newName);

}  // namespace ide::source
ZANT_PLATFORM_END
