# What `cmake --install` puts under the prefix (GNUInstallDirs; DESTDIR is
# honoured, nothing is written outside it), and the DOS archive
# memtap-VERSION-dos.zip. Included after dos.cmake, whose programs it ships.
include(GNUInstallDirs)

# The date that the man page and the archive carry: SOURCE_DATE_EPOCH when
# set, else the time of the last commit, so that two builds of one commit
# give the same bytes.
set(MEMTAP_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
if(MEMTAP_EPOCH STREQUAL "")
  execute_process(COMMAND git -C ${CMAKE_SOURCE_DIR} log -1 --format=%ct
                  OUTPUT_VARIABLE MEMTAP_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_QUIET RESULT_VARIABLE git_failed)
  if(git_failed OR NOT MEMTAP_EPOCH MATCHES "^[0-9]+$")
    string(TIMESTAMP MEMTAP_EPOCH "%s" UTC)
  endif()
endif()
set(saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} ${MEMTAP_EPOCH}) # string(TIMESTAMP) reads it
string(TIMESTAMP MEMTAP_DATE "%Y-%m-%d" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${saved_epoch}")

set(MEMTAP_PACKAGING ${CMAKE_SOURCE_DIR}/packaging)
configure_file(${MEMTAP_PACKAGING}/memtap.1.in ${CMAKE_BINARY_DIR}/memtap.1 @ONLY)

install(TARGETS memtap RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_BINARY_DIR}/memtap.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${MEMTAP_PACKAGING}/memtap.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME memtap)
# The users' pages, linked to each other as they lie here: the users' README
# (not the developers' one, with its build commands), what memtap checks, the
# DOS programs' page, the JSON Schema of --json's output, the licence. The
# Debian package keeps the licence in its copyright file instead.
install(FILES ${MEMTAP_PACKAGING}/README.md ${CMAKE_SOURCE_DIR}/docs/checks.md
              ${CMAKE_SOURCE_DIR}/docs/dos.md ${CMAKE_SOURCE_DIR}/docs/memtap.schema.json
              ${CMAKE_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

if(NOT MEMTAP_DOS)
  return()
endif()

# The DOS programs that users get (MEMTAP_DOS_IMAGES, dos.cmake: memtap.com,
# then memtap.sys), under their 8.3 names in capitals.
set(MEMTAP_DOS_IMAGE_FILES)
set(dos_image_names)
foreach(image ${MEMTAP_DOS_IMAGES})
  get_target_property(file ${image} MEMTAP_IMAGE)
  get_filename_component(name ${file} NAME)
  string(TOUPPER ${name} name)
  list(APPEND MEMTAP_DOS_IMAGE_FILES ${file})
  list(APPEND dos_image_names ${name})
endforeach()

# MEMTAP.TXT: the DOS users' manual in code page 437 with CR LF.
set(MEMTAP_DOS_TEXT ${CMAKE_BINARY_DIR}/dos/MEMTAP.TXT)
add_custom_command(
  OUTPUT ${MEMTAP_DOS_TEXT}
  COMMAND sh ${MEMTAP_PACKAGING}/dos_text.sh ${MEMTAP_PACKAGING}/memtap.txt ${MEMTAP_DOS_TEXT}
          ${PROJECT_VERSION} ${MEMTAP_DATE}
  DEPENDS ${MEMTAP_PACKAGING}/memtap.txt ${MEMTAP_PACKAGING}/dos_text.sh
  COMMENT "MEMTAP.TXT"
  VERBATIM)
add_custom_target(dos_text ALL DEPENDS ${MEMTAP_DOS_TEXT})

# The DOS files under the names they have in the archive.
foreach(file name IN ZIP_LISTS MEMTAP_DOS_IMAGE_FILES dos_image_names)
  install(FILES ${file} DESTINATION ${CMAKE_INSTALL_DOCDIR}/dos RENAME ${name})
endforeach()
install(FILES ${MEMTAP_DOS_TEXT} DESTINATION ${CMAKE_INSTALL_DOCDIR}/dos)

find_program(MEMTAP_ZIP NAMES zip)
if(NOT MEMTAP_ZIP)
  message(STATUS "zip not found: no DOS archive (Debian package zip)")
  return()
endif()
# The FreeDOS package, named as FreeDOS's tools name a package: by its
# APPINFO\MEMTAP.LSM, without the version (which the LSM carries); and the
# plain download with the same files at its root.
set(MEMTAP_FREEDOS_PACKAGE ${CMAKE_BINARY_DIR}/memtap.zip)
set(MEMTAP_DOS_ARCHIVE ${CMAKE_BINARY_DIR}/memtap-${PROJECT_VERSION}-dos.zip)
foreach(layout freedos plain)
  set(archive ${MEMTAP_DOS_ARCHIVE})
  if(layout STREQUAL freedos)
    set(archive ${MEMTAP_FREEDOS_PACKAGE})
  endif()
  get_filename_component(archive_name ${archive} NAME)
  add_custom_command(
    OUTPUT ${archive}
    COMMAND sh ${MEMTAP_PACKAGING}/dos_archive.sh ${layout} ${archive} ${MEMTAP_EPOCH}
            ${PROJECT_VERSION} ${MEMTAP_DATE} ${MEMTAP_DOS_TEXT} ${MEMTAP_DOS_IMAGE_FILES}
    DEPENDS ${MEMTAP_DOS_TEXT} ${MEMTAP_DOS_IMAGE_FILES} ${MEMTAP_PACKAGING}/dos_archive.sh
            ${MEMTAP_PACKAGING}/dos_text.sh ${MEMTAP_PACKAGING}/memtap.lsm
    COMMENT "${archive_name}"
    VERBATIM)
endforeach()
add_custom_target(dos_archive ALL DEPENDS ${MEMTAP_FREEDOS_PACKAGE} ${MEMTAP_DOS_ARCHIVE})
add_dependencies(dos_archive dos_text ${MEMTAP_DOS_IMAGES})
list(JOIN dos_image_names " " names)
message(STATUS "DOS archives: memtap.zip (FreeDOS) and memtap-${PROJECT_VERSION}-dos.zip: ${names} MEMTAP.TXT MEMTAP.LSM")

if(BUILD_TESTING)
  add_test(NAME dos_archive_test
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/dist/dos_archive_test.sh ${MEMTAP_FREEDOS_PACKAGE}
                   ${MEMTAP_DOS_ARCHIVE} ${CMAKE_BINARY_DIR} ${PROJECT_VERSION})
  set_tests_properties(dos_archive_test PROPERTIES LABELS shell)
endif()
