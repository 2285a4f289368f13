// The opening of an application file, written out by hand for the tests that
// compare saved files byte for byte: the alias's title line, the date the
// tests' clock gives (Friday, March 1, 2024), the quotation and the notice.
#pragma once

#include <string>

namespace testing_support {

inline std::string ExpectedHeader(const std::string& alias) {
  return alias +
         "'s Application to Quorvane\x1A\r\n"
         "\r\n"
         "\xFE Created on Friday, March 1, 2024\r\n"
         "\xFE Application Completed Using Vorlisk/2 v2.9f Coded By Pellmar\r\n"
         "\r\n"
         "\r\n"
         "\"I pledge allegiance to the QUORness that engulfs all our hearts.\" "
         "- Tamsel\r\n"
         "\r\n"
         "Don't forget to create an archive of your work!  Between 5 and 10 of "
         "your\r\n"
         "best work is all we need.  Send the archive to any senior member, "
         "division\r\n"
         "head, or any member of Quorvane.  You will be contacted by a "
         "member\r\n"
         "of Quorvane as soon as possible in regards to your application.\r\n"
         "\r\n"
         "\r\n";
}

} // namespace testing_support
