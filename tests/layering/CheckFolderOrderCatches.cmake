# The folder-order check must catch what it is there for: builds a small source tree with one
# fault of each kind and fails unless CheckFolderOrder.cmake refuses it, naming every fault.
#
# cmake -DCHECK=<path of CheckFolderOrder.cmake> -DWORK_DIR=<scratch folder> -P CheckFolderOrderCatches.cmake
cmake_minimum_required(VERSION 3.20)

set(tree ${WORK_DIR}/layering_faults)
file(REMOVE_RECURSE ${tree})
file(WRITE ${tree}/src/low/Low.h "#pragma once\n#include \"high/High.h\"\n")
file(WRITE ${tree}/src/low/Fine.h "#pragma once\n#include <vector>\n#include \"low/Low.h\"\n")
file(WRITE ${tree}/src/high/High.h "#pragma once\n#include \"low/Fine.h\"\n#include <lua.hpp>\n")
file(WRITE ${tree}/src/high/Binding.cpp "#include \"bindings/LuaThing.h\"\n")
file(WRITE ${tree}/src/high/Climb.cpp "#include \"../low/Low.h\"\n#include \"nowhere/Thing.h\"\n")
file(WRITE ${tree}/src/high/LuaHigh.cpp "// a script-layer file by name\n")
file(WRITE ${tree}/src/stray/Stray.h "#pragma once\n")
file(WRITE ${tree}/src/bindings/LuaThing.h "#pragma once\n#include \"high/High.h\"\n")
file(WRITE ${tree}/docs/architecture.md "| folder | holds |\n|---|---|\n| `low/` | low |\n")

execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -DENGINE_ORDER=low,high
                        -DSCRIPT_FOLDERS=bindings -P ${CHECK}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(report "${out}${err}")
if(status EQUAL 0)
  message(FATAL_ERROR "the check passed a tree full of faults:\n${report}")
endif()
foreach(expected
        "src/stray/ is neither an engine folder"
        "src/low/Low.h: low/ includes high/, which the order puts above it"
        "src/high/High.h: includes the interpreter"
        "src/high/Binding.cpp: includes the script layer"
        "src/high/Climb.cpp: #include \"../low/Low.h\" climbs out of its folder"
        "src/high/Climb.cpp: includes nowhere/, which is no engine folder"
        "src/high/LuaHigh.cpp: a script-layer file \\(named Lua\\*\\)"
        "docs/architecture.md orders the engine folders as \\(low\\), the build as \\(low high\\)")
  if(NOT report MATCHES "${expected}")
    message(FATAL_ERROR "the check did not report \"${expected}\":\n${report}")
  endif()
endforeach()
foreach(clean "src/low/Fine.h" "src/bindings/")
  if(report MATCHES "${clean}")
    message(FATAL_ERROR "the check refused ${clean}, which follows the order:\n${report}")
  endif()
endforeach()
file(REMOVE_RECURSE ${tree})
message(STATUS "the check reports every fault of the tree")
