// math entries whose engines belong to bindings not built yet: each refuses clearly.
#include "script/LuaCall.h"
#include "script/MathLib.h"

int math_Dot(lua_State*) {
  ThrowScriptError("math.Dot is not available yet");
}

int math_MatrixTranspose(lua_State*) {
  ThrowScriptError("math.MatrixTranspose is not available yet");
}

int math_MatrixConjugateTranspose(lua_State*) {
  ThrowScriptError("math.MatrixConjugateTranspose is not available yet");
}

int math_MatrixConjugate(lua_State*) {
  ThrowScriptError("math.MatrixConjugate is not available yet");
}
