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

# The static archives of the same libraries, for a program linked fully static (a target whose
# CORVINA_STATIC_PROGRAM property is on: the Linux zipread, see CMakeLists.txt). Debian's -dev
# packages install them beside the shared ones; CORVINA_STATIC_READER_LIBRARIES is off when one
# the build uses is missing.
set(CORVINA_STATIC_READER_LIBRARIES OFF)
if(NOT WIN32)
  find_library(CORVINA_GCRYPT_ARCHIVE NAMES libgcrypt.a)
  find_library(CORVINA_GPG_ERROR_ARCHIVE NAMES libgpg-error.a)
  set(corvina_archives ${CORVINA_GCRYPT_ARCHIVE} ${CORVINA_GPG_ERROR_ARCHIVE})
  if(BZip2_FOUND)
    find_library(CORVINA_BZIP2_ARCHIVE NAMES libbz2.a)
    list(APPEND corvina_archives ${CORVINA_BZIP2_ARCHIVE})
  endif()
  if(LibLZMA_FOUND)
    find_library(CORVINA_LZMA_ARCHIVE NAMES liblzma.a)
    list(APPEND corvina_archives ${CORVINA_LZMA_ARCHIVE})
  endif()
  if(NOT "${corvina_archives}" MATCHES "NOTFOUND")
    set(CORVINA_STATIC_READER_LIBRARIES ON)
    add_library(corvina_reader_archives INTERFACE)
    target_link_libraries(corvina_reader_archives INTERFACE ${corvina_archives})
  endif()
endif()

# The methods' definitions are public, so that tests and tools know which methods the reader has.
# The libraries are the shared ones, or their static archives for a program whose
# CORVINA_STATIC_PROGRAM property is on (the property is read from the program being linked).
function(corvina_link_reader_libraries target)
  target_include_directories(${target} PRIVATE ${CORVINA_GCRYPT_INCLUDE_DIR})
  set(shared ${CORVINA_GCRYPT_LIBRARIES})
  if(BZip2_FOUND)
    target_compile_definitions(${target} PUBLIC CORVINA_WITH_BZIP2)
    list(APPEND shared BZip2::BZip2)
  endif()
  if(LibLZMA_FOUND)
    target_compile_definitions(${target} PUBLIC CORVINA_WITH_LZMA)
    list(APPEND shared LibLZMA::LibLZMA)
  endif()
  if(CORVINA_STATIC_READER_LIBRARIES)
    set(static_program "$<BOOL:$<TARGET_PROPERTY:CORVINA_STATIC_PROGRAM>>")
    target_link_libraries(${target} PUBLIC "$<${static_program}:corvina_reader_archives>"
                                           "$<$<NOT:${static_program}>:${shared}>")
  else()
    target_link_libraries(${target} PUBLIC ${shared})
  endif()
endfunction()
