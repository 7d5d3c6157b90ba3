// The value formats of CycloneDX documents: e-mail addresses, date-times, dates and IRI references.
#include "SBOM.Formats.h"

#include <gtest/gtest.h>

using namespace zant::sbom;

namespace {

// Runs the format predicates over tables that pair a text with the verdict expected for it. The
// three tests with a table loop over its rows and stream the text into the failure message, so a
// failing row names itself. The checks are EXPECT and not ASSERT, so the rows after a failure
// still run. Plain dates have no table and are checked by direct calls.
struct TFormatCase {
  const char* Text;
  bool Valid;
};

TEST(SBOMFormats, EmailAddressesAreSmtpMailboxesOfAQualifiedDomain) {
  // The rows work as contrasts. A blank passes inside a quoted local part but not in a bare one,
  // ann@localhost fails for want of a dotted domain, and in address literals both 256 and the
  // leading zero of 01 are refused.
  const TFormatCase cases[] = {
      {"ann@acme.example", true},        {"a.b+tag@sub.acme.example", true}, {"\"a b\"@acme.example", true},
      {"jörg@müller.example", true},     {"x@[192.168.0.1]", true},         {"x@[IPv6:2001:db8::1]", true},
      {"audit at example.org", false},   {"ann@localhost", false},           {"ann@acme.x", false},
      {"ann..b@acme.example", false},    {".ann@acme.example", false},       {"ann@-acme.example", false},
      {"ann@acme..example", false},      {"@acme.example", false},           {"ann@", false},
      {"x@[192.168.0.256]", false},      {"x@[01.2.3.4]", false},            {"a b@acme.example", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsEmailAddress(c.Text), c.Valid) << c.Text;
}

TEST(SBOMFormats, DateTimesCarryAZoneAndExistingValues) {
  // Second 60 is accepted at 23:59 but refused at 12:59, and 29 February passes in 2024 but not in
  // 2025. A fraction needs digits after its point.
  const TFormatCase cases[] = {
      {"2025-03-01T14:05:09Z", true},      {"2025-03-01t14:05:09.123+01:00", true}, {"2025-03-01 14:05:09-0130", true},
      {"2024-02-29T00:00:00Z", true},      {"2016-12-31T23:59:60Z", true},          {"2025-03-01T14:05:09+02", true},
      {"2025-03-01T14:05:09", false},      {"2025-02-29T00:00:00Z", false},         {"2025-13-01T00:00:00Z", false},
      {"2025-03-01T24:00:00Z", false},     {"2025-03-01T12:59:60Z", false},         {"2025-03-01", false},
      {"yesterday", false},                {"2025-03-01T14:05:09+24:00", false},    {"2025-03-01T14:05:09.Z", false},
      {"2025-03-01TT14:05:09Z", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsDateTime(c.Text), c.Valid) << c.Text;
  // 2000 is divisible by 400 and so a leap year; 1900 is divisible by 100 but not by 400, so it
  // has no 29 February.
  EXPECT_TRUE(IsDate("2000-02-29"));
  EXPECT_FALSE(IsDate("1900-02-29"));
  EXPECT_FALSE(IsDate("2025-3-01"));
}

TEST(SBOMFormats, IriReferencesHaveNoBlanksAndAValidScheme) {
  // The empty text is valid because a relative reference may be empty. %41 is a complete escape
  // while %4 lacks its second hex digit, and a second # is refused inside a fragment.
  const TFormatCase cases[] = {
      {"https://acme.example/a?b=c#d", true}, {"mailto:ann@acme.example", true}, {"urn:cdx:1234/1", true},
      {"../relative/path", true},            {"https://müller.example/ä", true}, {"https://x.example/%41", true},
      {"", true},                            {"https://acme .example", false},   {"https://x.example/%4", false},
      {"https://x.example/<a>", false},      {"C:\\files\\x", false},            {"1http://x", false},
      {"https://x.example/#a#b", false},     {"tab\there", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsIriReference(c.Text), c.Valid) << c.Text;
}

}  // namespace
