// Recognition of web addresses inside free text (the clipboard): which characters may belong to
// an address, where it ends and which trailing punctuation is dropped. Addresses are taken as
// written, never escaped or unescaped.
// Does not decide whether a project already has the address. Called by the main window's paste
// command and the command-line front end.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace arv {

// The capacity the clipboard scan gives each address.
inline constexpr int ClipboardAddressMax = 500;

// Letters, digits, ";/?:@=&", "$-_.+!*'(),", "%" and "~".
bool isAddressChar(unsigned char c);
// Letters, digits, ";/?:@=&" and "%": the characters an address may end with.
bool isAddressEnd(unsigned char c);

// Writes into target the address that begins at the start of text: at most capacity address
// characters (stopping at a NUL too), then trailing characters of "$-_.+!*'()," and "~" dropped.
// Answers the length written.
int extractAddress(std::string& target, int capacity, std::string_view text);

// Every address that begins with a lower-case "http://" or "https://" in the text, taken with extractAddress
// (capacity ClipboardAddressMax) and kept when isWebAddress accepts it, in text order.
std::vector<std::string> webAddressesInText(std::string_view text);

}  // namespace arv
