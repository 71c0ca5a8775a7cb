# Only platform/ knows the program runs on Linux. A source of the system's own folders
# that includes a header of the operating system (POSIX calls, file controls, terminals,
# polling, run-time loading, user records, sys/..., linux/...) fails the build with the
# file and the line: the call belongs behind platform/. The standard C and C++ headers
# are no such header. tests/, tools/ and bench/ stand outside the system and may use them.
#   cmake -DROOT=<source folder> -P scripts/check-platform-headers.cmake
if(NOT ROOT)
  message(FATAL_ERROR "check-platform-headers: ROOT is not set")
endif()
set(folders serial plot meter help core records app)
set(headers "unistd|fcntl|termios|poll|dlfcn|pwd|grp|dirent|pthread|spawn|syslog|glob|mntent|elf|link|libgen|sched|semaphore|utmp|pty|termio|wait|netdb|ifaddrs|err|execinfo|malloc|mqueue|shadow|ucontext|xcb/xcb|X11/Xlib")
set(subfolders "sys|linux|asm|asm-generic|bits|netinet|arpa|net")
set(pattern "^[ \t]*#[ \t]*include[ \t]*[<\"]((${headers})|(${subfolders})/[A-Za-z0-9_/]+)\\.h[>\"]")
set(found)
foreach(folder ${folders})
  file(GLOB_RECURSE sources "${ROOT}/${folder}/*.cpp" "${ROOT}/${folder}/*.h" "${ROOT}/${folder}/*.c")
  foreach(source ${sources})
    file(STRINGS "${source}" lines REGEX "${pattern}")
    foreach(line IN LISTS lines)
      file(RELATIVE_PATH shown "${ROOT}" "${source}")
      list(APPEND found "${shown}: ${line}")
    endforeach()
  endforeach()
endforeach()
if(found)
  list(JOIN found "\n  " text)
  message(FATAL_ERROR "A system header outside platform/ (put the call behind platform/):\n  ${text}")
endif()
