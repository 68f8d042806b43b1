// The wave-function script type (metatable kWaveFunctionTypeName): a userdata holding one
// WaveFunctionType record by value, with its keys, methods, arithmetic, equality, text form and
// finaliser, its type tests and check, and the helpers that other bindings use to take states from
// and hand states to the script.
#pragma once

#include <lua.hpp>

#include "operator/Operator.h"
#include "script/LuaCall.h"
#include "script/LuaLayer.h"
#include "wavefunction/WaveFunction.h"

// The metatable entries registered under kWaveFunctionTypeName (declared in script/Registration.h).

// Pushes a new wave-function userdata holding a zeroed record (no storage) and returns
// the record. The finaliser is in place before the record acquires anything, so a binding
// fills the record in place and an error half-way leaks nothing.
WaveFunctionType* LuaPushWaveFunction(lua_State* L);

// True when the value at index is a wave-function userdata of the record's size.
bool LuaIsWaveFunction(lua_State* L, int index);
// True when the value at index carries the wave-function metatable, whatever its size: also a
// userdata of another type that a script gave this metatable (through the debug library). The
// operand dispatch uses it so that such a value reaches LuaCheckWaveFunction and its message.
bool LuaHasWaveFunctionMetatable(lua_State* L, int index);

// The record of the wave-function userdata at index; throws ScriptError (the standard
// argument error) for another value and for a record without storage (released or never
// filled). Use inside LuaCall.
WaveFunctionType* LuaCheckWaveFunction(lua_State* L, int index);
// The same for a function that changes the state in place: refused while a running call has
// borrowed it (LuaCheckWritable, script/LuaConvert.h).
WaveFunctionType* LuaCheckWaveFunctionForWriting(lua_State* L, int index);

// Pushes a new table whose entries 1..n are new userdata that take over the n records'
// storage; the caller then releases only the array.
void LuaPushTable_WaveFunctionType(lua_State* L, const WaveFunctionType* records, unsigned n);
// The same, except that records without determinants (N = 0) are released and skipped; the
// others take consecutive positions from 1.
void LuaPushTable_WaveFunctionType_RemoveEmpty(lua_State* L, WaveFunctionType* records, unsigned n);

// Throws ScriptError when the operator and the state are not on the same fermion and boson
// modes; where names the operation in the message.
void LuaCheckSameModes(const OperatorType& O, const WaveFunctionType& psi, const char* where);

// Pushes a new state: the operator at op applied to the state at psi, or with adjoint its
// adjoint applied to the state (psi * O). Throws ScriptError.
void LuaPushOperatorTimesWaveFunction(lua_State* L, int op, int psi, bool adjoint);
