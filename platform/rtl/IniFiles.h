// TMemIniFile: an INI file held in memory, with Delphi's reading rules, written back through a temporary file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/Exception.h"
#include "rtl/Files.h"
#include "rtl/Platform.h"
#include "rtl/StringList.h"

ZANT_PLATFORM_BEGIN
namespace rtl {

RTL_EXCEPTION(EIniFileException, Exception);

// Sections and keys are found ignoring ASCII case and keep the spelling and the order they first had. Values are
// trimmed of surrounding blanks when read from text; quotes around a value are kept, as Delphi's TMemIniFile
// keeps them. Comment lines (";") and blank lines between entries are kept in place, so a file read and written
// back keeps them; a comment right above a section header stays with that section.
class TMemIniFile {
 public:
  // An empty file with no name: UpdateFile raises until one is given.
  TMemIniFile();
  // Reads fileName when it exists (a missing file is an empty one); raises EFOpenError when it exists but
  // cannot be read. The encoding found (UTF-8 with or without BOM, UTF-16) is the one UpdateFile writes.
  explicit TMemIniFile(std::string fileName);
  TMemIniFile(TMemIniFile&&) noexcept;
  TMemIniFile& operator=(TMemIniFile&&) noexcept;
  ~TMemIniFile();

  // An ini read from text (lines split as TStrings::SetText does), with no file name.
  static TMemIniFile FromText(std::string_view text);

  const std::string& FileName() const { return FFileName; }
  void SetFileName(std::string fileName) { FFileName = std::move(fileName); }

  // A key that is present answers its value, even "", never the default.
  std::string ReadString(std::string_view section, std::string_view ident, std::string_view defaultValue) const;
  // Decimal or "$"/"0x" hexadecimal; the default when absent or not a number.
  int32_t ReadInteger(std::string_view section, std::string_view ident, int32_t defaultValue) const;
  // "0" is false and any other number true; "True"/"False" in any case are accepted too; else the default.
  bool ReadBool(std::string_view section, std::string_view ident, bool defaultValue) const;
  // "." decimal separator; the default when absent or not a number.
  double ReadFloat(std::string_view section, std::string_view ident, double defaultValue) const;

  // Adds the section and key when missing. Raises EIniFileException, changing nothing, for a line break in the
  // section, key or value, and for a key that contains "=" or starts with ";" or "[", since the file would not
  // read back as written.
  void WriteString(std::string_view section, std::string_view ident, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view ident, int32_t value);
  void WriteBool(std::string_view section, std::string_view ident, bool value);  // "1" / "0"
  void WriteFloat(std::string_view section, std::string_view ident, double value);  // as FloatToStr

  // As Delphi's: a section exists when it has at least one key.
  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view ident) const;
  // These three clear strings first. ReadSection gives the key names, ReadSectionValues the "name=value" lines
  // (and lines without "=" that the file had in that section), ReadSections every section header's name.
  void ReadSection(std::string_view section, TStrings& strings) const;
  void ReadSections(TStrings& strings) const;
  void ReadSectionValues(std::string_view section, TStrings& strings) const;
  void EraseSection(std::string_view section);
  void DeleteKey(std::string_view section, std::string_view ident);
  void Clear();

  // Appends the file's lines to list: each section as "[Name]", its lines, and an empty line.
  void GetStrings(TStrings& list) const;
  // Replaces the content with the lines of list.
  void SetStrings(const TStrings& list);

  // Writes the content with CR LF line ends to FileName through a temporary file in the same folder and a rename,
  // so a failed write leaves the old file whole (and raises as WriteFileAtomic does).
  void UpdateFile() const;

 private:
  struct TLine {
    bool IsKey = false;
    std::string Name;   // the key, for key lines
    std::string Value;  // the value, for key lines; the line as read otherwise ("" for a blank line)
  };
  struct TSection {
    std::string Name;
    std::vector<std::string> Leading;  // comment lines right above the header
    std::vector<TLine> Lines;
  };

  TSection* FindSection(std::string_view name);
  const TSection* FindSection(std::string_view name) const;
  static const TLine* FindKey(const TSection& section, std::string_view ident);
  void LoadLines(const std::vector<std::string>& lines);

  std::string FFileName;
  TTextEncoding FEncoding = TTextEncoding::Utf8;
  std::vector<std::string> FPreamble;  // lines before the first section
  std::vector<TSection> FSections;
};

}  // namespace rtl
ZANT_PLATFORM_END
