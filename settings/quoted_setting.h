// A setting's value as a diagnostic line shows it.
#pragma once

#include <string>
#include <string_view>

namespace mirquand {

// The value as it is when it is plain: printable ASCII, no blank, no double
// quote, no backslash. Anything else is put in double quotes with \" \\ \n
// \r \t and \xHH for every other byte outside printable ASCII, so that no
// byte of it ends the line or reaches a terminal as a control.
std::string QuoteSettingValue(std::string_view value);

}  // namespace mirquand
