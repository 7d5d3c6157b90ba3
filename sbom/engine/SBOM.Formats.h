// The text formats CycloneDX values must have: e-mail addresses, date-times, dates and IRI references.
#pragma once

#include <string_view>

namespace zant::sbom {

// An SMTP mailbox (RFC 5321 with the UTF-8 of RFC 6531) whose domain is fully qualified, as "idn-email" is checked
// for the official schema.
bool IsEmailAddress(std::string_view text);
// An RFC 3339 date-time with its time zone ("2025-03-01T14:05:09Z", "2025-03-01t14:05:09.5+01:00").
bool IsDateTime(std::string_view text);
// An RFC 3339 full-date ("2025-03-01") of a day that exists.
bool IsDate(std::string_view text);
// An RFC 3987 IRI reference: no blanks, controls or the characters that IRIs exclude, "%" only before two hex
// digits, and a scheme made of the letters, digits and "+-." a scheme may hold.
bool IsIriReference(std::string_view text);

}  // namespace zant::sbom
