// The form-file library: round trips over text and binary, every value kind, damaged input and the limits.
#include "dfm/Dfm.h"

#include <gtest/gtest.h>

#include <random>

#include "rtl/Files.h"
#include "rtl/Strings.h"

namespace dfm {
namespace {

// The fixtures are compared byte for byte with what WriteDfmText returns, so they have to be
// stored with CR LF and in the writer's own layout. A checkout or editor that changes their line
// ends breaks the round trips.
std::string Fixture(const std::string& name) { return rtl::ReadFileBytes(std::string(ZANT_DFM_FIXTURES) + "/" + name); }

// Puts a CR before each LF so that the tables below can use plain "\n". The input must not hold CR
// LF already: "\r\n" would become "\r\r\n".
std::string Crlf(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

class DfmRoundTrip : public testing::TestWithParam<const char*> {};

// Follows one fixture through text, model, binary, model and text. Because both texts must equal
// the file itself, reader and writer cannot hide a shared mistake by merely agreeing with each
// other.
TEST_P(DfmRoundTrip, TextModelBinaryTextIsByteIdentical) {
  const std::string text = Fixture(GetParam());
  TDfmObject model = ReadDfmText(text);
  EXPECT_EQ(WriteDfmText(model), text);
  const std::string binary = WriteDfmBinary(model);
  ASSERT_TRUE(IsBinaryDfm(binary));
  TDfmObject fromBinary = ReadDfmBinary(binary);
  EXPECT_EQ(WriteDfmText(fromBinary), text);
  // Comparing bytes catches what the text cannot show: 1 stored as vaInt8 and 1 stored as vaInt32
  // are different bytes. It also covers the OrderType of collection items, which the operator== of
  // TDfmItem leaves out.
  EXPECT_EQ(WriteDfmBinary(fromBinary), binary);
  // ReadDfm has to choose the binary reader by itself here, from the signature alone.
  EXPECT_EQ(WriteDfmText(ReadDfm(binary)), text);
}

// A form can only join this list if it is already exactly what WriteDfmText produces; other
// spellings of the same form would read well but fail the first comparison.
INSTANTIATE_TEST_SUITE_P(Fixtures, DfmRoundTrip,
                         testing::Values("values.dfm", "international.dfm", "collections.dfm", "binary.dfm",
                                         "inherited.dfm"));

TEST(Dfm, ValuesReadAsTheirKinds) {
  TDfmObject root = ReadDfmText(Fixture("values.dfm"));
  EXPECT_EQ(root.Name, "frmValues");
  EXPECT_EQ(root.ClassName, "TfrmValues");
  // The expected kinds are those the text reader picks from the spelling of each value, since a
  // text form names no kinds. An integer gets the smallest kind that holds it.
  struct TCase {
    const char* Name;
    TValueType Type;
  } cases[] = {{"Left", vaInt8},       {"Tag", vaInt32},        {"HelpContext", vaInt32}, {"BigNumber", vaInt64},
               {"Caption", vaString},  {"Color", vaIdent},      {"Font.Style", vaSet},    {"Anchors", vaSet},
               {"Enabled", vaFalse},   {"Visible", vaTrue},     {"PopupMenu", vaNil},     {"Scale", vaExtended},
               {"Opacity", vaSingle},  {"Price", vaCurrency},   {"Created", vaDate},      {"Nothing", vaNull},
               {"OnCreate", vaIdent},  {"Menu", vaIdent}};
  for (const TCase& c : cases) {
    const TDfmProperty* p = root.Find(c.Name);
    // An ASSERT rather than an EXPECT, because the next line dereferences p.
    ASSERT_NE(p, nullptr) << c.Name;
    EXPECT_EQ(p->Value.Type, c.Type) << c.Name;
  }
  // Asked for in lower case on purpose: Find ignores case.
  EXPECT_EQ(root.Find("top")->Value.Int, -8);
  // Too large for 32 bits, so a reader that narrows on the way would show up here.
  EXPECT_EQ(root.Find("BigNumber")->Value.Int, 9000000000);
  EXPECT_EQ(root.Find("Menu")->Value.Ident, "DataModule1.mnuMain");
  EXPECT_EQ(root.Find("Font.Style")->Value.Set, (std::vector<std::string>{"fsBold", "fsItalic"}));
  EXPECT_DOUBLE_EQ(static_cast<double>(root.Find("Scale")->Value.Float), 1.25);
  // Currency is held as an integer scaled by 10000, so a price of 1.5 is 15000 and no rounding
  // comes in.
  EXPECT_EQ(root.Find("Price")->Value.Int, 15000);
  EXPECT_EQ(rtl::Utf16ToUtf8(root.Find("Hint")->Value.Str), "It's \"quoted\"");
  // Tab, CR and LF cannot stand inside a quoted string, so this value checks that character codes
  // are joined with the quoted parts into one string.
  EXPECT_EQ(rtl::Utf16ToUtf8(root.Find("Tab")->Value.Str), "a\tb\r\nc");
  ASSERT_EQ(root.Children.size(), 2u);
  // An object without a name keeps its class name; the empty name must not swap the two.
  EXPECT_EQ(root.Children[1].Name, "");
  EXPECT_EQ(root.Children[1].ClassName, "TTimer");
  const TDfmValue& nested = root.Children[0].Find("Nested")->Value;
  ASSERT_EQ(nested.Type, vaList);
  ASSERT_EQ(nested.List.size(), 4u);
  EXPECT_EQ(nested.List[1].Type, vaList);
}

TEST(Dfm, NonAsciiTextComesInAsCharacters) {
  TDfmObject root = ReadDfmText(Fixture("international.dfm"));
  EXPECT_EQ(rtl::Utf16ToUtf8(root.Find("Caption")->Value.Str), "Grüße aus Köln");
  EXPECT_EQ(rtl::Utf16ToUtf8(root.Find("Hint")->Value.Str), "Привет");
  // One character outside the 16-bit range, U+1F600. In Str it takes the two units D83D DE00, so
  // the pair has to survive reading for the UTF-8 bytes F0 9F 98 80 to come out again.
  EXPECT_EQ(rtl::Utf16ToUtf8(root.Find("Emoji")->Value.Str), "Smile \xF0\x9F\x98\x80");
  EXPECT_EQ(root.Find("Caption")->Value.Type, vaWString);
  // Raw UTF-8 and Windows-1252 text read the same as #nnnn, and are written back as #nnnn.
  const std::string expected = Crlf("object A: TA\n  Caption = 'Gr'#252#223'e'\nend\n");
  EXPECT_EQ(WriteDfmText(ReadDfmText("object A: TA\r\n  Caption = 'Grüße'\r\nend\r\n")), expected);
  // FC and DF are 252 and 223 in Windows-1252, and FC cannot occur in UTF-8, so the reader has to
  // fall back. The literal is split before the e because e is a hexadecimal digit and would
  // otherwise become part of the \xDF escape.
  EXPECT_EQ(WriteDfmText(ReadDfmText("object A: TA\r\n  Caption = 'Gr\xFC\xDF" "e'\r\nend\r\n")), expected);
}

TEST(Dfm, CollectionsKeepItemsAndOrder) {
  TDfmObject root = ReadDfmText(Fixture("collections.dfm"));
  const TDfmValue& columns = root.Children[0].Find("Columns")->Value;
  ASSERT_EQ(columns.Type, vaCollection);
  ASSERT_EQ(columns.Items.size(), 2u);
  EXPECT_EQ(rtl::Utf16ToUtf8(columns.Items[1].Props[1].Value.Str), "Size");
  // An empty collection is still a property with a value: Find must return it, with no items.
  EXPECT_TRUE(root.Children[0].Find("Groups")->Value.Items.empty());
  const TDfmValue& panels = root.Children[1].Find("Panels")->Value;
  ASSERT_TRUE(panels.Items[0].HasOrder);
  // The order number is independent of the place in the vector: the first item carries 2 here.
  EXPECT_EQ(panels.Items[0].Order, 2);
}

TEST(Dfm, BinaryDataAndObjectKinds) {
  TDfmObject pic = ReadDfmText(Fixture("binary.dfm"));
  const TDfmObject& img = pic.Children[0];
  EXPECT_EQ(img.Find("Picture.Data")->Value.Bytes.size(), 82u);
  EXPECT_EQ(img.Find("Small.Data")->Value.Bytes, std::string("\x01\x02\xFF"));
  EXPECT_TRUE(img.Find("None.Data")->Value.Bytes.empty());
  TDfmObject child = ReadDfmText(Fixture("inherited.dfm"));
  EXPECT_EQ(child.Kind, okInherited);
  EXPECT_EQ(child.Children[1].Kind, okInline);
  // Objects nested in an inline one carry their own kind and do not take over that of their
  // parent.
  EXPECT_EQ(child.Children[1].Children[0].Kind, okInherited);
  EXPECT_TRUE(child.Children[2].HasPosition);
  EXPECT_EQ(child.Children[2].Position, 2);
}

TEST(Dfm, BinaryKeepsTheKindsItWasWrittenWith) {
  // A form written by an IDE that stores doubles, UTF-8 strings and wide strings reads back to the same bytes.
  TDfmObject root;
  root.Name = "F";
  root.ClassName = "TF";
  TDfmValue d;
  d.Type = vaDouble;
  // The double 0.1 is widened to long double, so storing it in eight bytes loses nothing. With
  // 0.1L the value would be rounded on writing and back would differ from root.
  d.Float = 0.1;
  root.Set("D", d);
  TDfmValue u;
  u.Type = vaUTF8String;
  u.Str = u"Köln";
  root.Set("U", u);
  root.Set("W", TDfmValue::String(u"Привет"));
  TDfmValue l;
  l.Type = vaLString;
  // 300 characters do not fit the one-byte length of vaString, so this string needs the long kind.
  l.Str = std::u16string(300, u'x');
  root.Set("L", l);
  TDfmValue wide32;
  wide32.Type = vaInt32;
  // TDfmValue::Integer(1) would choose vaInt8. Setting the kind by hand checks that the writer
  // follows Type and does not shrink the value.
  wide32.Int = 1;
  root.Set("I", wide32);
  const std::string binary = WriteDfmBinary(root);
  TDfmObject back = ReadDfmBinary(binary);
  // Value equality includes Type, so a reader that turned one string or number kind into another
  // would fail here before the bytes are compared.
  EXPECT_EQ(back, root);
  EXPECT_EQ(WriteDfmBinary(back), binary);
}

TEST(Dfm, FloatsAreWrittenInTheInvariantFixedForm) {
  // Extended values get 18 decimals, of which only 16 significant digits carry the number: the 18
  // threes come out as 16 threes and two zeros. "0" stays bare because it reads as an integer,
  // while "0.0" is a float. Values with the suffix s or c keep their short form and the suffix,
  // which is what preserves their kind.
  struct TCase {
    const char* In;
    const char* Out;
  } cases[] = {{"1.5", "1.500000000000000000"},      {"0.1", "0.100000000000000000"},
               {"-2.25", "-2.250000000000000000"},   {"0", "0"},
               {"0.0", "0.000000000000000000"},      {"1234567.125", "1234567.125000000000000000"},
               {"1E3", "1000.000000000000000000"},   {"0.333333333333333333", "0.333333333333333300"},
               {"2.5s", "2.5s"},                     {"123c", "123c"}};
  for (const TCase& c : cases) EXPECT_EQ(ValueToText(ValueFromText(c.In)), c.Out) << c.In;
}

TEST(Dfm, DamagedTextNamesLineAndColumn) {
  // Places are 1-based and name the token at fault. In "  Left = 12x" the number starts at column
  // 10, and that is reported rather than the x. An unterminated string is likewise reported at its
  // opening quote, while an odd digit count shows only at the closing brace: "  Data = {012}"
  // gives 14. For something absent, the place is that of the token found instead, which may be on
  // the next line.
  struct TCase {
    const char* Text;
    int Line, Column;
    const char* Reason;
  } cases[] = {
      {"", 1, 1, "Expected \"object\", \"inherited\" or \"inline\""},
      {"objekt A: TA\nend\n", 1, 1, "Expected \"object\", \"inherited\" or \"inline\""},
      {"object A: TA\n  Left = 1\n", 3, 1, "Missing \"end\" of A"},
      {"object A: TA\n  Left 1\nend\n", 2, 8, "Expected \"=\""},
      {"object A: TA\n  Caption = 'open\nend\n", 2, 13, "Unterminated string"},
      {"object A: TA\n  Left = 12x\nend\n", 2, 10, "Invalid number"},
      {"object A: TA\n  Data = {0G}\nend\n", 2, 12, "Invalid binary data"},
      {"object A: TA\n  Data = {012}\nend\n", 2, 14, "Odd number of hexadecimal digits"},
      {"object A: TA\n  Items = (\n    'a'\nend\n", 5, 1, "Missing \")\""},
      {"object A: TA\n  Cols = <\n    itm\n  end>\nend\n", 3, 5, "Expected \"item\" or \">\""},
      {"object A: TA\n  C = #70000\nend\n", 2, 7, "Character code above 65535"},
      {"object A: TA\n  S = [a, ]\nend\n", 2, 11, "Expected a set element"},
      {"object A: TA\nend\nobject B: TB\nend\n", 3, 1, "Text after the final \"end\""},
      {"object A: TA\n  object B: TB\n  end\n  Left = 1\nend\n", 4, 3, "Expected \"object\" or \"end\""},
      {"object A: TA\n  Caption = 'Grüße' +\nend\n", 3, 1, "Expected a string"},
  };
  for (const TCase& c : cases) {
    try {
      ReadDfmText(Crlf(c.Text));
      // Without this line a reader that accepts the damaged text would pass the test.
      ADD_FAILURE() << "no error for: " << c.Text;
    } catch (const EDfmError& e) {
      EXPECT_EQ(e.Reason(), c.Reason) << c.Text;
      EXPECT_EQ(e.Line(), c.Line) << c.Text;
      EXPECT_EQ(e.Column(), c.Column) << c.Text;
      // Message includes the place, while Reason, checked above, is the bare text.
      EXPECT_NE(std::string(e.Message()).find("Line " + std::to_string(c.Line) + ", column "), std::string::npos);
    }
  }
}

TEST(Dfm, DamagedBinaryNamesTheOffset) {
  // A sound form to damage. Its last byte closes a list, so cutting off just that byte must
  // already be noticed.
  const std::string good = WriteDfmBinary(ReadDfmText(Fixture("collections.dfm")));
  struct TCase {
    // The byte strings give their length explicitly because they may hold zeros, at which a plain
    // literal would end. Lengths are signed and little-endian: FF FF FF 7F is 2147483647 and 00 00
    // 00 80 is -2147483648. Both must be refused before anything of that size is allocated or
    // read.
    std::string Bytes;
    const char* Reason;
  } cases[] = {
      {"TPF1", "Missing the \"TPF0\" signature"},
      {good.substr(0, good.size() - 1), "Unexpected end of data (list not closed)"},
      {good + "x", "1 bytes after the root object"},
      {std::string("TPF0\x02TA\x01" "A\x04Left\x63", 15) + std::string(3, '\0'), "Unknown value type 99"},
      {std::string("TPF0\x02TA\x01" "A\x04" "Data\x0A\xFF\xFF\xFF\x7F", 19), "Length 2147483647 exceeds the data left (0 bytes)"},
      {std::string("TPF0\x02TA\x01" "A\x04" "Data\x0A\x00\x00\x00\x80", 19), "Negative length -2147483648"},
  };
  for (const TCase& c : cases) {
    try {
      ReadDfmBinary(c.Bytes);
      ADD_FAILURE() << "no error for case " << c.Reason;
    } catch (const EDfmError& e) {
      EXPECT_EQ(e.Reason(), c.Reason);
      EXPECT_EQ(e.Line(), 0);
    }
  }
}

TEST(Dfm, ResourceHeaderOfFormFilesIsReadAndWrittenBack) {
  // A binary form as it lies on disk: FF 0A 00, the upper-case name, 00, the flags 30 10, the size, the form.
  const std::string form = WriteDfmBinary(ReadDfmText(Fixture("collections.dfm")));
  const uint32_t n = static_cast<uint32_t>(form.size());
  // Counted in bytes this is 3 for the type, 15 for the name, 1 for its ending zero and 2 for the
  // flags, 21 in all. The size field therefore lies at offset 21 and the form starts at 25; the
  // first two cases below rely on the 21.
  const std::string head = std::string("\xFF\x0A\x00TFRMCOLLECTIONS\x00\x30\x10", 21) +
                           std::string{static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
                                       static_cast<char>((n >> 16) & 0xFF), static_cast<char>(n >> 24)};
  const std::string file = head + form;
  ASSERT_TRUE(IsBinaryDfm(file));
  ASSERT_TRUE(HasResourceHeader(file));
  EXPECT_FALSE(HasResourceHeader(form));
  TResourceHeader header;
  const TDfmObject model = ReadDfmBinary(file, {}, &header);
  EXPECT_EQ(header, (TResourceHeader{"TFRMCOLLECTIONS", 0x1030}));
  EXPECT_EQ(model, ReadDfmBinary(form));
  EXPECT_EQ(WriteDfmText(ReadDfm(file)), Fixture("collections.dfm"));
  // Only the name and flags come from header; the writer works out the size from the form, so the
  // file is restored in full.
  EXPECT_EQ(WriteDfmBinary(model, &header), file);

  // The size must be that of the form after the header; offsets count from the start of the file.
  struct TCase {
    std::string Bytes;
    int Offset;
    std::string Reason;
  } cases[] = {
      {file + "x", 21, "The resource header gives " + std::to_string(n) + " bytes of form, but " +
                           std::to_string(n + 1) + " follow"},
      {file.substr(0, file.size() - 1), 21, "The resource header gives " + std::to_string(n) + " bytes of form, but " +
                                                std::to_string(n - 1) + " follow"},
      {std::string("\xFF\x0A\x00TFRM", 7), 3, "Unterminated resource name"},
      {std::string("\xFF\x0A\x00T\x00\x30\x10\x04\x00\x00\x00TPF1", 15), 11, "Missing the \"TPF0\" signature"},
  };
  for (const TCase& c : cases) {
    try {
      ReadDfm(c.Bytes);
      ADD_FAILURE() << "no error for: " << c.Reason;
    } catch (const EDfmError& e) {
      EXPECT_EQ(e.Reason(), c.Reason);
      EXPECT_EQ(e.Column(), c.Offset) << c.Reason;
    }
  }
}

TEST(Dfm, ValuesAKindCannotHoldAreRefusedOrKept) {
  // Read back after writing, in text and through binary: the same value, never another kind.
  auto roundTrip = [](const std::string& value) {
    const TDfmObject model = ReadDfmText("object A: TA\r\n  V = " + value + "\r\nend\r\n");
    const std::string text = WriteDfmText(model);
    EXPECT_EQ(ReadDfmText(text), model) << value;
    EXPECT_EQ(ReadDfmBinary(WriteDfmBinary(model)), model) << value;
    return model.Find("V")->Value;
  };
  // The magnitude is one more than the largest positive int64_t, so it must not be read as a
  // positive number and negated afterwards.
  EXPECT_EQ(roundTrip("-$8000000000000000").Int, INT64_MIN);
  // Hexadecimal digits may fill all 64 bits and are then taken as two's complement, so sixteen F
  // are -1.
  EXPECT_EQ(roundTrip("$FFFFFFFFFFFFFFFF").Int, -1);
  EXPECT_EQ(roundTrip("-$10").Int, -16);
  const TDfmValue big = roundTrip("1E400");
  EXPECT_EQ(big.Type, vaExtended);
  // 1E400 is beyond the range of a double and needs the wider long double of x86. Passing through
  // a double anywhere would make it infinite.
  EXPECT_GT(big.Float, 1e399L);
  EXPECT_EQ(ValueToText(big), "1E+400");

  // The value starts at column 7, after "  V = ". Each suffix brings its own limit: 1e39 is too
  // large for a single, 1e309 for a double, and 7e+5739 even for an extended. The Null cases point
  // at the word itself, the last one on the line after the break.
  struct TCase {
    const char* Value;
    int Column;
    const char* Reason;
  } cases[] = {
      {"-$8000000000000001", 7, "Number out of range"},
      {"7e+5739", 7, "Number out of range"},
      {"-7e+5739", 7, "Number out of range"},
      {"1e39s", 7, "Number out of range"},
      {"1e309d", 7, "Number out of range"},
      {"(1 Null 2)", 10, "Null cannot stand inside a list"},
      {"(\r\n    (Null))", 6, "Null cannot stand inside a list"},
  };
  for (const TCase& c : cases) {
    try {
      ReadDfmText(std::string("object A: TA\r\n  V = ") + c.Value + "\r\nend\r\n");
      ADD_FAILURE() << "no error for: " << c.Value;
    } catch (const EDfmError& e) {
      EXPECT_EQ(e.Reason(), c.Reason) << c.Value;
      EXPECT_EQ(e.Column(), c.Column) << c.Value;
    }
  }
  EXPECT_EQ(ReadDfmText("object A: TA\r\n  V = Null\r\nend\r\n").Find("V")->Value.Type, vaNull);

  // A model built by hand with Null in a list is refused by the binary writer rather than written damaged.
  TDfmObject byHand;
  byHand.ClassName = "TA";
  TDfmValue list;
  list.Type = vaList;
  // Identifier turns "Null" into vaNull, whose code 0 is also what ends a list in the binary form.
  list.List = {TDfmValue::Integer(1), TDfmValue::Identifier("Null")};
  byHand.Set("V", list);
  EXPECT_THROW(WriteDfmBinary(byHand), EDfmError);

  // Infinite floats in a binary form are refused where they stand.
  const std::string prefix("TPF0\x02TA\x01" "A\x01V", 11);
  // Ten, eight and four bytes of float after the kind byte. The first and the last are infinities,
  // the middle one is a NaN; each has all its exponent bits set.
  for (const std::string& value : {std::string("\x05\x00\x00\x00\x00\x00\x00\x00\x80\xFF\x7F", 11),
                                   std::string("\x15\x00\x00\x00\x00\x00\x00\xF8\x7F", 9),
                                   std::string("\x0F\x00\x00\x80\x7F", 5)}) {
    try {
      // The two zeros close the property list and the list of nested objects, so the float is the
      // only thing wrong with the form.
      ReadDfmBinary(prefix + value + std::string(2, '\0'));
      ADD_FAILURE() << "no error for value type " << int(value[0]);
    } catch (const EDfmError& e) {
      EXPECT_EQ(e.Reason(), "Floating-point value that is infinite or not a number");
      EXPECT_EQ(e.Column(), 11);
    }
  }
}

TEST(Dfm, DepthAndSizeAreBounded) {
  TDfmLimits limits;
  limits.MaxDepth = 8;
  std::string deep = "object A: TA\r\n  V = ";
  // The lists are never closed. The depth limit has to be what stops the reader, before it reaches
  // the end of the text.
  for (int i = 0; i < 20; ++i) deep += "(";
  try {
    ReadDfmText(deep, limits);
    FAIL();
  } catch (const EDfmError& e) {
    EXPECT_EQ(e.Reason(), "Nesting deeper than 8 levels");
  }
  std::string objects;
  for (int i = 0; i < 20; ++i) objects += "object A: TA\r\n";
  EXPECT_THROW(ReadDfmText(objects, limits), EDfmError);
  // A deeply nested binary form is refused the same way, without exhausting the stack.
  std::string binary = "TPF0";
  // Every six bytes open one more object: class TA, name A and an empty property list, with
  // nothing closing the objects. The total of 600000 bytes is far below the default MaxBytes, so
  // the depth limit has to refuse it.
  for (int i = 0; i < 100000; ++i) binary += std::string("\x02TA\x01" "A\x00", 6);
  EXPECT_THROW(ReadDfmBinary(binary), EDfmError);
  limits = {};
  limits.MaxBytes = 16;
  // A well-formed form of 21 bytes, so only the limit of 16 can be the reason for refusing it.
  EXPECT_THROW(ReadDfmText("object A: TA\r\nend\r\n  ", limits), EDfmError);
  EXPECT_THROW(ReadDfmBinary(std::string(32, 'T'), limits), EDfmError);
}

TEST(Dfm, MutatedFormsNeverCrash) {
  const std::string names[] = {"values.dfm", "international.dfm", "collections.dfm", "binary.dfm", "inherited.dfm"};
  // The fixed seed makes each run try the same damage, so a failure can be repeated.
  std::mt19937 random(35);
  for (const std::string& name : names) {
    const std::string text = Fixture(name);
    const std::string binary = WriteDfmBinary(ReadDfmText(text));
    for (int round = 0; round < 400; ++round) {
      for (const std::string* source : {&text, &binary}) {
        std::string bytes = *source;
        int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits; ++e) {
          size_t at = random() % bytes.size();
          switch (random() % 3) {
            case 0: bytes[at] = static_cast<char>(random()); break;
            // May reach past the end; erase then stops there. It can leave bytes empty, which is
            // dealt with below.
            case 1: bytes.erase(at, 1 + random() % 8); break;
            // Inserts a character that means something in a text form, or a zero or FF. The
            // literal has 15 characters and its ending zero, so each index from 0 to 15 is valid;
            // keep the 16 in step when changing it.
            default: bytes.insert(at, 1, "'#+<>(){}[]=:\x00\xff"[random() % 16]); break;
          }
          // The next edit takes a remainder by bytes.size(), which must not be zero.
          if (bytes.empty()) bytes = "x";
        }
        try {
          // Refusing with EDfmError is a good result for damaged input. Another exception type is
          // not caught here and fails the test.
          TDfmObject model = ReadDfm(bytes);
          // Whatever reads must write and read back the same way.
          const std::string asText = WriteDfmText(model);
          // Compares text with text, not with model: a mutated binary form may hold kinds that the
          // text does not distinguish, such as a small number stored as vaInt32.
          EXPECT_EQ(WriteDfmText(ReadDfmText(asText)), asText);
          const std::string asBinary = WriteDfmBinary(model);
          EXPECT_EQ(WriteDfmBinary(ReadDfmBinary(asBinary)), asBinary);
        } catch (const EDfmError&) {
        }
      }
    }
  }
}

}  // namespace
}  // namespace dfm
