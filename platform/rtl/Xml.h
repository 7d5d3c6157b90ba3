// XML documents over pugixml that are written back with the encoding, BOM, declaration and line ends they were read with.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "rtl/Exception.h"
#include "rtl/Files.h"
#include "rtl/Platform.h"

ZANT_PLATFORM_BEGIN
namespace rtl {

// Bad XML text. Line and Column are 1-based (Column counts characters); Offset is the 0-based byte offset in the
// UTF-8 text (after any BOM was removed and UTF-16 converted).
class EXmlError : public Exception {
 public:
  explicit EXmlError(std::string message = {}, size_t line = 0, size_t column = 0, size_t offset = 0)
      : Exception(std::move(message)), FLine(line), FColumn(column), FOffset(offset) {}
  const char* ClassName() const noexcept override { return "EXmlError"; }
  size_t Line() const noexcept { return FLine; }
  size_t Column() const noexcept { return FColumn; }
  size_t Offset() const noexcept { return FOffset; }

 private:
  size_t FLine;
  size_t FColumn;
  size_t FOffset;
};

// A pugixml document with the form it was read in. A loaded document is written back raw: white space, comments,
// processing instructions and the declaration stay where they were, so an unchanged document comes back as it was
// read (within what pugixml can tell apart: attribute quotes become ", "<a />" becomes "<a/>", and entity forms are
// written in pugixml's escaping). A new document is written indented with two spaces and gets a declaration.
class TXmlDocument {
 public:
  TXmlDocument();
  TXmlDocument(TXmlDocument&&) noexcept;
  TXmlDocument& operator=(TXmlDocument&&) noexcept;
  ~TXmlDocument();

  pugi::xml_document& Doc() { return *FDoc; }
  const pugi::xml_document& Doc() const { return *FDoc; }
  pugi::xml_node DocumentElement() const { return FDoc->document_element(); }

  TTextEncoding Encoding() const { return FEncoding; }
  void SetEncoding(TTextEncoding encoding) { FEncoding = encoding; }
  // True when lines end with CR LF (decided by the first line break of a loaded document).
  bool CrLf() const { return FCrLf; }
  void SetCrLf(bool crLf) { FCrLf = crLf; }
  // True for a document built in code (written indented), false for one that was loaded (written raw).
  bool IsNew() const { return FNew; }

 private:
  friend TXmlDocument XmlLoadString(std::string_view text);
  friend TXmlDocument XmlLoadFile(const std::string& path, int64_t maxBytes);
  friend std::string XmlToString(const TXmlDocument& document);

  std::unique_ptr<pugi::xml_document> FDoc;
  TTextEncoding FEncoding = TTextEncoding::Utf8;
  bool FCrLf = false;
  bool FNew = true;
  // White space before each top-level node as read, and after the last one; pugixml keeps none at the top level.
  std::vector<std::pair<pugi::xml_node, std::string>> FLeadingSpace;
  std::string FTrailingSpace;
};

// Parses XML text (UTF-8; a UTF-8 BOM is skipped and remembered as the encoding). Raises EXmlError "Invalid XML at line L, column C: <reason>".
TXmlDocument XmlLoadString(std::string_view text);
// Reads a file in UTF-8 with or without BOM, or UTF-16 with BOM. Read failures raise the file errors of
// rtl/Files.h; bad content raises EXmlError whose message starts with "Invalid XML in \"<path>\"". maxBytes bounds
// the file's size as for ReadFileBytes.
TXmlDocument XmlLoadFile(const std::string& path, int64_t maxBytes = -1);
// The document as UTF-8 text without BOM, in its formatting and line ends.
std::string XmlToString(const TXmlDocument& document);
// Writes the document atomically in its encoding (with its BOM), formatting and line ends.
void XmlSaveFile(const TXmlDocument& document, const std::string& path);

}  // namespace rtl
ZANT_PLATFORM_END
