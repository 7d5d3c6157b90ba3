// What the plug-in's build of the engine's common unit adds: JSON edits of SBOM documents that its editors share,
// and the shell commands of its windows.
#pragma once

#include <string>
#include <vector>

#include "Tools.global.h"
#include "rtl/Json.h"

namespace zant::sbom {

// Raises the document's "specVersion" to "1.7" when it is missing, is not two whole numbers joined by ".", or is
// lower; AOld gets the text it had ("" when missing) and the result is true. A document at 1.7 or above is left
// as it is (false). Nothing happens for a value that is no JSON object.
bool EnsureSpecVersion(rtl::TJson& ADoc, std::string& AOld);

// Declares ALicense as the component's only licence, unless it equals (trimmed) what FirstLicenseText reads there
// now; an empty text removes "licenses".
void SetDeclaredLicense(rtl::TJson& AComponent, const std::string& ALicense);

// "urn:uuid:" and a new random GUID in lower case without braces.
std::string NewSerialNumber();

// Explorer with the file selected, or the folder (else the path's parent) opened; a failure is logged.
void ShowInExplorer(const std::string& APath);
// The file opened with the application its type belongs to; a missing file or a failure is logged.
void OpenWithDefaultApp(const std::string& AFileName);

// The "*.cdx.json" files of a folder (its own level only) in name order; none when it cannot be listed.
std::vector<std::string> ListSbomFiles(const std::string& AFolder);
// What a list shows of an SBOM file: its metadata.component's name, version and purl ("" each when the file cannot
// be read); a missing name is the file name without ".cdx.json". A read error is logged after AContext.
struct TListedSbom {
  std::string Name, Version, Purl;
};
TListedSbom ReadListedSbom(const std::string& AFile, const std::string& AContext);

}  // namespace zant::sbom
