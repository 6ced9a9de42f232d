// Report windows: a plain text shown read-only, in a fixed-width font, with a button that
// puts the whole text on the clipboard, so that a user can hand it to whoever helps them.
#pragma once

#include <string>

namespace framework {

struct ReportContent {
  std::string title;
  std::string text;
  std::string copy_label = "Copy";
  std::string parent;  // label of the window it stays above; empty or gone: none
};

}  // namespace framework
