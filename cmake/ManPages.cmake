# Man pages. The command-line programs' pages are made from their --help by help2man at build
# time, so they list the options the programs have; the window has no options and its page is
# written by hand. Both are gzipped for /usr/share/man/man1.
if(CMAKE_CROSSCOMPILING OR NOT UNIX)
  return()
endif()
find_program(CORVA_HELP2MAN help2man)
find_program(CORVA_GZIP gzip)
if(NOT CORVA_HELP2MAN OR NOT CORVA_GZIP)
  message(STATUS "help2man or gzip not found: no man pages")
  return()
endif()

set(CORVA_MAN_DIR ${CMAKE_BINARY_DIR}/man)
set(CORVA_MAN_SCRIPT ${PROJECT_SOURCE_DIR}/tools/man/make-man-page.sh)
set(CORVA_MAN_PAGES)

# corva_man_page(TARGET "short description" [SUBCOMMAND...])
function(corva_man_page target description)
  if(NOT TARGET ${target})
    return()
  endif()
  set(include ${PROJECT_SOURCE_DIR}/resources/man/${target}.h2m)
  set(page ${CORVA_MAN_DIR}/${target}.1.gz)
  add_custom_command(OUTPUT ${page}
    COMMAND ${CORVA_MAN_SCRIPT} $<TARGET_FILE:${target}> ${page} ${description} ${include}
            ${PROJECT_VERSION} ${ARGN}
    DEPENDS ${target} ${include} ${CORVA_MAN_SCRIPT}
    COMMENT "Man page of ${target}"
    VERBATIM)
  set(CORVA_MAN_PAGES ${CORVA_MAN_PAGES} ${page} PARENT_SCOPE)
endfunction()

corva_man_page(corvadock-cli "put new firmware on a CorvaDock dock from a terminal" history)
corva_man_page(corvadock-sim "simulated CorvaDock docks behind pseudo-terminals")
corva_man_page(corvadock-pack "make CorvaDock firmware images and packages for trying the upgrader"
               image module package sample)
if(TARGET corvadock-upgrader)
  set(page ${CORVA_MAN_DIR}/corvadock-upgrader.1.gz)
  set(source ${PROJECT_SOURCE_DIR}/resources/man/corvadock-upgrader.1)
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CORVA_MAN_DIR}
    COMMAND ${CORVA_GZIP} -9n -c ${source} > ${page}
    DEPENDS ${source}
    COMMENT "Man page of corvadock-upgrader")
  list(APPEND CORVA_MAN_PAGES ${page})
endif()

add_custom_target(man-pages ALL DEPENDS ${CORVA_MAN_PAGES})
install(FILES ${CORVA_MAN_PAGES} DESTINATION share/man/man1)

# The pages stay true to the programs: every option a program's --help shows is in its page.
if(CORVA_BUILD_TESTS)
  add_test(NAME man_pages
           COMMAND ${PROJECT_SOURCE_DIR}/tools/man/check-man-pages.sh ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
                   ${CORVA_MAN_DIR} ${PROJECT_VERSION} ${PROJECT_SOURCE_DIR})
endif()
