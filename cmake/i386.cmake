# The 32-bit memtap for the Pentium Pro and Pentium II under 32-bit Linux,
# built by this machine's g++ for i386 through Debian's multilib packages
# (g++-multilib): -m32 with GCC's i686 default, which emits neither MMX nor
# SSE, which a Pentium Pro lacks (Debian's i686-linux-gnu cross compiler
# cannot be installed beside g++-multilib).
#   cmake -S . -B build-i386 -DCMAKE_TOOLCHAIN_FILE=cmake/i386.cmake
# scripts/build i386 does this into build-i386/.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT -m32)
set(CMAKE_CXX_FLAGS_INIT -m32)
set(CMAKE_EXE_LINKER_FLAGS_INIT -m32)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
