// The resource compiler: resource lists and German text files into resource items, with clear errors.
#include "ResourceList.h"

#include <gtest/gtest.h>

#include <string>

#include "rtl/Exception.h"
#include "rtl/Files.h"
#include "win/VersionInfo.h"

namespace {

using zant::zres::CompileResourceList;
using zant::zres::ParseGermanTexts;

// Spells out the expected bytes low byte first, with no byte order mark and no terminator, so u"A"
// becomes 41 00. A character beyond U+FFFF arrives here as two surrogates and gives four bytes.
std::string Utf16(const std::u16string& s) {
  std::string bytes;
  for (char16_t c : s) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return bytes;
}

// Gives each test its own temporary folder, removed again in TearDown, so lists and inputs from
// one test cannot reach another.
class ResourceListFolder : public ::testing::Test {
 protected:
  void SetUp() override { FDir = rtl::CreateTempDir("zres-test"); }
  void TearDown() override { rtl::RemoveDirTree(FDir); }
  // Returns the full path, which tests pass to the compiler and compare with the paths it reports.
  std::string Write(const std::string& name, const std::string& content) {
    std::string path = FDir + "/" + name;
    rtl::WriteFileAtomic(path, content);
    return path;
  }
  std::string FDir;
};

TEST(ResourceList, GermanTextsBecomeUtf16ResourcesNamedByTheUpperCaseKey) {
  // Four items remain because the comment and the blank line yield none. Blanks around the key are
  // dropped, while those after "=" belong to the text.
  auto items = ParseGermanTexts(
      "# comment\n\nMenu.About=Ueber Zant...\r\n  Two.Lines = A\\nB\nUmlaut=Grüße 😀\nEmpty=\n", "de.txt");
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].Name, "DE.MENU.ABOUT");
  EXPECT_EQ(items[0].Type, win::RT_RCDATA.Id);
  EXPECT_EQ(items[0].Data, Utf16(u"Ueber Zant..."));  // the CR of the CR LF is not part of the text
  EXPECT_EQ(items[1].Name, "DE.TWO.LINES");
  EXPECT_EQ(items[1].Data, Utf16(u" A\\nB"));  // the text starts right after "=", "\n" stays literal
  // U+1F600 needs the surrogate pair D83D DE00, stored as 3D D8 00 DE.
  EXPECT_EQ(items[2].Data, Utf16(u"Grüße \U0001F600"));
  EXPECT_EQ(items[3].Name, "DE.EMPTY");
  EXPECT_TRUE(items[3].Data.empty());
}

TEST(ResourceList, GermanTextErrorsNameTheLine) {
  // The keys of the last case differ only in case. They collide once upper-cased, and the error
  // names the second line.
  const std::pair<const char*, const char*> cases[] = {
      {"A=1\nno equals sign\n", "de.txt:2: expected KEY=text"},
      {"=text\n", "de.txt:1: the key is empty"},
      {"Menu.About=a\nMENU.ABOUT=b\n", "de.txt:2: duplicate key MENU.ABOUT"},
  };
  for (const auto& [text, message] : cases) {
    try {
      ParseGermanTexts(text, "de.txt");
      // ADD_FAILURE does not leave the loop, so the remaining cases still run.
      ADD_FAILURE() << "no error for: " << text;
    } catch (const rtl::Exception& e) {
      EXPECT_EQ(e.Message(), message);
    }
  }
}

TEST_F(ResourceListFolder, CompilesVersionFilesAndTexts) {
  // The length is needed because the ninth byte is NUL: without it the string would end after
  // eight bytes, and the test would miss binary data being cut short.
  Write("icon.png", std::string("\x89PNG\r\n\x1a\n\0\xff", 10));
  Write("de.txt", "Menu.About=Ueber Zant...\n");
  std::string list = Write("resources.json", R"({
    "version": {"fileVersion": "1.2.3.4", "translations": [
      {"language": "0407", "codePage": 1252, "strings": {"ProductName": "Zant"}}]},
    "rcdata": {"ZANTPLUGINICON": "icon.png"},
    "germanTexts": "de.txt"})");
  auto compiled = CompileResourceList(list);
  ASSERT_EQ(compiled.Items.size(), 3u);
  // The list itself counts as an input, followed by the files it names, resolved against the
  // folder of the list.
  EXPECT_EQ(compiled.Inputs, (std::vector<std::string>{list, FDir + "/icon.png", FDir + "/de.txt"}));

  auto version = win::ParseVersionInfoBlock(compiled.Items[0].Data);
  ASSERT_TRUE(version.Fixed.has_value());
  // Each half packs two parts of 16 bits: 1.2 gives 0x00010002 and 3.4 gives 0x00030004. The list
  // sets no product version, so the next check expects the file version there.
  EXPECT_EQ(version.Fixed->dwFileVersionMS, 0x00010002u);
  EXPECT_EQ(version.Fixed->dwProductVersionLS, 0x00030004u);
  // The language is a string of hex digits, the code page a decimal number.
  EXPECT_EQ(version.Translations, (std::vector<std::pair<win::WORD, win::WORD>>{{0x0407, 1252}}));
  EXPECT_EQ(compiled.Items[1].Name, "ZANTPLUGINICON");
  EXPECT_EQ(compiled.Items[1].Data, std::string("\x89PNG\r\n\x1a\n\0\xff", 10));
  EXPECT_EQ(compiled.Items[2].Name, "DE.MENU.ABOUT");
}

TEST_F(ResourceListFolder, GermanTextsFromSeveralFilesInOrder) {
  rtl::ForceDirectories(FDir + "/shared");
  Write("shared/de.txt", "Plugin.InitFailed=Plugin-Initialisierung fehlgeschlagen\n");
  Write("de.txt", "Menu.About=Ueber Zant...\n");
  // The order of the array decides, not the alphabet, which would put de.txt first.
  std::string list = Write("resources.json", R"({"germanTexts": ["shared/de.txt", "de.txt"]})");
  auto compiled = CompileResourceList(list);
  ASSERT_EQ(compiled.Items.size(), 2u);
  EXPECT_EQ(compiled.Items[0].Name, "DE.PLUGIN.INITFAILED");
  EXPECT_EQ(compiled.Items[1].Name, "DE.MENU.ABOUT");
  EXPECT_EQ(compiled.Inputs, (std::vector<std::string>{list, FDir + "/shared/de.txt", FDir + "/de.txt"}));
}

TEST_F(ResourceListFolder, BadListsAreRefusedWithTheReason) {
  Write("de.txt", "Menu.About=x\n");
  // 70000 is refused because a version part has 16 bits and ends at 65535. The rcdata name
  // DE.Menu.About collides with the text item DE.MENU.ABOUT, so names are compared without regard
  // to case.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"icons": {}})", "unknown member \"icons\""},
      {R"({"version": {"fileVersion": "1.2.x"}})", "fileVersion \"1.2.x\" is not a version like 1.2.3.4"},
      {R"({"version": {"fileVersion": "1.70000"}})", "is not a version"},
      {R"({"version": {"translations": [{"language": "zz", "codePage": 1200}]}})", "language must be"},
      {R"({"rcdata": {"ICON": "missing.png"}})", "missing.png"},
      {R"({"rcdata": {"DE.Menu.About": "de.txt"}, "germanTexts": "de.txt"})", "duplicate resource"},
      {R"({"germanTexts": ["de.txt", "de.txt"]})", "duplicate resource"},
      {R"({"germanTexts": ["de.txt", 7]})", "germanTexts must name a file or a list of files"},
      {R"({"germanTexts": []})", "germanTexts must name a file or a list of files"},
      {R"([1, 2])", "a resource list is a JSON object"},
      {R"({"version": )", "Invalid JSON"},
  };
  for (const auto& [text, fragment] : cases) {
    std::string list = Write("list.json", text);
    try {
      CompileResourceList(list);
      ADD_FAILURE() << "no error for: " << text;
    } catch (const rtl::Exception& e) {
      EXPECT_NE(e.Message().find(fragment), std::string::npos) << e.Message();
      // With start position 0, rfind can match only at the beginning, so this checks that the
      // message starts with the path.
      EXPECT_EQ(e.Message().rfind(list, 0), 0u) << "the message names the list: " << e.Message();
    }
  }
}

TEST(ResourceList, DepfileEscapesBlanks) {
  // Make splits names at blanks and expands $, hence the backslash before the blank and the
  // doubled $.
  EXPECT_EQ(zant::zres::GenerateDepfile("/b/out.cpp", {"/src/my list.json", "/src/a$b"}),
            "/b/out.cpp: /src/my\\ list.json /src/a$$b\n");
}

}  // namespace
