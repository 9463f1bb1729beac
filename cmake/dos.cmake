# memtap.com, the DOS program, and memtap.sys, the same program as a
# CONFIG.SYS device driver: the unchanged core sources and src/platform/dos
# compiled for 16-bit real mode, linked by g++ through ld (tiny model; origin
# 100h for the .COM, 0 for the driver with src/platform/dos_driver) and turned
# into flat binaries with objcopy. Needs g++ with -m16 support (GNU as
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

# How every 16-bit object is compiled; tests/check_freestanding_16bit.sh
# compiles each core file with the same flags. For size: -Oz (the program
# runs nothing whose speed counts), a function called once kept out of line,
# loop invariants left in the loop (hoisted, each takes a register that
# 16-bit code then spills around every call in the loop), and the passes
# that trade size for speed or keep more values live at once, which with
# six registers and 64-bit addresses end as stack traffic in 16-bit code,
# each access five or six bytes: the expensive optimisations, jump tables
# (a chain of compares is shorter than a table and its bounds check),
# forward propagation, canonical induction variables (for unrolling),
# values kept in call-clobbered registers (saved around each call), records
# split into their fields (scalar replacement), value-range propagation
# (which copies paths to drop a test) and branches turned into flag
# arithmetic (if-conversion: the i386 has no conditional move),
# the stack kept to 4-byte alignment (real mode has no instruction that needs
# more), the first three arguments in EAX, EDX and ECX and the callee taking
# any others off the stack (the assembly entries call and are called that
# way: with arguments in registers only), the tables kept to their types' own
# alignment (by default arrays of 32 bytes and more start on 32 for speed).
set(MEMTAP_DOS_FLAGS
  -std=c++20 -m16 -march=i386 -Oz -fno-inline-functions-called-once -fno-move-loop-invariants
  -fno-expensive-optimizations -fno-jump-tables -fno-forward-propagate -fno-tree-loop-ivcanon
  -fno-caller-saves -fno-tree-sra -fno-tree-vrp -fno-if-conversion
  -mpreferred-stack-boundary=2 -mregparm=3 -mrtd
  -ffreestanding -fno-exceptions -fno-rtti -nostdlib
  -fno-pie -fno-pic -fno-stack-protector -fcf-protection=none -fno-threadsafe-statics
  -fno-asynchronous-unwind-tables -fno-unwind-tables -fomit-frame-pointer
  -malign-data=abi
  -ffunction-sections -fdata-sections
  -Wall -Wextra
  -I${CMAKE_SOURCE_DIR}/src)
if(MEMTAP_WERROR)
  list(APPEND MEMTAP_DOS_FLAGS -Werror)
endif()
# The C++ objects are compiled for link-time optimisation and the image is
# linked by the compiler, which then optimises the whole program at once:
# what only one end needs (the platform's path, 64-bit bases where the
# platform changes memory types) goes where the DOS end's answers make it
# unreachable, and small helpers are inlined across files. The assembly
# entries and the privileged instructions' primitives are plain objects.
set(MEMTAP_DOS_LTO_FLAGS -flto)

if(MEMTAP_DOS)
  if(NOT memtap_dos_tools_found)
    message(FATAL_ERROR "MEMTAP_DOS needs g++, ld and objcopy")
  endif()

  file(GLOB MEMTAP_DOS_PLATFORM_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/src/platform/dos/*.cpp
    ${CMAKE_SOURCE_DIR}/src/platform/dos/*.S)
  # What only a DOS process has: the .COM entry at 100h and the PSP, Ctrl-C
  # checking and INT 21h/4Ch end. memtap.sys has its own end instead.
  set(MEMTAP_DOS_PROCESS_SOURCES
    ${CMAKE_SOURCE_DIR}/src/platform/dos/startup.S
    ${CMAKE_SOURCE_DIR}/src/platform/dos/process_dos.cpp)
  set(MEMTAP_DOS_SHARED_SOURCES ${MEMTAP_DOS_PLATFORM_SOURCES})
  list(REMOVE_ITEM MEMTAP_DOS_SHARED_SOURCES ${MEMTAP_DOS_PROCESS_SOURCES})
  file(GLOB MEMTAP_DOS_DRIVER_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/src/platform/dos_driver/*.cpp
    ${CMAKE_SOURCE_DIR}/src/platform/dos_driver/*.S)

  # Every source is compiled once, into dos/objects/; each program is a link
  # of the objects it needs, so memtap.com and memtap.sys share the very
  # same object files.
  set(MEMTAP_DOS_OBJECT_DIR ${CMAKE_BINARY_DIR}/dos/objects)
  function(memtap_dos_objects out_var)
    set(objects)
    foreach(source ${ARGN})
      file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${source})
      string(REPLACE "/" "_" object_name ${relative})
      set(object ${MEMTAP_DOS_OBJECT_DIR}/${object_name}.o)
      get_property(defined GLOBAL PROPERTY memtap_dos_object_${object_name} SET)
      if(NOT defined)
        set(lto ${MEMTAP_DOS_LTO_FLAGS})
        # The privileged instructions stay in their one-line primitives
        # (tests/dos/privileged_opcodes.sh reads them back): never inlined.
        if(source MATCHES "\\.S$" OR source MATCHES "/processor_dos\\.cpp$")
          set(lto)
        endif()
        set_property(GLOBAL PROPERTY memtap_dos_object_${object_name} ON)
        add_custom_command(
          OUTPUT ${object}
          COMMAND ${CMAKE_COMMAND} -E make_directory ${MEMTAP_DOS_OBJECT_DIR}
          COMMAND ${MEMTAP_DOS_CXX} ${MEMTAP_DOS_FLAGS} ${lto} -MD -MF ${object}.d -c ${source} -o ${object}
          DEPENDS ${source}
          DEPFILE ${object}.d
          COMMENT "16-bit ${relative}"
          VERBATIM)
      endif()
      list(APPEND objects ${object})
    endforeach()
    set(${out_var} ${objects} PARENT_SCOPE)
  endfunction()

  # memtap_dos_program(NAME OUTPUT ENTRY ORIGIN SOURCES...): one flat
  # binary from the given sources, linked at ORIGIN with
  # src/platform/dos/memtap.ld; the linked ELF and the map go to dos/NAME/.
  set(MEMTAP_DOS_LINKER_SCRIPT ${CMAKE_SOURCE_DIR}/src/platform/dos/memtap.ld)
  function(memtap_dos_program name output entry origin)
    set(linker_script ${MEMTAP_DOS_LINKER_SCRIPT})
    set(work ${CMAKE_BINARY_DIR}/dos/${name})
    memtap_dos_objects(objects ${ARGN})
    add_custom_command(
      OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${work}
      COMMAND ${MEMTAP_DOS_CXX} ${MEMTAP_DOS_FLAGS} ${MEMTAP_DOS_LTO_FLAGS} -static -no-pie
              -Wl,--gc-sections,--no-warn-rwx-segments,--build-id=none -T ${linker_script}
              -Wl,-e,${entry},--defsym=memtap_origin=${origin}
              -Wl,-Map=${work}/${name}.map -o ${work}/${name}.elf ${objects}
      COMMAND ${MEMTAP_DOS_OBJCOPY} -O binary ${work}/${name}.elf ${output}
      DEPENDS ${objects} ${linker_script}
      COMMENT "Linking ${name}"
      VERBATIM)
    add_custom_target(${name} ALL DEPENDS ${output})
    set_target_properties(${name} PROPERTIES MEMTAP_IMAGE ${output} MEMTAP_ELF ${work}/${name}.elf)
  endfunction()

  memtap_dos_program(memtap_com ${CMAKE_BINARY_DIR}/memtap.com _start 0x100
    ${CORE_SOURCES} ${MEMTAP_DOS_PLATFORM_SOURCES})

  # memtap.sys, the CONFIG.SYS device driver: the same objects but the
  # process's, with the driver's entry, linked at origin 0.
  memtap_dos_program(memtap_sys ${CMAKE_BINARY_DIR}/memtap.sys dos_driver_header 0
    ${CORE_SOURCES} ${MEMTAP_DOS_SHARED_SOURCES} ${MEMTAP_DOS_DRIVER_SOURCES})

  # The DOS programs that are shipped (install.cmake): the test of their
  # privileged instructions disassembles each (objdump).
  set(MEMTAP_DOS_IMAGES memtap_com memtap_sys)

  # The platform layer's test program, run under DOSBox by
  # tests/dos/dos_*_test.sh.
  file(GLOB MEMTAP_DOS_TEST_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/tests/dos/*.cpp ${CMAKE_SOURCE_DIR}/tests/dos/*.S)
  if(MEMTAP_DOS_TEST_SOURCES)
    memtap_dos_program(dos_probe ${CMAKE_BINARY_DIR}/dos/probe.com _start 0x100
      ${MEMTAP_DOS_TEST_SOURCES} ${MEMTAP_DOS_PLATFORM_SOURCES}
      ${CMAKE_SOURCE_DIR}/src/platform/console.cpp
      ${CMAKE_SOURCE_DIR}/src/platform/output_routing.cpp
      ${CMAKE_SOURCE_DIR}/src/platform/program_text.cpp
      ${CMAKE_SOURCE_DIR}/src/platform/termination.cpp
      ${CMAKE_SOURCE_DIR}/src/platform/text_helpers.cpp)
  endif()

  if(BUILD_TESTING)
    set(image_arguments)
    foreach(image ${MEMTAP_DOS_IMAGES})
      list(APPEND image_arguments
        $<TARGET_PROPERTY:${image},MEMTAP_ELF> $<TARGET_PROPERTY:${image},MEMTAP_IMAGE>)
    endforeach()
    add_test(NAME dos_privileged_opcodes
      COMMAND bash ${CMAKE_SOURCE_DIR}/tests/dos/privileged_opcodes.sh ${image_arguments})
    set_tests_properties(dos_privileged_opcodes PROPERTIES LABELS dos)
  endif()
endif()
