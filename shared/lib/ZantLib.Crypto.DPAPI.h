// Short secrets (passwords, PINs) protected for the current user with the data-protection API, as Base64 text.
#pragma once

#include <string>

namespace zant::lib {

enum class TDpapiScope { dsCurrentUser, dsLocalMachine };
using enum TDpapiScope;

// The protected form of AText as standard Base64 on one line; ADescription travels with it (none when
// empty). Empty for an empty text and whenever protecting fails (the caller then stores an empty value).
// Never shows UI and never raises. The plain bytes handed to the API are wiped afterwards.
std::string ProtectString(const std::string& AText, const std::string& ADescription, TDpapiScope AScope);

// The plain text of a value made by ProtectString. Empty for a blank text, bad Base64, and a value that
// cannot be unprotected (another user's or machine's, or damaged); never raises. Copies of the plain bytes are
// wiped before they are released.
std::string UnprotectString(const std::string& AText);

}  // namespace zant::lib
