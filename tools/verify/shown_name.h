#ifndef LOGTRAWLER_VERIFY_SHOWN_NAME_H
#define LOGTRAWLER_VERIFY_SHOWN_NAME_H

#include <string>

// A name from a folder as a line shows it: printable UTF-8 as it is; a
// backslash as "\\"; a line feed, carriage return and tab as "\n", "\r",
// "\t"; every other control character (C0, DEL, C1) and every byte that is
// not part of well-formed UTF-8 as "\xHH". A name can then neither break a
// line nor steer the terminal, and what is shown is always UTF-8.
std::string ShownName(const std::string& bytes);

#endif
