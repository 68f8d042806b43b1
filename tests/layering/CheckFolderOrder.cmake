# Reads the sources and fails when the folders do not follow the layers:
# - a folder of src/ that is neither an engine folder of the order nor a script-layer folder;
# - a script-layer file in an engine folder: named Lua*, or including the interpreter or a
#   script-layer folder;
# - an engine file that includes a folder the order puts above its own, an unknown folder, or a
#   path that climbs out of src/ ("../");
# - an order table in docs/architecture.md that differs from the order of the build.
# Every edge pointing downwards leaves no path upwards, so checking the direct includes is
# enough to exclude cycles through other folders.
#
# cmake -DSOURCE_DIR=<repository> -DENGINE_ORDER=core,wavefunction,...
#       -DSCRIPT_FOLDERS=script,bindings -P CheckFolderOrder.cmake
cmake_minimum_required(VERSION 3.20)

foreach(required SOURCE_DIR ENGINE_ORDER SCRIPT_FOLDERS)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "CheckFolderOrder.cmake needs -D${required}=...")
  endif()
endforeach()
string(REPLACE "," ";" order "${ENGINE_ORDER}")
string(REPLACE "," ";" script_folders "${SCRIPT_FOLDERS}")
set(problems "")
macro(problem text)
  string(APPEND problems "  ${text}\n")
endmacro()

file(GLOB entries RELATIVE ${SOURCE_DIR}/src ${SOURCE_DIR}/src/*)
foreach(entry ${entries})
  if(IS_DIRECTORY ${SOURCE_DIR}/src/${entry} AND NOT entry IN_LIST order AND NOT entry IN_LIST script_folders)
    problem("src/${entry}/ is neither an engine folder of the order nor a script-layer folder")
  endif()
endforeach()

set(checked 0)
foreach(folder ${order})
  list(FIND order ${folder} level)
  file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR}/src ${SOURCE_DIR}/src/${folder}/*)
  foreach(file ${files})
    math(EXPR checked "${checked} + 1")
    get_filename_component(name ${file} NAME)
    if(name MATCHES "^Lua")
      problem("src/${file}: a script-layer file (named Lua*) in the engine folder ${folder}/")
    endif()
    file(STRINGS ${SOURCE_DIR}/src/${file} includes REGEX "^[ \t]*#[ \t]*include")
    foreach(line ${includes})
      if(line MATCHES "[<\"/](lua|lauxlib|lualib|luaconf)\\.(h|hpp)[>\"]")
        problem("src/${file}: includes the interpreter (${line})")
      elseif(line MATCHES "\"\\.\\./")
        problem("src/${file}: ${line} climbs out of its folder; name the folder from src/")
      elseif(line MATCHES "\"([A-Za-z0-9_]+)/[^\"]*\"")
        set(target ${CMAKE_MATCH_1})
        list(FIND order ${target} target_level)
        if(target IN_LIST script_folders)
          problem("src/${file}: includes the script layer (${line})")
        elseif(target_level EQUAL -1)
          problem("src/${file}: includes ${target}/, which is no engine folder of the order")
        elseif(target_level GREATER level)
          problem("src/${file}: ${folder}/ includes ${target}/, which the order puts above it (${line})")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

# The order table of the architecture notes: its rows start with the folder, "| `core/` |".
file(STRINGS ${SOURCE_DIR}/docs/architecture.md rows REGEX "^\\| `[A-Za-z0-9_]+/` \\|")
set(documented "")
foreach(row ${rows})
  string(REGEX MATCH "^\\| `([A-Za-z0-9_]+)/`" _ "${row}")
  list(APPEND documented ${CMAKE_MATCH_1})
endforeach()
if(NOT documented STREQUAL order)
  string(REPLACE ";" " " documented_text "${documented}")
  string(REPLACE ";" " " order_text "${order}")
  problem("docs/architecture.md orders the engine folders as (${documented_text}), the build as (${order_text})")
endif()

if(problems)
  message(FATAL_ERROR "The folders do not follow the layers:\n${problems}")
endif()
list(LENGTH order folders)
message(STATUS "${checked} files in ${folders} engine folders follow the order")
