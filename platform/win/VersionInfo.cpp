// The one VS_VERSIONINFO reader and writer, and the file functions over module resources.
#include "win/VersionInfo.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "rtl/Exception.h"
#include "rtl/Strings.h"
#include "win/Resources.h"

namespace win {
namespace {

// A version block is a tree of nodes, each with a 6-byte header, a zero-terminated UTF-16 key, an
// optional value and child nodes, with values and children starting on 4-byte boundaries. Writing
// runs bottom-up through NodeBytes, because a header holds the size of everything inside its node.
// Reading runs top-down through TBlockReader, which bounds each node by its parent. The file
// functions fetch the resource, parse it once purely as a check, then hand out the raw bytes,
// which VerQueryValue walks afresh for each lookup.
constexpr size_t kNodeHeader = 6;  // wLength, wValueLength, wType

// Rounds up to a multiple of 4: 38 gives 40, and 40 stays 40. It is applied to offsets, not
// addresses, so the layout does not depend on where the block lies in memory.
size_t Align4(size_t v) { return (v + 3) & ~size_t(3); }

// Built from single bytes, low byte first, so it needs no aligned address and gives the same
// result on a machine of either byte order.
WORD ReadU16(const unsigned char* p) { return WORD(p[0] | p[1] << 8); }
DWORD ReadU32(const unsigned char* p) { return DWORD(ReadU16(p)) | DWORD(ReadU16(p + 2)) << 16; }

void AppendU16(std::string& out, WORD v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}
void AppendU32(std::string& out, DWORD v) {
  AppendU16(out, WORD(v & 0xFFFF));
  AppendU16(out, WORD(v >> 16));
}

std::string Hex(size_t v) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "0x%zx", v);
  return buffer;
}

// One node of the block: header at Start, children up to End (both block offsets).
struct TNode {
  size_t Start = 0, End = 0;
  // ValueLength is the raw header field, counted in characters when Type is 1 and in bytes
  // otherwise. ValueBytes is that length converted to bytes and cut to the node, so use it for any
  // access.
  WORD ValueLength = 0, Type = 0;
  std::string Key;  // UTF-8
  size_t ValueStart = 0, ValueBytes = 0;
  size_t ChildrenStart = 0;
};

// Keeps a pointer to the caller's bytes, which must outlive the reader. Nodes hold offsets and a
// copy of their key, so they can be copied freely.
class TBlockReader {
 public:
  TBlockReader(const unsigned char* block, size_t size) : FBlock(block), FSize(size) {}

  // Reads the node at `at`, which must end by `limit`; raises EConvertError naming the offset otherwise.
  TNode Read(size_t at, size_t limit) const {
    // Testing at > limit first keeps the unsigned subtraction from wrapping round.
    if (at > limit || limit - at < kNodeHeader)
      throw rtl::EConvertError("version block: node at " + Hex(at) + " is cut off at " + Hex(limit));
    TNode node;
    node.Start = at;
    WORD length = ReadU16(FBlock + at);
    node.ValueLength = ReadU16(FBlock + at + 2);
    node.Type = ReadU16(FBlock + at + 4);
    // Eight bytes is the least a node can take: the header and the terminator of an empty key.
    // This minimum also makes Children advance with every node it reads.
    if (length < kNodeHeader + 2 || length > limit - at)
      throw rtl::EConvertError("version block: node at " + Hex(at) + ": length " + Hex(length) + " exceeds " +
                               Hex(limit - at) + " bytes");
    node.End = at + length;
    std::u16string key;
    size_t p = at + kNodeHeader;
    for (;; p += 2) {
      if (p + 2 > node.End) throw rtl::EConvertError("version block: node at " + Hex(at) + ": key not terminated");
      char16_t c = ReadU16(FBlock + p);
      if (c == 0) break;
      key.push_back(c);
    }
    node.Key = rtl::Utf16ToUtf8(key);
    // A node may end right after its key, without padding. With a key ending at 38 and End at 38,
    // alignment gives 40, which is cut back to 38 and leaves a value of zero bytes.
    node.ValueStart = std::min(Align4(p + 2), node.End);
    // A text length of 3 means 6 bytes. A declared length that runs past the node is shortened to
    // what is there, not rejected.
    size_t declared = node.Type == 1 ? size_t(node.ValueLength) * 2 : node.ValueLength;
    node.ValueBytes = std::min(declared, node.End - node.ValueStart);
    node.ChildrenStart = std::min(Align4(node.ValueStart + node.ValueBytes), node.End);
    return node;
  }

  std::vector<TNode> Children(const TNode& parent) const {
    std::vector<TNode> children;
    size_t at = parent.ChildrenStart;
    // Alignment can carry the offset past the parent's end, so that is tested before subtracting.
    // A remainder under six bytes cannot hold a header and is passed over as padding.
    while (at < parent.End && parent.End - at >= kNodeHeader) {
      children.push_back(Read(at, parent.End));
      at = Align4(children.back().End);
    }
    return children;
  }

  // A text value up to its first terminator, as UTF-8.
  std::string Text(const TNode& node) const {
    std::u16string text;
    // The value may lack a terminator, so its size also ends the loop; an odd last byte is
    // ignored.
    for (size_t p = node.ValueStart; p + 2 <= node.ValueStart + node.ValueBytes; p += 2) {
      char16_t c = ReadU16(FBlock + p);
      if (c == 0) break;
      text.push_back(c);
    }
    return rtl::Utf16ToUtf8(text);
  }

  const unsigned char* At(size_t offset) const { return FBlock + offset; }
  size_t Size() const { return FSize; }

 private:
  const unsigned char* FBlock;
  size_t FSize;
};

// The block's own extent: its root node's length, bounded by what the caller knows is there.
size_t BlockExtent(const unsigned char* block, size_t blockSize) {
  // Too few bytes for a header give an extent of 0, which Read then rejects.
  if (blockSize < kNodeHeader) return 0;
  return std::min<size_t>(ReadU16(block), blockSize);
}

// Succeeds only if the whole text is hexadecimal digits; value is left untouched on failure.
bool ParseHexWord(std::string_view text, WORD& value) {
  unsigned v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 16);
  if (ec != std::errc() || end != text.data() + text.size() || v > 0xFFFF) return false;
  value = WORD(v);
  return true;
}

// Serializes one node around children that are already serialized. valueLength is passed
// separately from value because its unit depends on type. Offsets here count from this node's
// start, yet they match the reader's block offsets, since every node is itself placed at a
// multiple of 4.
std::string NodeBytes(std::string_view keyUtf8, WORD type, std::string_view value, WORD valueLength,
                      const std::vector<std::string>& children) {
  std::string node(kNodeHeader, '\0');
  for (char16_t c : rtl::Utf8ToUtf16(keyUtf8)) AppendU16(node, c);
  AppendU16(node, 0);
  if (!value.empty()) {
    node.resize(Align4(node.size()), '\0');
    node += value;
  }
  // Padding goes before a child, never after the last one, so a node's length excludes the padding
  // that follows it. "Translation" with one pair takes 6 + 24 = 30 bytes, padded to 32, plus 4:
  // length 36.
  for (const auto& child : children) {
    node.resize(Align4(node.size()), '\0');
    node += child;
  }
  if (node.size() > 0xFFFF)
    throw rtl::EArgumentException("version information node \"" + std::string(keyUtf8) + "\" exceeds 64 KiB");
  // The header is filled in last, when the total size is known and has been checked to fit 16
  // bits.
  node[0] = static_cast<char>(node.size() & 0xFF);
  node[1] = static_cast<char>(node.size() >> 8);
  node[2] = static_cast<char>(valueLength & 0xFF);
  node[3] = static_cast<char>(valueLength >> 8);
  node[4] = static_cast<char>(type);
  return node;
}

// Language 0x0409 with code page 1200 gives "040904B0"; the ninth byte is for the terminator.
std::string TableKey(WORD language, WORD codePage) {
  char key[9];
  std::snprintf(key, sizeof key, "%04X%04X", language, codePage);
  return key;
}

// Reads the file's version block and checks it; false with the last error set when there is none or it is bad.
bool ReadVersionBlock(const std::string& fileName, std::string& block) {
  if (!ReadResourceFromFile(fileName, MAKEINTRESOURCE(VS_VERSION_INFO), RT_VERSION, block)) return false;
  try {
    ParseVersionInfoBlock(block);
  } catch (const rtl::Exception& e) {
    SetLastErrorWithDetail(ERROR_INVALID_DATA, fileName + ": " + e.Message());
    return false;
  }
  // Cuts off whatever follows the root node. The parse above has to come first: it proves that the
  // length field can be read and does not exceed the data, so this can only shrink the block.
  block.resize(ReadU16(reinterpret_cast<const unsigned char*>(block.data())));
  return true;
}

}  // namespace

// Missing parts count as zero: "1.2" gives ms 0x00010002 and ls 0. The outputs are written only on
// success.
bool ParseVersionNumber(std::string_view text, DWORD& ms, DWORD& ls) {
  WORD parts[4] = {0, 0, 0, 0};
  size_t count = 0;
  size_t start = 0;
  while (true) {
    size_t dot = text.find('.', start);
    std::string_view part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    unsigned v = 0;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
    // count == 4 here means a fifth part has begun. The empty test rejects "", "1..2" and "1.".
    if (count == 4 || part.empty() || ec != std::errc() || end != part.data() + part.size() || v > 0xFFFF)
      return false;
    parts[count++] = WORD(v);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  ms = DWORD(parts[0]) << 16 | parts[1];
  ls = DWORD(parts[2]) << 16 | parts[3];
  return true;
}

std::string BuildVersionInfoBlock(const TVersionInfoData& data) {
  std::vector<std::string> sections;
  if (!data.Tables.empty()) {
    std::vector<std::string> tables;
    for (const auto& table : data.Tables) {
      std::vector<std::string> strings;
      for (const auto& [name, value] : table.Strings) {
        std::u16string text = rtl::Utf8ToUtf16(value);
        std::string bytes;
        for (char16_t c : text) AppendU16(bytes, c);
        AppendU16(bytes, 0);
        // The count includes the terminator and is checked before it is narrowed to WORD, where it
        // would otherwise wrap.
        if (text.size() + 1 > 0xFFFF) throw rtl::EArgumentException("version string \"" + name + "\" is too long");
        strings.push_back(NodeBytes(name, 1, bytes, WORD(text.size() + 1), {}));
      }
      tables.push_back(NodeBytes(TableKey(table.Language, table.CodePage), 1, {}, 0, strings));
    }
    sections.push_back(NodeBytes("StringFileInfo", 1, {}, 0, tables));
  }
  if (!data.Translations.empty()) {
    std::string value;
    for (const auto& [language, codePage] : data.Translations) {
      AppendU16(value, language);
      AppendU16(value, codePage);
    }
    if (value.size() > 0xFFFF) throw rtl::EArgumentException("too many version translations");
    // Translation is a binary node, so its length is in bytes: two pairs give 8.
    sections.push_back(NodeBytes("VarFileInfo", 1, {}, 0, {NodeBytes("Translation", 0, value, WORD(value.size()), {})}));
  }
  std::string fixed;
  if (data.Fixed) {
    const VS_FIXEDFILEINFO& f = *data.Fixed;
    // This order is the block's layout and must match the field list in ParseVersionInfoBlock.
    for (DWORD v : {f.dwSignature, f.dwStrucVersion, f.dwFileVersionMS, f.dwFileVersionLS, f.dwProductVersionMS,
                    f.dwProductVersionLS, f.dwFileFlagsMask, f.dwFileFlags, f.dwFileOS, f.dwFileType,
                    f.dwFileSubtype, f.dwFileDateMS, f.dwFileDateLS})
      AppendU32(fixed, v);
  }
  return NodeBytes("VS_VERSION_INFO", 0, fixed, WORD(fixed.size()), sections);
}

TVersionInfoData ParseVersionInfoBlock(std::string_view bytes) {
  const auto* block = reinterpret_cast<const unsigned char*>(bytes.data());
  TBlockReader reader(block, bytes.size());
  TNode root = reader.Read(0, bytes.size());
  if (root.Key != "VS_VERSION_INFO")
    throw rtl::EConvertError("version block: root key \"" + root.Key + "\" is not VS_VERSION_INFO");
  TVersionInfoData data;
  // A root without a value is valid and leaves Fixed empty. A value longer than the structure is
  // accepted and its excess ignored.
  if (root.ValueBytes != 0) {
    if (root.ValueBytes < sizeof(VS_FIXEDFILEINFO))
      throw rtl::EConvertError("version block: fixed file information of " + Hex(root.ValueBytes) + " bytes");
    const unsigned char* f = reader.At(root.ValueStart);
    if (ReadU32(f) != VS_FFI_SIGNATURE)
      throw rtl::EConvertError("version block: fixed file information signature " + Hex(ReadU32(f)));
    VS_FIXEDFILEINFO fixed;
    DWORD* fields[] = {&fixed.dwSignature,      &fixed.dwStrucVersion,     &fixed.dwFileVersionMS,
                       &fixed.dwFileVersionLS,  &fixed.dwProductVersionMS, &fixed.dwProductVersionLS,
                       &fixed.dwFileFlagsMask,  &fixed.dwFileFlags,        &fixed.dwFileOS,
                       &fixed.dwFileType,       &fixed.dwFileSubtype,      &fixed.dwFileDateMS,
                       &fixed.dwFileDateLS};
    for (size_t i = 0; i < 13; ++i) *fields[i] = ReadU32(f + 4 * i);
    data.Fixed = fixed;
  }
  // Sections with other keys are skipped, so unfamiliar content does not make a block invalid.
  for (const TNode& section : reader.Children(root)) {
    if (rtl::SameText(section.Key, "StringFileInfo")) {
      for (const TNode& table : reader.Children(section)) {
        TVersionStringTable strings;
        // The size test comes first, so both halves have exactly four characters: "040904B0" gives
        // 0x0409 and 0x04B0, which is 1200.
        if (table.Key.size() != 8 || !ParseHexWord(std::string_view(table.Key).substr(0, 4), strings.Language) ||
            !ParseHexWord(std::string_view(table.Key).substr(4), strings.CodePage))
          throw rtl::EConvertError("version block: string table at " + Hex(table.Start) + ": key \"" + table.Key +
                                   "\" is not a translation");
        for (const TNode& value : reader.Children(table)) strings.Strings.emplace_back(value.Key, reader.Text(value));
        data.Tables.push_back(std::move(strings));
      }
    } else if (rtl::SameText(section.Key, "VarFileInfo")) {
      for (const TNode& var : reader.Children(section)) {
        if (!rtl::SameText(var.Key, "Translation")) continue;
        // Each pair takes four bytes, language first; an incomplete last pair is dropped.
        for (size_t p = 0; p + 4 <= var.ValueBytes; p += 4)
          data.Translations.emplace_back(ReadU16(reader.At(var.ValueStart + p)),
                                         ReadU16(reader.At(var.ValueStart + p + 2)));
      }
    }
  }
  return data;
}

DWORD GetFileVersionInfoSize(const std::string& fileName, DWORD* handle) {
  if (handle) *handle = 0;
  std::string block;
  if (!ReadVersionBlock(fileName, block)) return 0;
  return static_cast<DWORD>(block.size());
}

BOOL GetFileVersionInfo(const std::string& fileName, DWORD, DWORD len, void* data) {
  std::string block;
  if (!ReadVersionBlock(fileName, block)) return FALSE;
  // The file is read anew here, so a block that has grown since the caller asked for its size is
  // caught by this test.
  if (!data || len < block.size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(data, block.data(), block.size());
  return TRUE;
}

// Walks the path one level at a time from the root. The buffer returned points into the caller's
// block, nothing being copied, so it lives only as long as that block.
BOOL VerQueryValue(const void* block, std::string_view subBlock, const void** buffer, UINT* len, size_t blockSize) {
  if (buffer) *buffer = nullptr;
  if (len) *len = 0;
  if (!block) return FALSE;
  const auto* bytes = static_cast<const unsigned char*>(block);
  size_t extent = BlockExtent(bytes, blockSize);
  try {
    TBlockReader reader(bytes, extent);
    TNode node = reader.Read(0, extent);
    size_t start = 0;
    while (start < subBlock.size()) {
      size_t slash = subBlock.find('\\', start);
      std::string_view part = subBlock.substr(start, slash == std::string_view::npos ? std::string_view::npos
                                                                                   : slash - start);
      start = slash == std::string_view::npos ? subBlock.size() : slash + 1;
      // Empty parts are skipped, so "\" alone stays at the root, whose value is the fixed
      // information.
      if (part.empty()) continue;
      bool found = false;
      // The first child with a matching name wins when names repeat.
      for (const TNode& child : reader.Children(node)) {
        if (rtl::SameText(child.Key, part)) {
          node = child;
          found = true;
          break;
        }
      }
      if (!found) return FALSE;
    }
    // An empty text value still counts as found, with length 0, whereas an empty binary value does
    // not. So "\" fails on a block without fixed information.
    if (node.ValueBytes == 0 && node.Type != 1) return FALSE;
    if (buffer) *buffer = bytes + node.ValueStart;
    if (len) *len = static_cast<UINT>(node.Type == 1 ? node.ValueBytes / 2 : node.ValueBytes);
    return TRUE;
  } catch (const rtl::Exception&) {
    return FALSE;
  }
}

// The value is cleared first, so it is empty after a failed lookup; the result tells that apart
// from a string that is present but empty.
bool VerQueryString(const void* block, std::string_view subBlock, std::string& value, size_t blockSize) {
  value.clear();
  const void* buffer = nullptr;
  UINT len = 0;
  if (!VerQueryValue(block, subBlock, &buffer, &len, blockSize)) return false;
  const auto* p = static_cast<const unsigned char*>(buffer);
  std::u16string text;
  for (UINT i = 0; i < len; ++i) {
    char16_t c = ReadU16(p + 2 * i);
    if (c == 0) break;
    text.push_back(c);
  }
  value = rtl::Utf16ToUtf8(text);
  return true;
}

}  // namespace win
