# The distribution's hardening flags for every target: fortified C library
# calls, a stack protector, stack clash protection, control-flow protection
# where the target has it, position-independent executables and read-only
# relocations bound at start.
#
# _FORTIFY_SOURCE needs optimisation (the C library warns without it), and
# the sanitizers and the fuzzer bring their own checks of the same calls, so
# it is left out of those builds and of Debug builds.

include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)
include(CheckPIESupported)

option(ZU_HARDEN "Build with the hardening flags (fortify, stack protector, PIE, RELRO and BIND_NOW)" ON)

if(ZU_HARDEN)
  check_pie_supported(OUTPUT_VARIABLE ZU_PIE_MESSAGE LANGUAGES CXX)
  if(NOT CMAKE_CXX_LINK_PIE_SUPPORTED)
    message(WARNING "zu: position-independent executables are not supported here: ${ZU_PIE_MESSAGE}")
  endif()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)

  foreach(flag -fstack-protector-strong -fstack-clash-protection -fcf-protection)
    string(MAKE_C_IDENTIFIER "ZU_HAVE${flag}" have)
    check_cxx_compiler_flag(${flag} ${have})
    if(${have})
      add_compile_options(${flag})
    endif()
  endforeach()

  add_link_options(LINKER:-z,relro LINKER:-z,now)

  if(NOT ZU_SANITIZE AND NOT ZU_SANITIZE_THREAD AND NOT ZU_FUZZ)
    # Level 3 needs the compiler's __builtin_dynamic_object_size.
    check_cxx_source_compiles(
      [=[
      #if !defined(__has_builtin) || !__has_builtin(__builtin_dynamic_object_size)
      #error no __builtin_dynamic_object_size
      #endif
      int main() { return 0; }
      ]=]
      ZU_HAVE_DYNAMIC_OBJECT_SIZE)
    if(ZU_HAVE_DYNAMIC_OBJECT_SIZE)
      set(ZU_FORTIFY_LEVEL 3)
    else()
      set(ZU_FORTIFY_LEVEL 2)
    endif()
    # Undefined first: some compilers define it already, and a second
    # definition with another value is a warning.
    add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=${ZU_FORTIFY_LEVEL}>")
  endif()
endif()
