# What the tests need beyond the build, each looked for once. A tool that
# is missing leaves out the tests that need it, with one line saying so;
# the build itself never stops for one. scripts/setup.sh installs them all.
#   QUILLBOX_TEST_GTEST     GoogleTest (libgtest-dev): the C++ tests
#   QUILLBOX_SYSTEM_PYTHON3 Debian's python3, for the scripted tests
#   QUILLBOX_TEST_JSONSCHEMA  its jsonschema (python3-jsonschema): the
#                           tests that check reports against their schema
#   QUILLBOX_TEST_BROWSER   node, chromium and playwright-core (npm ci in
#                           page/tests): the review page's browser tests

function(quillbox_test_tool_missing what tests)
  message(STATUS "quillbox: ${what} not found: ${tests} tests left out")
endfunction()

find_package(GTest QUIET)
set(QUILLBOX_TEST_GTEST ${GTest_FOUND})
if(NOT GTest_FOUND)
  quillbox_test_tool_missing("GoogleTest (libgtest-dev)" "the C++")
endif()

# The system's interpreter first, where Debian's python3-jsonschema lives.
find_program(QUILLBOX_SYSTEM_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(QUILLBOX_SYSTEM_PYTHON3 python3)
set(QUILLBOX_TEST_JSONSCHEMA OFF)
if(NOT QUILLBOX_SYSTEM_PYTHON3)
  quillbox_test_tool_missing("python3" "the report, merge and recipe")
else()
  execute_process(COMMAND "${QUILLBOX_SYSTEM_PYTHON3}" -c "import jsonschema"
    RESULT_VARIABLE _no_jsonschema OUTPUT_QUIET ERROR_QUIET)
  if(_no_jsonschema)
    quillbox_test_tool_missing(
      "jsonschema for ${QUILLBOX_SYSTEM_PYTHON3} (python3-jsonschema)"
      "the report's and merge's")
  else()
    set(QUILLBOX_TEST_JSONSCHEMA ON)
  endif()
endif()

find_program(QUILLBOX_NODE node)
find_program(QUILLBOX_CHROMIUM chromium)
set(QUILLBOX_TEST_BROWSER OFF)
if(NOT QUILLBOX_NODE)
  quillbox_test_tool_missing("node (nodejs)" "the review page's browser")
elseif(NOT QUILLBOX_CHROMIUM)
  quillbox_test_tool_missing("chromium" "the review page's browser")
elseif(NOT EXISTS "${PROJECT_SOURCE_DIR}/page/tests/node_modules/playwright-core/package.json")
  quillbox_test_tool_missing(
    "playwright-core in page/tests/node_modules (npm ci there)"
    "the review page's browser")
else()
  set(QUILLBOX_TEST_BROWSER ON)
endif()
