# Compiles the executable's resource script with mingw-w64's resource compiler, reads the result
# back as text and checks the icon group, the version record and the manifest.
#   cmake -DWINDRES=... -DRC=... -DOUT=... -P windows_resources_check.cmake
get_filename_component(rc_dir ${RC} DIRECTORY)
execute_process(COMMAND ${WINDRES} -I ${rc_dir} -i ${RC} -O res -o ${OUT}
                RESULT_VARIABLE compiled ERROR_VARIABLE compile_errors)
if(NOT compiled EQUAL 0)
  message(FATAL_ERROR "the resource script does not compile: ${compile_errors}")
endif()
execute_process(COMMAND ${WINDRES} -i ${OUT} -O rc OUTPUT_VARIABLE text RESULT_VARIABLE read_back)
if(NOT read_back EQUAL 0)
  message(FATAL_ERROR "the compiled resources cannot be read back")
endif()

set(expected
  "LANGUAGE 9, 1"
  "32512 14 /* RT_GROUP_ICON */"
  "\"\\020\\020\\000\\000\", 1, 32,"
  "\"\\030\\030\\000\\000\", 1, 32,"
  "\"\\040\\040\\000\\000\", 1, 32,"
  "\"\\060\\060\\000\\000\", 1, 32,"
  "\"\\100\\100\\000\\000\", 1, 32,"
  "\"\\000\\000\\000\\000\", 1, 32,"
  "1 VERSIONINFO"
  " FILEVERSION 0, 2, 0, 0"
  " PRODUCTVERSION 0, 2, 0, 0"
  " FILEFLAGSMASK 0x3f"
  " FILEOS 0x40004"
  " FILETYPE 0x1"
  "BLOCK \"000004B0\""
  "VALUE \"CompanyName\", \"tarnis\""
  "VALUE \"FileDescription\", \"Veldrin\""
  "VALUE \"FileVersion\", \"0.2.0\""
  "VALUE \"ProductName\", \"Veldrin\""
  "VALUE \"ProductVersion\", \"0.2.0\""
  "VALUE \"Translation\", 0x0, 1200"
  "1 24 /* RT_MANIFEST */"
  "name=\"\"Microsoft.Windows.Common-Controls\"\""
  "version=\"\"6.0.0.0\"\""
  "publicKeyToken=\"\"6595b64144ccf1df\"\""
)
foreach(piece IN LISTS expected)
  string(FIND "${text}" "${piece}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "compiled resources lack: ${piece}\n${text}")
  endif()
endforeach()
# No elevation is asked for: the manifest names no execution level, and no group has a 7th image.
foreach(absent "requestedExecutionLevel" "Element no 7")
  string(FIND "${text}" "${absent}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "compiled resources should not hold: ${absent}")
  endif()
endforeach()
# Each of the six icon images is a PNG.
string(REGEX MATCHALL "[0-9] 3 /\\* RT_ICON \\*/" images "${text}")
list(LENGTH images image_count)
if(NOT image_count EQUAL 6)
  message(FATAL_ERROR "expected six icon images, found ${image_count}")
endif()
file(READ ${OUT} res HEX)
string(REGEX MATCHALL "89504e470d0a1a0a" png_heads "${res}")
list(LENGTH png_heads png_count)
if(NOT png_count EQUAL 6)
  message(FATAL_ERROR "expected six PNG images, found ${png_count}")
endif()
