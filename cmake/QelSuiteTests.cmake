# Run after each link of the test program: lists its suites and writes one
# CTest test per suite (--gtest_filter=Suite.*) into OUT, each with the
# environment list ENV and a timeout: TIMEOUT seconds, or LONG_TIMEOUT for the
# suites named in LONG_SUITES ('|' between names), which play whole sessions
# or ride every shipped level and are given a high cost so that a parallel run
# starts them first.
#
# One process per suite rather than per test: a sanitized start of the
# program (the GL driver's modules included) costs about half a second, which
# across a thousand tests outweighed the tests themselves.
#   cmake -DEXE=... -DOUT=... -DENV=a=1|b=2 -DTIMEOUT=300 -DLONG_SUITES=A|B -DLONG_TIMEOUT=900 -P QelSuiteTests.cmake
# (ENV separates its entries with '|', as a list would not survive the
# command line.)
cmake_minimum_required(VERSION 3.13)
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
string(REPLACE "|" ";" lLongSuites "${LONG_SUITES}")
foreach(sSuite IN LISTS lSuites)
  set(sLong "")
  set(iTimeout ${TIMEOUT})
  if(sSuite IN_LIST lLongSuites)
    set(iTimeout ${LONG_TIMEOUT})
    set(sLong " COST 10000")
  endif()
  string(APPEND sContent
    "set_tests_properties([=[${sSuite}]=] PROPERTIES TIMEOUT ${iTimeout}${sLong} ENVIRONMENT \"${sEnvironment}\")\n")
endforeach()
file(WRITE "${OUT}" "${sContent}")
