# Hardens the programs as Debian builds its packages: a stack protector, fortified C library calls,
# position-independent executables, and relocations made read-only after they are all bound at
# start-up. Included before any target is defined, so every target gets the flags.
#
# The sanitizer and fuzz builds stay as they are: their own checks are finer than these, and a
# fortified call can hide an access from AddressSanitizer's interceptors.
if(VELDRIN_SANITIZE OR VELDRIN_FUZZ)
  return()
endif()

include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

add_compile_options(-fstack-protector-strong)
# The C library fortifies only calls the optimiser can see through, and warns without
# optimisation. A compiler that defines the macro itself would warn about the redefinition, which
# -Werror turns into an error: hence the -U first.
add_compile_options(
  "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
add_link_options(LINKER:-z,relro LINKER:-z,now)
