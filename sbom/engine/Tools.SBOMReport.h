// The printable A4 report of a CycloneDX SBOM: title block, purl, serial and tools, and the component table.
#pragma once

#include <string>

#include "rtl/Exception.h"

namespace zant::sbom {

// An SBOM the report cannot be made from (missing, or not a JSON object); its log line is already written.
RTL_EXCEPTION(ESBOMReportError, rtl::Exception);

// Writes the PDF. A missing SBOM logs "SBOMReport: File not found: " and one that is not a JSON object logs
// "SBOMReport: Invalid JSON"; both then raise ESBOMReportError, so no caller takes them for a written report.
// Errors while drawing or writing raise as they are; an existing PDF stays whole then.
void WriteSBOMReport(const std::string& sbomFile, const std::string& pdfFile);
// WriteSBOMReport with the line "SBOMReport: <sbom> failed (<class>: <message>)" for errors it did not log itself;
// the error is raised again.
void WriteSBOMReportLogged(const std::string& sbomFile, const std::string& pdfFile);
// The report beside the SBOM, its last extension replaced by ".pdf" (App.cdx.json gives App.cdx.pdf).
void DefaultReportHook(const std::string& sbomFile);

}  // namespace zant::sbom
