# Build definitions for zlib-ng beyond its own defaults, its sources untouched. Included by the
# plug-in's build (third_party/CMakeLists.txt) and, after its project() call, by the tree in which
# zlib-ng's own test suite runs (tests/zlibng/RunSuite.cmake), so that the suite tests the code the
# plug-in links.
#
# zlib-ng takes unaligned 8-byte loads and compares as safe on 64-bit x86 only; on 32-bit x86 it
# compares and hashes 4 bytes at a time. The processor allows unaligned 8-byte loads on 32-bit x86
# too (two 4-byte moves at i686's baseline, one without a penalty on anything newer), and deflate's
# match search compares twice as many bytes per step with them. The choice only changes how bytes
# are compared, never which matches are found, so the compressed bytes stay the same.
if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(i[3-6]86|x86|X86)$")
  add_compile_definitions(UNALIGNED64_OK)
endif()
