# memtap.com, the DOS program: the unchanged core sources and src/platform/dos
# compiled for 16-bit real mode (tiny model, origin 100h), linked with ld and
# turned into a flat binary with objcopy. Needs g++ with -m16 support (GNU as
# assembles the entry stubs too), ld and objcopy: binutils and g++.

find_program(MEMTAP_DOS_CXX NAMES g++ DOC "g++ that builds the 16-bit DOS program")
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(MEMTAP_DOS_CXX ${CMAKE_CXX_COMPILER})
endif()
find_program(MEMTAP_DOS_LD NAMES ld ld.bfd)
find_program(MEMTAP_DOS_OBJCOPY NAMES objcopy)

set(memtap_dos_tools_found OFF)
if(MEMTAP_DOS_CXX AND MEMTAP_DOS_LD AND MEMTAP_DOS_OBJCOPY)
  set(memtap_dos_tools_found ON)
endif()
option(MEMTAP_DOS "Build memtap.com, the DOS program" ${memtap_dos_tools_found})

if(MEMTAP_DOS)
  if(NOT memtap_dos_tools_found)
    message(FATAL_ERROR "MEMTAP_DOS needs g++, ld and objcopy")
  endif()

  set(MEMTAP_DOS_FLAGS
    -std=c++20 -m16 -march=i386 -Os -ffreestanding -fno-exceptions -fno-rtti -nostdlib
    -fno-pie -fno-pic -fno-stack-protector -fcf-protection=none -fno-threadsafe-statics
    -fno-asynchronous-unwind-tables -fno-unwind-tables -fomit-frame-pointer
    -ffunction-sections -fdata-sections
    -Wall -Wextra
    -I${CMAKE_SOURCE_DIR}/src)
  if(MEMTAP_WERROR)
    list(APPEND MEMTAP_DOS_FLAGS -Werror)
  endif()
  set(MEMTAP_DOS_LINKER_SCRIPT ${CMAKE_SOURCE_DIR}/src/platform/dos/memtap.ld)
  file(GLOB MEMTAP_DOS_PLATFORM_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/src/platform/dos/*.cpp
    ${CMAKE_SOURCE_DIR}/src/platform/dos/*.S)

  # memtap_dos_program(NAME OUTPUT SOURCES...): one .COM from the given
  # sources; objects, the linked ELF and the map go to dos/NAME/. The target
  # NAME carries the paths of both in MEMTAP_IMAGE and MEMTAP_ELF.
  function(memtap_dos_program name output)
    set(work ${CMAKE_BINARY_DIR}/dos/${name})
    set(objects)
    foreach(source ${ARGN})
      file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${source})
      string(REPLACE "/" "_" object_name ${relative})
      set(object ${work}/${object_name}.o)
      add_custom_command(
        OUTPUT ${object}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${work}
        COMMAND ${MEMTAP_DOS_CXX} ${MEMTAP_DOS_FLAGS} -MD -MF ${object}.d -c ${source} -o ${object}
        DEPENDS ${source}
        DEPFILE ${object}.d
        COMMENT "16-bit ${relative}"
        VERBATIM)
      list(APPEND objects ${object})
    endforeach()
    add_custom_command(
      OUTPUT ${output}
      COMMAND ${MEMTAP_DOS_LD} -m elf_i386 -nostdlib --gc-sections --no-warn-rwx-segments -T ${MEMTAP_DOS_LINKER_SCRIPT}
              -Map=${work}/${name}.map -o ${work}/${name}.elf ${objects}
      COMMAND ${MEMTAP_DOS_OBJCOPY} -O binary ${work}/${name}.elf ${output}
      DEPENDS ${objects} ${MEMTAP_DOS_LINKER_SCRIPT}
      COMMENT "Linking ${name}"
      VERBATIM)
    add_custom_target(${name} ALL DEPENDS ${output})
    set_target_properties(${name} PROPERTIES MEMTAP_IMAGE ${output} MEMTAP_ELF ${work}/${name}.elf)
  endfunction()

  memtap_dos_program(memtap_com ${CMAKE_BINARY_DIR}/memtap.com
    ${CORE_SOURCES} ${MEMTAP_DOS_PLATFORM_SOURCES})

  # The DOS programs that are shipped: the test of their privileged
  # instructions disassembles each (objdump).
  set(MEMTAP_DOS_IMAGES memtap_com)

  # The platform layer's test program, run under DOSBox by
  # tests/scripts/dos_*_test.sh.
  file(GLOB MEMTAP_DOS_TEST_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/tests/dos/*.cpp ${CMAKE_SOURCE_DIR}/tests/dos/*.S)
  if(MEMTAP_DOS_TEST_SOURCES)
    memtap_dos_program(dos_probe ${CMAKE_BINARY_DIR}/dos/probe.com
      ${MEMTAP_DOS_TEST_SOURCES} ${MEMTAP_DOS_PLATFORM_SOURCES}
      ${CMAKE_SOURCE_DIR}/src/platform/console.cpp
      ${CMAKE_SOURCE_DIR}/src/platform/output_routing.cpp)
  endif()

  if(BUILD_TESTING)
    set(image_arguments)
    foreach(image ${MEMTAP_DOS_IMAGES})
      list(APPEND image_arguments
        $<TARGET_PROPERTY:${image},MEMTAP_ELF> $<TARGET_PROPERTY:${image},MEMTAP_IMAGE>)
    endforeach()
    add_test(NAME dos_privileged_opcodes
      COMMAND bash ${CMAKE_SOURCE_DIR}/tests/dos/privileged_opcodes.sh ${image_arguments})
  endif()
endif()
