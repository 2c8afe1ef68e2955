# Installs the build tree into a fresh prefix, then configures, builds and runs a host project that finds
# the installed package with find_package(kelvara) and links its imported target, as a user would.
# Needs BUILD_DIR, PREFIX, HOST_PROJECT, HOST_SOURCE, WORK and CXX_COMPILER.
file(REMOVE_RECURSE ${PREFIX} ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX} OUTPUT_QUIET RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${HOST_PROJECT} -B ${WORK} -DCMAKE_PREFIX_PATH=${PREFIX}
                        -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DHOST_SOURCE=${HOST_SOURCE}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "find_package(kelvara) fails on the installed package:\n${output}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the C++ host does not build against the installed package:\n${output}")
endif()
execute_process(COMMAND ${WORK}/host_cpp ${WORK}/host_cpp.tree RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the C++ host built against the installed package failed")
endif()
