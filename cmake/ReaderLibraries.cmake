# The libraries behind the reader's newer methods: libgcrypt for WinZip AES (always), libbz2 for
# bzip2 and liblzma for LZMA where they are found. A build without libbz2 or liblzma (the Windows
# build: Debian has no MinGW-w64 packages of them) compiles that method out, and the reader then
# reports such entries as an unsupported method. Shared by the main build and the fuzz build.

find_path(CORVINA_GCRYPT_INCLUDE_DIR gcrypt.h REQUIRED)
if(WIN32)
  # Linked in whole, so that zipread.exe and setup.exe need no DLLs beside them.
  find_library(CORVINA_GCRYPT_LIBRARY NAMES libgcrypt.a REQUIRED)
  find_library(CORVINA_GPG_ERROR_LIBRARY NAMES libgpg-error.a REQUIRED)
  set(CORVINA_GCRYPT_LIBRARIES ${CORVINA_GCRYPT_LIBRARY} ${CORVINA_GPG_ERROR_LIBRARY} ws2_32)
else()
  find_library(CORVINA_GCRYPT_LIBRARY NAMES gcrypt REQUIRED)
  find_library(CORVINA_GPG_ERROR_LIBRARY NAMES gpg-error REQUIRED)
  set(CORVINA_GCRYPT_LIBRARIES ${CORVINA_GCRYPT_LIBRARY} ${CORVINA_GPG_ERROR_LIBRARY})
endif()

find_package(BZip2 QUIET)
find_package(LibLZMA QUIET)
if(NOT BZip2_FOUND)
  message(STATUS "libbz2 not found: bzip2 entries are reported as an unsupported method")
endif()
if(NOT LibLZMA_FOUND)
  message(STATUS "liblzma not found: LZMA entries are reported as an unsupported method")
endif()

# The methods' definitions are public, so that tests and tools know which methods the reader has.
function(corvina_link_reader_libraries target)
  target_include_directories(${target} PRIVATE ${CORVINA_GCRYPT_INCLUDE_DIR})
  target_link_libraries(${target} PUBLIC ${CORVINA_GCRYPT_LIBRARIES})
  if(BZip2_FOUND)
    target_compile_definitions(${target} PUBLIC CORVINA_WITH_BZIP2)
    target_link_libraries(${target} PUBLIC BZip2::BZip2)
  endif()
  if(LibLZMA_FOUND)
    target_compile_definitions(${target} PUBLIC CORVINA_WITH_LZMA)
    target_link_libraries(${target} PUBLIC LibLZMA::LibLZMA)
  endif()
endfunction()
