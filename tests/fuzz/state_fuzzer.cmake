# The state block fuzzer links the whole shared-code library, so it is built
# from the main project (configured by run_state_fuzz.sh with clang and the
# fuzzing sanitizers), not from the stand-alone model fuzzer project.
add_executable(state_fuzzer ${CMAKE_CURRENT_LIST_DIR}/state_fuzzer.cpp)
target_include_directories(state_fuzzer PRIVATE $<TARGET_PROPERTY:VK7R,INCLUDE_DIRECTORIES>)
target_link_libraries(state_fuzzer PRIVATE VK7R)
target_link_options(state_fuzzer PRIVATE -fsanitize=fuzzer,address,undefined)
