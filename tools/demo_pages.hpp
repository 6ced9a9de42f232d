// The demonstration server's pages: a few French pages in the look of an organisation's
// web application, whose links, windows, frames, printing and downloads exercise the
// client's policy, and the PDF it offers for download.
#pragma once

#include <string>
#include <vector>

namespace demo {

struct Page {
  const char* path;
  std::string html;
};

// Every page served at a fixed path.
std::vector<Page> pages();
// The page of any other address (served with 404).
std::string not_found_page();
// A one-page PDF report.
std::string report_pdf();

}  // namespace demo
