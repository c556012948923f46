// The review page's HTML, with its style and script inline, as built into
// the program from page/index.html, page/page.css and page/page.js. Its
// data block holds kPageDataMark, once, where a run's data (PageData's
// JSON text) goes.
#ifndef QUILLBOX_PAGE_REVIEW_PAGE_HTML_H_
#define QUILLBOX_PAGE_REVIEW_PAGE_HTML_H_

#include <string_view>

namespace quillbox {

inline constexpr std::string_view kPageDataMark = "@PAGE_DATA@";

std::string_view review_page_html();

}  // namespace quillbox

#endif  // QUILLBOX_PAGE_REVIEW_PAGE_HTML_H_
