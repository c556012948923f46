# Builds the review page from its sources and turns it into C++: run as
#   cmake -DPAGE_DIR=<page/> -DOUTPUT=<file.cpp> -P embed_page.cmake
# index.html gets page.css and page.js inline (a module script loaded from a
# file:// URL is refused by browsers, an inline one is not), and the hashes
# that its Content-Security-Policy allows them by. The output defines
# quillbox::review_page_html().

# The base64 form of a digest given in hex, as a CSP hash source wants it.
function(hex_to_base64 hex out)
  set(alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
  string(LENGTH "${hex}" length)
  set(result "")
  set(position 0)
  while(position LESS length)
    math(EXPR left "${length} - ${position}")
    if(left GREATER_EQUAL 6)
      set(take 6)
    else()
      set(take ${left})
    endif()
    string(SUBSTRING "${hex}" ${position} ${take} group)
    math(EXPR bytes "${take} / 2")
    # Pad the group to three bytes.
    string(LENGTH "${group}" group_length)
    while(group_length LESS 6)
      string(APPEND group "0")
      math(EXPR group_length "${group_length} + 1")
    endwhile()
    math(EXPR value "0x${group}")
    math(EXPR c0 "(${value} >> 18) & 63")
    math(EXPR c1 "(${value} >> 12) & 63")
    math(EXPR c2 "(${value} >> 6) & 63")
    math(EXPR c3 "${value} & 63")
    string(SUBSTRING "${alphabet}" ${c0} 1 s0)
    string(SUBSTRING "${alphabet}" ${c1} 1 s1)
    string(SUBSTRING "${alphabet}" ${c2} 1 s2)
    string(SUBSTRING "${alphabet}" ${c3} 1 s3)
    if(bytes EQUAL 1)
      set(s2 "=")
      set(s3 "=")
    elseif(bytes EQUAL 2)
      set(s3 "=")
    endif()
    string(APPEND result "${s0}${s1}${s2}${s3}")
    math(EXPR position "${position} + 6")
  endwhile()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

file(READ "${PAGE_DIR}/index.html" html)
file(READ "${PAGE_DIR}/page.css" css)
file(READ "${PAGE_DIR}/page.js" js)
if(js MATCHES "</script" OR css MATCHES "</style")
  message(FATAL_ERROR "page.js or page.css holds the tag that would end it")
endif()
string(SHA256 js_hex "${js}")
string(SHA256 css_hex "${css}")
hex_to_base64("${js_hex}" js_hash)
hex_to_base64("${css_hex}" css_hash)
string(REPLACE "@SCRIPT_HASH@" "${js_hash}" html "${html}")
string(REPLACE "@STYLE_HASH@" "${css_hash}" html "${html}")
string(REPLACE "@PAGE_CSS@" "${css}" html "${html}")
string(REPLACE "@PAGE_JS@" "${js}" html "${html}")
# The run's data goes where the mark is: it must be there once, in the data
# block, and nowhere in the style or script.
string(FIND "${html}" "@PAGE_DATA@" first_mark)
string(FIND "${html}" "@PAGE_DATA@" last_mark REVERSE)
if(first_mark EQUAL -1 OR NOT first_mark EQUAL last_mark)
  message(FATAL_ERROR "index.html must hold @PAGE_DATA@ once, in its data block")
endif()

# The page as a byte array: no escaping to get wrong, whatever it holds.
get_filename_component(output_dir "${OUTPUT}" DIRECTORY)
file(WRITE "${OUTPUT}.html" "${html}")
file(READ "${OUTPUT}.html" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from page/index.html, page/page.css and page/page.js by\n"
  "// page/embed_page.cmake. Do not edit.\n"
  "#include \"page/review_page_html.h\"\n\n"
  "namespace quillbox {\nnamespace {\n"
  "constexpr unsigned char kPage[${size}] = {\n${bytes}\n};\n"
  "}  // namespace\n\n"
  "std::string_view review_page_html() {\n"
  "  return {reinterpret_cast<const char*>(kPage), sizeof kPage};\n}\n\n"
  "}  // namespace quillbox\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
