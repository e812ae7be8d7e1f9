# What a build for Windows adds: the version resource of the program files, the tests left out
# there, and running the tests under wine when the build machine is not Windows.
# Every function does nothing in a build for another system.

if(WIN32)
  enable_language(RC)
endif()

# Links the version resource (resources/version.rc, the project's version) into a program.
function(liedwerk_version_resource target description)
  if(NOT WIN32)
    return()
  endif()
  set(parts ${PROJECT_VERSION_MAJOR} ${PROJECT_VERSION_MINOR} ${PROJECT_VERSION_PATCH} ${PROJECT_VERSION_TWEAK})
  list(TRANSFORM parts REPLACE "^$" "0")
  list(JOIN parts "," numbers)
  list(JOIN parts "." text)
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/resources/version.rc)
  target_compile_definitions(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:RC>:LIEDWERK_RC_VERSION=${numbers}>
    $<$<COMPILE_LANGUAGE:RC>:LIEDWERK_RC_VERSION_TEXT=${text}>
    $<$<COMPILE_LANGUAGE:RC>:LIEDWERK_RC_DESCRIPTION=${description}>
    $<$<COMPILE_LANGUAGE:RC>:LIEDWERK_RC_FILE_NAME=$<TARGET_FILE_NAME:${target}>>)
endfunction()

# Tests that do not build for Windows yet, each with the reason. What they check is either
# POSIX-only or still waits for a Windows form of its fixtures.
set(LIEDWERK_WINDOWS_UNPORTED_TESTS
  FileFaults_test      # faults made with POSIX: mounts, FIFOs, resource limits, fork, closed descriptors
  MemoryBounds_test    # caps the tool's memory with setrlimit in the child
  Messages_test        # its causes are made with chmod, mkdirat chains and setrlimit
  WriteSafety_test     # kills writers part way (fork, KillingOps) and closes folders with chmod
  PlaylistWriter_test  # its tables spell paths with "/" and drives as folders named "D:"
  PlaylistSkips_test   # closed folders (chmod) and over-long paths (DeepFolders)
  SafeWrite_test       # modes, owners and extended attributes, FIFOs, immutable files, closed folders
  RollbackJournal_test # kills writers part way (fork, KillingOps), closed folders, a tmpfs state folder
  FaultInjection_test  # full and read-only file systems made with mounts, resource limits
  AlbumSave_test       # a file made unwritable with chmod for an ordinary user
  CoverPicture_test    # mutagen, a Linux program, reads the written pictures back
  AlbumEdits_test      # mutagen, a Linux program, reads the written pictures back
)

# Takes the unported tests out of a list of test sources.
function(liedwerk_drop_unported_tests list_var)
  if(NOT WIN32)
    return()
  endif()
  set(kept)
  foreach(src ${${list_var}})
    get_filename_component(name ${src} NAME_WE)
    if(NOT name IN_LIST LIEDWERK_WINDOWS_UNPORTED_TESTS)
      list(APPEND kept ${src})
    endif()
  endforeach()
  set(${list_var} ${kept} PARENT_SCOPE)
endfunction()

# Under wine, every test runs in a wine prefix of the build folder's own, set up once before
# the first test (a fixture, so that parallel tests do not each start setting it up), with
# wine's own messages off. wine needs no display for console programs.
if(WIN32 AND CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
  set(LIEDWERK_WINE_ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix" "WINEARCH=win64" "WINEDEBUG=-all"
      "WINEDLLOVERRIDES=mscoree,mshtml=")
  get_filename_component(wine_dir ${CMAKE_CROSSCOMPILING_EMULATOR} DIRECTORY)
  find_program(LIEDWERK_WINEBOOT NAMES wineboot HINTS ${wine_dir} REQUIRED)
  find_program(LIEDWERK_WINESERVER NAMES wineserver HINTS ${wine_dir} REQUIRED)
  # wineboot returns while the prefix's services still start; the tests begin once they are done.
  add_test(NAME WinePrefix
           COMMAND sh -c "'${LIEDWERK_WINEBOOT}' --init && '${LIEDWERK_WINESERVER}' -w")
  set_tests_properties(WinePrefix PROPERTIES FIXTURES_SETUP wine
                       ENVIRONMENT "${LIEDWERK_WINE_ENVIRONMENT}")
endif()

function(liedwerk_test_under_wine test)
  if(LIEDWERK_WINE_ENVIRONMENT)
    set_tests_properties(${test} PROPERTIES FIXTURES_REQUIRED wine
                         ENVIRONMENT "${LIEDWERK_WINE_ENVIRONMENT}")
  endif()
endfunction()
