# Fails when a source does not build with clang. The ordinary build uses g++, but the fuzz and
# thread-checking builds use clang, which refuses some code g++ accepts: a vector passed by value
# from a function without the vector's level (an error of code generation, so a file with vector code
# is compiled unoptimised), or a structured binding named in a lambda (an error of parsing, so every
# other file is only parsed).
#   cmake -DCOMPILE_COMMANDS=<compile_commands.json> -DCLANG=<clang++> -DFILES=<regex on the path>
#         -DOUTPUT_DIR=<folder for the objects> [-DCCACHE=<ccache>] -P CheckClangBuild.cmake
# Through the compiler cache a file that built before is not compiled again until it or a header it
# includes changes; a file that fails is never cached, so it fails again on every run.
cmake_minimum_required(VERSION 3.25)

file(READ "${COMPILE_COMMANDS}" json)
string(JSON count LENGTH "${json}")
math(EXPR last "${count} - 1")
file(MAKE_DIRECTORY "${OUTPUT_DIR}")
set(launcher "")
if(CCACHE)
  set(launcher "${CCACHE}")
  # The cache learns a file's headers from the dependency list clang writes while it compiles, instead
  # of running the preprocessor first, so that a file not yet cached costs no more than without it.
  set(ENV{CCACHE_DEPEND} 1)
endif()
set(checked 0)
set(failed "")
foreach(i RANGE ${last})
  string(JSON source GET "${json}" ${i} file)
  if(NOT source MATCHES "${FILES}" OR NOT EXISTS "${source}")
    continue()
  endif()
  string(JSON directory GET "${json}" ${i} directory)
  string(JSON command GET "${json}" ${i} command)
  separate_arguments(arguments UNIX_COMMAND "${command}")
  list(POP_FRONT arguments)
  # The build's own output and optimisation are left out; warnings are the g++ build's business.
  set(flags "")
  set(skip_next FALSE)
  foreach(argument IN LISTS arguments)
    if(skip_next)
      set(skip_next FALSE)
    elseif(argument STREQUAL "-o")
      set(skip_next TRUE)
    elseif(NOT argument MATCHES "^-(O.*|Werror.*|c)$" AND NOT argument STREQUAL source)
      list(APPEND flags "${argument}")
    endif()
  endforeach()
  file(STRINGS "${source}" vector_lines REGEX "image/VectorDispatch\\.h|<immintrin\\.h>")
  # The cache keeps what a compile writes, so each file writes to a place of its own, named by its path.
  string(REGEX REPLACE "[^A-Za-z0-9_.-]" "_" output "${source}")
  set(output "${OUTPUT_DIR}/${output}")
  if(vector_lines)
    set(stage -O0 -c)
  else()
    set(stage -fsyntax-only)
  endif()
  execute_process(COMMAND ${launcher} "${CLANG}" ${flags} -w ${stage} -MD -MF "${output}.d" -o "${output}.o"
                          "${source}"
                  WORKING_DIRECTORY "${directory}" RESULT_VARIABLE result ERROR_VARIABLE errors)
  math(EXPR checked "${checked} + 1")
  if(NOT result EQUAL 0)
    message("${errors}")
    list(APPEND failed "${source}")
  endif()
endforeach()

if(failed)
  list(LENGTH failed n)
  string(REPLACE ";" "\n  " names "${failed}")
  message(FATAL_ERROR "${n} of ${checked} files do not build with clang:\n  ${names}")
endif()
if(checked EQUAL 0)
  message(FATAL_ERROR "No file matching ${FILES} was found in ${COMPILE_COMMANDS}")
endif()
message("${checked} files build with clang")
