// Compiles a resource list into resource items, and writes the generated source and dependency file.
#include "ResourceList.h"

#include <charconv>
#include <filesystem>
#include <set>

#include "rtl/Exception.h"
#include "rtl/Files.h"
#include "rtl/Json.h"
#include "rtl/Strings.h"
#include "win/VersionInfo.h"

namespace zant::zres {
namespace {

using rtl::TJson;

// Turns a JSON resource list into resource items and stops at the first mistake with an exception
// that names the file and place. CompileResourceList checks the list's members, builds the version
// block, reads the named files and hands each text file to ParseGermanTexts. Each path is noted as
// an input on the way, which later feeds GenerateDepfile. The items are then put through the blob
// builder once as a check, and GenerateResourceSource writes a finished blob out as a C++ array.
[[noreturn]] void Fail(const std::string& where, const std::string& what) { throw rtl::Exception(where + ": " + what); }

// A JSON number is taken by value and a text is read as hexadecimal without a prefix: "0407" gives
// 0x0407, which is 1031, while the number 407 stays 407. The whole text must be consumed, so
// "0x407" fails at the x. Both forms end at 0xFFFF.
win::WORD ParseWord(const TJson& value, const std::string& where, const char* member) {
  if (value.is_number_unsigned() && value.get<uint64_t>() <= 0xFFFF) return static_cast<win::WORD>(value.get<uint64_t>());
  if (value.is_string()) {
    std::string text = value.get<std::string>();
    unsigned v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 16);
    if (!text.empty() && ec == std::errc() && end == text.data() + text.size() && v <= 0xFFFF) return static_cast<win::WORD>(v);
  }
  Fail(where, std::string(member) + " must be a number or four hexadecimal digits, not " + value.dump());
}

// An absent member and an empty text both come back as "", so callers that must tell them apart
// ask contains() instead.
std::string StringMember(const TJson& object, const char* member, const std::string& where) {
  auto it = object.find(member);
  if (it == object.end()) return {};
  if (!it->is_string()) Fail(where, std::string(member) + " must be a text");
  return it->get<std::string>();
}

// Rejects any name outside the allowed ones, so a misspelled optional member raises an error
// instead of being silently ignored.
void CheckMembers(const TJson& object, std::initializer_list<const char*> allowed, const std::string& where) {
  for (const auto& [name, value] : object.items()) {
    bool known = false;
    for (const char* a : allowed) known = known || name == a;
    if (!known) Fail(where, "unknown member \"" + name + "\"");
  }
}

win::TResourceItem CompileVersion(const TJson& version, const std::string& where) {
  if (!version.is_object()) Fail(where, "version must be an object");
  CheckMembers(version, {"fileVersion", "productVersion", "fileType", "translations"}, where);
  win::TVersionInfoData data;
  std::string fileVersion = StringMember(version, "fileVersion", where);
  // Without a file version, data.Fixed is left unset and the block carries only the translations.
  if (!fileVersion.empty()) {
    win::VS_FIXEDFILEINFO fixed;
    if (!win::ParseVersionNumber(fileVersion, fixed.dwFileVersionMS, fixed.dwFileVersionLS))
      Fail(where, "fileVersion \"" + fileVersion + "\" is not a version like 1.2.3.4");
    std::string productVersion = StringMember(version, "productVersion", where);
    // An empty productVersion falls back to the file version here, whereas without a fileVersion
    // its mere presence is an error.
    if (productVersion.empty()) productVersion = fileVersion;
    if (!win::ParseVersionNumber(productVersion, fixed.dwProductVersionMS, fixed.dwProductVersionLS))
      Fail(where, "productVersion \"" + productVersion + "\" is not a version like 1.2.3.4");
    std::string fileType = StringMember(version, "fileType", where);
    if (fileType == "app") fixed.dwFileType = win::VFT_APP;
    else if (fileType.empty() || fileType == "dll") fixed.dwFileType = win::VFT_DLL;
    else Fail(where, "fileType must be \"dll\" or \"app\", not \"" + fileType + "\"");
    data.Fixed = fixed;
  } else if (version.contains("productVersion") || version.contains("fileType")) {
    Fail(where, "productVersion and fileType need a fileVersion");
  }
  if (version.contains("translations")) {
    const TJson& list = version["translations"];
    if (!list.is_array()) Fail(where, "translations must be a list");
    for (size_t i = 0; i < list.size(); ++i) {
      // Counted from 1 in messages, so the first entry is "translation 1".
      std::string at = where + ": translation " + std::to_string(i + 1);
      const TJson& t = list[i];
      if (!t.is_object() || !t.contains("language") || !t.contains("codePage"))
        Fail(at, "needs language and codePage");
      CheckMembers(t, {"language", "codePage", "strings"}, at);
      win::TVersionStringTable table;
      table.Language = ParseWord(t["language"], at, "language");
      table.CodePage = ParseWord(t["codePage"], at, "codePage");
      if (t.contains("strings")) {
        if (!t["strings"].is_object()) Fail(at, "strings must be an object");
        for (const auto& [name, value] : t["strings"].items()) {
          if (!value.is_string()) Fail(at, "string " + name + " must be a text");
          table.Strings.emplace_back(name, value.get<std::string>());
        }
      }
      // The pair and its table are added together, which keeps both lists in the same order.
      data.Translations.emplace_back(table.Language, table.CodePage);
      data.Tables.push_back(std::move(table));
    }
  }
  win::TResourceItem item;
  item.Type = win::RT_VERSION.Id;
  item.NameId = win::VS_VERSION_INFO;
  item.Data = win::BuildVersionInfoBlock(data);
  return item;
}

std::string Escape(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == ' ' || c == '\\' || c == '#' || c == ':') out.push_back('\\');
    if (c == '$') out.push_back('$');
    out.push_back(c);
  }
  return out;
}

}  // namespace

// Each call has its own set of seen keys, so it finds duplicates within one text only; those
// across several files come to light when CompileResourceList builds the blob.
std::vector<win::TResourceItem> ParseGermanTexts(const std::string& text, const std::string& fileName) {
  std::vector<win::TResourceItem> items;
  std::set<std::string> seen;
  size_t start = 0, line = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a line feed still counts; start then lands one past the end and finishes
    // the loop.
    if (end == std::string::npos) end = text.size();
    std::string row = text.substr(start, end - start);
    start = end + 1;
    // Counted before blank lines and comments are skipped, so messages give the real line of the
    // file.
    ++line;
    if (!row.empty() && row.back() == '\r') row.pop_back();
    std::string trimmed = rtl::Trim(row);
    if (trimmed.empty() || trimmed.front() == '#') continue;
    std::string where = fileName + ":" + std::to_string(line);
    // Only the first "=" separates: "A=b=c" gives key A and text "b=c". The text keeps its spaces,
    // since row is cut here and not trimmed.
    size_t eq = row.find('=');
    if (eq == std::string::npos) Fail(where, "expected KEY=text");
    std::string key = rtl::Trim(row.substr(0, eq));
    if (key.empty()) Fail(where, "the key is empty");
    // Upper case comes before the duplicate check, so "Ok" and "OK" count as the same key.
    std::string name = "DE." + rtl::UpperCase(key);
    if (!seen.insert(name).second) Fail(where, "duplicate key " + key);
    win::TResourceItem item;
    item.Type = win::RT_RCDATA.Id;
    item.Name = name;
    // Low byte first, one pair for each UTF-16 unit: U+00FC is stored as FC 00. A character
    // outside the basic plane takes two units, so four bytes.
    for (char16_t c : rtl::Utf8ToUtf16(row.substr(eq + 1))) {
      item.Data.push_back(static_cast<char>(c & 0xFF));
      item.Data.push_back(static_cast<char>(c >> 8));
    }
    items.push_back(std::move(item));
  }
  return items;
}

TCompiledResources CompileResourceList(const std::string& listFile) {
  namespace fs = std::filesystem;
  TCompiledResources result;
  result.Inputs.push_back(listFile);
  fs::path folder = fs::path(listFile).parent_path();
  TJson list;
  try {
    list = rtl::JsonParse(rtl::ReadFileText(listFile));
  } catch (const rtl::Exception& e) {
    // Raised again with the list's name in front, so that a read or parse error says which list it
    // belongs to.
    Fail(listFile, e.Message());
  }
  if (!list.is_object()) Fail(listFile, "a resource list is a JSON object");
  CheckMembers(list, {"version", "rcdata", "germanTexts"}, listFile);
  if (list.contains("version")) result.Items.push_back(CompileVersion(list["version"], listFile + ": version"));
  // Resolves a path against the list's folder and records it as an input, so whatever is read
  // through here also reaches the dependency file. An absolute path replaces the folder, as the
  // path operator does.
  auto readInput = [&](const std::string& relative) {
    std::string path = (folder / relative).string();
    result.Inputs.push_back(path);
    try {
      return rtl::ReadFileBytes(path);
    } catch (const rtl::Exception& e) {
      Fail(listFile, e.Message());
    }
  };
  if (list.contains("rcdata")) {
    if (!list["rcdata"].is_object()) Fail(listFile, "rcdata must be an object of names and files");
    for (const auto& [name, file] : list["rcdata"].items()) {
      if (!file.is_string()) Fail(listFile, "rcdata " + name + " must name a file");
      win::TResourceItem item;
      item.Type = win::RT_RCDATA.Id;
      item.Name = name;
      item.Data = readInput(file.get<std::string>());
      result.Items.push_back(std::move(item));
    }
  }
  if (list.contains("germanTexts")) {
    // One file, or several (a satellite lists the framework's texts beside its own).
    const TJson& texts = list["germanTexts"];
    std::vector<std::string> files;
    if (texts.is_string()) files.push_back(texts.get<std::string>());
    if (texts.is_array())
      for (const auto& file : texts)
        if (file.is_string()) files.push_back(file.get<std::string>());
    // Entries that are not texts were left out above, so a differing count reveals them: ["a.txt",
    // 5] yields one file for two entries. An empty list or another JSON type leaves files empty.
    if (files.empty() || (texts.is_array() && files.size() != texts.size()))
      Fail(listFile, "germanTexts must name a file or a list of files");
    for (const std::string& relative : files) {
      std::string bytes = readInput(relative);
      // The joined path goes along as the file name, so a bad line is reported with the text
      // file's path and line and not with the list's.
      for (auto& item : ParseGermanTexts(rtl::DecodeText(bytes).Text, (folder / relative).string()))
        result.Items.push_back(std::move(item));
    }
  }
  try {
    // The blob is dropped; only the exception matters here, and the caller receives the items.
    win::BuildResourceBlob(result.Items);  // reports duplicate names with the list's name in front
  } catch (const rtl::Exception& e) {
    Fail(listFile, e.Message());
  }
  return result;
}

// The array is static and nothing in the generated source refers to it, so the "used" attribute is
// what keeps the compiler from discarding it.
std::string GenerateResourceSource(const std::string& blob, const std::string& listFile) {
  std::string out = "// Resources compiled by zres from " + listFile + "; generated, edit the list instead.\n";
  out += "__attribute__((section(\"zant_rsrc\"), used, aligned(8)))\n";
  out += "static const unsigned char kZantResources[" + std::to_string(blob.size()) + "] = {";
  static const char digits[] = "0123456789abcdef";
  for (size_t i = 0; i < blob.size(); ++i) {
    if (i % 16 == 0) out += "\n ";
    // Unsigned, because a negative char shifted right would index outside the digits. Byte 0xAF
    // gives 10 and 15, written as "0xaf,".
    auto c = static_cast<unsigned char>(blob[i]);
    out += " 0x";
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
    out.push_back(',');
  }
  out += "\n};\n";
  return out;
}

// Writes one rule on a single line, such as "out.cpp: list.json icon.png", with the inputs in the
// order given.
std::string GenerateDepfile(const std::string& output, const std::vector<std::string>& inputs) {
  std::string out = Escape(output) + ":";
  for (const auto& input : inputs) out += " " + Escape(input);
  return out + "\n";
}

}  // namespace zant::zres
