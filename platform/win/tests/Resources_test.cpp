// Resources of loaded modules and of module files, and the resource section format.
#include "win/Resources.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "TestSupport.h"
#include "rtl/Exception.h"
#include "win/Modules.h"

namespace {

const std::string kPlugin = ZANT_TEST_PLUGIN;
const std::string kSupport = ZANT_TEST_SUPPORT;
const std::string kFixtures = ZANT_TEST_FIXTURES;

// Writes the low byte of each unit first, whatever the machine's own byte order: ü (U+00FC)
// becomes FC 00. Characters beyond U+FFFF are already two units in a u16string and so give four
// bytes.
std::string Utf16(const std::u16string& s) {
  std::string bytes;
  for (char16_t c : s) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return bytes;
}

// The resource's bytes as a consumer reads them: find, load, lock, size.
bool ReadResource(win::HMODULE module, const std::string& name, std::string& bytes) {
  win::HRSRC found = win::FindResource(module, name, win::RT_RCDATA);
  // A miss leaves bytes untouched and makes no further call, so the caller can still read the
  // error of FindResource.
  if (!found) return false;
  const void* data = win::LockResource(win::LoadResource(module, found));
  // The length has to come from SizeofResource, because the data may contain zero bytes and
  // carries no terminator.
  bytes.assign(static_cast<const char*>(data), win::SizeofResource(module, found));
  return true;
}

// Loads both test modules for each test and frees them in reverse order. TearDown runs even when
// an assertion in SetUp fails, so the handles start as nullptr rather than undefined.
class LoadedModules : public ::testing::Test {
 protected:
  void SetUp() override {
    FPlugin = win::LoadLibrary(kPlugin);
    FSupport = win::LoadLibrary(kSupport);
    ASSERT_NE(FPlugin, nullptr);
    ASSERT_NE(FSupport, nullptr);
  }
  void TearDown() override {
    win::FreeLibrary(FSupport);
    win::FreeLibrary(FPlugin);
  }
  win::HMODULE FPlugin = nullptr;
  win::HMODULE FSupport = nullptr;
};

TEST_F(LoadedModules, PngIconReadsBackExactly) {
  std::string icon;
  ASSERT_TRUE(ReadResource(FPlugin, "ZANTPLUGINICON", icon));
  EXPECT_EQ(icon, rtl::ReadFileBytes(kFixtures + "/plugin/icon.png"));
  std::string again;
  ASSERT_TRUE(ReadResource(FPlugin, "ZantPluginIcon", again));  // names ignore case
  EXPECT_EQ(again, icon);
}

TEST_F(LoadedModules, GermanTextsAreUtf16WithoutBomOrTerminator) {
  // In DE.TWO.LINES the backslash and the n are two stored characters, not a line break. DE.GRUSS
  // adds a character that needs a surrogate pair, and DE.EMPTY must be found with zero bytes
  // rather than count as missing.
  const std::pair<const char*, std::u16string> cases[] = {
      {"DE.MENU.ABOUT", u"Ueber Zant..."},
      {"de.about.loadfailed", u"About-DLL konnte nicht geladen werden:"},
      {"DE.TWO.LINES", u"Erste Zeile\\nZweite Zeile"},
      {"DE.GRUSS", u"Grüße aus Köln – ✓ \U0001F600"},
      {"DE.EMPTY", u""},
  };
  for (const auto& [name, text] : cases) {
    std::string bytes;
    ASSERT_TRUE(ReadResource(FPlugin, name, bytes)) << name;
    EXPECT_EQ(bytes, Utf16(text)) << name;
  }
}

TEST_F(LoadedModules, EachHandleFindsItsOwnModulesResources) {
  std::string plugin, support;
  // Both modules carry this name with different texts, so a lookup that ignored the handle would
  // return the same text twice.
  ASSERT_TRUE(ReadResource(FPlugin, "DE.MENU.ABOUT", plugin));
  ASSERT_TRUE(ReadResource(FSupport, "DE.MENU.ABOUT", support));
  EXPECT_EQ(plugin, Utf16(u"Ueber Zant..."));
  EXPECT_EQ(support, Utf16(u"Nur in der Hilfsbibliothek"));
  EXPECT_EQ(win::FindResource(FSupport, "ZANTPLUGINICON", win::RT_RCDATA), nullptr);
  EXPECT_EQ(win::GetLastError(), win::ERROR_RESOURCE_NAME_NOT_FOUND);
}

TEST_F(LoadedModules, MissingResourcesSayWhatIsMissing) {
  EXPECT_EQ(win::FindResource(FPlugin, "NOPE", win::RT_RCDATA), nullptr);
  EXPECT_EQ(win::GetLastError(), win::ERROR_RESOURCE_NAME_NOT_FOUND);
  // The name exists, but not under this type. The error tells the levels apart: no resources at
  // all, no such type, or no such name within the type.
  EXPECT_EQ(win::FindResource(FPlugin, "ZANTPLUGINICON", win::MAKEINTRESOURCE(3)), nullptr);
  EXPECT_EQ(win::GetLastError(), win::ERROR_RESOURCE_TYPE_NOT_FOUND);
  EXPECT_NE(win::FindResource(FPlugin, win::MAKEINTRESOURCE(win::VS_VERSION_INFO), win::RT_VERSION), nullptr);
  // The test program itself has no resources.
  EXPECT_EQ(win::FindResource(nullptr, "ZANTPLUGINICON", win::RT_RCDATA), nullptr);
  EXPECT_EQ(win::GetLastError(), win::ERROR_RESOURCE_DATA_NOT_FOUND);
  int local = 0;
  // The address of a local variable is not the handle of a loaded module.
  EXPECT_EQ(win::FindResource(reinterpret_cast<win::HMODULE>(&local), "X", win::RT_RCDATA), nullptr);
  EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_HANDLE);
  // A null result of FindResource may be passed on: it gives a null handle and size 0.
  EXPECT_EQ(win::LoadResource(FPlugin, nullptr), nullptr);
  EXPECT_EQ(win::SizeofResource(FPlugin, nullptr), 0u);
}

TEST(Resources, FileIsReadWithoutLoadingIt) {
  wintest::TTempDir markers;
  wintest::TEnvironmentScope env;
  // The folder is set before the files are read. A module that got loaded would show itself by a
  // marker file there, and the checks at the end expect none.
  env.Set("ZANT_TEST_MARKER_DIR", markers.Path());
  std::string icon;
  ASSERT_TRUE(win::ReadResourceFromFile(kPlugin, "zantpluginicon", win::RT_RCDATA, icon));
  EXPECT_EQ(icon, rtl::ReadFileBytes(kFixtures + "/plugin/icon.png"));
  std::string text;
  ASSERT_TRUE(win::ReadResourceFromFile(kSupport, "DE.MENU.ABOUT", win::RT_RCDATA, text));
  EXPECT_EQ(text, Utf16(u"Nur in der Hilfsbibliothek"));
  EXPECT_NE(::access((markers / "Zant_TestPlugin.loaded").c_str(), F_OK), 0);
  EXPECT_NE(::access((markers / "Zant_TestSupport.loaded").c_str(), F_OK), 0);
}

TEST(Resources, BlobRoundTripsIdsNamesAndAlignment) {
  // The items cover a resource known by number, one known by name, and one with empty data.
  std::vector<win::TResourceItem> items = {
      {16, 1, "", std::string("\x01\x02\x03", 3)},
      {10, 0, "ZANTPLUGINICON", std::string("\x89PNG\0\0", 6)},
      {10, 0, "DE.X", ""},
  };
  std::string blob = win::BuildResourceBlob(items);
  auto back = win::ParseResourceBlob(blob);
  ASSERT_EQ(back.size(), 3u);
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(back[i].Type, items[i].Type);
    EXPECT_EQ(back[i].NameId, items[i].NameId);
    EXPECT_EQ(back[i].Name, items[i].Name);
    EXPECT_EQ(back[i].Data, items[i].Data);
    // The offset is found by searching the blob for the item's bytes. Empty data has no place to
    // check and counts as 0.
    size_t offset = static_cast<size_t>(back[i].Data.empty() ? 0 : blob.find(items[i].Data));
    EXPECT_EQ(offset % 8, 0u) << "data of item " << i << " must be aligned";
  }
  // Names that differ only in case clash within one type; the same name under another type is
  // allowed, as the next line shows.
  EXPECT_THROW(win::BuildResourceBlob({{10, 0, "A", "x"}, {10, 0, "a", "y"}}), rtl::EArgumentException);
  EXPECT_NO_THROW(win::BuildResourceBlob({{10, 0, "A", "x"}, {16, 0, "a", "y"}}));
}

TEST(Resources, DamagedBlobsAreRefusedWithThePlace) {
  std::string blob = win::BuildResourceBlob({{10, 0, "NAME", "payload"}});
  auto patch = [&](size_t at, char value) {
    std::string copy = blob;
    copy[at] = value;
    return copy;
  };
  // The header takes 16 bytes, so 16 + 12 and 16 + 20 reach into the first entry, while offset 8
  // changes the number of entries. Cutting one byte off the end makes the data run past the blob.
  const std::pair<std::string, const char*> cases[] = {
      {blob.substr(0, 10), "missing header"},
      {blob.substr(0, blob.size() - 1), "exceeds"},
      {patch(8, 100), "entries exceed"},
      {patch(16 + 20, 100), "resource 0: data"},
      {patch(16 + 12, 90), "resource 0: name"},
      {patch(0, 'X'), "missing header"},
  };
  for (const auto& [bytes, fragment] : cases) {
    try {
      win::ParseResourceBlob(bytes);
      ADD_FAILURE() << "accepted: " << fragment;
    } catch (const rtl::EConvertError& e) {
      EXPECT_NE(e.Message().find(fragment), std::string::npos) << e.Message();
    }
  }
}

}  // namespace
