# The third-party libraries as header (or source) forms gathered from the host's include folder
# into one staging folder, for a cross compile that only builds object files. The host's include
# folder itself cannot be on the path: its C library headers would shadow the target's.
# Each target keeps the name find_package gives it, so the module files stay as they are.

set(TARSEL_HOST_INCLUDE "/usr/include" CACHE PATH "Host include folder the staged headers come from")
set(TARSEL_STAGED_INCLUDE ${CMAKE_BINARY_DIR}/staged-include)
file(MAKE_DIRECTORY ${TARSEL_STAGED_INCLUDE})

# tarsel_stage(<name in the staging folder> <path below the host include folder>)
# Links one header or folder; a multiarch folder (x86_64-linux-gnu/curl) is searched as well.
function(tarsel_stage name source)
  set(found "")
  if(EXISTS ${TARSEL_HOST_INCLUDE}/${source})
    set(found ${TARSEL_HOST_INCLUDE}/${source})
  else()
    file(GLOB candidates LIST_DIRECTORIES true ${TARSEL_HOST_INCLUDE}/*/${source})
    if(candidates)
      list(SORT candidates)
      list(GET candidates 0 found)
    endif()
  endif()
  if(NOT found OR NOT EXISTS ${found})
    message(FATAL_ERROR "staged dependencies: ${source} not found below ${TARSEL_HOST_INCLUDE} (run scripts/install-deps)")
  endif()
  file(REMOVE ${TARSEL_STAGED_INCLUDE}/${name})
  file(CREATE_LINK ${found} ${TARSEL_STAGED_INCLUDE}/${name} SYMBOLIC)
endfunction()

foreach(entry
    rapidjson asio asio.hpp fmt date boost SQLiteCpp sqlite3.h sqlite3ext.h curl
    zlib.h zconf.h zstd.h zstd_errors.h lz4.h brotli)
  tarsel_stage(${entry} ${entry})
endforeach()
tarsel_stage(Eigen eigen3/Eigen)

# snappy's public stubs header is configured for the host: Windows has no <sys/uio.h>, so the
# staged copy takes snappy's own iovec stand-in instead. Its neighbours are copied, not linked,
# since the compiler looks for a quoted include beside the resolved file.
foreach(entry snappy.h snappy-c.h snappy-sinksource.h)
  file(REMOVE ${TARSEL_STAGED_INCLUDE}/${entry})
  file(COPY ${TARSEL_HOST_INCLUDE}/${entry} DESTINATION ${TARSEL_STAGED_INCLUDE})
endforeach()
file(READ ${TARSEL_HOST_INCLUDE}/snappy-stubs-public.h snappy_stubs)
string(REPLACE "#if 1  // HAVE_SYS_UIO_H" "#if 0  // HAVE_SYS_UIO_H" snappy_stubs "${snappy_stubs}")
string(REPLACE "#if !1  // !HAVE_SYS_UIO_H" "#if !0  // !HAVE_SYS_UIO_H" snappy_stubs "${snappy_stubs}")
file(REMOVE ${TARSEL_STAGED_INCLUDE}/snappy-stubs-public.h)
file(WRITE ${TARSEL_STAGED_INCLUDE}/snappy-stubs-public.h "${snappy_stubs}")

# tarsel_staged_target(<target> [definitions...])
function(tarsel_staged_target target)
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${TARSEL_STAGED_INCLUDE})
  # Third-party headers are system headers, as they are in the native build.
  set_target_properties(${target} PROPERTIES INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${TARSEL_STAGED_INCLUDE})
  if(ARGN)
    set_target_properties(${target} PROPERTIES INTERFACE_COMPILE_DEFINITIONS "${ARGN}")
  endif()
endfunction()

tarsel_staged_target(fmt::fmt FMT_HEADER_ONLY=1)
# No system zone database on Windows: date/tz reads the IANA files it is given.
tarsel_staged_target(date::date USE_OS_TZDB=0)
tarsel_staged_target(date::date-tz USE_OS_TZDB=0)
tarsel_staged_target(Boost::headers)
tarsel_staged_target(Boost::boost)
tarsel_staged_target(Eigen3::Eigen)
tarsel_staged_target(SQLite::SQLite3)
tarsel_staged_target(SQLiteCpp)
tarsel_staged_target(CURL::libcurl)
tarsel_staged_target(ZLIB::ZLIB)
tarsel_staged_target(zstd::libzstd_shared)
tarsel_staged_target(zstd::libzstd_static)
tarsel_staged_target(Snappy::snappy)
tarsel_staged_target(Snappy::snappy-static)
tarsel_staged_target(lz4::lz4)
tarsel_staged_target(brotli::brotlidec)
# As the host include folder is for a native build: every target sees the staged headers.
include_directories(SYSTEM ${TARSEL_STAGED_INCLUDE})
