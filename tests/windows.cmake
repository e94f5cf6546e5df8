# The Windows build's tests, run under Wine (the toolchain's emulator): every
# test that needs nothing of the POSIX test support (processes, sockets, fake
# nodes). The helper programs of korvane.exe's Wine tests are in windows/.
add_library(korvane_test_support STATIC support/fixtures.cpp support/files.cpp)
target_include_directories(korvane_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(korvane_test_support PUBLIC korvane_lib GTest::gtest GTest::gmock)
# Wine maps drive Z: to the Unix root, so the source tree's paths work as they are.
target_compile_definitions(korvane_test_support PUBLIC
  KORVANE_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/fixtures"
  KORVANE_VECTORS="${CMAKE_CURRENT_SOURCE_DIR}/fixtures/vectors")

set(WINDOWS_TESTS
  base/json_scan_test.cpp
  base/quote_test.cpp
  cmd/tab_writer_test.cpp
  crypto/crypto_test.cpp
  eth/address_test.cpp
  eth/amount_test.cpp
  eth/bip39_test.cpp
  eth/rlp_test.cpp
  eth/secp256k1_test.cpp
  platform/command_line_split_test.cpp
  platform/command_line_windows_test.cpp
  platform/console_text_test.cpp
  platform/fs_windows_test.cpp
  platform/secret_test.cpp
  primitives/aes_gcm_test.cpp
  primitives/base64_test.cpp
  primitives/keccak_test.cpp
  primitives/pbkdf2_test.cpp
  rpc/answer_framer_test.cpp
  rpc/response_test.cpp
  rpc/url_test.cpp
  storage/crypto_test.cpp)
foreach(source IN LISTS WINDOWS_TESTS)
  string(REGEX REPLACE "\\.cpp$" "" name ${source})
  string(REPLACE "/" "_" name ${name})
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE korvane_test_support GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 600)
endforeach()

# The command-line test once more, its last argument one that the Windows
# command line holds quoted and escaped (a space, quotes, a backslash before
# a quote, a character beyond ASCII).
add_test(NAME platform_command_line_windows_test_quoted_word
         COMMAND platform_command_line_windows_test --gtest_filter=CommandLineWindows.*
                 [=[p"ä ss\"w]=])
set_tests_properties(platform_command_line_windows_test_quoted_word PROPERTIES TIMEOUT 120)

# The console tests need a console to write to and read from. Under Wine
# that is a terminal, which script(1) gives them.
add_executable(platform_console_windows_test platform/console_windows_test.cpp)
target_link_libraries(platform_console_windows_test PRIVATE korvane_test_support GTest::gtest_main)
if(CMAKE_CROSSCOMPILING_EMULATOR)
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " korvane_emulator)
  add_test(NAME platform_console_windows_test
           COMMAND script -qec "${korvane_emulator} '$<TARGET_FILE:platform_console_windows_test>'"
                   /dev/null)
else()
  add_test(NAME platform_console_windows_test COMMAND platform_console_windows_test)
endif()
set_tests_properties(platform_console_windows_test PROPERTIES TIMEOUT 120)
