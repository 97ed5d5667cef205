# Run after each link of the test program: lists its suites and writes one
# CTest test per suite (--gtest_filter=Suite.*) into OUT, each with the
# environment list ENV and a timeout.
#
# One process per suite rather than per test: a sanitized start of the
# program (the GL driver's modules included) costs about half a second, which
# across a thousand tests outweighed the tests themselves.
#   cmake -DEXE=... -DOUT=... -DENV=a=1|b=2 -P QelSuiteTests.cmake
# (ENV separates its entries with '|', as a list would not survive the
# command line.)
execute_process(COMMAND "${EXE}" --gtest_list_tests
  OUTPUT_VARIABLE sListing ERROR_VARIABLE sErrors RESULT_VARIABLE iResult TIMEOUT 60)
if(NOT iResult EQUAL 0)
  message(FATAL_ERROR "Could not list the tests of ${EXE} (${iResult}):\n${sErrors}")
endif()

# Inside the quotes the semicolons make ENVIRONMENT a list again.
string(REPLACE "|" ";" sEnvironment "${ENV}")
string(REPLACE "\n" ";" lLines "${sListing}")
set(sContent "")
set(lSuites "")
foreach(sLine IN LISTS lLines)
  # A suite line starts at the first column and ends its name with a dot;
  # test lines are indented.
  if(sLine MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.")
    set(sSuite "${CMAKE_MATCH_1}")
    string(APPEND sContent "add_test([=[${sSuite}]=] [=[${EXE}]=] [=[--gtest_filter=${sSuite}.*]=])\n")
    list(APPEND lSuites "${sSuite}")
  endif()
endforeach()
if(NOT lSuites)
  message(FATAL_ERROR "${EXE} lists no tests")
endif()
foreach(sSuite IN LISTS lSuites)
  string(APPEND sContent
    "set_tests_properties([=[${sSuite}]=] PROPERTIES TIMEOUT ${TIMEOUT} ENVIRONMENT \"${sEnvironment}\")\n")
endforeach()
file(WRITE "${OUT}" "${sContent}")
