# The practice and test server is built from the test harness's server core,
# which the network tests drive in-process.
target_sources(testserver PRIVATE
  ${CMAKE_SOURCE_DIR}/tests/harness/testserver.cpp
  ${CMAKE_SOURCE_DIR}/tests/harness/testmap.cpp)
target_include_directories(testserver PRIVATE ${CMAKE_SOURCE_DIR}/tests/harness)
