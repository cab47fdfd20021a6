# zlib-ng's own test suite, run on the vendored sources in a tree of its own (cmake -P script):
# configured with the same toolchain and build type as the project, native API, static library.
# Its example programs need the gz file functions, which the plug-in's build leaves out; they change
# nothing in the deflate, inflate and checksum code the plug-in links. GoogleTest comes from the
# system, as for the project's tests. The plug-in's own definitions for zlib-ng
# (third_party/ZlibNgDefinitions.cmake) come in after its project() call.
foreach(var SOURCE_DIR BINARY_DIR TOOLCHAIN BUILD_TYPE C_COMPILER CXX_COMPILER)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "RunSuite.cmake needs -D${var}=...")
  endif()
endforeach()
cmake_host_system_information(RESULT jobs QUERY NUMBER_OF_LOGICAL_CORES)

execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BINARY_DIR}
          -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
          -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
          -DZLIB_COMPAT=OFF -DBUILD_SHARED_LIBS=OFF -DWITH_NATIVE_INSTRUCTIONS=OFF
          -DWITH_RUNTIME_CPU_DETECTION=ON -DZLIB_ENABLE_TESTS=ON -DWITH_GTEST=ON
          -DCMAKE_PROJECT_INCLUDE=${SOURCE_DIR}/../ZlibNgDefinitions.cmake
  OUTPUT_FILE ${BINARY_DIR}-configure.log ERROR_FILE ${BINARY_DIR}-configure.log
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  file(READ ${BINARY_DIR}-configure.log log)
  message(FATAL_ERROR "configuring zlib-ng's tests failed:\n${log}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY_DIR} --parallel ${jobs}
  OUTPUT_FILE ${BINARY_DIR}-build.log ERROR_FILE ${BINARY_DIR}-build.log RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  file(READ ${BINARY_DIR}-build.log log)
  message(FATAL_ERROR "building zlib-ng's tests failed:\n${log}")
endif()
execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --test-dir ${BINARY_DIR} --output-on-failure --parallel ${jobs}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "zlib-ng's own tests failed")
endif()
